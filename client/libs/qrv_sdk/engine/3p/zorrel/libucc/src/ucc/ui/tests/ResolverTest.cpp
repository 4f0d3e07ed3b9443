// The persona resolver's queue on the two loops: tasks run in arrival order
// and only when ready, are held while the persona is locked, unknown
// objects are fetched one resolve at a time with retries on the UI clock,
// and the session tasks of every persona run in the main queue.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "TwoLoops.h"
#include "common/SOM.h"
#include "qrv_test/LogCapture.h"
#include "ucc/Chats.h"
#include "ucc/tests/ChatFeed.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/ANetUserInfo.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/RequestTracker.h"
#include "ucc/ui/ResolvTask.h"
#include "ucc/ui/RosterTasks.h"
#include "ucc/ui/SessionTasks.h"
#include "ucc/ui/UIClock.h"

namespace resolver_test {

using namespace UCC::UI;
using UCC::UserChatID;
using ucc_ui_test::eventually;
using ucc_ui_test::QueueResolver;
using ucc_ui_test::Record;
using ucc_ui_test::TwoLoops;
using Lines = std::vector<std::string>;

// Shows up as the "@77" at the end of chat names in the expected texts.
constexpr uint64_t kMe = 77;

// A task that names a chat (when given) and records its steps: the network
// steps on the worker, the UI step on the chat loop.
class Step : public ResolvTask {
 public:
  // The id is copied, so the caller's pointer is needed only during construction. The log is kept
  // by reference and must outlive the task.
  Step(std::string name, Record& log, const UserChatID* chat = nullptr)
      : m_name(std::move(name)), m_log(log), m_hasChat(chat != nullptr) {
    if (chat)
      m_chat = *chat;
  }
  // Asking for the chat makes the resolver create it when it is unknown and put its unlock task in
  // the queue before this one.
  void requestObjects(Resolver& r) override {
    m_log.add("request " + m_name);
    if (m_hasChat)
      m_info = r.getChat(m_chat, 0, false);
  }
  // A step without a chat depends on the flag alone. With a chat it also waits until that chat is
  // resolved.
  bool isReady(Resolver&) override { return ready.load() && (!m_info || m_info->resolved()); }
  void ui_exec(NetClient&, uint64_t) override { m_log.add("ui " + m_name); }
  std::string describe() const override { return "Step " + m_name; }

  std::atomic<bool> ready{true};

 private:
  std::string m_name;
  Record& m_log;
  bool m_hasChat;
  UserChatID m_chat;
  // Null until requestObjects has run. Until then isReady would not wait for the chat, so the
  // queue has to ask for objects before it checks readiness.
  AChatInfo* m_info = nullptr;
};

bool logHas(qrv_test::ScopedCapture& log, const std::string& part) {
  for (const std::string& m : log->messages())
    if (m.find(part) != std::string::npos)
      return true;
  return false;
}

// Only the low half differs between chats. Names print it in hex, so groupChat(12) reads
// "G:1000000000000001:C@77".
UserChatID groupChat(uint64_t low) { return UserChatID{0x1000000000000001ull, low, kMe}; }

// The main persona kMe logged in and connected on channel 0, its resolver
// a QueueResolver, still locked (the persona is never made ready here).
class Queue {
 public:
  // The factory makes a QueueResolver for every persona, which is what permits the static_cast in
  // r(). It hands each one the sent log, where the resolve requests are recorded instead of
  // leaving the process.
  explicit Queue(uint32_t flags = 0)
      : loops(flags, false, [this](NetClient* net) { return new QueueResolver(net, sent); }, true) {
    loops.logIn(kMe);
  }

