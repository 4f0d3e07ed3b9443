// The chat object on the two loops with a recording protocol client and
// recording chat handles: the open request and the action queue, the
// refusals of a private chat, a blocked chat, merging newer information
// into members and guests, calls across a disconnection and an upgrade to
// a group, typing on the test clock, the notices of other users and
// sessions, conference invites, and the chats list's drop rule.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "RecordingHandle.h"
#include "TwoLoops.h"
#include "qrv_test/LogCapture.h"
#include "ucc/CallState.h"
#include "ucc/ConfInvite.h"
#include "ucc/Messages.h"
#include "ucc/ProgressStatus.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/ChatAction.h"
#include "ucc/ui/ChatNotices.h"
#include "ucc/ui/RequestTracker.h"
#include "ucc/ui/UIClock.h"

namespace chat_object_test {

using namespace ucc_ui_test;
using UCC::UI::AChat;
using UCC::UI::AChatInfo;
using UCC::UI::AGuest;
using UCC::UI::AGuestInfo;
using UCC::UI::AMember;
using UCC::UI::AMessage;
using UCC::UI::APersona;
using UCC::UI::UIClock;
using UCC::UI::UploadInfo;
using UCC::UserChatID;
using Lines = std::vector<std::string>;

constexpr uint64_t kMe = 77;
constexpr uint64_t kPeer = 78;
const UserChatID kGroup{0x1000000000000001ull, 0x22, kMe};
// Its two halves are the user ids in ascending order, the key that both sides of a private chat
// arrive at. In log texts they appear in hex as 4D:4E.
const UserChatID kPrivate{kMe, kPeer, kMe};

// A chat that records its notification slots.
class TestChat : public AChat {
 public:
  TestChat(AChatInfo* info, APersona* persona, Record& r) : AChat(info, persona), m_r(r) {}
  void onMemberAdded(AMember* m) override { add("memberAdded " + std::to_string(m->uid())); }
  void onMemberRemoved(AMember* m) override { add("memberRemoved " + std::to_string(m->uid())); }
  void onMemberMRS(AMember* m) override { add("memberMRS " + std::to_string(m->uid())); }
  void onMemberTyping(AMember* m) override {
    // One slot reports both the start and the end of typing; a typingUntil of 0 stands for the
    // end.
    add("typing " + std::to_string(m->uid()) + (m->typingUntil ? " on" : " off"));
  }
  void onMemberUpload(AMember* m, const UploadInfo& u) override {
    // The line reads uid, upload id, status, completed/size, so "upload 78 a 1 2/10" is a pending
    // upload of member 78 with 2 of 10 done.
    add("upload " + std::to_string(m->uid()) + " " + u.uuid + " " + std::to_string(u.status) + " " +
        std::to_string(u.completed) + "/" + std::to_string(u.size));
  }
  void onGuestAdded(AGuest* g) override { add("guestAdded " + std::to_string(g->guestId())); }
  void onGuestRemoved(AGuest* g) override { add("guestRemoved " + std::to_string(g->guestId())); }
  void onBlocked() override { add("blocked"); }
  void onCallStarted(UCC::UI::ACallInfo* c, AChat*) override { add("callStarted " + std::to_string(c->callId())); }
  void onCallUpdated(UCC::UI::ACallInfo* c) override { add("callUpdated " + std::to_string(c->callId())); }
  void onCallFinished(UCC::UI::ACallInfo* c) override { add("callFinished " + std::to_string(c->callId())); }
  void onMemberCallState(uint64_t uid, uint32_t state) override {
    add("memberCallState " + std::to_string(uid) + " " + std::to_string(state));
  }

 private:
  void add(const std::string& line) { m_r.add(line); }
  Record& m_r;
};

// Each test gets a logged-in client whose chats stay closed until hold() admits their id. Requests
// then show in the net log, what an open chat sends shows in sent, and what it tells its owner
// shows in events. Tests usually build a chat, act on it on the loop, play the server's answer and
// compare these records.
class ChatObject : public ::testing::Test {
 protected:
  void SetUp() override {
    UIClock::setManual(true);
    loops = std::make_unique<TwoLoops>();
    loops->logIn(kMe);
    // Consulted when a chat binds, so whether a chat can open depends on what has been held by
    // that moment. A null result leaves it closed and makes it ask the server.
    client().protocol->handleFactory = [this](const UserChatID& id) -> UCC::BaseChat* {
      if (!opened.count(id))
        return nullptr;
      if (id.isGroup())
        return new RecordingGroup(sent);
      return new RecordingPrivate(sent);
    };
    // Read on the loop but asserted outside it: an ASSERT inside the lambda would leave just the
    // lambda, whereas here it ends SetUp and the test body is skipped.
    bool ready = false;
    onLoop([&] { ready = persona()->ready(); });
    ASSERT_TRUE(ready);
    client().netLog.clear();
  }
  void TearDown() override {
    // The chats are released on the loop while it still runs; resetting the loops first would
    // leave them to be destroyed with no client behind them.
    onLoop([&] { chats.clear(); });
    loops.reset();
    UIClock::setManual(false);
  }

  TestClient& client() { return *loops->client; }
  APersona* persona() { return client().mainPersona(); }
  void onLoop(const std::function<void()>& fn) { loops->loop.call(fn); }

