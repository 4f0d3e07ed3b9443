// The phone-call command handler against a recording call back-end whose
// posting operation keeps the callables for the test to run as the chat
// loop would.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ChatHarness.h"
#include "common/Exception.h"
#include "qrv_test/LogCapture.h"
#include "ucc/ui/APhoneCallManager.h"
#include "ucc/ui/NetPCM.h"
#include "ucp/pkt/ChatPackets.h"

namespace net_pcm_test {

using namespace UCC::UI;
using UCP::PKT::KVPacket;

// Stands in for the chat side. Posting and running are separate here: a handler operation first
// shows up in `posted`, and its line reaches `calls` when the callable runs. A test can thus tell
// a command that was held or dropped, with `posted` empty, from one that was handed over and
// merely waits for the loop.
class RecordingBackend : public APhoneCallManager {
 public:
  // Nothing runs here, so whatever a callable captured must stay valid until `runLoop`, which may
  // come long after `onPhoneCall` has returned.
  void post(std::function<void()> fn) override { posted.push_back(std::move(fn)); }
  // Runs what was posted, as the chat loop would, and answers the calls.
  std::vector<std::string> runLoop() {
    // The batch is moved out before it runs, so a callable that posts again adds to a fresh queue
    // for the next `runLoop` and does not disturb this iteration.
    auto batch = std::move(posted);
    // A moved-from vector is valid but its content is unspecified, and `clear` makes it certainly
    // empty.
    posted.clear();
    for (auto& fn : batch)
      fn();
    // Hands out the lines and leaves `calls` empty, so each `runLoop` reports just what was
    // recorded since the one before.
    return std::exchange(calls, {});
  }

  // The eight texts are joined without separators in this fixed order, so a test that gives each a
  // letter of its own can read from the joined string which packet entry landed in which field.
  void onCallInfo(PhoneCallInfo* i, uint32_t status) override {
    add("onCallInfo " + std::to_string(i->callId) + " status " + std::to_string(status) + " bridge " +
        std::to_string(i->bridgeId) + " extra " + std::to_string(i->extraId) + " peer " + std::to_string(i->peerId) +
        " owner " + std::to_string(i->ownerId) + " dir " + std::to_string(i->direction) + " intent " +
        std::to_string(i->intent) + " kind " + std::to_string(i->kind) + " texts " + i->ownNumber + i->peerAddress +
        i->peerName + i->sbc + i->did + i->accessCode + i->pin + i->key);
  }
  void onCallStarted(uint64_t id, uint32_t n) override { add("onCallStarted " + num(id) + " " + num(n)); }
  void closeCall(uint64_t id, bool missing) override { add("closeCall " + num(id) + (missing ? " true" : " false")); }
  void onConnected(uint64_t id) override { add("onConnected " + num(id)); }
  void onDisconnected(uint64_t id) override { add("onDisconnected " + num(id)); }
  void onStatus(uint64_t id, uint32_t s) override { add("onStatus " + num(id) + " " + num(s)); }
  void onPrice(uint64_t id, uint32_t p) override { add("onPrice " + num(id) + " " + num(p)); }
  void onShared(uint64_t id, const std::string& code) override { add("onShared " + num(id) + " " + code); }
  void onMoved(PhoneCallMoveInfo* m) override {
    add("onMoved " + num(m->callId) + " " + num(m->value) + " " + m->sbc + m->did + m->accessCode + m->pin + " kind " +
        num(m->kind));
  }
  void onMemberInfo(uint64_t id, PCMemberInfo* m, uint32_t s) override {
    add("onMemberInfo " + num(id) + " " + num(m->memberId) + " " + num(m->memberValue) + " " + m->firstText +
        m->secondText + " status " + num(s));
  }
  void onMemberClosed(uint64_t id, uint64_t member) override { add("onMemberClosed " + num(id) + " " + num(member)); }
  void onFlushMembers(uint64_t id) override { add("onFlushMembers " + num(id)); }
  void onMeetingCreated(uint64_t persona, uint64_t meeting, uint32_t a, uint32_t b) override {
    add("onMeetingCreated " + num(persona) + " " + num(meeting) + " " + num(a) + " " + num(b));
  }
  void onMeetingEnded(uint64_t meeting) override { add("onMeetingEnded " + num(meeting)); }
  void onCallsSynced(uint64_t persona) override { add("onCallsSynced " + num(persona)); }
  void reset() override { add("reset"); }
  void close() override { add("close"); }