  QueueResolver& r() { return *static_cast<QueueResolver*>(loops.net()->resolvers()[0].second); }
  // Runs fn on the worker, then lets both loops catch up (twice: a posted
  // run may post again).
  void net(const std::function<void()>& fn) {
    loops.onWorker(fn);
    loops.settle();
    loops.settle();
  }
  // The task goes on to enqueueTask or addTask as a bare pointer, and no test here deletes one.
  Step* step(const std::string& name, const UserChatID* chat = nullptr) { return new Step(name, log, chat); }
  // Reads the queue through the resolver's text dump, on the worker that runs the queue, so the
  // tasks come out in queue order.
  Lines tasks() {
    Lines out;
    loops.onWorker([&] {
      std::string dump;
      r().dump(dump);
      size_t at = 0;
      while ((at = dump.find("    Task ", at)) != std::string::npos) {
        const size_t end = dump.find("\r\n", at);
        // The marker "    Task " is 9 characters long, so the copy starts 9 past it and its length
        // shrinks by the same 9. What remains is the task's description, such as "Step a".
        out.push_back(dump.substr(at + 9, end - at - 9));
        at = end;
      }
    });
    return out;
  }
  // Resolves every pending chat as a reply would, and completes the resolve.
  void reply(size_t chats = 100) {
    net([&] {
      // Marks at most the given number of chats from the head of the pending list as loaded.
      // onResolveCompleted has to come after the marking, because it judges by these flags what
      // the reply resolved.
      size_t n = 0;
      for (AChatInfo* c = r().pendingChatsHead(); c && n < chats; c = c->next, ++n)
        c->flags |= AObjectInfo::kLoaded;
      r().onResolveCompleted();
    });
  }

