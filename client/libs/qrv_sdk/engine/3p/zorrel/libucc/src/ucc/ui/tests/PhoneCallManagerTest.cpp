// The phone-call manager through a test subclass that records its hooks,
// and the phone call's state computation. No network client: what a call
// sends is checked against the chat server in the server tests.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "ucc/ui/APhoneCallManager.h"
#include "ucc/ui/PhoneCall.h"
#include "ucc/ui/PhoneCallRecords.h"

namespace phone_call_manager_test {

using namespace UCC::UI;

// Drives the manager with events and compares the hooks it runs, in their exact order, with a list
// of text lines. Tests send events through the fixture's m() or report(), then call take(), which
// also empties the list; lines left over from the set-up would otherwise show up in the next
// comparison. Hooks print ids in decimal, while the manager's log prints them as sixteen hex
// digits, so call 10 appears as "10" in one and as a trailing 0A in the other. The PhoneCallState
// tests use no manager: they build calls directly and check the flags and the highest status that
// update() leaves.
class RecordingManager : public APhoneCallManager {
 public:
  // Runs the function inline, so work the manager posts is finished before post() returns and
  // tests can check hooks without running a loop.
  void post(std::function<void()> fn) override { fn(); }
  void onCallClosed(PhoneCall* c) override { add("closed", c); }
  void onCallCreated(PhoneCall* c) override { add("created", c); }
  // The two wordings keep apart a change of the call's information, such as name, price or shared
  // code, and a change of its status or connection.
  void onCallChanged(PhoneCall* c, bool info) override { add(info ? "changed info" : "changed", c); }
  void onMemberAdded(PhoneCall*, PCMember* m) override { hooks.push_back("member added " + std::to_string(m->memberId())); }
  void onMemberRemoved(PhoneCall*, PCMember* m) override {
    hooks.push_back("member removed " + std::to_string(m->memberId()));
  }
  void onMeetingAdded(PhoneMeeting* m) override { hooks.push_back("meeting shown " + std::to_string(m->meetingId)); }
  void onMeetingRemoved(PhoneMeeting* m) override {
    hooks.push_back("meeting hidden " + std::to_string(m->meetingId));
  }
  std::vector<std::string> take() { return std::exchange(hooks, {}); }

  std::vector<std::string> hooks;

 private:
  void add(const std::string& what, PhoneCall* c) { hooks.push_back(what + " " + std::to_string(c->callId())); }
};

// Tests name only the fields that matter to them. Designated initialisers must follow the
// declaration order, so moving a field here breaks the callers that set several.
struct InfoFields {
  // Zero means the call has no id yet; the tests treat such a call as one started on this device.
  uint64_t callId = 0;
  uint64_t owner = 5;
  std::string peerAddress = "+15550100";
  uint64_t bridge = 0;
  uint32_t direction = 0;
  uint32_t intent = 0;
  uint32_t kind = 0;
  uint64_t peerId = 0;
  std::string peerName = {};
};

RefObj::Ptr makeInfo(const InfoFields& s) {
  PhoneCallRecord record;
  // Packs three values of four bits each: direction lowest, then intent, then kind. Direction 1
  // with intent 2 gives 0x21, and kind 2 alone gives 0x200. Larger values are cut to their low
  // four bits.
  record.key48 = (s.direction & 0xF) | ((s.intent & 0xF) << 4) | ((s.kind & 0xF) << 8);
  record.key131 = s.peerAddress;
  record.key132 = s.bridge;
  record.key139 = s.peerId;
  record.key134 = s.peerName;
  return RefObj::Ptr::adopt(new PhoneCallInfo(s.callId, record, s.owner));
}

PhoneCallInfo* info(const RefObj::Ptr& p) { return p.as<PhoneCallInfo>(); }

RefObj::Ptr member(uint64_t id) {
  PCMemberRecord record;
  return RefObj::Ptr::adopt(new PCMemberInfo(id, record));
}

// Looks for a part of a message, so an expectation can stop before text that is awkward to spell
// out, such as a chat id.
bool logged(qrv_test::ScopedCapture& log, const std::string& text) {
  for (const std::string& m : log->messages())
    if (m.find(text) != std::string::npos)
      return true;
  return false;
}

struct PhoneCallManager : ::testing::Test {
  PhoneCallManager() : held(RefObj::Ptr::adopt(new RecordingManager)) {}
  RecordingManager& m() { return *held.as<RecordingManager>(); }
  // The Ptr made here ends with the function, so whatever the manager keeps of the information
  // must not depend on it.
  void report(const InfoFields& s, uint32_t status = 0) {
    RefObj::Ptr i = makeInfo(s);
    m().onCallInfo(info(i), status);
  }