  // A chat of the main persona with these members (and guests), built on
  // the loop and held by the fixture.
  TestChat* makeChat(const UserChatID& id, uint32_t type, const std::vector<uint64_t>& members,
                     const std::vector<uint64_t>& guests = {}) {
    TestChat* made = nullptr;
    onLoop([&] {
      // The record starts with one reference of its creator, given up once the chat holds its own.
      // The chat's creating reference goes to the fixture, so the raw pointer returned stays valid
      // until chats is cleared. initMembers() then builds the member and guest objects from the
      // record.
      auto* info = new AChatInfo(id, type);
      for (uint64_t m : members)
        info->members[m] = UCC::MRSInfo();
      for (uint64_t g : guests)
        info->guests[g] = RefObj::Ptr::adopt(new AGuestInfo(id, g));
      made = new TestChat(info, persona(), events);
      info->release();
      made->initMembers();
      chats.push_back(RefObj::Ptr::adopt(made));
    });
    return made;
  }
  // Lets the protocol client hold the chat: the next bind finds a handle.
  void hold(const UserChatID& id) {
    onLoop([&] { opened.insert(id); });
  }
  // Plays the server's reply to a request: the cookie picks the tracker that is waiting, which
  // then runs the chat's own handling of success or failure. It runs on the loop, so its effects
  // are visible when this returns.
  void answer(uint32_t cookie, uint32_t state, uint32_t code = 0) {
    onLoop([&] {
      UCC::ProgressStatus s;
      s.state = state;
      s.code = code;
      s.text = "refused";
      client().net()->requestTrackers().process(cookie, s);
    });
  }
  // Counts open requests for every chat, so a test expecting a fixed number also notices one sent
  // for the wrong chat.
  size_t loads() {
    size_t n = 0;
    for (const auto& l : client().netLog.lines())
      n += l.rfind("loadChat ", 0) == 0;
    return n;
  }
  // The caller owns the one reference it gets back, and confInvite() releases it, so an invite
  // made here is passed on exactly once. A messageTs of 0 stands for a call without a message in
  // the chat.
  UCC::ConfInvite* invite(uint64_t callId, bool cancelled, uint64_t messageTs = 0) {
    auto* i = new UCC::ConfInvite();
    i->callId = callId;
    i->texts[2] = R"({"tcc_id":"t"})";  // a server's invite carries its call's details
    i->cancelled = cancelled;
    i->value44 = messageTs;
    return i;
  }
  // own is given separately from the sender because the chat has to tell its user's other sessions
  // from other people.
  void notify(AChat* chat, uint64_t sender, bool own, const std::string& text) {
    onLoop([&] {
      auto* n = new UCC::ChatNotification();
      n->sender = sender;
      n->own = own;
      n->text = text;
      chat->onNotification(n);
      n->release();
    });
  }
  void confInvite(AChat* chat, UCC::ConfInvite* i) {
    onLoop([&] {
      chat->onConfInvite(i);
      i->release();
    });
  }

