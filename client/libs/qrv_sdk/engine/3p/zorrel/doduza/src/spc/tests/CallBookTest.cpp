// How the softphone client keeps its calls: pending and active lists,
// confirmation, groups, transfers, drops, and what a call record changes.
// CALL records are handed to the client as the network side would; the
// processor is never started, so the commands the calls post stay queued
// (what they carry is checked against the phone service elsewhere).
#include <gtest/gtest.h>

#include "CallTestSupport.h"
#include "qrv_test/LogCapture.h"
#include "common/Processor.h"
#include "spc/SPCallImpl.h"

namespace {

using spc_test::callRecord;
using spc_test::EventClient;
using SPC::ACall;

// Calls the client's handlers directly on the test thread. The client starts registered and ready,
// so its readies already hold one entry before a test body runs, and posted work waits until
// turn() is called.
class CallBook : public ::testing::Test {
 protected:
  void SetUp() override {
    client.nowMs = 500000;
    SPC::AClient::ConnectSettings s;
    s.url = "wss://phone.quorvane.test/spm/";
    s.phone = "+1 555 123-4567";
    s.subscriptionId = "1001";
    client.connect(s, true);
    client.setState(SPC::AClient::Registered);
    client.onReady("15551234567");
  }
  // Places an outgoing call to the fixed conference cconf:77. The call stays pending, with no id
  // from the service, until a record with status 1 and the same remote number confirms it.
  ACall* start(const std::string& to, uint64_t transferOf = 0, uint64_t masterId = 0) {
    SPC::CallRequest r;
    r.to = to;
    r.destinationKind = SPC::kDestinationCConf;
    r.destinationValue = "77";
    r.transferOf = transferOf;
    r.masterId = masterId;
    return client.startCall(r);
  }
  // A call of another device (or an incoming one) that the service reports.
  ACall* reported(uint64_t id, const std::string& destination = "", bool master = false, int32_t direction = 2) {
    // Status 2 matters: an unknown id with status 1 would be looked up among the pending calls and
    // ignored when nothing matches. The remote is built from the id, so 31 gives 1555000031.
    client.onCall(callRecord(id, direction, 2, "15550000" + std::to_string(id), destination, master));
    return client.findCall(id);
  }