  // Declared before held, so the capture exists before the manager is made and ends only after the
  // manager's reference is dropped.
  qrv_test::ScopedCapture log;
  RefObj::Ptr held;
};

// The prefix is followed by 48 hex digits, which is 24 bytes: E9 first, then zeros. The one
// distinct byte lets a later test check where the first byte of the text lands in the chat id.
const std::string kChatAddress = "chat:" + std::string(48, '0').replace(0, 2, "E9");

TEST_F(PhoneCallManager, AChatCallIsMatchedToItsPendingCallByPeerAddressWithoutASecondCreation) {
  RefObj::Ptr pendingInfo = makeInfo({.callId = 0, .peerAddress = kChatAddress});
  RefObj::Ptr pending = RefObj::Ptr::adopt(new PhoneCall(nullptr, info(pendingInfo), 0));
  m().addPending(pending.as<PhoneCall>());
  EXPECT_EQ(pending.as<PhoneCall>()->flags() & PhoneCall::kActiveHere, PhoneCall::kActiveHere)
      << "a call without id was started here";

  RefObj::Ptr reported = makeInfo({.callId = 0x77, .peerAddress = kChatAddress, .peerName = "Team"});
  m().onChatCallInfo(info(reported), 3, true, true);
  // 0x77 is 119 in decimal. The line says "changed info" and not "created" because the pending
  // call itself takes over the reported id and name.
  EXPECT_EQ(m().take(), std::vector<std::string>{"changed info 119"});
  EXPECT_EQ(m().pendingCount(), 0u);
  // Comparing pointers proves that the same object moved from the pending list to the known calls,
  // and was not copied or replaced.
  ASSERT_EQ(m().findCall(0x77), pending.as<PhoneCall>());
  EXPECT_EQ(pending.as<PhoneCall>()->info()->peerName, "Team");

  // Reported again under another id, the call is found by its address.
  RefObj::Ptr again = makeInfo({.callId = 0x78, .peerAddress = kChatAddress, .peerName = "Team"});
  m().onChatCallInfo(info(again), 3, true, true);
  EXPECT_EQ(m().take(), std::vector<std::string>{"changed info 120"});
  EXPECT_EQ(m().calls().size(), 1u);
  EXPECT_EQ(m().findCall(0x78), pending.as<PhoneCall>()) << "the entry follows the call's new id";

  // A chat whose pending call failed to start: it is closed once.
  RefObj::Ptr otherInfo = makeInfo({.callId = 0, .peerAddress = "chat:" + std::string(48, '1')});
  RefObj::Ptr other = RefObj::Ptr::adopt(new PhoneCall(nullptr, info(otherInfo), 0));
  m().addPending(other.as<PhoneCall>());
  m().onStartChatCallFailed(other.as<PhoneCall>()->chatId);
  // The second failure finds nothing pending for this chat, so the two calls together leave a
  // single "closed 0".
  m().onStartChatCallFailed(other.as<PhoneCall>()->chatId);
  EXPECT_EQ(m().take(), std::vector<std::string>{"closed 0"});
  EXPECT_TRUE(logged(log, "UCC::UI pendign call for chat "));
  // The test's own reference keeps the call alive after closing, so the call must no longer point
  // to its manager.
  EXPECT_EQ(other.as<PhoneCall>()->manager, nullptr);
}

TEST_F(PhoneCallManager, SingleChangesOfAKnownCallReportOnlyWhatChanged) {
  report({.callId = 9, .direction = 1}, 2);
  EXPECT_EQ(m().take(), std::vector<std::string>{"created 9"});
  // This reference is used again after the table has run, which works because no step closes call
  // 9.
  PhoneCall& call = *m().findCall(9);

  struct Step {
    const char* label;
    std::function<void()> act;
    std::vector<std::string> hooks;
  };
  // The steps share one call and depend on their order: status 3 counts as lower only because 4
  // was reached just before. A step that repeats the current state expects no hook at all.
  const Step steps[] = {
      {"the same information again", [&] { report({.callId = 9, .direction = 1}, 2); }, {}},
      {"a new peer name", [&] { report({.callId = 9, .direction = 1, .peerName = "Ann"}, 2); }, {"changed info 9"}},
      {"the status already reached", [&] { m().onStatus(9, 2); }, {}},
      {"a higher status", [&] { m().onStatus(9, 4); }, {"changed 9"}},
      {"a lower status keeps the highest", [&] { m().onStatus(9, 3); }, {}},
      {"connected", [&] { m().onConnected(9); }, {"changed 9"}},
      {"connected again", [&] { m().onConnected(9); }, {}},
      {"a price", [&] { m().onPrice(9, 15); }, {"changed info 9"}},
      {"the same price", [&] { m().onPrice(9, 15); }, {}},
      {"a shared code", [&] { m().onShared(9, "4711"); }, {"changed info 9"}},
      {"the same code", [&] { m().onShared(9, "4711"); }, {}},
      {"disconnected", [&] { m().onDisconnected(9); }, {"changed 9"}},
      {"disconnected again", [&] { m().onDisconnected(9); }, {}},
      {"unknown ids", [&] {
         // Id 10 was never reported. None of these events may create a call or run a hook for it.
         for (auto op : {&APhoneCallManager::onConnected, &APhoneCallManager::onDisconnected})
           (m().*op)(10);
         m().onStatus(10, 1);
         m().onPrice(10, 1);
         m().onShared(10, "x");
         m().closeCall(10);
       }, {}},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(m().take(), s.hooks) << s.label;
  }
  // Still 4, although the last status reported for the call was 3.
  EXPECT_EQ(call.maxStatus(), 4u);
  EXPECT_EQ(call.price, 15u);
  EXPECT_EQ(call.sharedCode, "4711");
  EXPECT_FALSE(logged(log, "not found for close")) << "a close without report of an unknown id logs nothing";
  EXPECT_TRUE(logged(log, "UCC::UI PhoneCall 000000000000000A not found for CONNECTED"));
  // The second argument asks for the missing call to be logged. This must follow the check that
  // the text is absent, because it writes that very text.
  m().closeCall(10, true);
  EXPECT_TRUE(logged(log, "UCC::UI PhoneCall 000000000000000A not found for close"));
}

TEST_F(PhoneCallManager, MembersAreAddedUpdatedFlushedWhenStaleAndDroppedByAMove) {
  report({.callId = 9, .direction = 0}, 0);
  m().take();
  RefObj::Ptr a = member(3), b = member(4);
  m().onMemberInfo(9, a.as<PCMemberInfo>(), 2);
  m().onMemberInfo(9, b.as<PCMemberInfo>(), 1);
  // Member 3 arrives with status 2 and lifts the call from 0 to 2, hence "changed 9". Member 4
  // with status 1 adds only itself.
  EXPECT_EQ(m().take(), (std::vector<std::string>{"member added 3", "changed 9", "member added 4"}))
      << "the first member's status is the outgoing call's level";
  m().onMemberInfo(9, a.as<PCMemberInfo>(), 3);
  EXPECT_EQ(m().take(), std::vector<std::string>{"changed 9"});

  // From here on, members need a new report to count as current. Only member 4 gets one, so the
  // flush below removes member 3 alone.
  m().reset();
  m().onMemberInfo(9, b.as<PCMemberInfo>(), 1);  // confirmed again
  m().take();
  m().onFlushMembers(9);
  EXPECT_EQ(m().take(), std::vector<std::string>{"member removed 3"});
  // The flush has already removed member 3, so closing it again only logs.
  m().onMemberClosed(9, 3);
  EXPECT_TRUE(logged(log, "UCC::UI Member 0000000000000003 not found in call PhoneCall["));

  RefObj::Ptr c = member(5);
  m().onMemberInfo(9, c.as<PCMemberInfo>(), 1);
  m().take();
  PhoneCallMoveRecord move;
  move.key131 = "sbc2";
  move.key136 = "did2";
  RefObj::Ptr moved = RefObj::Ptr::adopt(new PhoneCallMoveInfo(9, move, 6));
  m().onMoved(moved.as<PhoneCallMoveInfo>());
  // A move drops even members that are current: 4 was confirmed after the reset and 5 was added
  // after it.
  EXPECT_EQ(m().take(), (std::vector<std::string>{"changed info 9", "member removed 4", "member removed 5"}));
  const PhoneCallInfo& now = *m().findCall(9)->info();
  // Joins the three moved values for one comparison: "sbc2", "did2" and kind 6 read as
  // "sbc2did26".
  EXPECT_EQ(now.sbc + now.did + std::to_string(now.kind), "sbc2did26");
}

TEST_F(PhoneCallManager, ABridgedMeetingIsHiddenWhileACallIsBridgedToIt) {
  m().onMeetingCreated(5, 0x50, 1, 2);
  EXPECT_EQ(m().take(), std::vector<std::string>{"meeting shown 80"});
  report({.callId = 9, .bridge = 0x50});
  // The meeting was on show before the call arrived, so the call is created first and the meeting
  // 0x50, decimal 80, is hidden after it.
  EXPECT_EQ(m().take(), (std::vector<std::string>{"created 9", "meeting hidden 80"}));
  // Here the order is reversed: the call names meeting 0x51 before that meeting is known.
  report({.callId = 10, .bridge = 0x51});
  m().onMeetingCreated(5, 0x51, 0, 0);
  EXPECT_EQ(m().take(), std::vector<std::string>{"created 10"}) << "a meeting behind a call is never shown";
  // Ending a meeting that was not shown runs no hook; the next take() would otherwise hold a line
  // for 81.
  m().onMeetingEnded(0x51);
  m().closeCall(9);
  // Closing the bridged call brings the meeting back, after the close itself has been reported.
  EXPECT_EQ(m().take(), (std::vector<std::string>{"closed 9", "meeting shown 80"}));
  m().onMeetingEnded(0x50);
  m().onMeetingEnded(0x50);
  EXPECT_EQ(m().take(), std::vector<std::string>{"meeting hidden 80"});
  EXPECT_TRUE(logged(log, "UCC::UI phone meeting 0000000000000050 not found for end"));
}

TEST_F(PhoneCallManager, ASyncClosesOnlyThatPersonasCallsAndMeetingsLeftUnconfirmed) {
  report({.callId = 1, .owner = 5});
  report({.callId = 2, .owner = 5});
  report({.callId = 3, .owner = 6});
  report({.callId = 4, .owner = 5, .peerAddress = kChatAddress});
  m().onMeetingCreated(5, 0x50, 0, 0);
  m().onMeetingCreated(5, 0x51, 0, 0);
  m().onMeetingCreated(6, 0x60, 0, 0);
  // Shares its chat address with call 4 but is added straight to the pending list, so the two stay
  // separate calls.
  RefObj::Ptr pendingInfo = makeInfo({.callId = 0, .peerAddress = kChatAddress});
  RefObj::Ptr pending = RefObj::Ptr::adopt(new PhoneCall(nullptr, info(pendingInfo), 0));
  m().addPending(pending.as<PhoneCall>());
  m().take();

  m().reset();
  EXPECT_EQ(m().take(), std::vector<std::string>{"closed 0"}) << "the pending call ends with the connection";
  for (uint64_t id : {1, 2, 3})
    EXPECT_TRUE(m().findCall(id)->state() & PhoneCall::kUnconfirmed) << id;
  EXPECT_FALSE(m().findCall(4)->state() & PhoneCall::kUnconfirmed) << "a chat's call is not re-sent by the server";
  // Call 4 is not marked unconfirmed, but it does lose its started bit until persona 5 is synced.
  EXPECT_FALSE(m().findCall(4)->state() & PhoneCall::kStarted);

  // Confirms call 1 and meeting 0x51 only. Of persona 5's entries, that leaves call 2 and meeting
  // 0x50 for the sync to close.
  report({.callId = 1, .owner = 5});
  m().onMeetingCreated(5, 0x51, 0, 0);
  m().take();
  m().onCallsSynced(5);
  EXPECT_EQ(m().take(), (std::vector<std::string>{"closed 2", "meeting hidden 80"}));
  EXPECT_TRUE(logged(log, "UCC::UI close unconfirmed phone call 0000000000000002"));
  EXPECT_TRUE(logged(log, "UCC::UI close unconfirmed phone meeting 0000000000000050"));
  EXPECT_NE(m().findCall(3), nullptr) << "another persona's call waits for its own sync";
  EXPECT_NE(m().findMeeting(0x60), nullptr);
  EXPECT_NE(m().findMeeting(0x51), nullptr);
  EXPECT_TRUE(m().findCall(1)->state() & PhoneCall::kStarted);
  // The sync sets the bit again although call 4 was not reported anew.
  EXPECT_TRUE(m().findCall(4)->state() & PhoneCall::kStarted);
  EXPECT_EQ(m().syncedPersonas(), std::set<uint64_t>{5});
}

// The derived bits of update(), one row per formula.
TEST(PhoneCallState, UpdateDerivesItsBitsFromStatusFlagsAndMembers) {
  struct Row {
    const char* label;
    InfoFields info;
    uint32_t status;
    std::vector<uint32_t> memberStatuses;  // members 1, 2, ... with these statuses
    uint32_t stateBits;                    // set before update
    uint32_t expectedMax;
    uint32_t expectedDerived;  // bits 0x2 to 0x40
  };
  // An outgoing call with own status 1 and members at 3 and 1 gets 3, from its first member; with
  // own status 4 and a member at 1 it keeps 4. A call without id stays at 0 for status 1 but takes
  // status 5. In the last two rows 0x48 is 0x40 plus 0x8, and blocking removes just the 0x8.
  const Row rows[] = {
      {"incoming ringing", {.callId = 1, .direction = 1}, 2, {}, 0, 2, 0x2},
      {"incoming ringing accepted here", {.callId = 1, .direction = 1}, 2, {}, PhoneCall::kAcceptedHere, 2, 0},
      {"incoming ringing, no re-accept", {.callId = 1, .direction = 1}, 2, {}, PhoneCall::kNoReaccept, 2, 0},
      {"incoming of intent 2 waits elsewhere", {.callId = 1, .direction = 1, .intent = 2}, 2, {}, 0, 2, 0x4},
      {"outgoing follows its first member", {.callId = 1}, 1, {3, 1}, 0, 3, 0x10},
      {"outgoing above 3 takes its own status", {.callId = 1}, 4, {1}, 0, 4, 0},
      {"kind 2 is connected", {.callId = 1, .kind = 2}, 1, {}, 0, 1, 0x20},
      {"connected by event", {.callId = 1}, 1, {}, PhoneCall::kConnectedByEvent, 1, 0x20},
      {"started here with a status", {.callId = 0}, 1, {}, 0, 0, 0x40},
      {"started here, status 5 reached", {.callId = 0}, 5, {}, 0, 5, 0},
      {"started here, joined elsewhere", {.callId = 0}, 1, {}, PhoneCall::kJoinedElsewhere, 0, 0},
      {"direction 2 of intent 2 started here", {.callId = 0, .direction = 2, .intent = 2}, 1, {}, 0, 0, 0x48},
      {"the same, blocked", {.callId = 0, .direction = 2, .intent = 2}, 1, {}, PhoneCall::kBlocksRinging, 0, 0x40},
  };
  for (const Row& r : rows) {
    RefObj::Ptr i = makeInfo(r.info);
    RefObj::Ptr call = RefObj::Ptr::adopt(new PhoneCall(nullptr, info(i), r.status));
    PhoneCall& c = *call.as<PhoneCall>();
    uint64_t id = 1;
    for (uint32_t st : r.memberStatuses) {
      RefObj::Ptr mi = member(id++);
      RefObj::Ptr pm = RefObj::Ptr::adopt(new PCMember(mi.as<PCMemberInfo>(), st));
      c.setMember(pm.as<PCMember>());
    }
    // The bits must be in place before update(), which reads them to derive the others.
    c.setState(r.stateBits, true);
    c.update();
    EXPECT_EQ(c.maxStatus(), r.expectedMax) << r.label;
    // The mask 0x7E keeps the derived bits 0x2 to 0x40. The next test masks with 0xF81, which
    // covers the rest of the low twelve bits.
    EXPECT_EQ(c.flags() & 0x7E, r.expectedDerived) << r.label;
  }
}

TEST(PhoneCallState, FlagsFromTheInformationAndAStatusNeverLowersTheHighest) {
  RefObj::Ptr i = makeInfo({.callId = 3, .peerAddress = kChatAddress, .direction = 2, .intent = 2, .peerId = 8});
  RefObj::Ptr call = RefObj::Ptr::adopt(new PhoneCall(nullptr, info(i), 4));
  PhoneCall& c = *call.as<PhoneCall>();
  EXPECT_EQ(c.flags() & 0xF81, PhoneCall::kPeerIsUser | PhoneCall::kDirectionTwo | PhoneCall::kIntentTwo |
                                    PhoneCall::kChatCall);
  // Skips the five characters of "chat:", leaving the 48 hex digits.
  EXPECT_EQ(c.chatId, UCC::UserChatID(kChatAddress.substr(5)));
  EXPECT_EQ(c.chatId.high & 0xFF, 0xE9u);
  EXPECT_EQ(c.maxStatus(), 4u);
  // Sets the field directly, so the highest status can stay at 4 only if update() refuses to lower
  // it.
  c.status = 1;
  c.update();
  EXPECT_EQ(c.maxStatus(), 4u);
  RefObj::Ptr j = makeInfo({.callId = 4});
  RefObj::Ptr later = RefObj::Ptr::adopt(new PhoneCall(nullptr, info(j), 0));
  EXPECT_GT(later.as<PhoneCall>()->number(), c.number()) << "local numbers count up";
}

}  // namespace phone_call_manager_test
