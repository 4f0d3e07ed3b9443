// The team-chat controller with a fake account, meeting, screen and remote
// configuration on a manual task-list clock: when a client is made, with
// which credentials and address it is started, when it goes, and what is
// posted meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "common/tests/LogCapture.h"
#include "meetingclient/Types.h"
#include "preferences/Preferences.h"
#include "FakeTeamChatNeighbours.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/APersona.h"
#include "ui/UIEvents.h"
#include "update/WebConfig.h"

namespace team_chat_controller_test {

using Controllers::TeamChatController;
using team_chat_test::FakeNeighbours;
using Controllers::TeamChatGuestInfo;
using Lines = std::vector<std::string>;

class TeamChatControllerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    teamWorkerName = "TEAM";
    if (!Team::TeamClientThread::instance()->isServing()) Team::TeamClientThread::instance()->start();
  }
  void SetUp() override {
    now = (epoch_ += 1000000000);
    async::setClock([this] { return now; });
    window = std::make_unique<Application::MessageWindow>();
    neighbours->prefs.presence.load_config = false;
    neighbours->prefs.presence.server.url = "ws://127.0.0.1:9";
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value& value) {
      std::string line = name;
      if (const uie::Value* count = value.get("count")) line += " " + uie::toJson(*count);
      if (const uie::Value* state = value.get("state")) line += " " + uie::toJson(*state);
      if (name == "unread-chats-count-change" && controller && controller->teamClient()) line += " (client alive)";
      events.push_back(line);
    });
    controller = std::make_shared<TeamChatController>(neighbours);
    controller->init();
    made_ = controller->clientChanged.connect([this] { ++clientsMade; });
  }
  void TearDown() override {
    made_.disconnect();
    controller->releaseClient();
    controller.reset();
    Controllers::setUIEventSink(nullptr);
    now += 1000000;
    list.drain();
    pump();
    window.reset();
    ThreadDispatcher::destroy();
    async::setClock(nullptr);
  }
  // One pass of the task list after the clock moved on, then the UI loop.
  void pass(async::TickMs ms = async::task_list::kPassIntervalMs) {
    now += ms;
    list.step();
    pump();
  }
  void pump() {
    Application::postQuitMessage(0);
    Application::runMessageLoop();
  }
  void signInAs(const std::string& subscription, const std::string& token) {
    auto& identity = neighbours->prefs.identity;
    identity.access_token = "at";
    identity.refresh_token = "rt";
    identity.subscription_id = subscription;
    identity.ws_token = token;
    neighbours->signedInNow = true;
  }
  static TeamChatGuestInfo guest(uint32_t first, const std::string& text) { return {first, 0, 77, 0, 5, text}; }

  async::TickMs now = 0;
  async::task_list& list = async::task_list::global();
  std::shared_ptr<FakeNeighbours> neighbours = std::make_shared<FakeNeighbours>();
  std::shared_ptr<TeamChatController> controller;
  std::unique_ptr<Application::MessageWindow> window;
  Lines events;
  int clientsMade = 0;
  qrv_test::ScopedCapture log;

 private:
  static inline async::TickMs epoch_ = 0;
  boost::signals2::scoped_connection made_;
};

TEST_F(TeamChatControllerTest, InitNeedsASharedOwner) {
  TeamChatController bare(neighbours);
  EXPECT_THROW(bare.init(), std::bad_weak_ptr);
}

TEST_F(TeamChatControllerTest, SignInDefersOneStartAndOnlyReappliesUnchangedCredentials) {
  signInAs("1001", "ws-1");
  neighbours->signedIn(true);
  EXPECT_EQ(controller->teamClient(), nullptr);  // deferred to the next pass
  pass();
  ASSERT_NE(controller->teamClient(), nullptr);
  EXPECT_EQ(clientsMade, 1);
  Team::TeamClient* first = controller->teamClient();
  EXPECT_EQ(Team::TeamClient::current(), first);
  const UCC::ConnectionInfo& info = controller->connectionInfo();
  EXPECT_EQ(info.login, "1001");
  EXPECT_EQ(info.password, "ws-1");
  EXPECT_TRUE(info.loginFlag);
  EXPECT_EQ(info.loginOptions & 3u, 3u);
  EXPECT_EQ(info.serverUrl, "ws://127.0.0.1:9/4u");
  EXPECT_FALSE(controller->isGuest());

  // The same credentials again: the client stays and is only started anew.
  neighbours->signedIn(true);
  pass();
  EXPECT_EQ(controller->teamClient(), first);
  EXPECT_EQ(clientsMade, 1);

  // Connected: a further sign-in starts nothing, even with new credentials.
  controller->onConnectionStateChanged(5);
  EXPECT_TRUE(controller->connected());
  signInAs("1001", "ws-2");
  neighbours->signedIn(true);
  pass();
  EXPECT_EQ(controller->teamClient(), first);
  EXPECT_EQ(controller->connectionInfo().password, "ws-1");

  // Not connected any more: new credentials make a new client.
  controller->onConnectionStateChanged(0);
  neighbours->signedIn(true);
  pass();
  EXPECT_NE(controller->teamClient(), nullptr);
  EXPECT_EQ(clientsMade, 2);
  EXPECT_EQ(controller->connectionInfo().password, "ws-2");
}

