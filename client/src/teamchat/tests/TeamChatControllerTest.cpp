// The team-chat controller with a fake account, meeting, screen and remote
// configuration on a manual task-list clock: when a client is made, with
// which credentials and address it is started, when it goes, and what is
// posted meanwhile.
#include <glib.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "qrv_test/LogCapture.h"
#include "meetingclient/Types.h"
#include "preferences/Preferences.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "FakeTeamChatNeighbours.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/ChatUtils.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "ucc/ConfInvite.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/AUsersList.h"
#include "ui/UIEvents.h"
#include "update/WebConfig.h"
#include "qrv_test/UiLoop.h"

namespace team_chat_controller_test {

// A name as the program sets it into a title of several names.
#define NAMED(name) "\xE2\x81\xA8" name "\xE2\x81\xA9"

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
    controller = std::make_shared<TeamChatController>(team_chat_test::wire(neighbours));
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
  TeamChatController bare(team_chat_test::wire(neighbours));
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

  // The same credentials again: the client stays.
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

// The attachment records name the released client's chats: they are
// forgotten in the container the neighbours hand out, once per client.
TEST_F(TeamChatControllerTest, ReleasingTheClientForgetsTheAttachmentsOfTheNeighboursFiles) {
  struct Files : RemoteFile::IRemoteFileContainer {
    std::shared_ptr<RemoteFile::AvatarFile> avatar(uint64_t) override { return nullptr; }
    std::shared_ptr<RemoteFile::Attachment> findAttachment(const std::string&) const override { return nullptr; }
    void clearAttachments() override { ++cleared; }
    std::shared_ptr<RemoteFile::PictureThumbnail> getThumbnail(const std::filesystem::path&) override {
      return nullptr;
    }
    int cleared = 0;
  } files;
  neighbours->files = &files;
  signInAs("1001", "ws-1");
  neighbours->signedIn(true);
  pass();
  ASSERT_NE(controller->teamClient(), nullptr);
  controller->releaseClient();
  EXPECT_EQ(controller->teamClient(), nullptr);
  EXPECT_EQ(files.cleared, 1);
  controller->releaseClient();  // no client: nothing to forget
  EXPECT_EQ(files.cleared, 1);
  neighbours->files = nullptr;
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

// A guest's start waits for the presence configuration; the meeting changes
// meanwhile. The same conference keeps the client that waits, another one
// makes a new client, and each client made is started once, when its own
// load has finished: a load of a client already replaced starts nothing.
TEST_F(TeamChatControllerTest, AGuestStartWaitingForTheConfigurationConnectsItsClientOnce) {
  Update::WebConfig::Environment environment;
  environment.configServerUrl = "http://127.0.0.1:9";
  neighbours->config = Update::WebConfig::create(nullptr, environment);
  neighbours->config->sendHook = [](const std::string&) {};
  neighbours->prefs.presence.load_config = true;
  neighbours->conference = true;
  neighbours->inConference = true;
  neighbours->state = 2;
  const std::string reply = R"({"server": {"url": "wss://chat.example/"}})";

  neighbours->guestInfo = guest(9, "room");
  for (int i = 0; i < 3; ++i) neighbours->meetingChanged();
  pass();
  EXPECT_EQ(clientsMade, 1) << "the same conference while its start waits";
  for (int i = 0; i < 4 && neighbours->config->inFlight; ++i) {
    neighbours->config->deliverReply(true, reply);
    pass();
    pass();
  }
  ASSERT_NE(controller->teamClient(), nullptr);
  EXPECT_EQ(controller->teamClient()->connectCount(), 1u);
  EXPECT_EQ(controller->connectionInfo().serverUrl, "wss://chat.example/4g");

  // Another conference while a load runs, then a third one: only the last
  // client is started, once, by its own load.
  neighbours->guestInfo = guest(10, "room");
  neighbours->meetingChanged();
  neighbours->guestInfo = guest(11, "room");
  neighbours->meetingChanged();
  pass();
  EXPECT_EQ(clientsMade, 3);
  for (int i = 0; i < 4 && neighbours->config->inFlight; ++i) {
    neighbours->config->deliverReply(true, reply);
    pass();
    pass();
  }
  EXPECT_FALSE(neighbours->config->inFlight);
  EXPECT_EQ(controller->teamClient()->connectCount(), 1u);
  EXPECT_TRUE(controller->isGuest());
}

// A chat server that takes connections and never answers them: a client's
// connection to it stays being made until the server goes.
class SilentChatServer {
 public:
  SilentChatServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd_, 8) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      close();
    else
      port_ = ntohs(address.sin_port);
  }
  ~SilentChatServer() { close(); }
  SilentChatServer(const SilentChatServer&) = delete;
  SilentChatServer& operator=(const SilentChatServer&) = delete;
  uint16_t port() const { return port_; }
  // The connections it holds are reset.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// The account's client is started once; a sign-in or meeting change that
// comes while its connection is being made or held (also one deferred
// before the controller heard the connection was established) leaves that
// connection alone: starting it again dropped it for a new login that made
// the client ready a second time. Once the connection has ended, a meeting
// change starts the waiting client at once again.
TEST_F(TeamChatControllerTest, TheAccountsRunningConnectionIsNotStartedAgain) {
  SilentChatServer server;
  ASSERT_NE(server.port(), 0);
  neighbours->prefs.presence.server.url = "ws://127.0.0.1:" + std::to_string(server.port());
  signInAs("1001", "ws-1");
  neighbours->signedIn(true);
  pass();
  Team::TeamClient* client = controller->teamClient();
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->connectCount(), 1u);
  ASSERT_TRUE(client->connecting());