  // Declared before the client so that it is destroyed after it; the client keeps using the
  // processor until its own destructor has shut it down.
  ASIO::Processor processor{"PHONE"};
  EventClient client{processor};
};

// Two pending calls share a number, so the number alone can't tell them apart: record 11 takes the
// first, 12 the second, and the call to the other number stays pending. Confirming raises a
// change, not a new call.
TEST_F(CallBook, PendingCallsAreConfirmedByRemoteOldestFirst) {
  ACall* first = start("15550001");
  ACall* second = start("15550001");
  ACall* other = start("15550002");
  EXPECT_EQ(client.pendingCalls().size(), 3u);
  EXPECT_FALSE(first->has(ACall::Confirmed));
  EXPECT_TRUE(first->impl()->attached);
  // The number comes from the subscription id "1001" given in SetUp.
  EXPECT_EQ(first->impl()->localUID, 1001u);
  EXPECT_EQ(first->destinationText(), "cconf:77");

  client.onCall(callRecord(11, 2, 1, "15550001"));
  EXPECT_EQ(client.findCall(11), first);
  EXPECT_TRUE(first->has(ACall::Confirmed));
  client.onCall(callRecord(12, 2, 1, "15550001"));
  EXPECT_EQ(client.findCall(12), second);
  EXPECT_EQ(client.pendingCalls(), std::list<ACall*>{other});
  EXPECT_EQ(client.activeCalls(), (std::list<ACall*>{first, second}));
  EXPECT_EQ(client.changed, (std::vector<uint64_t>{11, 12}));
  EXPECT_TRUE(client.newCalls.empty());

  // Then its statuses; the service's reason ends it.
  for (int32_t status : {2, 3, 4}) {
    // The remote is left empty on purpose: once confirmed, a call is found by its id, and the
    // number is no longer needed.
    auto r = callRecord(11, 2, status, "");
    client.onCall(r);
    EXPECT_EQ(first->status(), status);
  }
  auto done = callRecord(11, 2, 6, "");
  done.reason = "busy";
  // The client gives up its reference when the call finishes, so without this one the count below
  // would be read from a deleted object.
  RefObj::Ptr hold(first);
  client.onCall(done);
  EXPECT_TRUE(client.hasFinished(11, "busy"));
  EXPECT_EQ(client.findCall(11), nullptr);
  EXPECT_EQ(first->refCount(), 1) << "only the test holds it now";
}

// Follows one id through the ignore list: status 1 without a pending call puts 21 on it, status 3
// is then swallowed, and status 6 takes it off without a finished event, since no call was ever
// made for it.
TEST_F(CallBook, UnmatchedNewCallIsIgnoredUntilFinished) {
  qrv_test::ScopedCapture log;
  client.onCall(callRecord(21, 2, 1, "15559999"));
  EXPECT_TRUE(log->contains("Pending call for phone [15559999] not found, drop it"));
  client.onCall(callRecord(21, 2, 3, "15559999"));
  EXPECT_EQ(client.findCall(21), nullptr);
  EXPECT_TRUE(client.newCalls.empty());
  char line[96];
  std::snprintf(line, sizeof line, "SPC::AClient[%p] ignore call 21", static_cast<void*>(&client));
  EXPECT_TRUE(log->contains(line));
  client.onCall(callRecord(21, 2, 6, "15559999"));
  std::snprintf(line, sizeof line, "SPC::AClient[%p] not found finished call 21", static_cast<void*>(&client));
  EXPECT_TRUE(log->contains(line));
  EXPECT_TRUE(client.finished.empty());
  // The ignore is gone: the id is an ordinary call again.
  reported(21);
  EXPECT_EQ(client.newCalls, std::vector<uint64_t>{21});
}

// An id of 0 is refused both as a confirmation, although the number matches the pending call, and
// as a new incoming call.
TEST_F(CallBook, RecordsWithoutIdOrANewRecordOfAKnownCallAddNothing) {
  ACall* pending = start("15550003");
  client.onCall(callRecord(0, 2, 1, "15550003"));
  client.onCall(callRecord(0, 1, 3, "15550004"));
  EXPECT_EQ(client.pendingCalls(), std::list<ACall*>{pending});
  EXPECT_TRUE(client.activeCalls().empty());
  ACall* known = reported(35);
  // Id 35 is already known, while the number is that of the pending call. The id has to win, or
  // one service call would end up as two calls here.
  client.onCall(callRecord(35, 2, 1, "15550003"));
  EXPECT_EQ(client.pendingCalls(), std::list<ACall*>{pending}) << "not taken for the pending call";
  EXPECT_EQ(client.activeCalls(), std::list<ACall*>{known});
  EXPECT_EQ(known->status(), 1);
}

TEST_F(CallBook, CallsOfOtherDevicesAreNewAndStay) {
  ACall* call = reported(31, "", false, 1);
  ASSERT_NE(call, nullptr);
  EXPECT_TRUE(call->has(ACall::Confirmed));
  EXPECT_FALSE(call->impl()->attached);
  EXPECT_EQ(client.newCalls, std::vector<uint64_t>{31});
  // The same record again changes nothing.
  client.onCall(callRecord(31, 1, 2, "1555000031"));
  EXPECT_TRUE(client.changed.empty());
  // No connection was lost before this READY, so the call is still confirmed and isn't finished as
  // lost.
  client.onReady("15551234567");
  EXPECT_EQ(client.findCall(31), call);
}

// In gcconf:9 no record claims to be master, so the first call, 41, becomes a virtual one and 42
// its slave. Call 43 is flagged by its own record in another group and is therefore a master
// without the virtual mark.
TEST_F(CallBook, GroupCallsFormMastersAndSlaves) {
  ACall* a = reported(41, "gcconf:9");
  ACall* b = reported(42, "gcconf:9");
  ACall* c = reported(43, "gcconf:8", true);
  EXPECT_EQ(a->marks() & (ACall::Master | ACall::VirtualMaster | ACall::Slave), ACall::Master | ACall::VirtualMaster);
  EXPECT_TRUE(b->has(ACall::Slave));
  EXPECT_EQ(b->masterId(), 41u);
  EXPECT_TRUE(c->has(ACall::Master));
  EXPECT_FALSE(c->has(ACall::VirtualMaster));

  // A call that becomes a meeting call with master yes is a master; one event.
  ACall* d = reported(44, "cconf:5");
  client.changed.clear();
  auto r = callRecord(44, 2, 2, "", "meeting:12_99", true);
  client.onCall(r);
  EXPECT_TRUE(d->has(ACall::Master));
  EXPECT_EQ(client.changed, std::vector<uint64_t>{44});

  // Dropping the master without its slaves promotes the first slave.
  ACall* e = reported(45, "gcconf:9");
  EXPECT_EQ(e->masterId(), 41u);
  // The group is rearranged at once, before the service has confirmed the drop: 42 takes over, 45
  // now points to 42 instead of 41, and the dropped call keeps only its request mark.
  a->drop(false);
  EXPECT_TRUE(b->has(ACall::Master));
  EXPECT_FALSE(b->has(ACall::Slave));
  EXPECT_EQ(b->masterId(), 0u);
  EXPECT_EQ(e->masterId(), 42u);
  EXPECT_FALSE(a->has(ACall::Master));
  EXPECT_TRUE(a->has(ACall::DropRequested));

  // With its slaves, each slave is dropped too.
  b->drop(true);
  EXPECT_TRUE(e->has(ACall::DropRequested));
}

// Making a slave the master reverses the group: both the old master 51 and the other slave 52 end
// up as slaves of 53, whose own master id returns to 0.
TEST_F(CallBook, MakeMasterRegroupsTheMeetingGroup) {
  ACall* m = reported(51, "meeting:12", true);
  ACall* s = reported(52, "meeting:12");
  ACall* t = reported(53, "meeting:12");
  ASSERT_TRUE(s->has(ACall::Slave));
  client.changed.clear();
  t->makeMaster();
  EXPECT_TRUE(t->has(ACall::Master));
  EXPECT_EQ(t->masterId(), 0u);
  for (ACall* other : {m, s}) {
    EXPECT_TRUE(other->has(ACall::Slave));
    EXPECT_FALSE(other->has(ACall::Master));
    EXPECT_EQ(other->masterId(), 53u);
  }
  // The two demoted calls are reported immediately, whereas the new master's own change is posted.
  // That is why 53 joins the list only after a turn.
  EXPECT_EQ(client.changed, (std::vector<uint64_t>{51, 52}));
  client.turn();
  EXPECT_EQ(client.changed, (std::vector<uint64_t>{51, 52, 53}));
  // A cconf call is turned into a group conference first.
  ACall* c = reported(54, "cconf:5");
  c->makeMaster();
  EXPECT_EQ(c->destinationText(), "gcconf:5");
  EXPECT_TRUE(c->has(ACall::Master));
  qrv_test::ScopedCapture log;
  c->makeMaster();
  char line[96];
  // The id is logged as sixteen hexadecimal digits, so 54 reads 0000000000000036.
  std::snprintf(line, sizeof line, "SPC::ACall.SPC[%p] %016llX already master", static_cast<void*>(c), 54ull);
  EXPECT_TRUE(log->contains(line));
}

// Both cases use the same steps and differ in the reason that ends the transfer call. Ids are
// handed out in pairs from 61: the first original is 61 and its transfer 62, the second pair is 63
// and 64.
TEST_F(CallBook, TransferFlagsFollowTheTransferCall) {
  struct Case {
    const char* reason;
    bool originalKeepsTransfer;
  };
  uint64_t id = 60;
  for (const Case& k : {Case{"detached:transfered", true}, Case{"hangup", false}}) {
    SCOPED_TRACE(k.reason);
    ACall* original = reported(++id);
    ACall* transfer = start("15557777", original->id());
    EXPECT_TRUE(transfer->has(ACall::Transfer));
    client.changed.clear();
    client.onCall(callRecord(++id, 2, 1, "15557777"));
    // The original learns the transfer's id only now, because a pending call has none to give.
    // Both calls changed, the original being reported first.
    EXPECT_EQ(original->transferId(), id);
    EXPECT_TRUE(original->has(ACall::Transfer));
    EXPECT_EQ(client.changed, (std::vector<uint64_t>{original->id(), id}));
    client.changed.clear();
    auto done = callRecord(id, 2, 6, "");
    done.reason = k.reason;
    client.onCall(done);
    // After a completed transfer the original keeps its flag and nothing is reported. After any
    // other end tried here the flag is withdrawn, and that withdrawal is the single change.
    EXPECT_EQ(original->has(ACall::Transfer), k.originalKeepsTransfer);
    EXPECT_EQ(client.changed.size(), k.originalKeepsTransfer ? 0u : 1u);
  }
  // A transfer whose original is gone loses its flag when confirmed.
  ACall* orphan = start("15558888", 999);
  client.onCall(callRecord(70, 2, 1, "15558888"));
  EXPECT_FALSE(orphan->has(ACall::Transfer));
  EXPECT_EQ(orphan->transferId(), 0u);
}

// Pending calls are judged by age at READY, with the clock at 610000. The young call is 10000 ms
// old and is restarted; the old one is 20000 ms old and is finished as lost. The limit lies
// between these two ages, so changing it beyond them breaks the test.
TEST_F(CallBook, StartBeforeReadyWaitsForItAndOldPendingCallsAreLost) {
  qrv_test::ScopedCapture log;
  client.setState(SPC::AClient::Disconnected);
  EXPECT_FALSE(client.sessionReady());
  client.nowMs = 600000;
  ACall* young = start("15550100");
  EXPECT_TRUE(log->contains("SPC:: try start call to [15550100] but local number not yet ready, delay start"));
  client.nowMs = 610000;
  ACall* old = nullptr;
  {
    // The clock is set back for this one call, which makes the call placed second the older one.
    client.nowMs = 590000;
    old = start("15550101");
    client.nowMs = 610000;
  }
  RefObj::Ptr holdOld(old);
  client.onReady("15551234567");
  EXPECT_TRUE(client.finishedCall(old, "lost"));
  EXPECT_EQ(client.pendingCalls(), std::list<ACall*>{young});
  char line[96];
  std::snprintf(line, sizeof line, "SPC::AClient[%p] restart outgoing call %p", static_cast<void*>(&client),
                static_cast<void*>(young));
  EXPECT_TRUE(log->contains(line));
  // Started once the session is ready: nothing waits.
  start("15550102");
  EXPECT_FALSE(log->contains("SPC:: try start call to [15550102] but local number not yet ready, delay start"));
}

// Losing the server only withdraws the confirmation; nothing is finished yet. A record seen before
// the next READY confirms its call again, and READY then ends those still unconfirmed, here 82.
TEST_F(CallBook, ALostConnectionFinishesWhatTheServiceDoesNotAnnounceAgain) {
  ACall* kept = reported(81);
  ACall* gone = reported(82);
  RefObj::Ptr hold(gone);
  client.onServerLost();
  EXPECT_FALSE(kept->has(ACall::Confirmed));
  EXPECT_FALSE(client.sessionReady());
  client.onCall(callRecord(81, 2, 2, "1555000081"));
  EXPECT_TRUE(kept->has(ACall::Confirmed));
  client.onReady("15551234567");
  EXPECT_TRUE(client.hasFinished(82, "lost"));
  EXPECT_EQ(client.findCall(81), kept);
  // One entry comes from SetUp and one from the READY above.
  EXPECT_EQ(client.readies.size(), 2u) << "a new connection's READY is a new session";
}

// Finishing is put off to the next turn so that the caller of drop or hangup still has its call
// when the method returns. The tests hold references because the client lets the call go after
// that.
TEST_F(CallBook, UnconfirmedDropsAndHangupsCancelOnTheNextTurn) {
  ACall* pending = start("15550200");
  RefObj::Ptr hold(pending);
  pending->drop(false);
  EXPECT_TRUE(client.finished.empty());
  client.turn();
  EXPECT_TRUE(client.finishedCall(pending, "canceled"));
  EXPECT_TRUE(client.pendingCalls().empty());

  ACall* hung = start("15550201");
  RefObj::Ptr hold2(hung);
  hung->hangup(true);
  // A hangup takes the call off the pending list at once, although its finished event is looked
  // for only after the turn.
  EXPECT_TRUE(client.pendingCalls().empty());
  client.turn();
  EXPECT_TRUE(client.finishedCall(hung, "canceled"));

  // A confirmed call asked to drop goes once its connection is lost.
  ACall* active = reported(91);
  RefObj::Ptr hold3(active);
  active->drop(false);
  client.turn();
  EXPECT_EQ(client.findCall(91), active) << "confirmed: it waits for the service";
  // A call with a requested drop ends as canceled here rather than waiting for READY and ending as
  // lost, and it does so without a turn.
  client.setState(SPC::AClient::Disconnected);
  EXPECT_TRUE(client.hasFinished(91, "canceled"));
}

// The ChangePosted mark merges requests: the second postChanged finds it set and adds nothing, so
// one turn brings one event.
TEST_F(CallBook, ChangesArePostedOnceAndOnlyForCallsStillThere) {
  ACall* call = reported(101);
  call->postChanged();
  call->postChanged();
  EXPECT_TRUE(client.changed.empty());
  client.turn();
  EXPECT_EQ(client.changed, std::vector<uint64_t>{101});
  call->postChanged();
  RefObj::Ptr hold(call);
  // The call finishes while its change is still queued. The queued task then finds no such call
  // and raises no event, which also leaves the mark set, as the last check shows.
  client.onCall(callRecord(101, 2, 6, ""));
  client.turn();
  EXPECT_EQ(client.changed, std::vector<uint64_t>{101});
  EXPECT_TRUE(call->has(ACall::ChangePosted));
}

// The same message has three outcomes. For 111, which this device never took, it does nothing; for
// 112 it confirms the hangup already asked for; for 113, where no hangup was asked for, it starts
// one.
TEST_F(CallBook, ConnectCallConfirmsAHangupOrHangsUp) {
  ACall* other = reported(111);
  client.onConnectCall(111);
  EXPECT_FALSE(other->has(ACall::HangupPending)) << "not attached: nothing";
  ACall* mine = reported(112);
  // Answering is what attaches a reported call to this device; without it the message below would
  // be ignored as for 111.
  mine->answer(false, "");
  EXPECT_TRUE(mine->impl()->attached);
  mine->hangup(false);
  EXPECT_TRUE(mine->has(ACall::HangupPending));
  client.changed.clear();
  client.onConnectCall(112);
  EXPECT_FALSE(mine->has(ACall::HangupPending));
  EXPECT_FALSE(mine->impl()->attached);
  EXPECT_EQ(client.changed, std::vector<uint64_t>{112});
  // Asked by the service: this device lets the call go.
  ACall* asked = reported(113);
  asked->answer(false, "");
  client.onConnectCall(113);
  EXPECT_FALSE(asked->impl()->attached);
  EXPECT_TRUE(asked->has(ACall::HangupPending)) << "status 2: the hangup waits for its confirmation";
  // An established call hung up after detaching only says so.
  ACall* established = reported(114);
  // Status 4 is the difference from 113: at that status the hangup needs no confirmation, so no
  // pending mark remains.
  client.onCall(callRecord(114, 2, 4, ""));
  established->hangup(true);
  EXPECT_FALSE(established->has(ACall::HangupPending));
}

// The number is recognised as the account's own although its punctuation differs from the one in
// the settings. The mark also depends on the intent: the same request gets it with 2 and not with
// 1.
TEST_F(CallBook, SelfCallIntoAMeetingIsMarked) {
  SPC::CallRequest r;
  r.to = "+1 (555) 123-4567";
  r.destinationKind = SPC::kDestinationMeeting;
  r.destinationValue = "12";
  r.intent = 2;
  ACall* call = client.startCall(r);
  EXPECT_TRUE(call->has(ACall::SelfCall));
  EXPECT_EQ(call->impl()->intent, 2);
  r.intent = 1;
  EXPECT_FALSE(client.startCall(r)->has(ACall::SelfCall));
}

// An extension that makes calls to one number itself and may hold back the
// session.
class FakeExtension : public SPC::ClientExtension {
 public:
  // Takes references so that a test can change readiness and count releases after the client has
  // taken the extension over.
  FakeExtension(bool& ready, int& released) : m_ready(ready), m_released(released) {}
  // The extension deletes itself, so whoever added it must not touch it after the client has
  // released it.
  void release() override {
    ++m_released;
    delete this;
  }
  bool isReady() override { return m_ready; }
  SPC::ACallImpl* createCallImpl(const SPC::CallRequest& request) override {
    // Null means the extension declines, and the client then makes its ordinary SPCallImpl.
    if (request.to != "own") return nullptr;
    made = new SPC::ACallImpl("EXT");
    return made;
  }
  SPC::ACallImpl* made = nullptr;