TEST_F(TeamChatControllerTest, CredentialsComeFromTheStoredIdentityElseTheSubscriptionElseNothing) {
  neighbours->signedInNow = true;
  neighbours->signedIn(true);  // neither: nothing is started
  pass();
  EXPECT_EQ(controller->teamClient(), nullptr);

  neighbours->subscription = {"2002", "ws-sub"};
  neighbours->signedIn(true);
  pass();
  ASSERT_NE(controller->teamClient(), nullptr);
  EXPECT_EQ(controller->connectionInfo().login, "2002");
  EXPECT_EQ(controller->connectionInfo().password, "ws-sub");
}

TEST_F(TeamChatControllerTest, SignInDuringAConferenceStopsTheMeetingInsteadOfStarting) {
  signInAs("1001", "ws-1");
  neighbours->conference = true;
  neighbours->state = 2;
  neighbours->settings = true;
  neighbours->signedIn(true);
  pass();
  EXPECT_EQ(controller->teamClient(), nullptr);
  EXPECT_EQ(neighbours->stops, (Lines{"3 1 meeting-text"}));
  EXPECT_EQ(neighbours->settingsClosed, 1);
}

TEST_F(TeamChatControllerTest, SignOutInAConferenceReleasesOnlyWhenItEndsWithinTwoSeconds) {
  signInAs("1001", "ws-1");
  neighbours->signedIn(true);
  pass();
  ASSERT_NE(controller->teamClient(), nullptr);

  // The conference runs on past the wait: the client stays.
  neighbours->inConference = true;
  neighbours->signedInNow = false;
  neighbours->signedIn(false);
  pass();
  pass(1500);
  EXPECT_NE(controller->teamClient(), nullptr);
  EXPECT_FALSE(log->contains("[teamchat] Meeting has not ended."));
  pass(600);
  EXPECT_TRUE(log->contains("[teamchat] Meeting has not ended."));
  neighbours->inConference = false;
  pass();
  EXPECT_NE(controller->teamClient(), nullptr);

  // It ends within the wait: released after the end.
  neighbours->inConference = true;
  neighbours->signedIn(false);
  pass();
  pass(1000);
  EXPECT_NE(controller->teamClient(), nullptr);
  neighbours->inConference = false;
  pass();
  EXPECT_EQ(controller->teamClient(), nullptr);
  EXPECT_TRUE(log->contains("[teamchat] releaseClient after meeting has ended"));

  // Without a conference the sign-out releases at once.
  signInAs("1001", "ws-1");
  neighbours->signedIn(true);
  pass();
  ASSERT_NE(controller->teamClient(), nullptr);
  neighbours->signedIn(false);
  EXPECT_EQ(controller->teamClient(), nullptr);
}