  std::vector<std::function<void()>> posted;

 private:
  static std::string num(uint64_t v) { return std::to_string(v); }
  void add(std::string line) { calls.push_back(std::move(line)); }
  std::vector<std::string> calls;
};

// An incoming phone-call packet: command, call id, the body's further
// fields and entries.
class CallPacket : public UCP::PKT::PhoneCall {
 public:
  // The base takes the call id before the command, the reverse of this constructor's order.
  CallPacket(uint16_t command, uint64_t callId) : PhoneCall(callId, command, 256) {}
  // The setters are named for a position 16 bytes lower than the offset they write: `at16` writes
  // at 32, `at24` at 40 and `at28` at 44. The last one ends at 48, the size logged below for a
  // packet without entries. The comma drops the setter's result and returns the packet, so calls
  // can be chained.
  CallPacket& at16(uint64_t v) { return setU64At(32, v), *this; }
  CallPacket& at24(uint32_t v) { return setU32At(40, v), *this; }
  CallPacket& at28(uint32_t v) { return setU32At(44, v), *this; }
};

// Packets are reference counted, so the owning pointer gives its reference back with `release` and
// does not delete the object, which others may still hold.
struct Release {
  void operator()(UCP::PKT::BasePacket* p) const { p->release(); }
};
using Held = std::unique_ptr<CallPacket, Release>;

Held packet(uint16_t command, uint64_t callId = 9) { return Held(new CallPacket(command, callId)); }

// The handler starts locked, and each test chooses when to call `unlock`. Members are destroyed in
// reverse order, so `pcm` goes first, while the back-end it refers to and the log capture still
// exist.
struct Fixture : ::testing::Test {
  // `adopt` takes over the reference the object was created with, so once the handler lets go the
  // count is back at 1.
  Fixture() : backend(RefObj::Ptr::adopt(new RecordingBackend)) {
    // This 5 comes back in the expected lines as the owner of a call, the persona of a created
    // meeting or a finished sync, and in the log texts.
    pcm.setPersona(5);
    pcm.setCallHandler(backend.as<RecordingBackend>());
  }
  RecordingBackend& be() { return *backend.as<RecordingBackend>(); }