  std::unique_ptr<TwoLoops> loops;
  Record sent;    // what the handles carried
  Record events;  // the chats' slots
  std::set<UserChatID> opened;  // touched on the loop only
  std::vector<RefObj::Ptr> chats;
};

// While the chat is closed, actions wait and share one request. Five changes make four actions,
// because the second mute setting overwrites the one still waiting; that is why "config unmuted"
// is sent and muted never is.
TEST_F(ChatObject, QueuedActionsShareOneOpenRequestAndAllStartInOrderOnTheAnswer) {
  TestChat* chat = makeChat(kGroup, 2, {kMe, kPeer});
  onLoop([&] {
    chat->addMember(90);
    chat->kickMember(91);
    chat->setTitle("Plans");
    chat->setMuted(true, false);
    chat->setMuted(false, false);  // the waiting configuration is reused
  });
  EXPECT_EQ(loads(), 1u);
  EXPECT_EQ(client().netLog.count("loadChat 0 " + kGroup.logText() + " 0"), 1u);
  EXPECT_TRUE(sent.lines().empty());
  size_t queued = 0;
  onLoop([&] { queued = chat->actions().size(); });
  EXPECT_EQ(queued, 4u);

  // Must come before the answer: the chat binds while the answer is handled, and without a handle
  // at that moment the actions would have nothing to run on.
  hold(kGroup);
  answer(client().protocol->lastCookie.load(), UCC::ProgressStatus::Done);
  // Every action started before any of their answers arrived; the
  // configuration needs none and ended.
  EXPECT_EQ(sent.lines(), (Lines{"join 90", "kick 91", "subject Plans", "config unmuted"}));
  // Joining, kicking and renaming remain queued until their own answers arrive, hence 3. The title
  // in the chat's record is already the new one at this point.
  onLoop([&] {
    queued = chat->actions().size();
    EXPECT_TRUE(chat->isOpen());
    EXPECT_EQ(chat->info().profile.title, "Plans");
  });
  EXPECT_EQ(queued, 3u);

  // With the chat open a new action runs at once, without a new request.
  onLoop([&] { chat->addMember(92); });
  EXPECT_EQ(sent.lines().back(), "join 92");
  EXPECT_EQ(loads(), 1u);
}

// The refusal has to come before anything is queued or opened, so each row looks for the log line
// and an empty queue, and the checks at the end for no request and nothing sent.
TEST_F(ChatObject, PrivateChatRefusesMembershipAndTitleChangesAndSendsNothing) {
  struct Case {
    const char* label;
    std::function<void(AChat&)> run;
    const char* line;
  };
  const std::vector<Case> cases = {
      {"add", [](AChat& c) { c.addMember(90); }, "Can't add member to private chat"},
      {"kick", [](AChat& c) { c.kickMember(kPeer); }, "Can't kick member from private chat"},
      {"leave", [](AChat& c) { c.leave(); }, "Can't leave from private chat"},
      {"rename", [](AChat& c) { c.setTitle("x"); }, "UCC::UI::AChat can't set title for private chat"},
  };
  TestChat* chat = makeChat(kPrivate, 1, {kMe, kPeer});
  // The chat could open, so an operation that slipped through would show in sent and not merely
  // wait for a handle.
  hold(kPrivate);
  for (const auto& c : cases) {
    // A fresh capture for each row, so that a line logged by an earlier row cannot satisfy a later
    // one.
    qrv_test::ScopedCapture capture;
    onLoop([&] { c.run(*chat); });
    EXPECT_TRUE(capture->contains(c.line)) << c.label;
    // Starts at 1, so the expected 0 can come only from the lambda having run.
    size_t queued = 1;
    onLoop([&] { queued = chat->actions().size(); });
    EXPECT_EQ(queued, 0u) << c.label;
  }
  EXPECT_EQ(loads(), 0u);
  EXPECT_TRUE(sent.lines().empty());
  onLoop([&] { EXPECT_TRUE(chat->info().profile.title.empty()); });
}

TEST_F(ChatObject, BlockedPrivateChatIsReportedOnceAndNotOpenedAgain) {
  TestChat* chat = makeChat(kPrivate, 1, {kMe, kPeer});
  // Two open requests in flight: one from before a disconnection.
  onLoop([&] { chat->setMuted(true, false); });
  const uint32_t first = client().protocol->lastCookie.load();
  onLoop([&] {
    chat->onDisconnected();
    chat->open(false);
  });
  const uint32_t second = client().protocol->lastCookie.load();
  ASSERT_EQ(loads(), 2u);

  qrv_test::ScopedCapture capture;
  // The number is the decimal value of kErrorBlocked, and P:4D:4E@77 is the private chat's id with
  // its halves 77 and 78 in hex.
  const std::string head = "UCC::UI::AChat can't open chat P:4D:4E@77, error: 8388616 Private chat blocked, notify: ";
  answer(first, UCC::ProgressStatus::Failed, AChat::kErrorBlocked);
  answer(second, UCC::ProgressStatus::Failed, AChat::kErrorBlocked);
  // The first failure marks the chat as blocked and notifies (YES); the second finds the mark
  // already set and is logged without notifying (NO). Both answers are needed to show that the
  // slot runs once.
  EXPECT_TRUE(capture->contains(head + "YES"));
  EXPECT_TRUE(capture->contains(head + "NO"));
  EXPECT_EQ(events.count("blocked"), 1u);

  // Blocked: no further open request, the action stays queued.
  onLoop([&] { chat->open(false); });
  // The request count stays at 2 because open() now stops before sending. The refusal is logged,
  // and the muting action from the start is still in the queue: being blocked does not discard
  // waiting work.
  EXPECT_EQ(loads(), 2u);
  size_t refused = 0;
  for (const auto& m : capture->messages())
    refused += m.find("P:4D:4E@77 unable open this chat") != std::string::npos;
  EXPECT_EQ(refused, 1u);
  size_t queued = 0;
  onLoop([&] { queued = chat->actions().size(); });
  EXPECT_EQ(queued, 1u);
}

TEST_F(ChatObject, SyncAddsAndRemovesMembersAndGuestsWithTheirSlots) {
  TestChat* chat = makeChat(kGroup, 2, {kMe, kPeer, 80}, {5, 6});
  // Drops whatever building the chat has recorded, so the list below holds the effects of the sync
  // alone.
  events.clear();
  onLoop([&] {
    // A full replacement and not a difference: members go from {77, 78, 80} to {77, 80, 81} and
    // guests from {5, 6} to {6, 7}. Whatever is absent from the new record counts as removed.
    auto* next = new AChatInfo(kGroup, 2);
    next->members[kMe] = UCC::MRSInfo();
    next->members[80] = UCC::MRSInfo();  // an equal read mark changes nothing
    next->members[81] = UCC::MRSInfo();
    next->guests[6] = RefObj::Ptr::adopt(new AGuestInfo(kGroup, 6));
    next->guests[7] = RefObj::Ptr::adopt(new AGuestInfo(kGroup, 7));
    chat->sync(next);
    next->release();
  });
  // Members come before guests, and removals before additions within each.
  EXPECT_EQ(events.lines(), (Lines{"memberRemoved 78", "memberAdded 81", "guestRemoved 5", "guestAdded 7"}));
  onLoop([&] {
    std::vector<uint64_t> members;
    // The linked objects and the maps in the record describe the same people and have to stay in
    // step, so both are checked after the sync.
    for (AMember* m = chat->firstMember(); m; m = m->next)
      members.push_back(m->uid());
    EXPECT_EQ(members, (std::vector<uint64_t>{kMe, 80, 81}));
    std::vector<uint64_t> guests;
    for (AGuest* g = chat->firstGuest(); g; g = g->next)
      guests.push_back(g->guestId());
    EXPECT_EQ(guests, (std::vector<uint64_t>{6, 7}));
    EXPECT_EQ(chat->info().members.count(kPeer), 0u);
    EXPECT_NE(chat->info().findGuest(7), nullptr);
    EXPECT_EQ(chat->info().findGuest(5), nullptr);
  });
}

// The user's own state decides what a lost connection does to a call: joined keeps it, left or
// unknown ends it. A kept call loses its matchedById mark.
TEST_F(ChatObject, DisconnectionKeepsAJoinedCallAndFinishesAnyOther) {
  struct Case {
    uint32_t state;
    bool kept;
  };
  for (const Case c : {Case{UCC::CallJoined, true}, Case{UCC::CallLeave, false}, Case{0, false}}) {
    events.clear();
    TestChat* chat = makeChat(kGroup, 2, {kMe, kPeer});
    confInvite(chat, invite(42, false));
    onLoop([&] {
      chat->currentCall()->ownState = c.state;
      chat->onDisconnected();
      EXPECT_EQ(chat->currentCall() != nullptr, c.kept) << c.state;
      if (c.kept) {
        EXPECT_FALSE(chat->currentCall()->matchedById);
      }
      // Each row builds a new chat under the same id, so the old one goes first. The events are
      // counted afterwards, which means that releasing a chat with a kept call must not report the
      // call as finished either.
      chats.clear();
    });
    EXPECT_EQ(events.count("callFinished 42"), c.kept ? 0u : 1u) << c.state;
  }
}

// The private chat is never opened, so its actions are still queued when the upgrade sorts them:
// the call's synchronisation follows the call, while the mute setting and the notice already
// addressed to the peer remain behind.
TEST_F(ChatObject, UpgradeToGroupMovesTheCallAndItsActions) {
  TestChat* chat = makeChat(kPrivate, 1, {kMe, kPeer});
  confInvite(chat, invite(42, false));
  AChat* group = nullptr;
  onLoop([&] {
    chat->setMuted(true, false);             // stays with the private chat
    // Queues two actions, the notice about the state and the synchronisation of the call. They
    // part ways in the upgrade.
    chat->setCallState(UCC::CallJoined);     // notice and sync-call action
    chat->setSessionAttribute("in-call");
    group = chat->upgradeToGroup({90}, "Three of us");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(chat->currentCall(), nullptr);
    ASSERT_NE(group->currentCall(), nullptr);
    EXPECT_EQ(group->currentCall()->callId(), 42u);
    EXPECT_EQ(chat->syncCallAction(), nullptr);
    EXPECT_NE(group->syncCallAction(), nullptr);
    std::vector<std::string> left;
    for (const auto& a : chat->actions())
      left.push_back(a.as<UCC::UI::ChatAction>()->name());
    EXPECT_EQ(left, (std::vector<std::string>{"ConfigChatAction", "SendNotificationAction"}));
    std::vector<std::string> moved;
    for (const auto& a : group->actions()) {
      moved.push_back(a.as<UCC::UI::ChatAction>()->name());
      // Moving an action also has to change the chat it points to; otherwise it would run on the
      // private chat that no longer has the call.
      EXPECT_EQ(a.as<UCC::UI::ChatAction>()->chat(), group);
    }
    EXPECT_EQ(moved, (std::vector<std::string>{"SyncCallAction"}));
    EXPECT_EQ(group->sessionAttribute(), "in-call");
    EXPECT_EQ(chat->sessionAttribute(), "");
    // The group takes over the former peer and adds the newly invited 90.
    EXPECT_EQ(group->info().members.count(kPeer), 1u);
    EXPECT_EQ(group->info().members.count(90), 1u);
    EXPECT_EQ(group->info().profile.title, "Three of us");
  });
}

TEST_F(ChatObject, AGroupMadeFromAPrivateChatStartsOnTheServerAndOpensForItsCall) {
  TestChat* chat = makeChat(kPrivate, 1, {kMe, kPeer});
  confInvite(chat, invite(42, false));
  AChat* group = nullptr;
  onLoop([&] {
    chat->setCallState(UCC::CallJoined);
    // The group has no server id yet. The title and members travel in the start request, and the
    // id arrives with the answer.
    group = chat->upgradeToGroup({90}, "Three");  // the list starts it on the server
  });
  EXPECT_EQ(client().netLog.count("startRoom 0 [Three] peer 78 kind 2 flags 0 members 78 90"), 1u);
  const uint32_t cookie = client().protocol->lastCookie.load();
  const UserChatID started{0x1000000000000009ull, 0x5, kMe};
  // Held before the answer, because the group tries to open as soon as it learns its id.
  hold(started);
  onLoop([&] {
    UCC::ProgressStatus ok;
    ok.state = UCC::ProgressStatus::Done;
    ok.objectId = started;
    client().net()->requestTrackers().process(cookie, ok);
    // The group object stays the same while its id changes, so the list has to file it under the
    // new id as well; a search by that id would otherwise miss it.
    EXPECT_EQ(group->id(), started);
    EXPECT_EQ(persona()->chatsList()->findChat(started), group);
    EXPECT_TRUE(group->isOpen());
  });
  // The moved sync-call action ran once the new chat opened.
  EXPECT_EQ(sent.count("subscribe 42 on"), 1u);
}

TEST_F(ChatObject, DropChatNeedsTheRemovedMarkWhichATouchClears) {
  onLoop([&] {
    auto* list = dynamic_cast<UCC::UI::AChatsList*>(persona()->chatsList());
    ASSERT_NE(list, nullptr);
    AChat* chat = list->findOrCreatePrivateChat(kPeer);
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(list->findOrCreatePrivateChat(kPeer), chat);
    EXPECT_FALSE(list->dropChat(chat));
    // drop() only sets the mark, and the list then removes the chat on dropChat(). Activity in
    // between takes the mark away again, so a chat in use survives a removal that was already
    // under way.
    chat->drop();
    chat->activate();  // the activation's touch moves the activity
    EXPECT_EQ(chat->flags & (AChat::kRemoved | AChat::kActivating), 0u);
    EXPECT_FALSE(list->dropChat(chat));
    chat->drop();
    EXPECT_TRUE(list->dropChat(chat));
    EXPECT_EQ(list->findChat(chat->id()), nullptr);
  });
}

// The client hands each network event to the chat concerned, and the result tells whether one took
// it. Information about an unknown group creates its chat; a touch or a read mark does not, so
// both return false once the chat is dropped.
TEST_F(ChatObject, NetworkRoutesReachTheChatsOfTheLists) {
  onLoop([&] {
    UCC::UI::AClient& root = client();
    UCC::UI::BaseChatsList* list = persona()->chatsList();
    auto* info = new AChatInfo(kGroup, 2);
    info->members[kMe] = UCC::MRSInfo();
    info->members[kPeer] = UCC::MRSInfo();
    // The qualified name bypasses virtual dispatch, so the base class's routing runs even where
    // the test client overrides the method.
    EXPECT_TRUE(root.AClient::applyChatInfo(info));
    info->release();
    AChat* chat = list->findChat(kGroup);
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->memberCount(), 2u);
    EXPECT_TRUE(root.AClient::touchChat(kGroup, 9));
    EXPECT_EQ(chat->info().la, 9u);
    EXPECT_TRUE(root.AClient::setMemberMRS(kGroup, kPeer, UCC::MRSInfo{30, 0}));
    // The mark is read from the member object, which shows that it got through the client, the
    // list and the chat to the member.
    EXPECT_EQ(chat->findMember(kPeer)->mrs.first.value, 30u);
    auto* guest = new AGuestInfo(kGroup, 5);
    EXPECT_TRUE(root.AClient::applyGuestInfo(guest));
    guest->release();
    EXPECT_NE(chat->firstGuest(), nullptr);
    EXPECT_TRUE(root.AClient::dropChat(kGroup));
    EXPECT_EQ(list->findChat(kGroup), nullptr);
    EXPECT_FALSE(root.AClient::touchChat(kGroup, 10));
    EXPECT_FALSE(root.AClient::setMemberMRS(kGroup, kPeer, UCC::MRSInfo{31, 0}));
  });
}