  Record sent;
  Record log;
  // Declared last so that it is built after the two logs and destroyed before them: its resolvers
  // and the queued steps hold references to both.
  TwoLoops loops;
};

TEST(ResolverQueue, TasksRunInArrivalOrderBehindAHeadThatWaitsForItsChat) {
  Queue q;
  const UserChatID chat = groupChat(4);
  // Objects are requested as each task is queued, even behind a waiting head, which is why all
  // three request lines appear at once. b and c are ready but may not overtake a.
  q.net([&] {
    q.r().enqueueTask(q.step("a", &chat));
    q.r().enqueueTask(q.step("b"));
    q.r().enqueueTask(q.step("c"));
  });
  EXPECT_EQ(q.log.lines(), (Lines{"request a", "request b", "request c"})) << "nothing runs before the chat";
  EXPECT_EQ(q.tasks(), (Lines{"UlockObject for chat G:1000000000000001:4@77", "Step a", "Step b", "Step c"}));
  // This happens while the first resolve is unanswered. The task joins the end of the queue and no
  // second request goes out.
  q.net([&] { q.r().enqueueTask(q.step("d")); });
  EXPECT_EQ(q.sent.lines().size(), 1u) << "one resolve at a time";
  q.reply();
  EXPECT_EQ(q.log.lines(), (Lines{"request a", "request b", "request c", "request d", "ui a", "ui b", "ui c", "ui d"}));
}

TEST(ResolverQueue, AHeadNeverReadyWithNothingPendingEndsTheConnection) {
  Queue q;
  qrv_test::ScopedCapture capture;
  q.net([&] {
    Step* stuck = q.step("stuck");
    // Must be set before the task is queued, as a ready step would run at once. The step names no
    // chat, so no reply could ever release it, and the resolver gives up instead of waiting
    // forever.
    stuck->ready = false;
    q.r().enqueueTask(stuck);
  });
  EXPECT_TRUE(logHas(capture, "] all objects is resolved, but have uncompleted tasks"));
  // Polled, because the error is reported on the chat loop while the task was queued from the
  // worker.
  EXPECT_TRUE(eventually([&] {
    return q.loops.client->uiLog.count(
               "error 65541 Resolve objects: All objects is resolved, but have uncompleted tasks") == 1;
  }));
  EXPECT_EQ(q.loops.client->netLog.count("close"), 1u);
}

TEST(ResolverQueue, TasksQueuedWhileLockedAskForObjectsOnlyAtUnlockBehindActiveOnes) {
  Queue q;
  const UserChatID chat = groupChat(5);
  q.net([&] {
    EXPECT_TRUE(q.r().locked());
    // addTask holds a task back while the persona is locked, whereas enqueueTask puts it in the
    // active queue regardless. So "live" runs first although it was added last.
    q.r().addTask(q.step("held1", &chat));
    q.r().addTask(q.step("held2"));
    q.r().enqueueTask(q.step("live"));
  });
  EXPECT_EQ(q.log.lines(), (Lines{"request live", "ui live"}));
  q.loops.onWorker([&] {
    EXPECT_EQ(q.r().chatCount(), 0u) << "a held task asks for nothing";
    EXPECT_EQ(q.r().queuedTaskCount(), 2u);
  });
  q.net([&] {
    // Queued before the unlock so that the active queue is not empty when the held tasks join it.
    // They must then line up behind it in the order they were added. held1 names the same chat,
    // which is already pending, so it brings no second unlock task or request.
    q.r().enqueueTask(q.step("blocker", &chat));  // makes the chat pending
    q.r().unlock();
  });
  EXPECT_EQ(q.tasks(), (Lines{"UlockObject for chat G:1000000000000001:5@77", "Step blocker", "Step held1",
                              "Step held2"}));
  EXPECT_EQ(q.sent.lines(), (Lines{"resolve chat G:1000000000000001:5@77"}));
  q.reply();
  EXPECT_EQ(q.log.lines(),
            (Lines{"request live", "ui live", "request blocker", "request held1", "request held2", "ui blocker",
                   "ui held1", "ui held2"}));
}

TEST(ResolverQueue, TwoTasksForOneUnknownChatMakeOneInformationAndOneUnlockAhead) {
  Queue q;
  const UserChatID chat = groupChat(9);
  q.net([&] {
    q.r().enqueueTask(q.step("one", &chat));
    q.r().enqueueTask(q.step("two", &chat));
  });
  EXPECT_EQ(q.tasks(), (Lines{"UlockObject for chat G:1000000000000001:9@77", "Step one", "Step two"}));
  q.loops.onWorker([&] {
    // Both steps got the same information object, so one loaded flag releases them together.
    EXPECT_EQ(q.r().chatCount(), 1u);
    EXPECT_EQ(q.r().pendingChatCount(), 1u);
  });
  EXPECT_EQ(q.sent.lines(), (Lines{"resolve chat G:1000000000000001:9@77"})) << "one request for both";
  q.reply();
  EXPECT_EQ(q.log.lines(), (Lines{"request one", "request two", "ui one", "ui two"}));
  q.loops.onWorker([&] { EXPECT_EQ(q.r().pendingChatCount(), 0u); });
}

TEST(ResolverQueue, ASubPersonasSessionJoinsTheMainQueueWhenTheMainRosterArrives) {
  Queue q(NetClient::kNoRosterSync);
  Resolver* sub = nullptr;
  q.net([&] {
    // Persona 500 on channel 3, both of which appear in the text of its task below. Its roster,
    // session and channel events all arrive before the main roster and must wait for it.
    sub = q.loops.net()->resolverForSubChannel(500, 3);
    sub->onRosterReceived();
    sub->onSessionReady();
    sub->onSubChannelReady("side");
  });
  EXPECT_EQ(q.tasks(), Lines{}) << "the main roster has not arrived";
  const UserChatID chat = groupChat(6);
  q.net([&] {
    // A chat never answered holds the main queue, so its tasks stay visible.
    q.r().enqueueTask(q.step("hold", &chat));
    // Releases the waiting session tasks into the main queue behind "hold". The first of the six
    // tasks is the unlock for chat 6, which is why the checks start at the second.
    q.r().onRosterReceived();
  });
  // The sub channel task asks for the persona's user, which gets its own
  // unlock task ahead of it.
  const Lines tasks = q.tasks();
  ASSERT_EQ(tasks.size(), 6u);
  EXPECT_EQ(tasks[1], "Step hold");
  EXPECT_EQ(tasks[2], "LoginOk");
  EXPECT_EQ(tasks[3], "UlockObject for user 500");
  // An rfind that may only match at position 0 tests for a prefix. The text inside the brackets is
  // left unchecked.
  EXPECT_EQ(tasks[4].rfind("SubChannelTask[", 0), 0u);
  EXPECT_NE(tasks[4].find("] 500 3"), std::string::npos) << tasks[4];
  EXPECT_EQ(tasks[5], "SessionReadyTask");
  q.net([&] { q.r().onRosterReceived(); });
  EXPECT_EQ(q.tasks().size(), 6u) << "a second roster queues no second login task";
}

// The resolve retries run on the UI clock, which the test moves.
class ResolverRetry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is switched before the queue exists, so no retry is ever timed by the real one.
    // The teardown goes the other way round and destroys the queue first.
    UIClock::setManual(true);
    q = std::make_unique<Queue>();
  }
  void TearDown() override {
    q.reset();
    UIClock::setManual(false);
  }
  // Completes the resolve without marking a chat as loaded, which counts as one failed attempt.
  void emptyReply() {
    q->net([&] { q->r().onResolveCompleted(); });
  }
  std::unique_ptr<Queue> q;
};