  neighbours->meetingChanged();
  neighbours->meetingChanged();
  neighbours->signedIn(true);
  pass();
  EXPECT_EQ(controller->teamClient(), client);
  EXPECT_EQ(client->connectCount(), 1u) << "while the connection is being made";

  neighbours->meetingChanged();
  controller->onConnectionStateChanged(5);
  pass();
  EXPECT_EQ(controller->teamClient(), client);
  EXPECT_EQ(client->connectCount(), 1u) << "a start deferred before the connection was heard of";
  EXPECT_EQ(clientsMade, 1);

  server.close();
  for (int i = 0; i < 500 && client->connecting(); ++i) {
    pump();
    if (client->connecting()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(client->connecting()) << "the connection's end reaches the client";
  EXPECT_FALSE(controller->connected());
  neighbours->meetingChanged();
  pass();
  EXPECT_EQ(controller->teamClient(), client);
  // Started again; whether it is still connecting depends on how soon the
  // closed port's refusal comes back (on a busy machine, within the pass).
  EXPECT_EQ(client->connectCount(), 2u);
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

// The chat actions: ringing for incoming calls, placing and joining calls,
// the leave question, phone chats and the chat call's events.
class ChatActionsTest : public TeamChatControllerTest {
 protected:
  // The chat call the meeting runs, writing down the events it gets.
  class RecordingChatCall : public Meeting::IChatCall {
   public:
    UCC::UI::AChat* chat() const override { return chat_; }
    void onCallFailed(UCC::UI::ACallInfo*, int32_t code, const std::string&) override {
      calls.push_back("failed " + std::to_string(code));
    }
    void onCallBusy(UCC::UI::ACallInfo*, UCC::UI::AChat*) override { calls.push_back("busy"); }
    void onCallStarted(UCC::UI::ACallInfo*, UCC::UI::AChat* chat) override {
      calls.push_back(chat ? "started with chat" : "started");
    }
    void onCallRestart(UCC::UI::ACallInfo*, UCC::UI::AChat*) override { calls.push_back("restart"); }
    void onCallUpdated(UCC::UI::ACallInfo*, UCC::UI::AChat*) override { calls.push_back("updated"); }
    void onCallFinished(UCC::UI::ACallInfo*, UCC::UI::AChat*) override { calls.push_back("finished"); }
    void onCallTransferred(UCC::UI::ACallInfo*, UCC::UI::AChat*) override { calls.push_back("transferred"); }
    UCC::UI::AChat* chat_ = nullptr;
    Lines calls;
  };

  void SetUp() override {
    TeamChatControllerTest::SetUp();
    signInAs("1001", "ws-1");
    neighbours->signedIn(true);
    pass();
    ASSERT_NE(controller->teamClient(), nullptr);
    // No chat server answers here: the client's failing connection would
    // drop the calls these tests give the chats (a chat drops a call it has
    // not joined when its client disconnects) whenever the failure comes.
    controller->teamClient()->close();
    pass();
  }
  Team::TeamChat* chat(uint64_t low) {
    auto* chats = static_cast<Team::TeamChatList*>(controller->teamClient()->mainPersona()->chatsList());
    auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, low, 0), 2);
    auto* made = static_cast<Team::TeamChat*>(chats->applyChatInfo(info));
    info->release();
    return made;
  }
  // The chat's current call: placed by the own user or by another one.
  static UCC::UI::ACallInfo* giveCall(Team::TeamChat* chat, bool own) {
    RefObj::Ptr invite = RefObj::Ptr::adopt(new UCC::ConfInvite());
    invite.as<UCC::ConfInvite>()->own = own;
    RefObj::Ptr call = RefObj::Ptr::adopt(new UCC::UI::TCCCallInfo(invite.as<UCC::ConfInvite>()));
    chat->assignCall(call.as<UCC::UI::TCCCallInfo>());
    return chat->currentCall();
  }
};

TEST_F(ChatActionsTest, AnIncomingCallRingsOnceForAtMostThirtySeconds) {
  Team::TeamChat* first = chat(9);
  Team::TeamChat* second = chat(10);
  controller->onCallStarted(first, giveCall(first, false), nullptr);
  EXPECT_EQ(controller->ringingChat(), first);
  EXPECT_EQ(neighbours->actions, (Lines{"setIncomingCall 10", "playSound 1 loop"}));
  // A second call while one rings is not signalled.
  neighbours->actions.clear();
  controller->onCallStarted(second, giveCall(second, false), nullptr);
  EXPECT_EQ(controller->ringingChat(), first);
  EXPECT_EQ(neighbours->actions, Lines{});
  // The second call's time-out replaced the first's: the ring ends 30 s
  // after it.
  pass();
  pass(TeamChatController::kRingTimeoutMs - 200);
  EXPECT_EQ(controller->ringingChat(), first);
  pass(400);
  EXPECT_EQ(controller->ringingChat(), nullptr);
  EXPECT_EQ(neighbours->actions, (Lines{"setIncomingCall 00", "stopSound"}));
}

TEST_F(ChatActionsTest, WhichCallsRingAndHow) {
  struct Case {
    const char* name;
    bool own;          // the call was placed by the own user
    bool joined;       // the own call state is 2
    bool inConference;
    bool inFront;
    bool phoneRings;   // the screen refuses the chat's incoming call
    Lines actions;
  } cases[] = {
      {"in front", false, false, false, true, false, {"setIncomingCall 10", "playSound 1 loop"}},
      {"behind other windows", false, false, false, false, false, {"setIncomingCall 11", "playSound 1 loop"}},
      {"during a conference", false, false, true, true, false, {"setIncomingCall 01"}},
      {"while a phone call rings", false, false, false, true, true, {"setIncomingCall 10"}},
      {"placed by the own user", true, false, false, true, false, {}},
      {"already joined", false, true, false, true, false, {}},
  };
  uint64_t low = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    neighbours->inConference = c.inConference;
    neighbours->inFront = c.inFront;
    neighbours->phoneRings = c.phoneRings;
    Team::TeamChat* ringing = chat(++low);
    UCC::UI::ACallInfo* call = giveCall(ringing, c.own);
    if (c.joined) call->ownState = Team::TeamChat::kCallJoined;
    neighbours->actions.clear();
    controller->onCallStarted(ringing, call, nullptr);
    EXPECT_EQ(neighbours->actions, c.actions);
    EXPECT_EQ(controller->ringingChat(), c.actions.empty() ? nullptr : ringing);
    neighbours->phoneRings = false;
    controller->setRingingChat(nullptr);
  }
}