// The smaller uid is the first half, so both sides build the same key: (10, 77), but (77,
// 0xF000000000000100). The second peer has its top bit set, so a signed comparison would take it
// for negative and swap the halves.
TEST_F(ChatObject, PrivateChatKeyIsTheSameFromBothSidesAndANewChatSortsFirst) {
  onLoop([&] {
    auto* list = dynamic_cast<UCC::UI::AChatsList*>(persona()->chatsList());
    AChat* older = list->findOrCreatePrivateChat(10);
    AChat* newer = list->findOrCreatePrivateChat(0xF000000000000100ull);
    EXPECT_EQ(older->id(), UserChatID(10, kMe, kMe));
    EXPECT_EQ(newer->id(), UserChatID(kMe, 0xF000000000000100ull, kMe));
    // A new chat gets activity beyond that of the newest one, here by 4660, and therefore comes
    // first without any message in it.
    EXPECT_EQ(newer->info().la, older->info().la + 4660);
    EXPECT_EQ(list->first(), newer);
  });
}

TEST_F(ChatObject, TypingPolledEveryTenthOfASecondAnnouncesThePeriodOnce) {
  struct Case {
    const char* label;
    uint32_t retypeAtMs;  // 0: not again
    Lines notices;
  };
  // Typing at 0 ms announces 5 s. Typed again at 4000, the new end is 9000; the announced one is a
  // second away, so 5 more go out. Typed again at 2000, the end is 7000, yet nothing is sent until
  // 4000, when 3 s are left to announce. Without typing again, nothing remains at 4000.
  const std::vector<Case> cases = {
      {"once", 0, {"notify {\"type\":\"typing\", \"timeout\":5} to 0"}},
      {"typing on", 4000,
       {"notify {\"type\":\"typing\", \"timeout\":5} to 0", "notify {\"type\":\"typing\", \"timeout\":5} to 0"}},
      // The announced period ends within a second: the rest is announced.
      {"typing on early", 2000,
       {"notify {\"type\":\"typing\", \"timeout\":5} to 0", "notify {\"type\":\"typing\", \"timeout\":3} to 0"}},
  };
  for (const auto& c : cases) {
    sent.clear();
    TestChat* chat = makeChat(kGroup, 2, {kMe, kPeer});
    hold(kGroup);
    onLoop([&] {
      chat->bind();
      chat->setTyping(5);
    });
    // Fifty steps of 100 ms. The new typing is set before the poll of the same step, so the poll
    // at 4000 already sees it. Polling more often than needed shows that sendTyping() itself holds
    // back repeats.
    for (uint32_t ms = 100; ms <= 5000; ms += 100) {
      UIClock::advance(100);
      onLoop([&] {
        if (ms == c.retypeAtMs)
          chat->setTyping(5);
        chat->sendTyping();
      });
    }
    EXPECT_EQ(sent.lines(), c.notices) << c.label;
    onLoop([&] { chats.clear(); });
  }
}

