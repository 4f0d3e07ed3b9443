// The attention count: the dock's badge and the main window's flag for ten
// seconds on each change to a count other than zero.
#include <gtest/gtest.h>

#include "MeetingFixture.h"
#include "application/MessageLoop.h"
#include "application/MessageWindow.h"
#include "application/ProcessValues.h"
#include "meeting/attention/AttentionController.h"
#include "screen/HomeScreenController.h"
#include "screen/ScreenController.h"
#include "teamchat/TeamChat.h"
#include "teamchat/TeamChatController.h"
#include "teamchat/TeamChatList.h"
#include "teamchat/TeamChatSearch.h"
#include "teamchat/TeamClient.h"
#include "teamchat/TeamClientThread.h"
#include "teamchat/ThreadDispatcher.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/ChatMessagesManager.h"

namespace qrv_test {
namespace {

class AttentionControllerTest : public MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    attention = std::make_shared<AttentionController::AttentionController>();
    attention->setActions({[this](uint32_t n) { calls.push_back("badge " + std::to_string(n)); },
                           [this](int kind) { calls.push_back("flash " + std::to_string(kind)); }});
  }
  std::shared_ptr<AttentionController::AttentionController> attention;
  std::vector<std::string> calls;
};

TEST_F(AttentionControllerTest, ACountShowsOnTheBadgeAndFlagsTheWindowForTenSeconds) {
  const struct Step {
    uint32_t count;
    async::TickMs after;  // ms run after the step
    std::vector<std::string> calls;
  } steps[] = {
      {1, 9900, {"badge 1", "flash 1"}},
      {1, 0, {"flash 0"}},  // the same count: only the flag goes
      // The first count's stop, queued ten seconds before, comes first.
      {3, 10200, {"badge 3", "flash 1", "flash 0", "flash 0"}},
      {0, 0, {"badge 0", "flash 0"}},
      {0, 0, {"flash 0"}},
  };
  for (const Step& s : steps) {
    calls.clear();
    attention->setAttention(s.count);
    runFor(s.after);
    EXPECT_EQ(calls, s.calls) << s.count;
    EXPECT_EQ(attention->attention(), s.count);
  }
  // Each change queues its own stop, ten seconds after it.
  calls.clear();
  attention->setAttention(2);
  runFor(5000);
  attention->setAttention(4);
  runFor(5300);
  EXPECT_EQ(calls, (std::vector<std::string>{"badge 2", "flash 1", "badge 4", "flash 1", "flash 0"}));
}

TEST_F(AttentionControllerTest, OutsideAMeetingTheTotalCountsAndWindowsWithoutSmsChangeNothing) {
  attention->setAttention(5);
  calls.clear();
  attention->onWindowOpened("main");
  EXPECT_TRUE(calls.empty()) << "no SMS: the window's opening changes nothing";
  // Out of a meeting the total unread count (none here) is shown.
  attention->onMeetingStateChanged(false);
  EXPECT_EQ(attention->attention(), 0u);
  // A meeting starts: its own chat has nothing unread yet.
  attention->setAttention(5);
  attention->onMeetingStateChanged(true);
  EXPECT_EQ(attention->attention(), 0u);
  // A chat's count outside a meeting, or of no chat, is not the meeting's.
  attention->onChatUnreadChanged(nullptr, 7);
  EXPECT_EQ(attention->attention(), 0u);
}

TEST_F(AttentionControllerTest, SigningOutOrAMeetingChangeShowsWhatTheChatsReport) {
  // No one is signed in: a home-screen change shows the total (none here).
  attention->setAttention(5);
  attention->onHomeScreenChanged();
  EXPECT_EQ(attention->attention(), 0u);
  // No meeting: a meeting change shows the total, not a meeting chat's count.
  attention->setAttention(3);
  attention->onMeetingChanged();
  EXPECT_EQ(attention->attention(), 0u);
}