TEST_F(ChatActionsTest, TheCallOfAChatAfterTheMainWindowAndARunningMeeting) {
  Team::TeamChat* target = chat(9);
  const auto key = Team::chatKeyOf(target->id());
  const std::string text = Team::chatIdToString(key);
  struct Case {
    const char* name;
    bool join;
    bool first, second;
    bool conference;     // a conference in state 2
    bool softPhoneCall;
    bool updateRequired;
    Lines actions;
    Lines stops;
  } cases[] = {
      {"start during a conference", false, true, true, true, false, false, {"showMainWindow"},
       {"7 193 " + text}},
      {"join during a conference", true, true, false, true, false, false, {"showMainWindow"}, {"6 65 " + text}},
      {"join during a phone call", true, false, true, false, true, false, {"showMainWindow"}, {"6 129 " + text}},
      {"start", false, true, false, false, false, false, {"showMainWindow", "checkUpdates", "startChatCall 10"}, {}},
      {"join", true, false, true, false, false, false,
       {"showMainWindow", "checkUpdates", "setIncomingCall 00", "stopSound", "enterChatCall 01"}, {}},
      {"start needing an update", false, false, false, false, false, true,
       {"showMainWindow", "checkUpdates", "showUpdateOffer"}, {}},
      {"join needing an update", true, false, false, false, false, true,
       {"showMainWindow", "checkUpdates", "setIncomingCall 10", "stopSound", "showUpdateOffer"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    neighbours->actions.clear();
    neighbours->stops.clear();
    neighbours->conference = c.conference;
    neighbours->state = c.conference ? 2 : 0;
    neighbours->softPhoneCall = c.softPhoneCall;
    neighbours->updateRequired = c.updateRequired;
    // The main window is not shown yet: nothing else happens until it is.
    neighbours->windowShown = false;
    if (c.join)
      controller->joinChatCall(key, c.first, c.second);
    else
      controller->startChatCall(key, c.first, c.second);
    pass();
    EXPECT_EQ(neighbours->actions, Lines{"showMainWindow"});
    neighbours->windowShown = true;
    pass();
    pass();
    EXPECT_EQ(neighbours->actions, c.actions);
    EXPECT_EQ(neighbours->stops, c.stops);
  }
}

// With the main window shown, a call started or answered waits for no pass
// of the task list between its steps.
TEST_F(ChatActionsTest, ACallOfAChatGoesOnWithoutAPass) {
  Team::TeamChat* target = chat(9);
  const auto key = Team::chatKeyOf(target->id());
  neighbours->windowShown = true;
  for (const bool join : {false, true}) {
    SCOPED_TRACE(join ? "join" : "start");
    neighbours->actions.clear();
    const uint32_t passes = list.generation();
    if (join)
      controller->joinChatCall(key, false, true);
    else
      controller->startChatCall(key, true, false);
    qrv_test::drainLoop(nullptr, 1000);
    const Lines expected = join ? Lines{"showMainWindow", "checkUpdates", "setIncomingCall 00", "stopSound",
                                        "enterChatCall 01"}
                                : Lines{"showMainWindow", "checkUpdates", "startChatCall 10"};
    EXPECT_EQ(neighbours->actions, expected);
    EXPECT_EQ(list.generation(), passes);
  }
}

TEST_F(ChatActionsTest, LeavingTheRunningMeetingOrCallIsAskedFirst) {
  struct Case {
    const char* name;
    bool softPhoneCall;
    bool inProgress;
    const char* box;  // nullptr: none
  } cases[] = {
      {"nothing runs", false, false, nullptr},
      {"a phone call",
       true, true,
       "showModal Leave Call: You are already participating in the call. Do you want to leave it and hop to the new "
       "meeting ?"},
      {"a meeting", false, true,
       "showModal Leave Meeting: You are already participating in the meeting. Do you want to leave it and hop to "
       "the new meeting ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    neighbours->actions.clear();
    neighbours->modalAnswer = nullptr;
    neighbours->softPhoneCall = c.softPhoneCall;
    neighbours->inProgress = c.inProgress;
    int ran = 0;
    EXPECT_EQ(controller->confirmLeaveCurrent([&ran] { ++ran; }), c.box == nullptr);
    if (!c.box) {
      EXPECT_EQ(ran, 1);
      EXPECT_TRUE(neighbours->actions.empty());
      continue;
    }
    EXPECT_EQ(neighbours->actions, Lines{c.box});
    EXPECT_EQ(ran, 0);
    ASSERT_TRUE(neighbours->modalAnswer);
    neighbours->modalAnswer("cancel");
    EXPECT_EQ(ran, 0);
    neighbours->modalAnswer("yes");
    EXPECT_EQ(ran, 1);
  }
}

TEST_F(ChatActionsTest, APhoneChatForARefusedNumberOrWithoutSignIn) {
  std::vector<std::string> posted;
  Controllers::setUIEventSink([&posted](const std::string& name, const uie::Value& value) {
    if (name == "chat-add-fail" || name == "login-error") posted.push_back(name + " " + uie::toJson(value));
  });
  neighbours->lookupOk = true;
  neighbours->lookupResult = "deny:not-mobile";
  controller->openPhoneChat("+15550100");
  EXPECT_EQ(posted, Lines{R"(chat-add-fail {"isSMS":true,"reason":"deny","cause":"not-mobile"})"});
  EXPECT_EQ(neighbours->actions, (Lines{"lookupNumber +15550100", "playSound 6"}));

  // A failed look-up with only a status.
  posted.clear();
  neighbours->actions.clear();
  neighbours->lookupOk = false;
  neighbours->lookupResult = "allow";
  controller->openPhoneChat("+15550100");
  EXPECT_EQ(posted, Lines{R"(chat-add-fail {"isSMS":true,"reason":"allow","cause":""})"});
  EXPECT_EQ(neighbours->actions, (Lines{"lookupNumber +15550100", "playSound 6"}));

  posted.clear();
  neighbours->actions.clear();
  neighbours->signedInNow = false;
  controller->openPhoneChat("+15550100");
  EXPECT_EQ(posted, Lines{R"(login-error {"reason":"login-required"})"});
  EXPECT_TRUE(neighbours->actions.empty());
}

// An allowed number's SMS chat, made on the spot, is the chat the messages
// screen shows first: named before the screen switch, since the screen's page
// may still be loading when the chat's start reaches it; the start follows.
TEST_F(ChatActionsTest, AnAllowedNumbersChatIsTheChatTheMessagesScreenShowsFirst) {
  neighbours->lookupOk = true;
  neighbours->lookupResult = "allow";
  neighbours->prefs.presence.settings.last_chat = "earlier";
  controller->openPhoneChat("+1 555 0100");
  EXPECT_EQ(neighbours->screens, std::vector<int32_t>{4});
  Team::TeamChat* sms = controller->findPhoneChat("+1 555 0100");
  ASSERT_TRUE(sms && sms->isSms());
  EXPECT_EQ(neighbours->prefs.presence.settings.last_chat, Team::chatIdToString(sms->id()));
  events.clear();
  pass();
  EXPECT_NE(std::find(events.begin(), events.end(), "chat-add"), events.end()) << ::testing::PrintToString(events);

  // Asked again, the same chat.
  controller->openPhoneChat("+1 555 0100");
  EXPECT_EQ(controller->findPhoneChat("+1 555 0100"), sms);
}

TEST_F(ChatActionsTest, ChatNamesFollowContactsAndLanguageAndSmsChatsTheSmsFeature) {
  Team::TeamClient* client = controller->teamClient();
  auto* chats = static_cast<Team::TeamChatList*>(client->mainPersona()->chatsList());
  const uint64_t me = client->mainPersona()->uid();
  auto addUser = [client](uint64_t id, const char* name) {
    RefObj::Ptr info = RefObj::Ptr::adopt(new UCC::UI::AUserInfo(id));
    info.as<UCC::UI::AUserInfo>()->addGroup(4);
    info.as<UCC::UI::AUserInfo>()->displayName = name;
    client->mainPersona()->usersList()->syncUserInfo(info.as<UCC::UI::AUserInfo>());
  };
  addUser(201, "Ann");
  addUser(202, "Cy");
  auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, 30, me), 2);
  for (uint64_t m : {me, uint64_t{201}, uint64_t{202}}) info->members[m];
  auto* group = static_cast<Team::TeamChat*>(chats->applyChatInfo(info));
  info->release();
  auto* sms = dynamic_cast<Team::TeamChat*>(chats->findOrCreatePrivateChatByNumber("+1 555 0100"));
  ASSERT_TRUE(group && sms && sms->isSms());
  EXPECT_EQ(group->name().main, NAMED("Ann") ", " NAMED("Cy"));

  // A renamed user leaves the group's name as it was until the contacts or
  // the language change; then the renamed chat alone is announced.
  addUser(201, "Anna");
  EXPECT_EQ(group->name().main, NAMED("Ann") ", " NAMED("Cy"));
  std::vector<std::string> changed;
  Controllers::setUIEventSink([&changed](const std::string& name, const uie::Value& value) {
    if (name == "chat-change") changed.push_back(value.get("name") ? uie::toJson(*value.get("name")) : "?");
  });
  neighbours->contactsChanged();
  EXPECT_EQ(group->name().main, NAMED("Anna") ", " NAMED("Cy"));
  ASSERT_EQ(changed.size(), 1u);
  addUser(202, "Cyd");
  neighbours->languageChanged();
  EXPECT_EQ(group->name().main, NAMED("Anna") ", " NAMED("Cyd"));
  EXPECT_EQ(changed.size(), 2u);
  neighbours->languageChanged();
  EXPECT_EQ(changed.size(), 2u) << "nothing renamed, nothing announced";

  // SMS chats are in the chats list's views only while the feature is on.
  auto listed = [chats](Team::TeamChat* chat) {
    const auto& others = chats->others();
    return std::find(others.begin(), others.end(), chat) != others.end();
  };
  EXPECT_FALSE(listed(sms));
  EXPECT_TRUE(listed(group));
  neighbours->smsFeature(true);
  EXPECT_TRUE(listed(sms));
  neighbours->smsFeature(false);
  EXPECT_FALSE(listed(sms));

  // The phone chat of a number, however it is written; group chats never.
  struct Case {
    const char* number;
    Team::TeamChat* expected;
  };
  for (const Case& c : {Case{"+15550100", sms}, Case{"+1 (555) 01-00", sms}, Case{"+15550199", nullptr},
                        Case{"", nullptr}}) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(controller->findPhoneChat(c.number), c.expected);
  }
}

