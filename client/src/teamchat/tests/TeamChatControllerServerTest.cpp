// The team-chat controller against the local service's chat server: the
// demo account's sign-in starts one client on the account path, which
// loads the recent chats and each chat's first history page, and comes
// back by itself after the server drops it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "FakeTeamChatNeighbours.h"
#include "qrv_test/LogCapture.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "async/TaskList.h"
#include "common/SOM.h"
#include "localservice/LocalService.h"
#include "meetingclient/Types.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/ChatMessagesManager.h"
#include "ucc/ui/OutgoingMessage.h"
#include "ucc/ui/AMessage.h"
#include "ui/UIEvents.h"

namespace team_chat_controller_server_test {

// Runs the task list and the UI loop until the condition holds (or a
// generous deadline).
bool runUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition() && std::chrono::steady_clock::now() < deadline) {
    async::task_list::global().step();
    Application::runOnUIThread([] {});
    Application::postQuitMessage(0);
    Application::runMessageLoop();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// The client's chat of the bridge conference of that number, if it has one.
Team::TeamChat* conferenceChatOf(Controllers::TeamChatController& controller, uint64_t number) {
  Team::TeamClient* client = controller.teamClient();
  UCC::UI::BaseChatsList* list = client ? client->confChatsList() : nullptr;
  for (UCC::UI::AChat* c = list ? list->first() : nullptr; c; c = c->next)
    if (c->isConferenceChatOf(number)) return dynamic_cast<Team::TeamChat*>(c);
  return nullptr;
}

// Sends a message to everyone in the chat: the server stores it and the
// pending message takes the server's stamp.
void sendAndSeeStored(Testing::LocalService& service, Team::TeamChat* chat, const std::string& text) {
  UCC::UI::OutgoingMessage outgoing;
  outgoing.text = text;
  chat->sendMessage(outgoing);
  auto* sent = outgoing.createdMessage.as<UCC::UI::AMessage>();
  ASSERT_NE(sent, nullptr);
  ASSERT_TRUE(runUntil([&] { return !sent->isPending(); }))
      << service.admin("GET", "/_admin/chat/state").body.substr(0, 1500);
  EXPECT_NE(service.admin("GET", "/_admin/chat/state").body.find(text), std::string::npos);
}

// What every test here ends with once its controller has gone: the chat
// worker, the dispatcher, the service and its folder.
void tearDown(Testing::LocalService& service, const std::string& folder) {
  Team::TeamClientThread::destroyInstance();
  ThreadDispatcher::destroy();
  service.stop();
  std::filesystem::remove_all(folder);
}

TEST(TeamChatControllerServer, TheDemoSignInStartsOneClientThatLoadsItsChatsAndComesBackAfterADrop) {
  Utils::SOM::instance().createAll();
  std::string folder = "/tmp/qrv_team_controller_XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  Testing::LocalService service;
  service.useStateDir(folder);
  service.start();
  ASSERT_TRUE(service.admin("POST", "/_admin/chat/generate", R"({"users": 4, "chats": 3, "members": 2, "owner": 1001})")
                  .ok());

  teamWorkerName = "TEAM";
  if (!Team::TeamClientThread::instance()->isServing()) Team::TeamClientThread::instance()->start();
  {
    Application::MessageWindow window;
    auto neighbours = std::make_shared<team_chat_test::FakeNeighbours>();
    neighbours->signInAsDemo(service.chatUrl());
    std::vector<int> states;
    // Whether the controller said it reconnects, at each report of state 0.
    std::vector<bool> retryingWhenDown;
    Controllers::TeamChatController* watched = nullptr;
    Controllers::setUIEventSink([&](const std::string& name, const uie::Value& value) {
      if (name != "chat-connection-changed") return;
      if (const uie::Value* state = value.get("state")) states.push_back(std::stoi(uie::toJson(*state)));
      if (!states.empty() && states.back() == 0 && watched) retryingWhenDown.push_back(watched->reconnecting());
    });
    auto controller = std::make_shared<Controllers::TeamChatController>(team_chat_test::wire(neighbours));
    watched = controller.get();
    controller->init();
    int made = 0;
    boost::signals2::scoped_connection counted = controller->clientChanged.connect([&] { ++made; });

    const auto& until = runUntil;
    auto settle = [&] {
      for (int i = 0; i < 20; ++i) {
        Application::runOnUIThread([] {});
        Application::postQuitMessage(0);
        Application::runMessageLoop();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
    auto chats = [&]() -> UCC::UI::BaseChatsList* {
      Team::TeamClient* client = controller->teamClient();
      return client && client->mainPersona() ? client->mainPersona()->chatsList() : nullptr;
    };
    auto everyChatAskedForHistory = [&] {
      UCC::UI::BaseChatsList* list = chats();
      if (!list || list->size() < 3) return false;
      for (UCC::UI::AChat* c = list->first(); c; c = c->next)
        if (c->messages().lastQuantity() != 100) return false;
      return true;
    };

    neighbours->signedIn(true);
    ASSERT_TRUE(until([&] { return controller->connected() && everyChatAskedForHistory(); }))
        << "connected " << controller->connected() << ", chats " << (chats() ? chats()->size() : 0);
    EXPECT_EQ(made, 1);
    Team::TeamClient* client = controller->teamClient();
    ASSERT_NE(std::find(states.begin(), states.end(), 5), states.end());
    // The service's address ends in a slash, which is not doubled.
    ASSERT_EQ(service.chatUrl().back(), '/');
    EXPECT_EQ(controller->connectionInfo().serverUrl, service.chatUrl() + "4u");
    const std::string state = service.admin("GET", "/_admin/chat/state").body;
    EXPECT_NE(state.find("\"/4u\""), std::string::npos) << state.substr(0, 600);

    // With chats in the list a further connected report asks for no more.
    ASSERT_TRUE(until([&] { return chats()->pendingRecent() == 0; }));
    controller->onConnectionStateChanged(5);
    settle();
    EXPECT_EQ(chats()->pendingRecent(), 0u);

    // A conference shows the user busy while it runs, and available again
    // once it ends, a lost and restored connection meanwhile too; never the
    // offline status the own record shows while the session is not ready.
    auto ownKind = [&]() -> int {
      UCC::UI::AUser* me = client->mainPersona() ? client->mainPersona()->owner() : nullptr;
      return me ? static_cast<int>(me->info().status().kind) : -1;
    };
    EXPECT_EQ(controller->presenceStatus, 1);
    neighbours->inConference = true;
    neighbours->conferenceRunning(true);
    EXPECT_EQ(ownKind(), 5);
    states.clear();
    ASSERT_TRUE(service.admin("POST", "/_admin/chat/drop", "{}").ok());
    ASSERT_TRUE(until([&] { return states.size() >= 2 && states.back() == 5; })) << states.size();
    ASSERT_TRUE(until([&] { return ownKind() == 5; })) << ownKind();
    neighbours->inConference = false;
    neighbours->conferenceRunning(false);
    EXPECT_EQ(ownKind(), 1);
    EXPECT_EQ(controller->presenceStatus, 1);

    // The server drops the connection: the same client connects again.
    states.clear();
    retryingWhenDown.clear();
    ASSERT_TRUE(service.admin("POST", "/_admin/chat/drop", "{}").ok());
    ASSERT_TRUE(until([&] { return states.size() >= 2 && states.back() == 5; })) << states.size();
    EXPECT_EQ(controller->teamClient(), client);
    EXPECT_EQ(made, 1);
    // Down, neither connected nor connecting, it was to try again.
    EXPECT_EQ(retryingWhenDown, std::vector<bool>{true});
    EXPECT_FALSE(controller->reconnecting()) << "connected";

    // The server refuses the login of the next try: the account is not let
    // in, so nothing is being restored, though the client asks again later.
    states.clear();
    retryingWhenDown.clear();
    ASSERT_TRUE(service.admin("POST", "/_admin/chat/script", R"({"login_error": 7})").ok());
    ASSERT_TRUE(service.admin("POST", "/_admin/chat/drop", "{}").ok());
    ASSERT_TRUE(until([&] { return retryingWhenDown.size() >= 2; })) << states.size();
    EXPECT_EQ(retryingWhenDown, (std::vector<bool>{true, false}));
    EXPECT_FALSE(controller->reconnecting());
    EXPECT_TRUE(client->autoReconnect()) << "the client itself tries again";
    ASSERT_TRUE(until([&] { return controller->connected(); }));

    // Told to stop for good (as a revoked token does), it no longer
    // reconnects.
    states.clear();
    retryingWhenDown.clear();
    client->disconnect();
    ASSERT_TRUE(until([&] { return !states.empty() && states.back() == 0; }));
    EXPECT_EQ(retryingWhenDown, std::vector<bool>{false});
    EXPECT_FALSE(controller->reconnecting());
    EXPECT_FALSE(controller->connecting());

    controller->releaseClient();
    settle();
    Controllers::setUIEventSink(nullptr);
    controller.reset();
    Application::postQuitMessage(0);
    Application::runMessageLoop();
  }
  tearDown(service, folder);
}

// The running meeting's chat: the bridge makes a chat of kind 4 for the
// conference, the signed-in account's leg makes it a member, and the
// controller takes it as the meeting chat once the meeting names the
// conference's number. The bridge's chat attributes read as the numbers the
// in-meeting chat checks: every policy bit set, attachments allowed.
TEST(TeamChatControllerServer, TheBridgeConferenceChatBecomesTheMeetingChatWithItsPolicyOpen) {
  Utils::SOM::instance().createAll();
  std::string folder = "/tmp/qrv_team_meeting_chat_XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  Testing::LocalService service;
  service.useStateDir(folder);
  service.start();

  teamWorkerName = "TEAM";
  if (!Team::TeamClientThread::instance()->isServing()) Team::TeamClientThread::instance()->start();
  {
    Application::MessageWindow window;
    auto neighbours = std::make_shared<team_chat_test::FakeNeighbours>();
    neighbours->signInAsDemo(service.chatUrl());
    auto controller = std::make_shared<Controllers::TeamChatController>(team_chat_test::wire(neighbours));
    controller->init();
    const auto& until = runUntil;
    neighbours->signedIn(true);
    ASSERT_TRUE(until([&] { return controller->connected(); }));

    // In the meeting of the open fixture's number, whose chat the bridge
    // makes when the legs join.
    neighbours->inConference = neighbours->conference = true;
    neighbours->state = 2;
    std::vector<std::optional<Controllers::TeamChatController::ChatId>> changes;
    boost::signals2::scoped_connection watched =
        controller->meetingChatChanged.connect([&](const auto& id) { changes.push_back(id); });
    // Two accounts' legs in the open meeting.
    ASSERT_TRUE(service
                    .admin("POST", "/_admin/conference/legs",
                           R"({"names": ["Dana Demo", "Sam Second"], "number": "12125550166_en",)"
                           R"( "user_ids": [1001, 1002]})")
                    .ok());
    const std::string state = service.admin("GET", "/_admin/conference/state").body;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(state, found, std::regex(R"re("number":\s*(\d+))re"))) << state.substr(0, 400);
    const uint64_t number = std::stoull(found[1]);
    // The meeting names its conference by that number (the UI loop has not
    // run since, so the chat's push waits).
    neighbours->guestInfo.firstLow = static_cast<uint32_t>(number);
    neighbours->guestInfo.firstHigh = static_cast<uint32_t>(number >> 32);
    auto attribute = [&](const std::string& name) {
      std::smatch value;
      EXPECT_TRUE(std::regex_search(state, value, std::regex("\"" + name + R"re(":\s*"([^"]*)")re")))
          << name;
      return tb::meeting::Attribute::parse(name, value[1]);
    };
    const tb::meeting::Attribute policy = attribute("conference_chat_policy");
    EXPECT_EQ(policy.getValueString(), "hpl");
    EXPECT_EQ(policy.getValue() & 0xE00, 0xE00) << "to all, privately to all, privately to the host";
    EXPECT_EQ(attribute("conference_chat_status").getValue(), 1) << "attachments allowed";

    auto conferenceChat = [&] { return conferenceChatOf(*controller, number); };
    ASSERT_TRUE(until([&] { return conferenceChat() && conferenceChat()->info().members.size() == 2; }));
    // The chat was activated after the meeting had changed last: the
    // activation alone makes it the meeting's chat, once.
    ASSERT_TRUE(until([&] { return !changes.empty(); }));
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_TRUE(changes[0]);
    EXPECT_EQ(Team::chatIdToString(*changes[0]), Team::chatIdToString(conferenceChat()->id()));
    EXPECT_EQ(controller->activeCallChat(), conferenceChat());
    EXPECT_EQ(conferenceChat()->info().type, 4u);
    neighbours->meetingChanged();
    EXPECT_EQ(changes.size(), 1u);

    // A message to everyone reaches the server.
    ASSERT_NO_FATAL_FAILURE(sendAndSeeStored(service, conferenceChat(), "Hello from the meeting"));

    // The meeting ends: the chat is no longer the meeting's.
    neighbours->conferenceRunning(false);
    EXPECT_FALSE(controller->meetingChatId);

    controller->releaseClient();
    controller.reset();
    Application::postQuitMessage(0);
    Application::runMessageLoop();
  }
  tearDown(service, folder);
}