TEST_F(ChatObject, NoticesFromOthersAndFromOwnSessions) {
  TestChat* chat = makeChat(kGroup, 2, {kMe, kPeer});
  hold(kGroup);
  // Opened in advance, so that a notice sent in reply reaches the record at once and does not wait
  // for an open request.
  onLoop([&] { chat->bind(); });
  confInvite(chat, invite(42, false));
  std::string device;
  // A transfer names its target by device id, and the row for this device needs the real one. Only
  // the user's own transfer to some other device makes this session leave the call.
  onLoop([&] { device = client().net()->uuid(); });
  struct Case {
    const char* label;
    uint64_t sender;
    bool own;
    std::string text;
    Lines events;
  };
  // Typing from the user or from a non-member is dropped. A call state counts if it names the
  // current call 42 or no call at all; 41 is ignored. The rows share one chat, so the transfer to
  // another device, which changes the user's own state, has to stay last: the others expect that
  // state to be 0.
  const std::vector<Case> cases = {
      {"own typing", kMe, true, R"({"type":"typing", "timeout":5})", {}},
      {"stranger typing", 99, false, R"({"type":"typing", "timeout":5})", {}},
      {"member typing", kPeer, false, R"({"type":"typing", "timeout":5})", {"typing 78 on"}},
      {"other call", kPeer, false, R"({"type":"call_state", "call_id":41, "state":"JOINED"})", {}},
      {"no call id", kPeer, false, R"({"type":"call_state", "state":"JOINED"})", {"memberCallState 78 2"}},
      {"bad json", kPeer, false, R"({"type":)", {}},
      {"transfer by another user", kPeer, false,
       R"({"type":"transfer_call", "call": 42, "target": "elsewhere"})", {}},
      {"transfer to this device", kMe, true,
       R"({"type":"transfer_call", "call": 42, "target": ")" + device + R"("})", {}},
      {"transfer to another device", kMe, true, R"({"type":"transfer_call", "call": 42, "target": "elsewhere"})",
       {"callUpdated 42"}},
  };
  // Set once before the rows, so that there is something to clear: the empty attribute sent by the
  // last row means that the session no longer shows a call.
  onLoop([&] { chat->setSessionAttribute("in-call"); });
  for (const auto& c : cases) {
    events.clear();
    sent.clear();
    notify(chat, c.sender, c.own, c.text);
    EXPECT_EQ(events.lines(), c.events) << c.label;
    uint32_t own = 0;
    onLoop([&] { own = chat->currentCall()->ownState; });
    // Leaving through a transfer has three effects: the own state becomes CallLeave, the session
    // attribute is emptied, and the others in the chat are told LEAVE.
    if (std::string(c.label) == "transfer to another device") {
      EXPECT_EQ(own, UCC::CallLeave);
      EXPECT_EQ(sent.count("attr []"), 1u);
      EXPECT_EQ(sent.count("notify {\"type\":\"call_state\", \"call_id\":42, \"state\":\"LEAVE\"} to 0"), 1u);
    } else {
      EXPECT_EQ(own, 0u) << c.label;
      EXPECT_EQ(sent.count("attr []"), 0u) << c.label;
    }
  }
}