 private:
  bool& m_ready;
  int& m_released;
};

TEST_F(CallBook, ExtensionsHoldBackTheSessionAndMakeTheirOwnCalls) {
  bool ready = false;
  int released = 0;
  auto* extension = new FakeExtension(ready, released);
  client.addExtension(extension);
  client.setState(SPC::AClient::Disconnected);  // a new session follows
  client.onReady("15551234567");
  EXPECT_EQ(client.readies.size(), 1u) << "held back: only the READY before the extension came";
  // Passing through Registered and Disconnected again makes the next READY belong to a new
  // session, this time with the extension ready.
  client.setState(SPC::AClient::Registered);
  client.setState(SPC::AClient::Disconnected);
  ready = true;
  client.onReady("15551234567");
  EXPECT_EQ(client.readies.size(), 2u);

  ACall* own = start("own");
  EXPECT_EQ(own->impl(), extension->made);
  EXPECT_TRUE(own->impl()->attached);
  EXPECT_EQ(client.pendingCalls(), std::list<ACall*>{own});
  ACall* plain = start("15550300");
  EXPECT_TRUE(SPC::SPCallImpl::isSPCallImpl(plain->impl()));
  // Has to happen inside the test: the extension refers to the local variables ready and released,
  // which are gone by the time the fixture destroys the client. That destructor calls shutdown
  // again, so a second call must do no harm.
  client.shutdown();
  EXPECT_EQ(released, 1);
}

// ---------------------------------------------------------------------------
// A CALL record applied to a call

TEST(CallRecordUpdate, UpdatesNeverEraseAndGroupsKeepTheirDestination) {
  SPP::CallInfo base = callRecord(7, 2, 3, "15550001", "meeting:12_4455");
  base.remoteName = "Ann";
  base.authKey = "k";
  struct Case {
    const char* name;
    std::function<void(SPP::CallInfo&)> change;
    bool changed;
    std::function<bool(const SPC::SPCallImpl&)> check;
  };
  const Case cases[] = {
      {"nothing new", [](SPP::CallInfo& r) { r.status = 0, r.remote.clear(), r.remoteName.clear(), r.authKey.clear(), r.destination.clear(); }, false,
       [](const SPC::SPCallImpl& c) { return c.status == 3 && c.remote == "15550001" && c.remoteName == "Ann"; }},
      {"same values", [](SPP::CallInfo&) {}, false, [](const SPC::SPCallImpl&) { return true; }},
      {"status", [](SPP::CallInfo& r) { r.status = 4; }, true, [](const SPC::SPCallImpl& c) { return c.status == 4; }},
      {"remote profile", [](SPP::CallInfo& r) { r.remoteProfile = "p"; }, true,
       [](const SPC::SPCallImpl& c) { return c.remoteProfile == "p"; }},
      {"cconf after a meeting is ignored", [](SPP::CallInfo& r) { r.destination = "cconf:5"; }, false,
       [](const SPC::SPCallImpl& c) { return c.destination().text() == "meeting:12_4455"; }},
      {"another meeting is taken", [](SPP::CallInfo& r) { r.destination = "meeting:13"; }, true,
       [](const SPC::SPCallImpl& c) { return c.destination().kind() == SPC::kDestinationMeeting; }},
      {"bad destination", [](SPP::CallInfo& r) { r.destination = "nothing"; }, true,
       [](const SPC::SPCallImpl& c) { return c.destination().kind() == SPC::kDestinationNone; }},
      {"host PIN and SBC", [](SPP::CallInfo& r) { r.hostPin = "1", r.sbc = "wss://sbc/"; }, true,
       [](const SPC::SPCallImpl& c) { return c.hostPin() == "1" && c.sbc() == "wss://sbc/"; }},
      {"intent meet", [](SPP::CallInfo& r) { r.intent = 2; }, true, [](const SPC::SPCallImpl& c) { return c.intent == 2; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SPC::SPCallImpl impl(base);
    SPP::CallInfo record = base;
    c.change(record);
    EXPECT_EQ(impl.update(record), c.changed);
    EXPECT_TRUE(c.check(impl));
  }
  // cconf replaces a vmail, a cconf or no destination; intent never goes back.
  for (const char* from : {"vmail:1", "cconf:2", ""}) {
    SCOPED_TRACE(from);
    SPP::CallInfo r = base;
    r.destination = from;
    SPC::SPCallImpl impl(r);
    r.destination = "cconf:5";
    EXPECT_TRUE(impl.update(r));
    EXPECT_EQ(impl.destination().text(), "cconf:5");
  }
  SPP::CallInfo meet = base;
  meet.intent = 2;
  SPC::SPCallImpl impl(meet);
  // Going from 2 back to 1 is refused and reports no change, so a later record can't undo the
  // meeting intent.
  meet.intent = 1;
  EXPECT_FALSE(impl.update(meet));
  EXPECT_EQ(impl.intent, 2);
}

// The part of a meeting destination after the underscore must appear in no log line:
// meeting:12_4455 is written as meeting:12_***. The first record covers the line logged on
// construction, the second the line logged on a change.
TEST(CallRecordUpdate, DestinationsAreLoggedWithoutTheirPins) {
  qrv_test::ScopedCapture log;
  ASIO::Processor processor("PHONE");
  EventClient client(processor);
  client.onCall(callRecord(5, 1, 2, "15550001", "meeting:12_4455"));
  client.onCall(callRecord(5, 1, 2, "15550001", "meeting:13_8899"));
  bool constructed = false, changed = false;
  // The flags are gathered with |= because the two expected texts stand in different lines among
  // others.
  for (const auto& line : log->messages()) {
    EXPECT_EQ(line.find("4455"), std::string::npos) << line;
    EXPECT_EQ(line.find("8899"), std::string::npos) << line;
    constructed |= line.find("::ACall(5, 1, 2, 15551234567, 15550001, meeting:12_***)") != std::string::npos;
    changed |= line.find("destination changed from [meeting:12_***] to [meeting:13_***]") != std::string::npos;
  }
  EXPECT_TRUE(constructed);
  EXPECT_TRUE(changed);
}

}  // namespace