// Signed out, the home screen's change shows the unread chats the team
// chat counts; a muted chat is never among them, whenever it was muted.
class AttentionOverChatsTest : public AttentionControllerTest {
 protected:
  void SetUp() override {
    AttentionControllerTest::SetUp();
    teamWorkerName = "TEAM";
    if (!Team::TeamClientThread::instance()->isServing()) Team::TeamClientThread::instance()->start();
    window = std::make_unique<Application::MessageWindow>();
    chats = Application::App::getTeamChatController();
    ASSERT_NE(chats, nullptr);
    chats->createClient();
    client = chats->teamClient();
    ASSERT_NE(client, nullptr);
    client->setOwnUID(kMe);
    client->mainPersona()->usersList()->createMe();
    attention->init();
  }
  void TearDown() override {
    attention->clearConnections();
    if (chats) chats->releaseClient();
    pump();
    window.reset();
    ThreadDispatcher::destroy();
    AttentionControllerTest::TearDown();
  }
  static void pump() {
    Application::postQuitMessage(0);
    Application::runMessageLoop();
  }
  Team::TeamChatList& list() { return *static_cast<Team::TeamChatList*>(client->mainChatList()); }
  Team::TeamChat* addChat(uint64_t low) {
    auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, low, kMe), 2);
    info->la = 10 + low;
    info->members[kMe];
    info->members[101];
    auto* chat = static_cast<Team::TeamChat*>(list().applyChatInfo(info));
    info->release();
    return chat;
  }
  // A colleague's message arriving in a chat that is not on screen.
  void arrives(Team::TeamChat* chat, uint32_t seconds) {
    auto* message = new Team::TeamChatMessage();
    message->ts = UCC::MessageTS(static_cast<uint64_t>(seconds) << 32);
    message->editTs = message->ts;
    message->kind = 3;
    message->authorUID = 101;
    message->text = "news";
    chat->messages().addMessage(message);
    client->onMessageReceived(chat, message, false);
  }
  void homeScreenChanges() { Application::App::getScreenController()->homeScreen()->stateChanged(); }

  static constexpr uint64_t kMe = 77;
  std::unique_ptr<Application::MessageWindow> window;
  std::shared_ptr<Controllers::TeamChatController> chats;
  Team::TeamClient* client = nullptr;
};

TEST_F(AttentionOverChatsTest, MutedChatsAreNeitherCountedNorAnnounced) {
  Team::TeamChat* open = addChat(5);
  Team::TeamChat* quiet = addChat(6);
  ASSERT_TRUE(open && quiet);
  quiet->setMuted(true, true);
  pump();
  arrives(open, 100);
  arrives(quiet, 101);
  arrives(quiet, 102);
  pump();
  EXPECT_EQ(attention->attention(), 1u) << "the muted chat's messages are not counted";
  calls.clear();
  homeScreenChanges();
  EXPECT_EQ(attention->attention(), 1u);
  EXPECT_EQ(calls, (std::vector<std::string>{"flash 0"})) << "the same count again: no new flag";

  // Unmuted with its messages still unread: it counts from then on, and a
  // change to it is announced.
  calls.clear();
  quiet->setMuted(false, true);
  pump();
  EXPECT_EQ(attention->attention(), 2u);
  EXPECT_EQ(calls, (std::vector<std::string>{"badge 2", "flash 1"}));
  // Muted again while unread: it leaves the count at once.
  calls.clear();
  quiet->setMuted(true, true);
  pump();
  EXPECT_EQ(attention->attention(), 1u);
  EXPECT_EQ(calls, (std::vector<std::string>{"badge 1", "flash 1"}));
  homeScreenChanges();
  EXPECT_EQ(attention->attention(), 1u);
  // Another message into the muted chat changes nothing.
  calls.clear();
  arrives(quiet, 103);
  pump();
  EXPECT_EQ(attention->attention(), 1u);
  EXPECT_TRUE(calls.empty() || calls == std::vector<std::string>{"flash 0"}) << calls.size();
}

}  // namespace
}  // namespace qrv_test
