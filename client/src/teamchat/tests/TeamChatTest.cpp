// The team chat: call states and the all-declined report, the restart of a
// busy call (at once, after the wait, or when the call starts within it),
// drafts, the other members' read mark, the seen-by lists, the draft of a
// chat the user left and the history's first-load mark.
#include "teamchat/TeamChat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "TeamClientFixture.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/ChatMessagesManager.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/UIClock.h"

namespace team_client_test {

// Records the chat events it hears as short lines.
struct ChatObserver : Team::TeamClientListener {
  void onCallFailed(Team::TeamChat*, UCC::UI::ACallInfo*, int32_t code, const std::string& text) override {
    log.push_back("failed " + std::to_string(code) + " '" + text + "'");
  }
  void onCallBusy(Team::TeamChat*, UCC::UI::ACallInfo*) override { log.push_back("busy"); }
  void onCallRestart(Team::TeamChat*, UCC::UI::ACallInfo* call) override {
    log.push_back(std::string("restart") + (call ? "" : " without call"));
  }
  void onCallAllDeclined(Team::TeamChat*, UCC::UI::ACallInfo*) override { log.push_back("all declined"); }
  void onParticipantCallState(Team::TeamChat*, uint64_t uid, int32_t state) override {
    log.push_back("state " + std::to_string(uid) + " " + Team::TeamChat::callStateText(state));
  }
  void onDraftChanged(Team::TeamChat*) override { log.push_back("draft"); }
  void onMemberRemoved(Team::TeamChat* chat, UCC::UI::AMember*) override {
    log.push_back(std::string("removed, draft ") + (chat->draft() ? "kept" : "gone"));
  }
  void onMemberReadChanged(Team::TeamChat*, UCC::UI::AMember* m) override {
    log.push_back("peers read " + std::to_string(m->uid()));
  }
  void onHistoryLoaded(Team::TeamChat*, int32_t count, bool, bool first) override {
    log.push_back("history " + std::to_string(count) + (first ? " first" : " again"));
  }
  void onChatPlaced(Team::TeamChat* chat, int32_t previous) override {
    log.push_back(std::string("placed ") + (chat ? "" : "null ") + std::to_string(previous));
  }
  void onMoreChatsAvailable(uint32_t count) override { log.push_back("recent " + std::to_string(count)); }
  void onChatsLoadFailed(int32_t code, const std::string& text) override {
    log.push_back("load failed " + std::to_string(code) + " " + text);
  }
  void onUnreadCountChanged(int32_t count) override { log.push_back("unread " + std::to_string(count)); }
  Lines log;
};

class TeamChatTest : public TeamClientTest {
 protected:
  void SetUp() override {
    TeamClientTest::SetUp();
    client->addObserver(&observer);
  }
  void TearDown() override {
    client->removeObserver(&observer);
    TeamClientTest::TearDown();
  }
  // A group chat of the signed-in user and the given others.
  Team::TeamChat* group(uint64_t low, const std::vector<uint64_t>& others) {
    auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, low, kMe), 2);
    info->members[kMe];
    for (uint64_t uid : others) info->members[uid];
    auto* chat = static_cast<Team::TeamChat*>(list().applyChatInfo(info));
    info->release();
    return chat;
  }
  // A chat call with the given online id, access code and PIN, made the
  // chat's current call.
  static void giveCall(Team::TeamChat* chat, const std::string& onlineId, const std::string& accessCode,
                       const std::string& pin) {
    RefObj::Ptr call = RefObj::Ptr::adopt(new UCC::UI::TCCCallInfo());
    auto* tcc = call.as<UCC::UI::TCCCallInfo>();
    tcc->onlineId = onlineId;
    tcc->accessCode = accessCode;
    tcc->pin = pin;
    chat->assignCall(tcc);
  }
  // Runs the UI loop until the condition holds (the timers' expiries come
  // from the team-chat thread), for at most a few seconds.
  bool runUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 500 && !done(); ++i) {
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }
  // Waits until the team-chat thread has run what was posted to it so far
  // (a timer is armed there, from the clock's reading at that moment).
  void syncWorker() {
    std::atomic<bool> done{false};
    client->net()->postIO([&done] { done = true; });
    for (int i = 0; i < 500 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(done);
  }
  // Gives posted work a short while to arrive, for checks that nothing does.
  void settle() {
    for (int i = 0; i < 20; ++i) {
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ChatObserver observer;
};

TEST_F(TeamChatTest, CallStatesReportAllDeclinedOnceEveryOtherMemberDeclined) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, const char*>> states;
    int allDeclined;
  };
  const Case cases[] = {
      {"four distinct declines", {{201, "DECLINED"}, {202, "DECLINED"}, {203, "DECLINED"}, {204, "DECLINED"}}, 1},
      {"a repeated decline is not a new member",
       {{201, "DECLINED"}, {201, "DECLINED"}, {202, "DECLINED"}, {203, "DECLINED"}},
       0},
      {"and again while all stay declined",
       {{201, "DECLINED"}, {202, "DECLINED"}, {203, "DECLINED"}, {204, "DECLINED"}, {204, "DECLINED"}},
       2},
      {"a join before keeps it away",
       {{201, "JOINED"}, {202, "DECLINED"}, {203, "DECLINED"}, {204, "DECLINED"}},
       0},
      {"a join that turns into a decline counts",
       {{201, "JOINED"}, {202, "DECLINED"}, {203, "DECLINED"}, {204, "DECLINED"}, {201, "DECLINED"}},
       1},
  };
  uint64_t low = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Team::TeamChat* chat = group(low++, {201, 202, 203, 204});
    ASSERT_NE(chat, nullptr);
    observer.log.clear();
    for (const auto& [uid, text] : c.states)
      chat->onMemberCallState(uid, static_cast<uint32_t>(Team::TeamChat::callStateOf(text)));
    EXPECT_EQ(std::count(observer.log.begin(), observer.log.end(), "all declined"), c.allDeclined);
    EXPECT_EQ(observer.log.front(), std::string("state ") + std::to_string(c.states.front().first) + " " +
                                        c.states.front().second);
    chat->onCallFinished(nullptr);
    EXPECT_TRUE(chat->callStates().empty()) << "a finished call forgets its states";
  }
  for (const char* text : {"DECLINED", "JOINED", "LEAVE", "MISSING"})
    EXPECT_STREQ(Team::TeamChat::callStateText(Team::TeamChat::callStateOf(text)), text);
  EXPECT_EQ(Team::TeamChat::callStateOf("ringing"), 0);
  EXPECT_STREQ(Team::TeamChat::callStateText(0), "UNKNOWN");
}