// A second invite for the same call is an update only if the call has a message. Without one it is
// reported as a start again, and the end brings no callFinished, although currentCall() is empty
// in both rows.
TEST_F(ChatObject, ConferenceInvitesStartUpdateAndEndTheCall) {
  struct Case {
    const char* label;
    uint64_t messageTs;  // the call's message
    Lines events;
  };
  const std::vector<Case> cases = {
      {"known call", 0x100000002ull, {"callStarted 42", "callUpdated 42", "callFinished 42"}},
      {"no call message", 0, {"callStarted 42", "callStarted 42"}},
  };
  for (const auto& c : cases) {
    events.clear();
    TestChat* chat = makeChat(kGroup, 2, {kMe, kPeer});
    confInvite(chat, invite(42, false, c.messageTs));
    confInvite(chat, invite(42, false, c.messageTs));
    // Placed between the repeated invite and the real end, so a cancellation that was not compared
    // by call id would finish call 42 too early and change the recorded order.
    confInvite(chat, invite(41, true));  // another call's end is ignored
    confInvite(chat, invite(42, true, c.messageTs));
    EXPECT_EQ(events.lines(), c.events) << c.label;
    onLoop([&] {
      EXPECT_EQ(chat->currentCall(), nullptr) << c.label;
      chats.clear();
    });
  }
}