TEST_F(ChatActionsTest, ANewClientTakesTheSmsFeatureAsItIs) {
  neighbours->sms = true;
  controller->createClient();
  auto* chats = dynamic_cast<Team::ChatList*>(controller->teamClient()->mainPersona()->chatsList());
  ASSERT_NE(chats, nullptr);
  EXPECT_TRUE(chats->isSmsIncluded());
}

TEST_F(ChatActionsTest, TheChatsCallEventsReachTheChatCallOfThatChat) {
  Team::TeamChat* own = chat(9);
  Team::TeamChat* other = chat(10);
  auto running = std::make_shared<RecordingChatCall>();
  running->chat_ = own;
  neighbours->runningChatCall = running;
  UCC::UI::ACallInfo* call = giveCall(own, true);
  UCC::UI::ACallInfo* otherCall = giveCall(other, true);
  for (Team::TeamChat* c : {other, own}) {
    UCC::UI::ACallInfo* of = c == own ? call : otherCall;
    controller->onCallFailed(c, of, 5, "x");
    controller->onCallBusy(c, of);
    controller->onCallRestart(c, of);
    controller->onCallStarted(c, of, nullptr);
    controller->onCallEnded(c, of);
  }
  EXPECT_EQ(running->calls, (Lines{"failed 5", "busy", "restart", "started", "finished"}));
  // A base chat (a private chat made a group chat) hands the chat on.
  running->calls.clear();
  controller->onCallStarted(other, otherCall, own);
  EXPECT_EQ(running->calls, Lines{"started with chat"});
  // State changes count only while the meeting is in progress.
  running->calls.clear();
  controller->onCallStateChanged(own, call);
  neighbours->inProgress = true;
  controller->onCallStateChanged(own, call);
  EXPECT_EQ(running->calls, Lines{"updated"});
  // The client's chats go with it: the chat call lets go of its chat.
  running->calls.clear();
  controller->releaseClient();
  EXPECT_EQ(running->calls, Lines{"updated"});
}

// The meeting's chat call takes the chat each state change hands it: a call
// the user has joined stays with its own chat when a member joins, and the
// call's end still reaches it.
TEST_F(ChatActionsTest, AJoinedCallKeepsItsChatThroughStateChangesUntilItsEnd) {
  class FollowingChatCall : public RecordingChatCall {
   public:
    void onCallUpdated(UCC::UI::ACallInfo* call, UCC::UI::AChat* chat) override {
      RecordingChatCall::onCallUpdated(call, chat);
      chat_ = chat;
    }
  };
  Team::TeamChat* own = chat(30);
  auto running = std::make_shared<FollowingChatCall>();
  running->chat_ = own;
  neighbours->runningChatCall = running;
  neighbours->inProgress = true;
  UCC::UI::ACallInfo* call = giveCall(own, true);
  call->ownState = Team::TeamChat::kCallJoined;
  // The other member joined: the chat's call changed.
  controller->onCallStateChanged(own, call);
  EXPECT_EQ(controller->activeCallChat(), own);
  EXPECT_EQ(running->chat(), own);
  controller->onCallEnded(own, call);
  EXPECT_EQ(running->calls, (Lines{"updated", "finished"}));
}

}  // namespace team_chat_controller_test