TEST_F(TeamChatTest, ABusyCallRestartsAtOnceAfterItsCallStartsOrFailsAfterTheWait) {
  UCC::UI::UIClock::setManual(true);
  struct Case {
    const char* name;
    uint32_t code;
    bool pin;
    bool startsWithin;
    Lines atOnce;
    Lines afterWait;
  };
  const std::string busy = std::to_string(Team::TeamChat::kBusyCode);
  const Case cases[] = {
      {"busy with online id, access code and PIN", Team::TeamChat::kBusyCode, true, false, {"busy", "restart"}, {}},
      {"busy without a PIN", Team::TeamChat::kBusyCode, false, false, {"busy"}, {"failed " + busy + " ''"}},
      {"busy, the call starts within the wait", Team::TeamChat::kBusyCode, false, true, {"busy"}, {"restart"}},
      {"another failure", 5, true, false, {"failed 5 'no route'"}, {}},
  };
  uint64_t low = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Team::TeamChat* chat = group(low++, {201});
    ASSERT_NE(chat, nullptr);
    giveCall(chat, "online", "code", c.pin ? "4321" : "");
    observer.log.clear();
    chat->onStartCallFailed(c.code, "no route");
    syncWorker();
    EXPECT_EQ(observer.log, c.atOnce);
    EXPECT_EQ(chat->isBusy(), c.afterWait.size() == 1 && c.code == Team::TeamChat::kBusyCode && !c.pin);
    observer.log.clear();
    if (c.startsWithin) {
      UCC::UI::UIClock::advance(9000);
      drain();
      chat->onCallStarted(chat->currentCall(), nullptr);
      syncWorker();
      EXPECT_EQ(observer.log, c.afterWait);
      observer.log.clear();
    }
    UCC::UI::UIClock::advance(Team::TeamChat::kRestartWaitMs - 1);
    drain();
    if (!c.startsWithin && !c.afterWait.empty()) {
      EXPECT_TRUE(observer.log.empty()) << "not before the wait is over";
    }
    UCC::UI::UIClock::advance(1);
    if (!c.startsWithin && !c.afterWait.empty()) {
      EXPECT_TRUE(runUntil([&] { return !observer.log.empty(); }));
      EXPECT_EQ(observer.log, c.afterWait);
    } else {
      // Whatever the timer would do has had its time.
      settle();
      EXPECT_TRUE(observer.log.empty());
    }
    EXPECT_FALSE(chat->isBusy());
  }
  UCC::UI::UIClock::setManual(false);
}