TEST_F(TeamChatControllerTest, WithTheRemoteConfigurationTheConnectFollowsItsLoad) {
  Update::WebConfig::Environment environment;
  environment.configServerUrl = "http://127.0.0.1:9";
  neighbours->config = Update::WebConfig::create(nullptr, environment);
  Lines sent;
  neighbours->config->sendHook = [&](const std::string& url) { sent.push_back(url); };
  neighbours->prefs.presence.load_config = true;
  signInAs("1001", "ws-1");

  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok);
    neighbours->prefs.presence.server.url = "ws://127.0.0.1:9";
    sent.clear();
    const size_t before = log->messages().size();
    neighbours->signedIn(true);
    pass();
    pass();
    ASSERT_NE(controller->teamClient(), nullptr);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("presence"), std::string::npos) << sent[0];
    EXPECT_TRUE(controller->connectionInfo().serverUrl.empty());  // not started yet
    neighbours->config->deliverReply(
        ok, R"({"server": {"host": "chat.example", "port": 8443, "ssl_domain": "example", "url": "wss://chat.example/"},
               "recording": {"base_url": "https://rec.example/", "player_url": "https://play.example/"}})");
    pass();
    pass();
    const auto& presence = neighbours->prefs.presence;
    if (ok) {
      EXPECT_EQ(controller->connectionInfo().serverUrl, "wss://chat.example/4u");
      EXPECT_EQ(presence.server.host, "chat.example");
      EXPECT_EQ(presence.server.port, 8443u);
      EXPECT_EQ(presence.server.ssl_domain, "example");
      EXPECT_EQ(presence.recording.base_url, "https://rec.example/");
      EXPECT_EQ(presence.recording.player_url, "https://play.example/");
    } else {
      // A failed load still connects, with what was stored.
      EXPECT_EQ(controller->connectionInfo().serverUrl, "ws://127.0.0.1:9/4u");
    }
    Lines all = log->messages();
    all.erase(all.begin(), all.begin() + static_cast<long>(before));
    auto at = [&](const std::string& m) { return std::find(all.begin(), all.end(), m) - all.begin(); };
    EXPECT_LT(at("[team] Load presence config"), at("[team] Config loaded"));
    EXPECT_NE(at("[team] Config loaded"), static_cast<long>(all.size()));
    neighbours->signedInNow = false;
    neighbours->signedIn(false);
    neighbours->signedInNow = true;
  }
}

TEST_F(TeamChatControllerTest, AGuestJoinsTheConferenceChatAndRestartsOnlyForAnotherConference) {
  neighbours->prefs.presence.server.url = "wss://chat.example";
  neighbours->conference = true;
  neighbours->inConference = true;
  neighbours->state = 2;

  // Incomplete identities and a conference made with the creation flag
  // start no guest.
  for (const TeamChatGuestInfo& info : {TeamChatGuestInfo{}, guest(0, "t"), guest(9, "")}) {
    neighbours->guestInfo = info;
    neighbours->meetingChanged();
  }
  neighbours->guestInfo = guest(9, "room");
  neighbours->creationFlag = true;
  neighbours->meetingChanged();
  EXPECT_EQ(controller->teamClient(), nullptr);
  neighbours->creationFlag = false;

  neighbours->meetingChanged();
  ASSERT_NE(controller->teamClient(), nullptr);
  Team::TeamClient* first = controller->teamClient();
  EXPECT_TRUE(controller->isGuest());
  EXPECT_EQ(controller->connectionInfo().serverUrl, "wss://chat.example/4g");
  EXPECT_FALSE(controller->connectionInfo().loginFlag);
  EXPECT_TRUE(controller->connectionInfo().login.empty());

  // Further changes of the same meeting keep the client.
  neighbours->meetingChanged();
  neighbours->meetingChanged();
  EXPECT_EQ(controller->teamClient(), first);
  EXPECT_EQ(clientsMade, 1);

  // Another conference's identity makes a new one.
  neighbours->guestInfo = guest(10, "room");
  neighbours->meetingChanged();
  EXPECT_EQ(clientsMade, 2);

  // The conference ends: the guest client goes on the next pass.
  neighbours->inConference = false;
  neighbours->conferenceRunning(false);
  EXPECT_NE(controller->teamClient(), nullptr);
  pass();
  EXPECT_EQ(controller->teamClient(), nullptr);
}

TEST_F(TeamChatControllerTest, ConnectionStatesSetTheFlagsAndConnectedAsksForRecentChatsOnce) {
  signInAs("1001", "ws-1");
  neighbours->signedIn(true);
  pass();
  ASSERT_NE(controller->teamClient(), nullptr);
  UCC::UI::BaseChatsList* chats = controller->teamClient()->mainPersona()->chatsList();
  ASSERT_NE(chats, nullptr);

  controller->onConnectionStateChanged(1);
  EXPECT_TRUE(controller->connecting());
  EXPECT_FALSE(controller->connected());
  events.clear();
  controller->onConnectionStateChanged(5);
  EXPECT_TRUE(controller->connected());
  EXPECT_FALSE(controller->connecting());
  EXPECT_EQ(events, (Lines{"chat-connection-changed 5"}));
  EXPECT_EQ(chats->pendingRecent(), 0u);  // posted to the UI loop
  pump();
  EXPECT_EQ(chats->pendingRecent(), 30u);

  // With chats in the list nothing more is asked.
  auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, 5, 0), 2);
  auto* tc = static_cast<Team::TeamChatList*>(chats);
  tc->applyChatInfo(info);
  info->release();
  controller->onConnectionStateChanged(5);
  pump();
  EXPECT_EQ(chats->pendingRecent(), 30u);

  controller->onConnectionStateChanged(0);
  EXPECT_FALSE(controller->connected());
  EXPECT_FALSE(controller->isGuest());
  EXPECT_EQ(controller->connectionState(), 0);
}