// startCall() returns the call before the server has named it. Until the answer arrives, the
// pending start action makes a second attempt return null.
TEST_F(ChatObject, StoppingAndStartingCalls) {
  TestChat* chat = makeChat(kGroup, 2, {kMe, kPeer});
  hold(kGroup);
  UCC::UI::ACallInfo* call = nullptr;
  onLoop([&] {
    call = chat->startCall();
    EXPECT_EQ(chat->startCall(), nullptr);  // one start at a time
  });
  ASSERT_EQ(sent.lines().size(), 1u);
  // The text inside the brackets differs from run to run, so just the beginning is compared.
  EXPECT_EQ(sent.lines()[0].rfind("invite [", 0), 0u);
  onLoop([&] {
    // The invitation's request hands on the chat id in the values and the
    // server's call id as the result id.
    UCC::ProgressStatus ok;
    ok.state = UCC::ProgressStatus::Done;
    ok.value = kGroup.high;
    ok.value2 = kGroup.low;
    ok.resultId = 77000;
    // The invitation went out through the chat's handle, so its cookie comes from the handle's
    // counter and not from the protocol client's.
    client().net()->requestTrackers().process(g_cookie.load(), ok);
    // The same call object goes on and merely receives its id, so pointers taken at the start
    // remain valid. The start action is over, and stopCall() now has an id to withdraw.
    EXPECT_EQ(chat->currentCall(), call);
    EXPECT_EQ(call->callId(), 77000u);
    EXPECT_EQ(chat->startCallAction(), nullptr);
    chat->stopCall(UCC::EndRejected);
  });
  EXPECT_EQ(sent.lines().back(), "withdraw 77000 REJECTED");
}

// Members' markers and uploads against a chat's loaded messages.
class MemberMarks : public ChatObject {
 protected:
  // Puts a message into the loaded list without a server, with a bare number as its stamp. The
  // markers move inside addMessage(), so the order of these calls matters to the tests.
  AMessage* add(AChat* chat, uint64_t ts, uint64_t author) {
    auto* m = new AMessage();
    m->ts.value = ts;
    m->authorUID = author;
    chat->messages().addMessage(m);
    return m;
  }
};

// A member's lrm points to the newest loaded message the member has read or written, and readers
// counts the markers on a message. Every move has to take one off the old message and add one to
// the new.
TEST_F(MemberMarks, LastReadMarkersFollowReadMarksAndRemovals) {
  TestChat* chat = makeChat(kGroup, 2, {kMe, kPeer});
  onLoop([&] {
    AMember* peer = chat->findMember(kPeer);
    AMember* me = chat->findMember(kMe);
    AMessage* m10 = add(chat, 10, kMe);
    EXPECT_EQ(peer->lrm, nullptr);  // read mark precedes every message
    EXPECT_EQ(me->lrm, m10);        // written by the member
    EXPECT_TRUE(chat->flags & AChat::kMissingLRM);
    AMessage* m20 = add(chat, 20, kPeer);
    AMessage* m30 = add(chat, 30, 90);
    chat->setMemberMRS(kPeer, UCC::MRSInfo{30, 0});
    EXPECT_EQ(peer->lrm, m30);
    EXPECT_EQ(m30->readers, 1u);
    chat->setMemberMRS(kPeer, UCC::MRSInfo{30, 0});  // equal: nothing
    EXPECT_EQ(m30->readers, 1u);
    // The marker falls back to the next older message, m20, and takes its reader count along. A
    // marker left behind would point to a removed message.
    chat->messages().removeMessage(m30);
    EXPECT_EQ(peer->lrm, m20);
    EXPECT_EQ(m20->readers, 1u);
    EXPECT_EQ(me->lrm, m10);
    chat->messages().removeMessage(m10);
    EXPECT_EQ(me->lrm, nullptr);  // the oldest one had no older neighbour
  });
}

// Follows the counts as messages arrive out of order. m10 starts with two readers; the peer's own
// message at 20 takes the peer away, and the writer's at 15 takes the writer, leaving 0, 1 and 1.
// The message at 15 must not pull the peer back from 20.
TEST_F(MemberMarks, ANewMessageMovesOnlyTheMarkersOfMembersWhoReadIt) {
  TestChat* chat = makeChat(kGroup, 2, {kMe, kPeer, 80});
  onLoop([&] {
    AMember* peer = chat->findMember(kPeer);
    AMember* writer = chat->findMember(80);
    AMessage* m10 = add(chat, 10, 80);
    EXPECT_EQ(writer->lrm, m10);
    chat->setMemberMRS(kPeer, UCC::MRSInfo{10, 0});
    EXPECT_EQ(peer->lrm, m10);
    EXPECT_EQ(m10->readers, 2u);
    AMessage* m20 = add(chat, 20, kPeer);  // newest: only its writer has read it
    EXPECT_EQ(peer->lrm, m20);
    EXPECT_EQ(writer->lrm, m10);
    AMessage* m15 = add(chat, 15, 80);  // between: its writer moves up to it
    EXPECT_EQ(writer->lrm, m15);
    EXPECT_EQ(peer->lrm, m20);
    EXPECT_EQ(chat->findMember(kMe)->lrm, nullptr);
    EXPECT_EQ((std::vector<uint32_t>{m10->readers, m15->readers, m20->readers}), (std::vector<uint32_t>{0, 1, 1}));
  });
}