  qrv_test::ScopedCapture log;
  RefObj::Ptr backend;
  NetPCM pcm;
};

using PhoneCommands = Fixture;

TEST_F(PhoneCommands, EachCommandCallsItsManagerOperation) {
  struct Case {
    const char* name;
    // A factory, so that the loop builds each packet just before use and keeps it alive until its
    // callables have run.
    std::function<Held()> make;
    std::string expected;  // empty: nothing is posted
  };
  // Values are chosen so that a wrong field or width shows. In the first case entry 120 carries
  // 'q', because 120 % 26 is 16, and entry 140 carries 'k', so "qbefghik" spells the entries in
  // field order. The same text can sit under different keys: `sbc` comes from 135 in a call info
  // but from 131 in a move, and `pin` from 138 or 140.
  const Case cases[] = {
      {"call info",
       [] {
         Held p = packet(1);
         // key 48: direction 1 and intent 2 in its low byte, kind 3 and status 4 above.
         p->putU64(48, 0x4321);
         for (uint32_t key : {120u, 131u, 134u, 135u, 136u, 137u, 138u, 140u})
           p->putString(key, std::string(1, static_cast<char>('a' + (key % 26))));
         p->putU64(132, 11);
         p->putU64(133, 12);
         p->putU64(139, 13);
         return p;
       },
       "onCallInfo 9 status 4 bridge 11 extra 12 peer 13 owner 5 dir 1 intent 2 kind 3 texts qbefghik"},
      {"closed", [] { return packet(2); }, "closeCall 9 true"},
      {"connected", [] { return packet(4); }, "onConnected 9"},
      {"disconnected", [] { return packet(5); }, "onDisconnected 9"},
      {"status byte", [] {
         Held p = packet(6);
         // Only the low byte is the status: 0x0307 gives 7, and the 3 above it must not show.
         p->at16(0x0307);
         return p;
       }, "onStatus 9 7"},
      {"local number digits", [] {
         Held p = packet(7);
         // The number travels as text: the digits "12" arrive as the integer 12.
         p->putString(0x28, "12");
         return p;
       }, "onCallStarted 9 12"},
      {"member", [] {
         Held p = packet(8);
         // The member id is 77, and the status is the low byte of 0x0203, which is 3.
         p->at16(77).at24(0x0203);
         p->putU64(65, 66);
         p->putString(71, "x");
         p->putString(3, "y");
         return p;
       }, "onMemberInfo 9 77 66 xy status 3"},
      {"member closed", [] {
         Held p = packet(10);
         p->at16(77);
         return p;
       }, "onMemberClosed 9 77"},
      {"moved", [] {
         Held p = packet(12);
         // The low byte of 0x0206 gives kind 6.
         p->at16(0x0206);
         p->putString(131, "s");
         p->putU64(132, 8);
         p->putString(136, "d");
         p->putString(137, "a");
         p->putString(140, "p");
         return p;
       }, "onMoved 9 8 sdap kind 6"},
      {"meeting created", [] {
         // Meeting commands carry no call id. The meeting is named by the field at 16, and the
         // persona is the handler's own.
         Held p = packet(15, 0);
         p->at16(1234).at24(21).at28(22);
         return p;
       }, "onMeetingCreated 5 1234 21 22"},
      {"meeting ended", [] {
         Held p = packet(16, 0);
         p->at16(1234);
         return p;
       }, "onMeetingEnded 1234"},
      {"price", [] {
         Held p = packet(17);
         // The price is the low 32 bits, 0x99 or 153, and the 5 in the upper half is left out.
         p->at16(0x0000000500000099);
         return p;
       }, "onPrice 9 153"},
      {"shared", [] {
         Held p = packet(18);
         p->putString(0x83, "c0de");
         return p;
       }, "onShared 9 c0de"},
      {"unsupported", [] { return packet(3); }, ""},
  };
  // While locked, the handler would hold every packet and each `runLoop` below would come back
  // empty.
  pcm.unlock();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Held p = c.make();
    pcm.onPhoneCall(*p);
    const auto calls = be().runLoop();
    // An empty expectation needs its own branch, since a vector holding one empty string is not an
    // empty vector.
    if (c.expected.empty())
      EXPECT_TRUE(calls.empty());
    else
      EXPECT_EQ(calls, std::vector<std::string>{c.expected});
  }
  // The sizes are whole packets: 48 bytes without entries, and 57 with the one entry "c0de", its
  // four characters plus five bytes that frame them.
  EXPECT_TRUE(log->contains("UCC::UI unsuported phone call command 3 size 48 for persona 5"));
  EXPECT_TRUE(log->contains("UCC::UI receive phone call command 18 size 57 for persona 5"));
}

TEST_F(PhoneCommands, AFlushReadsNoMemberEntriesAndAMalformedCallPostsNothing) {
  pcm.unlock();
  // The same command reported member 77 in the table above. Here neither `at16` nor `at24` is set,
  // and the handler has to choose the flush without reading entry 65.
  Held flush = packet(8);
  flush->putString(65, "not a number");  // read as a member it would raise
  pcm.onPhoneCall(*flush);
  EXPECT_EQ(be().runLoop(), std::vector<std::string>{"onFlushMembers 9"});

  Held bad = packet(1);
  bad->putString(48, "not a number");
  // The entries are read inside `onPhoneCall`, before anything is posted, so the error reaches the
  // caller and not the chat loop.
  EXPECT_THROW(pcm.onPhoneCall(*bad), Exception);
  EXPECT_TRUE(be().posted.empty());
}