TEST_F(TeamChatControllerTest, ReleasePostsTheUnreadCountOnceAfterTheClientIsGone) {
  controller->releaseClient();  // none: nothing posted
  EXPECT_TRUE(events.empty());

  signInAs("1001", "ws-1");
  neighbours->signedIn(true);
  pass();
  ASSERT_NE(controller->teamClient(), nullptr);
  events.clear();
  controller->releaseClient();
  EXPECT_EQ(controller->teamClient(), nullptr);
  EXPECT_EQ(Team::TeamClient::current(), nullptr);
  EXPECT_EQ(events, (Lines{"unread-chats-count-change 0"}));
  EXPECT_FALSE(controller->connected());
  EXPECT_FALSE(controller->isGuest());
}

TEST_F(TeamChatControllerTest, ChatAttributesWithoutACallChatPostNothing) {
  signInAs("1001", "ws-1");
  neighbours->signedIn(true);
  pass();
  events.clear();
  neighbours->attribute(tb::meeting::Attribute(3842, 1));
  neighbours->attribute(tb::meeting::Attribute(1, 0x200));
  EXPECT_TRUE(events.empty());
}

TEST_F(TeamChatControllerTest, PresenceStatusNeedsAClientAndMarksACustomText) {
  controller->setPresenceStatus(3, "Away");  // no client: nothing
  EXPECT_FALSE(controller->customPresence());
  EXPECT_TRUE(events.empty());

  signInAs("1001", "ws-1");
  neighbours->signedIn(true);
  pass();
  events.clear();
  controller->setPresenceStatus(3, "In a workshop");
  EXPECT_TRUE(controller->customPresence());
  // The client has no own user entry before it connects: no user to tell
  // the pages about.
  EXPECT_TRUE(events.empty());
  controller->setPresenceStatus(1, "");
  EXPECT_FALSE(controller->customPresence());

  // A conference's end restores the kept status.
  controller->presenceStatus = 1;
  neighbours->signedInNow = true;
  neighbours->conferenceRunning(true);
  neighbours->conferenceRunning(false);
  EXPECT_FALSE(controller->customPresence());
}

TEST_F(TeamChatControllerTest, TheCallChatFollowsTheMeetingAndGoesWithTheClient) {
  signInAs("1001", "ws-1");
  neighbours->signedIn(true);
  pass();
  ASSERT_NE(controller->teamClient(), nullptr);
  auto* list = static_cast<Team::TeamChatList*>(controller->teamClient()->mainPersona()->chatsList());
  auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, 9, 0), 2);
  auto* chat = static_cast<Team::TeamChat*>(list->applyChatInfo(info));
  info->release();
  ASSERT_NE(chat, nullptr);
  std::vector<bool> meetingChats;  // whether the meeting has a chat, at each change
  boost::signals2::scoped_connection seen =
      controller->meetingChatChanged.connect([&](const auto& id) { meetingChats.push_back(id.has_value()); });

  // The own user joined the chat's call: the meeting's change finds it.
  RefObj::Ptr call = RefObj::Ptr::adopt(new UCC::UI::TCCCallInfo());
  chat->assignCall(call.as<UCC::UI::TCCCallInfo>());
  chat->onMemberCallState(0, Team::TeamChat::kCallJoined);
  neighbours->signedInNow = true;
  neighbours->meetingChanged();
  EXPECT_EQ(controller->findActiveCallChat(), chat);
  EXPECT_EQ(controller->activeCallChat(), chat);
  ASSERT_TRUE(controller->meetingChatId.has_value());
  EXPECT_EQ(*controller->meetingChatId, Team::chatKeyOf(chat->id()));
  events.clear();
  neighbours->attribute(tb::meeting::Attribute(3842, 1));
  EXPECT_EQ(events, (Lines{"chat-change"}));

  // Released with the client: nothing points into it any more.
  controller->releaseClient();
  EXPECT_EQ(controller->activeCallChat(), nullptr);
  EXPECT_FALSE(controller->meetingChatId.has_value());
  EXPECT_EQ(meetingChats, (std::vector<bool>{true, false}));
  events.clear();
  neighbours->attribute(tb::meeting::Attribute(3842, 1));
  EXPECT_TRUE(events.empty());
}

}  // namespace team_chat_controller_test