// A guest of the meeting (no account) in the meeting's chat: the bridge
// vouches for its session under the conference's GUID, the guest client
// joins the chat, reads what the members write, writes to everyone itself,
// and ends without a fault.
TEST(TeamChatControllerServer, AGuestOfTheMeetingReadsAndWritesInItsChat) {
  Utils::SOM::instance().createAll();
  std::string folder = "/tmp/qrv_team_guest_chat_XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  Testing::LocalService service;
  service.useStateDir(folder);
  service.start();
  qrv_test::ScopedCapture faults(Log::FLT);

  teamWorkerName = "TEAM";
  if (!Team::TeamClientThread::instance()->isServing()) Team::TeamClientThread::instance()->start();
  {
    Application::MessageWindow window;
    auto neighbours = std::make_shared<team_chat_test::FakeNeighbours>();
    neighbours->prefs.presence.load_config = false;
    neighbours->prefs.presence.server.url = service.chatUrl();
    auto controller = std::make_shared<Controllers::TeamChatController>(team_chat_test::wire(neighbours));
    controller->init();
    const auto& until = runUntil;

    // The account's leg and the guest's leg in the open meeting.
    const auto added = service.admin("POST", "/_admin/conference/legs",
                                     R"({"names": ["Dana Demo", "Gus Guest"], "number": "12125550166_en",)"
                                     R"( "user_ids": [1001, 0]})");
    ASSERT_TRUE(added.ok()) << added.body;
    std::smatch legs;
    ASSERT_TRUE(std::regex_search(added.body, legs, std::regex(R"re("legs":\s*\[\s*\d+\s*,\s*(\d+))re")))
        << added.body;
    const std::string state = service.admin("GET", "/_admin/conference/state").body;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(state, found,
                                  std::regex(R"re("id":\s*(\d+),\s*"number":\s*(\d+),.*?"guid":\s*"([^"]+)")re")))
        << state.substr(0, 400);
    const uint64_t number = std::stoull(found[2]);
    neighbours->inConference = neighbours->conference = true;
    neighbours->state = 2;
    neighbours->guestInfo.firstLow = static_cast<uint32_t>(number);
    neighbours->guestInfo.firstHigh = static_cast<uint32_t>(number >> 32);
    neighbours->guestInfo.secondLow = static_cast<uint32_t>(std::stoull(found[1]));
    neighbours->guestInfo.number = static_cast<uint32_t>(std::stoul(legs[1]));
    neighbours->guestInfo.text = found[3];
    // As in the program, a change of the meeting's chat is a change of the
    // meeting.
    boost::signals2::scoped_connection relayed =
        controller->meetingChatChanged.connect([&](const auto&) { neighbours->meetingChanged(); });
    neighbours->meetingChanged();

    auto conferenceChat = [&] { return conferenceChatOf(*controller, number); };
    ASSERT_TRUE(until([&] { return controller->connected() && conferenceChat() && conferenceChat()->isMember(); }))
        << controller->connected() << " " << (conferenceChat() != nullptr) << " "
        << service.admin("GET", "/_admin/chat/state").body;
    Team::TeamChat* chat = conferenceChat();
    EXPECT_NE(chat->findMember(1001), nullptr) << "the account's member is known by name";
    EXPECT_EQ(controller->activeCallChat(), chat);
    ASSERT_TRUE(until([&] { return controller->meetingChatId.has_value(); }));

    // A member writes: the guest reads it.
    char hex[80];
    std::snprintf(hex, sizeof hex, R"(["%llX", "%llX"])", static_cast<unsigned long long>(chat->id().high),
                  static_cast<unsigned long long>(chat->id().low));
    ASSERT_TRUE(service
                    .admin("POST", "/_admin/chat/say",
                           std::string(R"({"from": 1001, "text": "Welcome, guest", "chat": )") + hex + "}")
                    .ok());
    auto holds = [&](const std::string& text) {
      const UCC::UI::MessagesHistory& history = chat->messages().history();
      for (size_t i = 0; i < history.size(); ++i)
        if (history.at(i)->text == text) return true;
      return false;
    };
    ASSERT_TRUE(until([&] { return holds("Welcome, guest"); }));

    // The guest writes to everyone.
    ASSERT_NO_FATAL_FAILURE(sendAndSeeStored(service, chat, "Thanks from the guest"));

    controller->releaseClient();
    EXPECT_EQ(controller->teamClient(), nullptr) << "a released guest client is not made again";
    controller.reset();
    Application::postQuitMessage(0);
    Application::runMessageLoop();
  }
  tearDown(service, folder);
  std::string seen;
  for (const auto& entry : faults->entries()) seen += entry.message + "\n";
  EXPECT_EQ(seen, "");
}

TEST(TeamChatControllerServer, APersonalInvitationFromTheServiceRingsUntilItIsWithdrawn) {
  Utils::SOM::instance().createAll();
  std::string folder = "/tmp/qrv_team_invite_XXXXXX";
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  Testing::LocalService service;
  service.useStateDir(folder);
  service.start();

  teamWorkerName = "TEAM";
  if (!Team::TeamClientThread::instance()->isServing()) Team::TeamClientThread::instance()->start();
  {
    Application::MessageWindow window;
    auto neighbours = std::make_shared<team_chat_test::FakeNeighbours>();
    neighbours->signInAsDemo(service.chatUrl());
    auto controller = std::make_shared<Controllers::TeamChatController>(team_chat_test::wire(neighbours));
    controller->init();
    neighbours->signedIn(true);
    ASSERT_TRUE(runUntil([&] { return controller->connected(); }));
    neighbours->actions.clear();

    // The second account invites the demo account to its meeting.
    ASSERT_TRUE(service
                    .admin("POST", "/_admin/chat/invite",
                           R"({"from": 1002, "to": 1001, "uuid": "inv-wire",)"
                           R"( "text": "{\"id\":\"m\",\"from\":1002,\"meeting_url\":\"811222333\"}"})")
                    .ok());
    ASSERT_TRUE(runUntil([&] { return !controller->pendingInvite().id.empty(); }));
    EXPECT_EQ(controller->pendingInvite().id, "inv-wire");
    EXPECT_EQ(controller->pendingInvite().from, "1002");
    EXPECT_EQ(controller->pendingInvite().meetingUrl, "811222333");
    EXPECT_EQ(neighbours->actions, (std::vector<std::string>{"setIncomingCall 10", "playSound 1 loop"}));

    // Withdrawn by the inviter: the ringing stops.
    ASSERT_TRUE(service.admin("POST", "/_admin/chat/invite", R"({"from": 1002, "to": 1001, "uuid": "inv-wire", "status": 4})")
                    .ok());
    ASSERT_TRUE(runUntil([&] { return controller->pendingInvite().id.empty(); }));
    EXPECT_EQ(neighbours->actions, (std::vector<std::string>{"setIncomingCall 10", "playSound 1 loop",
                                                              "setIncomingCall 00", "stopSound"}));

    // One without a meeting is refused and never rings: the next one, which
    // comes after it on the wire, is the only one that rings.
    neighbours->actions.clear();
    ASSERT_TRUE(service.admin("POST", "/_admin/chat/invite", R"({"from": 1002, "to": 1001, "uuid": "inv-empty", "text": "{}"})")
                    .ok());
    ASSERT_TRUE(service
                    .admin("POST", "/_admin/chat/invite",
                           R"({"from": 1002, "to": 1001, "uuid": "inv-next", "text": "{\"meeting_url\":\"u\"}"})")
                    .ok());
    ASSERT_TRUE(runUntil([&] { return controller->pendingInvite().id == "inv-next"; }));
    EXPECT_EQ(controller->teamClient()->findPersonalInvite("inv-empty"), nullptr);
    EXPECT_EQ(neighbours->actions, (std::vector<std::string>{"setIncomingCall 10", "playSound 1 loop"}));
    controller->releaseClient();
  }
  tearDown(service, folder);
}

}  // namespace team_chat_controller_server_test