// The notices act on one member in sequence, so every row depends on the entries left by those
// before it. An entry begins with a pending notice; finishing an unknown one is ignored.
TEST_F(MemberMarks, UploadEntriesByTheirIds) {
  TestChat* chat = makeChat(kGroup, 2, {kMe, kPeer});
  struct Case {
    const char* label;
    std::string text;
    Lines events;
  };
  // Completed and failed notices carry no sizes, so the reported ones come from the stored entry:
  // a is shown as 10/10 because completion counts as the full size, while b keeps its 0/5. A
  // repeated pending notice without progress gives no event.
  const std::vector<Case> cases = {
      {"unknown completed", R"({"type":"upload", "uuid": "a", "status": "completed"})", {}},
      {"pending", R"({"type":"upload", "uuid": "a", "status": "pending", "size": 10, "completed": 2, "timeout":10})",
       {"upload 78 a 1 2/10"}},
      {"same sizes", R"({"type":"upload", "uuid": "a", "status": "pending", "size": 10, "completed": 2, "timeout":10})",
       {}},
      {"other upload", R"({"type":"upload", "uuid": "b", "status": "pending", "size": 5, "completed": 0})",
       {"upload 78 b 1 0/5"}},
      {"odd status", R"({"type":"upload", "uuid": "b", "status": "paused"})", {}},
      {"completed", R"({"type":"upload", "uuid": "a", "status": "completed"})", {"upload 78 a 2 10/10"}},
      {"failed", R"({"type":"upload", "uuid": "b", "status": "failed"})", {"upload 78 b 3 0/5"}},
  };
  for (const auto& c : cases) {
    events.clear();
    notify(chat, kPeer, false, c.text);
    EXPECT_EQ(events.lines(), c.events) << c.label;
  }
  // Finished uploads are reported and then removed, so none may remain.
  onLoop([&] { EXPECT_TRUE(chat->findMember(kPeer)->uploads.empty()); });
}

TEST_F(MemberMarks, AMemberKeepsAtMostTheSetNumberOfUploads) {
  TestChat* chat = makeChat(kGroup, 2, {kMe, kPeer});
  // The limit is shared by all members in the process. It is put back right after the notices and
  // before any check.
  const uint32_t saved = AMember::maxUploads.load();
  AMember::maxUploads = 3;
  qrv_test::ScopedCapture capture;
  // Five distinct ids meet a limit of 3: u0, u1 and u2 get entries, while u3 and u4 are refused
  // with a log line each. None of the older entries is pushed out to make room.
  for (int i = 0; i < 5; ++i)
    notify(chat, kPeer, false,
           R"({"type":"upload", "uuid": "u)" + std::to_string(i) + R"(", "status": "pending", "size": 5})");
  AMember::maxUploads = saved;
  onLoop([&] { EXPECT_EQ(chat->findMember(kPeer)->uploads.size(), 3u); });
  EXPECT_EQ(events.count("upload 78 u3 1 0/5"), 0u);
  size_t refusals = 0;
  for (const auto& e : capture->entries())
    refusals += e.message.find("refuse upload [u") != std::string::npos;
  EXPECT_EQ(refusals, 2u);
}

// The typing ends after 2 s and the upload after 3 s, both measured on the test clock. onTick()
// returns whether something is still waiting to expire, which tells the caller to keep the timer
// going.
TEST_F(MemberMarks, TimerExpiresTypingAndPendingUploads) {
  TestChat* chat = makeChat(kGroup, 2, {kMe, kPeer});
  notify(chat, kPeer, false, R"({"type":"typing", "timeout":2})");
  notify(chat, kPeer, false, R"({"type":"upload", "uuid": "a", "status": "pending", "size": 9, "timeout":3})");
  events.clear();
  bool pending = false;
  UIClock::advance(2000);
  onLoop([&] { pending = chat->onTick(); });
  EXPECT_TRUE(pending);
  EXPECT_EQ(events.lines(), Lines{"typing 78 off"});
  UIClock::advance(1000);
  onLoop([&] { pending = chat->onTick(); });
  EXPECT_FALSE(pending);
  // The record is not cleared between the two ticks, so the first line is the earlier one. An
  // upload that runs out of time is reported with status 4, distinct from a failure notice's 3,
  // and keeps its last sizes.
  EXPECT_EQ(events.lines(), (Lines{"typing 78 off", "upload 78 a 4 0/9"}));
}

TEST(Guest, NumberIsTheFirstTextReadAsDigits) {
  auto* info = new AGuestInfo(kGroup, 5);
  info->guestNumber = "123";
  auto* guest = new AGuest(info);
  // Released before the number is read, so the guest may not depend on the creator's reference to
  // the record.
  info->release();
  EXPECT_EQ(guest->number, 123u);
  guest->release();
}

}  // namespace chat_object_test
