// Two accounts' team-chat clients against the local service's chat server:
// A's call in their private chat rings B with the description of the
// meeting made for it, and B's answer reaches A as B's call state.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "common/SOM.h"
#include "localservice/LocalService.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/APersona.h"
#include "UiLoopWait.h"

namespace team_chat_call_server_test {

constexpr uint64_t kA = 1001;
constexpr uint64_t kB = 1002;

bool allDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TEST(TeamChatCallServer, ACallRingsThePeerWithItsMeetingAndThePeersAnswersComeBackAsItsCallState) {
  Utils::SOM::instance().createAll();
  std::string folder = "/tmp/qrv_team_call_XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  Testing::LocalService service;
  service.useStateDir(folder);
  service.start();
  // The private chat of the two accounts, with one message in it.
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/say", R"({"from": 1001, "to": 1002, "text": "call me"})").ok());

  teamWorkerName = "TEAM";
  if (!Team::TeamClientThread::instance()->isServing()) Team::TeamClientThread::instance()->start();
  {
    Application::MessageWindow window;
    auto* dispatcher = ThreadDispatcher::install();
    auto connect = [&](uint64_t uid, const char* token) {
      auto* client = new Team::TeamClient();
      client->setDispatcher(dispatcher);
      client->init(0, "", false);
      UCC::ConnectionInfo info;
      info.serverUrl = service.chatUrl();
      info.login = std::to_string(uid);
      info.password = token;
      client->start(info, true);
      return client;
    };
    Team::TeamClient* a = connect(kA, "ws-demo-token");
    Team::TeamClient* b = connect(kB, "ws-second-token");

    const auto& until = team_chat_server_test::runUiUntil;
    // The client's chat with the other account.
    auto privateChat = [](Team::TeamClient* client, uint64_t peer) -> Team::TeamChat* {
      UCC::UI::APersona* persona = client->mainPersona();
      UCC::UI::BaseChatsList* list = persona ? persona->chatsList() : nullptr;
      if (!list) return nullptr;
      for (UCC::UI::AChat* c = list->first(); c; c = c->next)
        if (c->info().members.count(peer)) return dynamic_cast<Team::TeamChat*>(c);
      return nullptr;
    };
    auto callOf = [](Team::TeamChat* chat) {
      return chat ? dynamic_cast<UCC::UI::TCCCallInfo*>(chat->currentCall()) : nullptr;
    };
    auto size = [](Team::TeamClient* client) {
      UCC::UI::APersona* persona = client->mainPersona();
      return persona && persona->chatsList() ? persona->chatsList()->size() : 0u;
    };
    ASSERT_TRUE(until([&] { return a->ready() && b->ready(); }));
    for (Team::TeamClient* client : {a, b}) client->mainPersona()->chatsList()->loadRecent(30);
    ASSERT_TRUE(until([&] { return privateChat(a, kB) && privateChat(b, kA); }))
        << a->ready() << b->ready() << " chats " << size(a) << " " << size(b);
    Team::TeamChat* chatA = privateChat(a, kB);
    Team::TeamChat* chatB = privateChat(b, kA);

    ASSERT_NE(chatA->startCall(nullptr), nullptr);
    ASSERT_TRUE(until([&] {
      auto* call = callOf(chatB);
      return call && call->callId() != 0 && !call->accessCode.empty();
    }));
    UCC::UI::TCCCallInfo* ringing = callOf(chatB);
    EXPECT_FALSE(ringing->invite().own);
    EXPECT_TRUE(allDigits(ringing->pin)) << ringing->pin;
    EXPECT_TRUE(allDigits(ringing->token)) << "the host PIN of the call's meeting";
    EXPECT_EQ(ringing->confDID, "12125550143");
    ASSERT_TRUE(until([&] { return callOf(chatA) && callOf(chatA)->callId() == ringing->callId(); }));
    EXPECT_EQ(callOf(chatA)->token, ringing->token) << "both sides hold one meeting";

    // B declines: A holds B's state for the call.
    chatB->setCallState(Team::TeamChat::kCallDeclined);
    ASSERT_TRUE(until([&] {
      auto state = chatA->callStates().find(kB);
      return state != chatA->callStates().end() && state->second == Team::TeamChat::kCallDeclined;
    }));
    // And a later answer of B replaces it.
    chatB->setCallState(Team::TeamChat::kCallJoined);
    EXPECT_TRUE(until([&] { return chatA->callStates().at(kB) == Team::TeamChat::kCallJoined; }));

    delete a;
    delete b;
    team_chat_server_test::drainUi();
  }
  Team::TeamClientThread::destroyInstance();
  ThreadDispatcher::destroy();
  service.stop();
  std::filesystem::remove_all(folder);
}

}  // namespace team_chat_call_server_test