TEST_F(TeamChatTest, DraftsChangeOnlyWithTheirTextsAndGoWithTheOwnMembership) {
  Team::TeamChat* chat = group(50, {201});
  ASSERT_NE(chat, nullptr);
  observer.log.clear();
  Team::ChatDraft draft{"hello", 0, "", 0};
  chat->setDraft(draft);
  EXPECT_EQ(observer.log, (Lines{"draft"}));
  ASSERT_TRUE(chat->draft());
  EXPECT_EQ(chat->draft()->timestamp & 0xFFFFFFFFull, 0u) << "server seconds only";
  EXPECT_EQ(chat->draft()->message, "hello");

  draft.timestamp = 12345;
  chat->setDraft(draft);
  EXPECT_EQ(observer.log.size(), 1u) << "a draft differing only in its timestamp is ignored";
  for (auto change : std::vector<std::function<void(Team::ChatDraft&)>>{
           [](Team::ChatDraft& d) { d.message = "hello!"; },
           [](Team::ChatDraft& d) { d.replyMessageFragment = "quoted"; },
           [](Team::ChatDraft& d) { d.replyMessageTimestamp = 7; }}) {
    change(draft);
    chat->setDraft(draft);
  }
  EXPECT_EQ(observer.log.size(), 4u);

  // Another member leaving keeps the draft; the own user leaving clears it
  // before the removal is told.
  observer.log.clear();
  chat->onMemberRemoved(chat->findMember(201));
  chat->onMemberRemoved(chat->findMember(kMe));
  EXPECT_EQ(observer.log, (Lines{"removed, draft kept", "draft", "removed, draft gone"}));
  chat->clearDraft();
  EXPECT_EQ(observer.log.size(), 3u) << "no draft, nothing to clear";
}

TEST_F(TeamChatTest, PeersReadMarkAndSeenByLists) {
  using Mark = UCC::MRSInfo;
  struct MarkCase {
    Mark candidate;
    Mark stored;
    bool beats;
  };
  const MarkCase marks[] = {
      {{20, 5}, {10, 1}, true},
      {{10, 1}, {20, 5}, false},
      {{10, 1}, {10, 5}, true},  // equal first parts: the smaller second part
      {{10, 5}, {10, 1}, false},
      {{10, 5}, {10, 5}, false},
  };
  for (const MarkCase& m : marks)
    EXPECT_EQ(Team::TeamChat::beats(m.candidate, m.stored), m.beats)
        << m.candidate.first.value << "." << m.candidate.second.value;

  // Members' marks at construction: the own mark never counts.
  auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, 60, kMe), 2);
  info->members[kMe] = Mark{900, 900};
  info->members[201] = Mark{300, 300};
  info->members[202] = Mark{300, 200};
  info->members[203] = Mark{100, 100};
  auto* chat = static_cast<Team::TeamChat*>(list().applyChatInfo(info));
  info->release();
  ASSERT_NE(chat, nullptr);
  EXPECT_EQ(chat->peersReadMark().first.value, 300u);
  EXPECT_EQ(chat->peersReadMark().second.value, 200u);

  // History 100, 200 (201 joined), 300; members read up to them.
  auto add = [&](uint64_t ts, uint32_t kind, uint64_t author) {
    auto* m = new UCC::UI::AMessage();
    m->ts.value = ts;
    m->kind = kind;
    m->authorUID = author;
    chat->messages().addMessage(m);
  };
  add(100, 3, 202);
  add(200, 1, 201);
  add(300, 3, 203);
  observer.log.clear();
  chat->onHistoryLoaded(3);
  chat->onHistoryLoaded(0);
  EXPECT_EQ(observer.log, (Lines{"history 3 first", "history 0 again"}));
  using Seen = std::map<uint64_t, std::vector<uint64_t>>;
  // 202's second part 200 sits on 100, since the join line about 201 is
  // skipped for it; 201 sees its own join line; 203 sits on 100.
  EXPECT_EQ(chat->seenBy(), (Seen{{100, {202, 203}}, {300, {201}}}));

  // 203 reads on: it moves to the last message, and it beats the peers' mark.
  observer.log.clear();
  chat->setMemberMRS(203, Mark{400, 300});
  EXPECT_EQ(chat->seenBy(), (Seen{{100, {202}}, {300, {201, 203}}}));
  EXPECT_EQ(observer.log, (Lines{"peers read 203"}));
  EXPECT_EQ(chat->peersReadMark().first.value, 400u);
  // The own mark moving changes neither.
  observer.log.clear();
  chat->setMemberMRS(kMe, Mark{1000, 1000});
  EXPECT_EQ(chat->seenBy(), (Seen{{100, {202}}, {300, {201, 203}}}));
  EXPECT_TRUE(observer.log.empty());
}