TEST_F(ResolverRetry, ThreeEmptyRepliesInARowEndTheConnection) {
  qrv_test::ScopedCapture capture;
  const UserChatID chat = groupChat(3);
  q->net([&] { q->r().enqueueTask(q->step("t", &chat)); });
  ASSERT_EQ(q->sent.lines().size(), 1u);
  emptyReply();
  EXPECT_TRUE(logHas(capture, "] chat G:1000000000000001:3@77 not resolved"));
  EXPECT_TRUE(logHas(capture, "] failed code 1 [Zero objects was resolved] (client connected: YEs)"));
  UIClock::advance(1499);
  // Lets both loops run, since a retry sent too early would otherwise only show up after the
  // check.
  q->loops.settle();
  EXPECT_EQ(q->sent.lines().size(), 1u) << "no retry before 1,500 ms";
  // Brings the total to exactly 1,500 ms, the moment the retry is due.
  UIClock::advance(1);
  ASSERT_TRUE(eventually([&] { return q->sent.lines().size() == 2; }));
  emptyReply();
  UIClock::advance(1500);
  ASSERT_TRUE(eventually([&] { return q->sent.lines().size() == 3; }));
  // The third failure in a row. No further retry is scheduled, and the error goes to the client
  // and the connection is closed.
  emptyReply();
  EXPECT_TRUE(eventually([&] {
    return q->loops.client->uiLog.count("error 1 Resolve objects: Zero objects was resolved") == 1;
  }));
  EXPECT_EQ(q->loops.client->netLog.count("close"), 1u);
}

TEST_F(ResolverRetry, APartialReplyResetsTheCount) {
  const UserChatID a = groupChat(1);
  const UserChatID b = groupChat(2);
  q->net([&] {
    q->r().enqueueTask(q->step("a", &a));
    q->r().enqueueTask(q->step("b", &b));
  });
  emptyReply();
  UIClock::advance(1500);
  ASSERT_TRUE(eventually([&] { return q->sent.lines().size() == 2; }));
  // The remaining chat is asked for again without the clock moving: the 1,500 ms wait applies only
  // after a reply that resolved nothing.
  q->reply(1);  // one of two: the count starts over, the rest asked again
  ASSERT_EQ(q->sent.lines().size(), 3u);
  EXPECT_EQ(q->sent.lines().back(), "resolve chat G:1000000000000001:2@77");
  q->loops.onWorker([&] { EXPECT_EQ(q->r().retryCount(), 0u); });
  // With the failure before the partial reply there are three in all. If the count had not gone
  // back to 0, this test would end with a close.
  emptyReply();
  UIClock::advance(1500);
  ASSERT_TRUE(eventually([&] { return q->sent.lines().size() == 4; }));
  emptyReply();
  UIClock::advance(1500);
  ASSERT_TRUE(eventually([&] { return q->sent.lines().size() == 5; }));
  EXPECT_EQ(q->loops.client->netLog.count("close"), 0u) << "two failures after a success are not three";
}