TEST_F(PhoneCommands, HeldWhileLockedDeliveredInOrderAtUnlockThenAtOnce) {
  // The temporary packet's own reference ends with this statement, long before `unlock`, so a held
  // command must not depend on the caller keeping its packet. The ids 1, 2 and 3 make the order of
  // delivery visible.
  pcm.onPhoneCall(*packet(4, 1));
  pcm.onPhoneCall(*packet(5, 2));
  pcm.onPhoneCall(*packet(2, 3));
  EXPECT_TRUE(be().posted.empty());
  EXPECT_EQ(pcm.pendingCount(), 3u);

  pcm.unlock();
  EXPECT_TRUE(log->contains("UCC::UI unlock NetPCM for 5"));
  EXPECT_EQ(be().runLoop(), (std::vector<std::string>{"onConnected 1", "onDisconnected 2", "closeCall 3 true"}));

  // A disconnection does not lock the handler again: the main persona's
  // reset and what follows go straight to the back-end.
  pcm.onDisconnected(true);
  // This arrives after the disconnection and is delivered without a second `unlock`.
  pcm.onPhoneCall(*packet(4, 7));
  pcm.onSessionReady();
  EXPECT_EQ(be().runLoop(), (std::vector<std::string>{"reset", "onConnected 7", "onCallsSynced 5"}));
}

TEST_F(PhoneCommands, AMainDisconnectBeforeUnlockDropsTheResetWithWhatWaits) {
  pcm.onPhoneCall(*packet(4, 1));
  // While locked, the main disconnection empties the queue and its own reset is not queued either,
  // so the back-end never hears of call 1.
  pcm.onDisconnected(true);
  EXPECT_EQ(pcm.pendingCount(), 0u);
  // The handler is still locked and holding, so this later command waits as usual and is the one
  // that `unlock` delivers.
  pcm.onPhoneCall(*packet(5, 2));
  pcm.unlock();
  EXPECT_EQ(be().runLoop(), std::vector<std::string>{"onDisconnected 2"});

  // A sub persona's disconnection posts no reset.
  NetPCM sub;
  sub.setCallHandler(&be());
  // Unlocked first, so that the empty result below comes from the `false` argument and not from
  // the reset being held.
  sub.unlock();
  sub.onDisconnected(false);
  EXPECT_TRUE(be().runLoop().empty());
}

TEST_F(PhoneCommands, WithoutABackEndEveryOperationIsDroppedWithALine) {
  pcm.onPhoneCall(*packet(4, 1));
  pcm.onPhoneCall(*packet(5, 1));
  // The two held commands outlive the change of handler. They are dropped at `unlock`, when there
  // is no back-end to take them.
  pcm.setCallHandler(nullptr);
  EXPECT_EQ(backend.get()->refCount(), 1) << "the handler let its reference go";
  pcm.unlock();
  // The handler is unlocked now, so this third command is dropped at once and does not join the
  // queue.
  pcm.onPhoneCall(*packet(2, 1));
  size_t drops = 0;
  for (const std::string& m : log->messages())
    drops += m == "UCC::UI::NetPCM drop call, ui is NULL";
  // The logger folds the second of the two held ones into a repeat line.
  EXPECT_EQ(drops, 2u);
  EXPECT_TRUE(log->contains("The previous message repeated 1 times"));
  EXPECT_EQ(pcm.pendingCount(), 0u);
  EXPECT_TRUE(be().runLoop().empty());
}

// The main persona's back-end, given to a sub persona when it starts; the
// network client's close hands the back-end its close and lets it go.
TEST(PhoneCallBackend, ASubPersonaTakesTheMainOneAndTheCloseReleasesIt) {
  ucc_ui_test::Harness h;
  RefObj::Ptr backend = RefObj::Ptr::adopt(new RecordingBackend);
  auto* be = backend.as<RecordingBackend>();
  Resolver* sub = nullptr;
  h.net([&] {
    // The main persona has to have its back-end before the sub persona starts, because that is
    // when the sub one takes it over.
    h.r().pcm().setCallHandler(be);
    sub = new DefaultResolver(h.loops.net());
    sub->initPersona(900, 3);
  });
  h.loops.onWorker([&] { EXPECT_EQ(sub->pcm().callHandler(), be); });
  // The sub persona gives up its hold on the back-end before the close, so the count checked at
  // the end also covers its reference.
  h.loops.onWorker([&] { sub->release(); });
  h.loops.loop.call([&] { h.loops.net()->uiClose(); });
  // `runLoop` returns everything recorded since the start, so this also shows that starting and
  // releasing the sub persona called nothing.
  EXPECT_EQ(be->runLoop(), std::vector<std::string>{"close"});
  EXPECT_EQ(backend.get()->refCount(), 1) << "no handler holds it any more";
}

}  // namespace net_pcm_test