// A read mark can come before the message it names: the server's
// confirmation of an own message waits in the network client's task queue
// while the peer's mark is handed on at once, and so can another member's
// message. The message takes its readers when it comes, from the message
// before it; a member whose mark is earlier stays where it was.
TEST_F(TeamChatTest, SeenByMovesToAMessageThatCameAfterItsMark) {
  using Mark = UCC::MRSInfo;
  using Seen = std::map<uint64_t, std::vector<uint64_t>>;
  Team::TeamChat* chat = group(61, {201, 202});
  ASSERT_NE(chat, nullptr);
  auto add = [&](uint64_t ts, uint64_t author) {
    auto* m = new UCC::UI::AMessage();
    m->ts.value = ts;
    m->kind = 3;
    m->authorUID = author;
    chat->messages().addMessage(m);
    return m;
  };
  add(100, 201);
  chat->onHistoryLoaded(1);
  chat->setMemberMRS(201, Mark{100, 100});
  chat->setMemberMRS(202, Mark{100, 100});
  ASSERT_EQ(chat->seenBy(), (Seen{{100, {201, 202}}}));

  // The own message is still pending when 201's mark of its stamp comes.
  UCC::UI::AMessage* own = add((uint64_t{UCC::UI::ChatMessagesManager::kPendingHigh} << 32) | 1, kMe);
  chat->setMemberMRS(201, Mark{300, 300});
  EXPECT_EQ(chat->seenBy(), (Seen{{100, {201, 202}}}));
  chat->messages().approveMessage(own, UCC::MessageTS(300));
  EXPECT_EQ(chat->seenBy(), (Seen{{100, {202}}, {300, {201}}}));

  // 202's message, read by 201 before it reached this client: live, it
  // takes 201; one from a history load waits for the load's end.
  chat->setMemberMRS(201, Mark{400, 400});
  EXPECT_EQ(chat->seenBy(), (Seen{{100, {202}}, {300, {201}}}));
  chat->onMessageAdded(add(400, 202), false);
  EXPECT_EQ(chat->seenBy(), (Seen{{100, {202}}, {400, {201}}}));
  chat->setMemberMRS(201, Mark{500, 500});
  chat->onMessageAdded(add(500, 202), true);
  EXPECT_EQ(chat->seenBy(), (Seen{{100, {202}}, {400, {201}}}));
  chat->onHistoryLoaded(1);
  EXPECT_EQ(chat->seenBy(), (Seen{{100, {202}}, {500, {201}}}));
}

TEST_F(TeamChatTest, ConferenceChatsListReportsPlacementsLoadsAndClearing) {
  auto* conferences = dynamic_cast<Team::ConferenceChatList*>(client->confChatsList());
  ASSERT_NE(conferences, nullptr);
  auto* info = new UCC::UI::AChatInfo(UCC::UserChatID(0x1000000000000001ull, 90, kMe), 4);
  info->members[kMe];
  info->la = 5;
  auto* chat = static_cast<Team::TeamChat*>(conferences->applyChatInfo(info));
  info->release();
  ASSERT_NE(chat, nullptr);
  EXPECT_TRUE(chat->isConference());
  EXPECT_EQ(observer.log, (Lines{"placed -1"})) << "a new conference chat, as a team chat";
  EXPECT_EQ(client->chatListOf(chat), static_cast<Team::ChatList*>(conferences));

  observer.log.clear();
  conferences->onLoadRecentFailed(503, "later");
  conferences->onLoadRecent(2);
  conferences->clear();
  conferences->clear();
  EXPECT_EQ(observer.log, (Lines{"load failed 503 later", "recent 2", "unread 0", "unread 0"}))
      << "clearing reports 0 even with nothing unread";
}

}  // namespace team_client_test