TEST(ResolverQueue, AfterADisconnectAResolvedChatLookedUpAgainGetsANewUnlockTask) {
  Queue q;
  const UserChatID seen = groupChat(7);
  const UserChatID idle = groupChat(8);
  q.net([&] {
    q.r().enqueueTask(q.step("x", &seen));
    q.r().enqueueTask(q.step("y", &idle));
  });
  q.reply();
  EXPECT_EQ(q.tasks(), Lines{});
  // After state 0 the earlier resolution no longer counts. The states that follow bring the
  // connection back up, and neither step asks for any chat by itself.
  q.loops.listener([&](UCC::Client::Listener& l) { l.uccStateChanged(0); });
  for (uint32_t state : {1u, 3u, 4u, 5u})
    q.loops.listener([&](UCC::Client::Listener& l) { l.uccStateChanged(state); });
  q.loops.settle();
  // The lookup itself has an effect: it finds the chat known but no longer resolved, puts it back
  // among the pending ones and queues an unlock task for it.
  q.net([&] { EXPECT_NE(q.r().findChat(seen), nullptr); });
  EXPECT_EQ(q.tasks(), (Lines{"UlockObject for chat G:1000000000000001:7@77"}));
  EXPECT_EQ(q.sent.lines().back(), "resolve chat G:1000000000000001:7@77") << "the chat never looked up stays";
}

// A request's final report reaches its tracker through the queue, whole:
// a failed request's tracker learns the failure's text too.
TEST(ResolverQueue, RecentChatsReportsReachTheirTrackerInQueueOrderWithTheirText) {
  struct Case {
    const char* label;
    UCC::ProgressStatus status;
    std::string seen;
    const char* logged;
  };
  UCC::ProgressStatus done;
  done.state = UCC::ProgressStatus::Done;
  done.count = 2;
  UCC::ProgressStatus aborted;
  aborted.state = UCC::ProgressStatus::Failed;
  aborted.code = UCC::ProgressStatus::kAborted;
  aborted.text = "Command aborted";
  UCC::ProgressStatus refused;
  refused.state = UCC::ProgressStatus::Failed;
  refused.code = 0x800005;
  refused.text = "Not allowed";
  // The expected text is state, code and message joined by spaces, so the first one ends in a
  // space because its message is empty. Codes appear in decimal: 0x800005 is 8388613.
  const Case cases[] = {
      {"done", done, "3 0 ", "UCCListener::uccRecentChatsProgress receive 2 chats"},
      {"aborted", aborted, "4 65540 Command aborted",
       "UCCListener::uccRecentChatsProgress error 65540: Command aborted"},
      {"refused by the server", refused, "4 8388613 Not allowed",
       "UCCListener::uccRecentChatsProgress error 8388613: Not allowed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    qrv_test::ScopedCapture capture;
    // Each case needs its own queue, because unlocking the persona at the end of a case would
    // leave nothing held in the next.
    Queue q;
    const uint32_t cookie = 41;
    // The held persona's own SYNC tracker waits beside it.
    size_t before = 0;
    // The trackers belong to the chat loop, so they are counted and added there. The count taken
    // beforehand is what the list must return to once the final report has dropped this tracker.
    q.loops.loop.call([&] {
      before = q.loops.client->requestTrackers().size();
      q.loops.client->requestTrackers().add(new F1RequestTracker(cookie, [&q](const UCC::ProgressStatus& s) {
        q.log.add("tracker " + std::to_string(s.state) + " " + std::to_string(s.code) + " " + s.text);
      }));
    });
    // Held while the persona is locked, behind a task queued earlier.
    q.net([&] {
      q.r().addTask(q.step("before"));
      // The report becomes a task of its own behind "before", so the tracker hears of it only when
      // the unlocked queue gets that far.
      onRecentChatsProgress(0, cookie, c.status, *q.loops.net());
    });
    EXPECT_EQ(q.tasks(), (Lines{"Step before", "RequestTracker for 41"})) << "both held";
    EXPECT_TRUE(q.log.lines().empty());
    q.net([&] { q.r().unlock(); });
    EXPECT_EQ(q.log.lines(), (Lines{"request before", "ui before", "tracker " + c.seen}));
    EXPECT_TRUE(logHas(capture, c.logged));
    q.loops.loop.call([&] { EXPECT_EQ(q.loops.client->requestTrackers().size(), before) << "a final state drops it"; });
  }
}

TEST(ResolverQueue, ARecentChatIsMadeKnownWithItsTimeStampAsActivity) {
  qrv_test::ScopedCapture capture;
  Queue q;
  UCC::ProgressStatus item;
  item.state = UCC::ProgressStatus::Item;
  item.objectId = groupChat(12);
  item.kind = item.objectId.kind();
  // The time stamp packs two 32-bit halves, 7 above and 9 below, which the log prints as "7.9".
  // The chat takes the whole 64-bit value as its activity.
  item.version = (uint64_t{7} << 32) | 9;
  q.net([&] {
    onRecentChatsProgress(0, 5, item, *q.loops.net());
    AChatInfo* chat = q.r().findChat(groupChat(12));
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->la, item.version);
    EXPECT_EQ(q.r().pendingChatCount(), 1u) << "its resolution starts";
  });
  EXPECT_EQ(q.sent.lines(), (Lines{"resolve chat G:1000000000000001:C@77"}));
  EXPECT_TRUE(
      logHas(capture, "UCCListener::uccRecentChatsProgress chat type: 2, cid: G:1000000000000001:C@77, ts: 7.9"));
}

