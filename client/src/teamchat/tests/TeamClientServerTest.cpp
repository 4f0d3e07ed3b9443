// The team-chat client at the application's option word against the local
// service's chat server: a persona that the server attaches on a sub
// channel gets its channel and becomes ready; the main persona keeps the
// account's contacts and call history, and a chat's call reaches the client
// root's phone-call manager; an SMS to the account's number enters its
// chats list as an SMS chat, answered from there through the phone service,
// and a chat made for a number sends its messages as SMS.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "common/SOM.h"
#include "localservice/LocalService.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "ucc/ui/ACallHistory.h"
#include "ucc/ui/AContact.h"
#include "ucc/ui/AContactsList.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/ChatMessagesManager.h"
#include "ucc/ui/OutgoingMessage.h"
#include "ucc/ui/APhoneCallManager.h"
#include "ucc/ui/PhoneCall.h"
#include "ucc/ui/PhoneCallPlugin.h"
#include "ucc/ui/NetClient.h"
#include "UiLoopWait.h"

namespace team_client_server_test {

TEST(TeamClientServer, ASubPersonaAssignedByTheServerGetsItsChannelAndBecomesReady) {
  Utils::SOM::instance().createAll();
  std::string folder = "/tmp/qrv_team_client_XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  Testing::LocalService service;
  service.useStateDir(folder);
  service.start();
  service.admin("POST", "/_admin/chat/persona", R"({"owner": 1001, "persona": 1002})");

  teamWorkerName = "TEAM";
  Team::TeamClientThread::instance()->start();
  {
    Application::MessageWindow window;
    auto* client = new Team::TeamClient();
    client->setDispatcher(ThreadDispatcher::install());
    client->init(0, "", false);
    UCC::ConnectionInfo info;
    info.serverUrl = service.chatUrl();
    info.login = "1001";
    info.password = "ws-demo-token";
    client->start(info, true);

    const auto& until = team_chat_server_test::runUiUntil;
    EXPECT_TRUE(until([&] {
      UCC::UI::APersona* sub = client->findPersona(1002);
      return sub && sub->ready();
    }));
    if (UCC::UI::APersona* sub = client->findPersona(1002)) {
      EXPECT_EQ(sub->channel(), 1);
      EXPECT_FALSE(sub->isMain());
    }
    EXPECT_TRUE(until([&] { return client->ready(); }));

    // The server drops the connection: the model's tasks for it are posted
    // to the UI loop while the client goes away; run then, they reach
    // nothing of it.
    service.admin("POST", "/_admin/chat/drop", "{}");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The network side sees the end on the team-chat thread (and posts its
    // UI work) before the client goes.
    while (client->net()->connected() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(client->net()->connected());
    delete client;
    team_chat_server_test::drainUi();
  }
  Team::TeamClientThread::destroyInstance();
  ThreadDispatcher::destroy();
  service.stop();
  std::filesystem::remove_all(folder);
}

// The main persona's address book and call history, and the phone-call
// manager, against the chat server: one signed-in client for 1001 with a
// sub persona 1002 attached.
TEST(TeamClientServer, TheMainPersonaKeepsContactsAndCallsAndChatCallsReachThePhoneCallManager) {
  Utils::SOM::instance().createAll();
  std::string folder = "/tmp/qrv_team_lists_XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  Testing::LocalService service;
  service.useStateDir(folder);
  service.start();
  service.admin("POST", "/_admin/chat/persona", R"({"owner": 1001, "persona": 1002})");
  service.admin("POST", "/_admin/chat/contacts", R"({"user": 1001, "version": 7, "removed": []})");
  // Three finished calls: two with 1002, one with 1003; newest first.
  service.admin("POST", "/_admin/chat/call/records",
                R"({"user": 1001, "count": 3, "peers": [1002, 1003], "start": 900000})");

  teamWorkerName = "TEAM";
  Team::TeamClientThread::instance()->start();
  {
    Application::MessageWindow window;
    auto* client = new Team::TeamClient();
    client->setDispatcher(ThreadDispatcher::install());
    client->init(0, "", false);
    UCC::ConnectionInfo info;
    info.serverUrl = service.chatUrl();
    info.login = "1001";
    info.password = "ws-demo-token";
    client->start(info, true);
    const auto& until = team_chat_server_test::runUiUntil;

    UCC::UI::APersona* main = client->mainPersona();
    ASSERT_NE(main, nullptr);
    UCC::UI::AContactsList* contacts = main->contactsList();
    UCC::UI::ACallHistory* history = main->callHistory();
    ASSERT_NE(contacts, nullptr);
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(until([&] { return contacts->ready(); }));
    EXPECT_EQ(contacts->version(), 7u);
    // The server's card of 1002 joined the roster user's card.
    const UCC::UI::AContact* card = contacts->byUser(1002);
    ASSERT_NE(card, nullptr);
    EXPECT_NE(card->user(), nullptr);
    EXPECT_FALSE(card->bookInfo.firstName.empty());
    EXPECT_EQ(card->flags & UCC::UI::AContact::kDuplicate, 0u);

    EXPECT_TRUE(until([&] { return history->groupCount() == 2; }));
    if (const UCC::UI::ACallHistoryGroup* group = history->findGroup({1002, false})) {
      EXPECT_EQ(group->ts(), 900000u);
      EXPECT_TRUE(until([&] { return group->items().size() == 2 && group->allLoaded; }));
    } else {
      ADD_FAILURE() << "no group of calls with 1002";
    }
    EXPECT_EQ(history->personaId(), 1001u);

    // Another account's persona keeps neither.
    EXPECT_TRUE(until([&] {
      UCC::UI::APersona* sub = client->findPersona(1002);
      return sub && sub->ready();
    }));
    if (UCC::UI::APersona* sub = client->findPersona(1002)) {
      EXPECT_EQ(sub->contactsList(), nullptr);
      EXPECT_EQ(sub->callHistory(), nullptr);
    }

    // The network client's plug-in holds the root's manager; a call that
    // 1003 starts in their private chat becomes one of its calls.
    auto* plugin = dynamic_cast<UCC::UI::PhoneCallPlugin*>(client->net()->plugin());
    ASSERT_NE(plugin, nullptr);
    UCC::UI::APhoneCallManager* manager = plugin->manager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(until([&] { return client->ready(); }));
    service.admin("POST", "/_admin/chat/call/start", R"({"from": 1003, "to": 1001})");
    EXPECT_TRUE(until([&] { return manager->calls().size() == 1; }));
    if (!manager->calls().empty()) {
      const auto* call = manager->calls().begin()->second.as<UCC::UI::PhoneCall>();
      ASSERT_NE(call, nullptr);
      EXPECT_EQ(call->info()->peerAddress.rfind("chat:", 0), 0u) << call->info()->peerAddress;
    }

    delete client;
    team_chat_server_test::drainUi();
  }
  Team::TeamClientThread::destroyInstance();
  ThreadDispatcher::destroy();
  service.stop();
  std::filesystem::remove_all(folder);
}

// An SMS from the first account's number to the second's, sent through the
// phone service: the second account's client shows it as an SMS chat with
// that number, and its answer written there reaches the first account's SMS
// chat with the second's number.
TEST(TeamClientServer, AnSmsEntersTheChatsListAsAnSmsChatAndIsAnsweredFromThere) {
  Utils::SOM::instance().createAll();
  std::string folder = "/tmp/qrv_team_sms_XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  Testing::LocalService service;
  service.useStateDir(folder);
  service.start();

  teamWorkerName = "TEAM";
  Team::TeamClientThread::instance()->start();
  {
    Application::MessageWindow window;
    auto* client = new Team::TeamClient();
    client->setDispatcher(ThreadDispatcher::install());
    client->init(0, "", false);
    UCC::ConnectionInfo info;
    info.serverUrl = service.chatUrl();
    info.login = "1002";
    info.password = "ws-second-token";
    client->start(info, true);
    const auto& until = team_chat_server_test::runUiUntil;
    EXPECT_TRUE(until([&] { return client->ready(); }));
    UCC::UI::APersona* main = client->mainPersona();
    ASSERT_NE(main, nullptr);
    auto* list = dynamic_cast<Team::TeamChatList*>(main->chatsList());
    ASSERT_NE(list, nullptr);
    list->includeSms();

    // 1001's number 12125550143 writes to 1002's 493055501299.
    const uint64_t fromNumber = 1ull << 56 | 12125550143ull;
    ASSERT_TRUE(service.admin("POST", "/_admin/phone/sms",
                              R"({"sub": "1002", "action": "deliver", "remote": "12125550143", "text": "Hello by SMS"})")
                    .ok());
    const UCC::UserChatID id = UCC::UserChatID::privateChat(1002, fromNumber, 1002);
    Team::TeamChat* chat = nullptr;
    EXPECT_TRUE(until([&] {
      chat = dynamic_cast<Team::TeamChat*>(list->findChat(id));
      return chat && chat->messages().size() == 1;
    }));
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(chat->isSms());
    EXPECT_EQ(chat->peerAddress(), "+12125550143");
    bool listed = false;
    for (Team::TeamChat* c : list->others()) listed = listed || c == chat;
    EXPECT_TRUE(listed) << "the SMS chat is in the chats list's view";

    UCC::UI::OutgoingMessage outgoing;
    outgoing.text = "Answered from the chat";
    chat->sendMessage(outgoing);
    auto* sent = outgoing.createdMessage.as<UCC::UI::AMessage>();
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(until([&] { return !sent->isPending(); }));
    // 1001's SMS chat with 1002's number holds the answer, from that number.
    const std::string fromSecond = R"("sender": )" + std::to_string(1ull << 56 | 493055501299ull) +
                                   R"(, "text": "Answered from the chat")";
    EXPECT_NE(service.admin("GET", "/_admin/chat/state").body.find(fromSecond), std::string::npos);

    delete client;
    team_chat_server_test::drainUi();
  }
  Team::TeamClientThread::destroyInstance();
  ThreadDispatcher::destroy();
  service.stop();
  std::filesystem::remove_all(folder);
}

// The phone screen's way in: the first account makes the chat of the
// second's number on its own list and writes there; the chat server opens
// it and the phone service sends it, so the second account's SMS chat with
// the first's number holds it.
TEST(TeamClientServer, AMessageInAChatMadeForANumberIsSentAsSmsToThatNumbersAccount) {
  Utils::SOM::instance().createAll();
  std::string folder = "/tmp/qrv_team_smsout_XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  Testing::LocalService service;
  service.useStateDir(folder);
  service.start();

  teamWorkerName = "TEAM";
  Team::TeamClientThread::instance()->start();
  {
    Application::MessageWindow window;
    auto* client = new Team::TeamClient();
    client->setDispatcher(ThreadDispatcher::install());
    client->init(0, "", false);
    UCC::ConnectionInfo info;
    info.serverUrl = service.chatUrl();
    info.login = "1001";
    info.password = "ws-demo-token";
    client->start(info, true);
    const auto& until = team_chat_server_test::runUiUntil;
    EXPECT_TRUE(until([&] { return client->ready(); }));
    UCC::UI::APersona* main = client->mainPersona();
    ASSERT_NE(main, nullptr);
    auto* list = dynamic_cast<Team::TeamChatList*>(main->chatsList());
    ASSERT_NE(list, nullptr);
    auto* chat = dynamic_cast<Team::TeamChat*>(list->findOrCreatePrivateChatByNumber("+49 30 55501299"));
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(chat->isSms());

    UCC::UI::OutgoingMessage outgoing;
    outgoing.text = "Written on the phone screen";
    chat->sendMessage(outgoing);
    auto* sent = outgoing.createdMessage.as<UCC::UI::AMessage>();
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(until([&] { return !sent->isPending(); }));
    const std::string fromFirst = R"("sender": )" + std::to_string(1ull << 56 | 12125550143ull) +
                                  R"(, "text": "Written on the phone screen")";
    EXPECT_TRUE(until([&] {
      return service.admin("GET", "/_admin/chat/state").body.find(fromFirst) != std::string::npos;
    })) << "1002's SMS chat with 1001's number has the message";

    delete client;
    team_chat_server_test::drainUi();
  }
  Team::TeamClientThread::destroyInstance();
  ThreadDispatcher::destroy();
  service.stop();
  std::filesystem::remove_all(folder);
}

}  // namespace team_client_server_test