// A chat that the protocol client already holds is taken from it when the
// resolver first hears of it, and again when it is invalidated; only chats
// it does not hold are asked for.
TEST(ResolverQueue, AChatTheProtocolClientHoldsIsTakenFromIt) {
  Utils::SOM::instance().createAll();
  qrv_test::Feed f;
  f.login();
  // Differs from the high half that groupChat uses, so the chat held by the protocol client cannot
  // be confused with the one that is not.
  constexpr uint64_t kRoomHigh = 0x1000000000000002ull;
  std::string members;
  for (uint64_t uid : {uint64_t{1001}, uint64_t{2002}}) {
    // One member record as three 64-bit values, 24 bytes in all, with the user id first and both
    // other values zero.
    const uint64_t record[3] = {uid, 0, 0};
    members.append(reinterpret_cast<const char*>(record), sizeof record);
  }
  f.feed(qrv_test::Pkt(13, 0, 0, 48)
             .at64(16, kRoomHigh)
             .at32(32, 7)
             .at64(40, 5)
             .u64(11, 90)
             .str(3, "Subject")
             .str(40, "room-uuid")
             .bin(50, members));
  const UserChatID room(kRoomHigh, 0, 1001);
  // Checked first, because without the chat in the protocol client the resolver would ask for it
  // and the checks below would fail for the wrong reason.
  ASSERT_TRUE(f.client->chats().find(room));

  qrv_test::ScopedCapture capture;
  Queue q;
  // Puts the client that was fed the chat behind the resolver. This has to happen before the first
  // getChat, which is when the resolver looks there.
  q.loops.client->protocol->impl = f.client;
  q.net([&] {
    AChatInfo* chat = q.r().getChat(room, 0, false);
    EXPECT_EQ(chat->profile.title, "Subject");
    EXPECT_EQ(chat->uuid, "room-uuid");
    EXPECT_EQ(chat->version, 5u);
    EXPECT_EQ(chat->la, 90u);
    EXPECT_EQ(chat->members.size(), 2u);
    EXPECT_TRUE(chat->resolved()) << "without the members option the protocol chat completes it";
    // Marked as loaded by hand so that the chat looks answered before it is invalidated. The chat
    // is filled from the protocol client again within the same call, so it is never left waiting.
    chat->flags |= AObjectInfo::kLoaded;
    q.r().invalidateChat(*chat);
    EXPECT_TRUE(chat->resolved()) << "resynced at once";
    EXPECT_EQ(chat->version, 5u);
    // A chat the protocol client does not hold, for contrast: it is the only one that leads to a
    // request.
    q.r().getChat(groupChat(3), 0, false);
  });
  EXPECT_EQ(q.sent.lines(), (Lines{"resolve chat G:1000000000000001:3@77"}));
  EXPECT_TRUE(logHas(capture, "] chat G:1000000000000002:0@1001 found in UCC chat manager"));
  EXPECT_TRUE(logHas(capture, "] chat G:1000000000000002:0@1001 found in UCC chat manager on invalidate, resync"));
}

}  // namespace resolver_test
