// Chat objects of three real clients against the local service's chat
// server, on the test clock: the demo account on two connections (A1, A2)
// and the second account (B) in their private chat. Typing with its expiry
// and reactions, also to a message a later connection loads from the
// history; a call started by the server's admin, the own user's
// JOINED state on the other side and on the own other connection, a
// transfer to that connection, the end with its call record; a private
// chat blocked by its peer. Phone calls of a phone-call manager through the
// root's plug-in, and the number-lookup cache.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ClockSteps.h"
#include "ServiceOnState.h"
#include "TwoLoops.h"
#include "common/JSONTree.h"
#include "common/Logger.h"
#include "common/SOM.h"
#include "qrv_test/LogCapture.h"
#include "localservice/LocalService.h"
#include "ucc/CallState.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/APhoneCallManager.h"
#include "ucc/ui/PhoneCall.h"
#include "ucc/ui/PhoneCallAction.h"
#include "ucc/ui/PhoneCallRecords.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/NLCache.h"
#include "ucc/ui/UIClock.h"

namespace chat_calls_server_test {

using namespace ucc_ui_test;
using UCC::UI::ACallInfo;
using UCC::UI::AChat;
using UCC::UI::AChatInfo;
using UCC::UI::AMember;
using UCC::UI::AMessage;
using UCC::UI::UIClock;

// signIn puts the smaller user id first in the chat id, so with these values kDemo forms the first
// part of both chats used below, whichever side signs in.
constexpr uint64_t kDemo = 1001;
constexpr uint64_t kSecond = 1002;
constexpr uint64_t kHost = 1003;

// True when a captured log line holds the text.
bool logged(qrv_test::ScopedCapture& log, const std::string& text) {
  for (const std::string& m : log->messages())
    if (m.find(text) != std::string::npos)
      return true;
  return false;
}

// A chat that records its notification slots.
class RecordedChat : public AChat {
 public:
  RecordedChat(AChatInfo* info, UCC::UI::APersona* persona, Record& record)
      : AChat(info, persona), m_record(record) {}
  // typingUntil doubles as the state: non-zero is recorded as on, zero as off. The start of typing
  // and its expiry both come through this slot and leave two different lines.
  void onMemberTyping(AMember* m) override {
    m_record.add("typing " + std::to_string(m->uid()) + (m->typingUntil ? " on" : " off"));
  }
  void onMessageAdded(AMessage* m, bool) override { m_record.add("message " + std::to_string(m->ts.value)); }
  // Writes one line for each reaction the message holds at the time, so a later change repeats
  // lines already recorded. Tests ask whether such a line exists, not how often.
  void onMessageChanged(AMessage* m, bool) override {
    for (const auto& [uid, code] : m->emojis)
      m_record.add("emoji " + std::to_string(m->ts.value) + " " + std::to_string(uid) + " " + std::to_string(code));
  }
  void onCallStarted(ACallInfo* call, AChat*) override { m_record.add("started " + std::to_string(call->callId())); }
  // Both states go into one line because they can differ: "own 0 mud 2" is a connection that has
  // not joined while the same user has joined on another one.
  void onCallUpdated(ACallInfo* call) override {
    m_record.add("updated " + std::to_string(call->callId()) + " own " + std::to_string(call->ownState) + " mud " +
                 std::to_string(call->mudState));
  }
  void onCallFinished(ACallInfo* call) override { m_record.add("finished " + std::to_string(call->callId())); }
  void onMemberCallState(uint64_t uid, uint32_t state) override {
    m_record.add("member " + std::to_string(uid) + " state " + std::to_string(state));
  }
  void onBlocked() override { m_record.add("blocked"); }

 private:
  Record& m_record;
};

// One signed-in client with one chat object.
struct Side {
  std::unique_ptr<TwoLoops> loops;
  // RecordedChat keeps a reference to this record. Members are destroyed in reverse order, so the
  // record would go before loops; TearDown resets loops explicitly while the Side still exists.
  Record record;
  RecordedChat* chat = nullptr;  // held by the client root
  uint64_t uid = 0;

  TestClient& client() { return *loops->client; }
  // Callers capture locals by reference and read them right after, so this relies on call()
  // returning only once fn has run. Chat objects are touched through here, not from the test
  // thread.
  void onLoop(const std::function<void()>& fn) { loops->loop.call(fn); }
  // Matches a whole line, while count() matches a prefix: has("typing 1001 on") is one event,
  // count("typing ") takes the on and off lines together.
  bool has(const std::string& line) { return record.count(line) != 0; }
  // Lines that start with prefix.
  size_t count(const std::string& prefix) {
    size_t n = 0;
    // rfind with start position 0 can match only at the beginning of the line, so text further
    // along does not count.
    for (const std::string& l : record.lines())
      n += l.rfind(prefix, 0) == 0;
    return n;
  }
};

// Runs each test with its own local service and a manually stepped UI clock. signIn adds one Side
// per connection, so two Sides may share an account, and TearDown takes them all down again.
class ChatCallsServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Utils::SOM::instance().createAll(); }
  void SetUp() override {
    UIClock::setManual(true);
    ASSERT_TRUE(local.start("/tmp/qrv_ui_calls_state_XXXXXX"));
    service = local.service.get();
  }
  void TearDown() override {
    // The order matters: chats are dropped on their own loop while it still runs, then the loops
    // end, then the Sides with their records are freed, and the service the clients talk to stops
    // after them.
    for (auto& side : sides) {
      side->onLoop([&] { side->client().clearChats(); });
      side->loops.reset();
    }
    sides.clear();
    local.stop();
    UIClock::setManual(false);
  }

  // Signs in as the account and makes its chat object with peer, opening it.
  Side& signIn(uint64_t uid, const std::string& password, uint64_t peer, bool open = true,
              TwoLoops::PhoneManagerFactory phones = nullptr) {
    // Each Side has its own heap allocation, so references returned by earlier calls stay valid
    // when the vector grows. Tests hold a1, a2 and b at the same time.
    sides.push_back(std::make_unique<Side>());
    Side& side = *sides.back();
    side.uid = uid;
    side.loops = std::make_unique<TwoLoops>(
        0, true, [](UCC::UI::NetClient* net) { return new UCC::UI::DefaultResolver(net); }, false, nullptr,
        std::move(phones));
    UCC::ConnectionInfo info;
    info.serverUrl = service->chatUrl();
    info.login = std::to_string(uid);
    info.password = password;
    side.onLoop([&] { side.client().start(info, false); });
    // gtest's ASSERT macros need a function returning void, so a timeout here is recorded as a
    // failure and signIn carries on. The main persona may still be null while polling, hence the
    // test before ready().
    EXPECT_TRUE(eventually([&] {
      bool r = false;
      side.onLoop([&] { r = side.client().ready() && side.client().mainPersona() &&
                            side.client().mainPersona()->ready(); });
      return r;
    }));
    side.onLoop([&] {
      // Both sides must name the same chat: signing in as 1002 with peer 1001 gives the pair 1001,
      // 1002, just as the reverse does. Only the third argument, the own user, differs.
      const UCC::UserChatID id(std::min(uid, peer), std::max(uid, peer), uid);
      auto* chatInfo = new AChatInfo(id, 1);
      // Indexing is used for its side effect of creating the entry. Both members are in place
      // before the chat is built and initMembers runs.
      chatInfo->members[uid];
      chatInfo->members[peer];
      side.chat = new RecordedChat(chatInfo, side.client().mainPersona(), side.record);
      // Gives up the creator's reference once the chat has been constructed with the info; the
      // local pointer is not used after this.
      chatInfo->release();
      side.chat->initMembers();
      side.client().addChatObject(side.chat);
      if (open)
        side.chat->open(true);
    });
    // Opening completes some time after open() returns, so the wait polls isOpen on the loop. A
    // chat blocked by its peer stays closed and would time out here, which is why that test passes
    // open as false and opens the chat itself.
    if (open) {
      EXPECT_TRUE(eventually([&] {
        bool o = false;
        side.onLoop([&] { o = side.chat->isOpen(); });
        return o;
      }));
    }
    return side;
  }
  std::string admin(const std::string& route, const std::string& body) {
    return service->admin("POST", "/_admin/chat/" + route, body).body;
  }
  uint64_t adminNumber(const std::string& route, const std::string& body, const char* key) {
    JSON::Object answer;
    answer.parse(admin(route, body));
    return answer.getUInt64(key);
  }
  // The step is in milliseconds. A failed assertion marks the test as failed but returns only from
  // this helper, not from the calling test.
  void advance(Side& side, uint32_t ms) { ASSERT_TRUE(advanceClock(*side.loops, ms)); }
  // The phone-call packets the chat server recorded, one line each:
  // "kind K call C flags F value V" and each entry as " key=value".
  std::vector<std::string> phoneCalls() {
    JSON::Object answer;
    answer.parse(service->admin("GET", "/_admin/chat/phonecalls", "").body);
    std::vector<std::string> out;
    JSON::Array& list = answer.getArray("phone_calls");
    for (uint32_t i = 0; i < list.size(); ++i) {
      JSON::Object& p = list.safeObjectTry(i);
      std::string line = "kind " + std::to_string(p.getUInt64("kind")) + " call " +
                         std::to_string(p.getUInt64("call_id")) + " flags " + std::to_string(p.getUInt64("flags")) +
                         " value " + std::to_string(p.getUInt64("value"));
      JSON::Array& entries = p.getArray("entries");
      for (uint32_t e = 0; e < entries.size(); ++e) {
        JSON::Object& entry = entries.safeObjectTry(e);
        // An entry carries either text or a number. Text is taken as it is and an empty text falls
        // back to the number, giving "131=hello" but "83=1001".
        std::string value = entry.getString("value");
        if (value.empty())
          value = std::to_string(entry.getUInt64("value"));
        line += " " + std::to_string(entry.getUInt64("key")) + "=" + value;
      }
      out.push_back(line);
    }
    return out;
  }
  // Waits until the server has recorded n phone-call packets.
  std::vector<std::string> phoneCallsOnceThereAre(size_t n) {
    std::vector<std::string> seen;
    // Assigning inside the predicate keeps the last list read, so the caller checks the same
    // snapshot that met the count. More than n packets also pass here; callers notice a surplus
    // when they compare the list or its last line.
    EXPECT_TRUE(eventually([&] { return (seen = phoneCalls()).size() >= n; })) << seen.size();
    return seen;
  }

  ServiceOnState local;
  // Borrowed from local: set in SetUp after a successful start and not to be used after
  // local.stop().
  Testing::LocalService* service = nullptr;
  std::vector<std::unique_ptr<Side>> sides;
};

TEST_F(ChatCallsServer, TheOtherSideSeesTypingUntilItExpiresAndTheReactionAlsoWhenItLoadsTheHistoryLater) {
  Side& a1 = signIn(kDemo, "ws-demo-token", kSecond);
  Side& a2 = signIn(kDemo, "ws-demo-token", kSecond);
  Side& b = signIn(kSecond, "ws-second-token", kDemo);

  a1.onLoop([&] { a1.chat->setTyping(5); });
  ASSERT_TRUE(eventually([&] { return b.has("typing 1001 on"); }));
  advance(b, 4000);
  EXPECT_FALSE(b.has("typing 1001 off")) << "the announced five seconds still run";
  // 4000 + 1000 ms reaches the five seconds announced by setTyping(5), so the off line is due now
  // and was not due one step earlier.
  advance(b, 1000);
  ASSERT_TRUE(eventually([&] { return b.has("typing 1001 off"); }));
  EXPECT_EQ(b.count("typing "), 2u);
  EXPECT_EQ(a2.count("typing "), 0u) << "the own user's other session ignores its typing";

  const uint64_t stamp = adminNumber("say", R"({"from": 1001, "to": 1002, "text": "react to me"})", "stamp");
  const std::string added = "message " + std::to_string(stamp);
  // A1 must hold the message before findMessage can hand it to setEmoji, and B must hold it for
  // the reaction to show up there as a change.
  ASSERT_TRUE(eventually([&] { return a1.has(added) && b.has(added); }));
  a1.onLoop([&] { a1.chat->setEmoji(a1.chat->messages().findMessage(UCC::MessageTS(stamp)), 0x1F44D); });
  const std::string emoji = "emoji " + std::to_string(stamp) + " 1001 " + std::to_string(0x1F44D);
  EXPECT_TRUE(a1.has(emoji)) << "the own reaction shows at once";
  ASSERT_TRUE(eventually([&] { return b.has(emoji); }));
  // A connection that starts later gets the message from the chat's
  // history, and its reaction with it.
  Side& later = signIn(kSecond, "ws-second-token", kDemo);
  later.onLoop([&] { later.chat->messages().requestHistory(50); });
  ASSERT_TRUE(eventually([&] { return later.has(added); }));
  EXPECT_TRUE(eventually([&] { return later.has(emoji); })) << later.record.lines().size();
}

TEST_F(ChatCallsServer, AnAdminCallIsJoinedTransferredAndEndedOnEveryConnection) {
  // The capture starts before the sign-ins and takes the log lines of all three clients, so the
  // counts below are totals over the connections.
  qrv_test::ScopedCapture log;
  Side& a1 = signIn(kDemo, "ws-demo-token", kSecond);
  Side& a2 = signIn(kDemo, "ws-demo-token", kSecond);
  Side& b = signIn(kSecond, "ws-second-token", kDemo);

  const uint64_t callId = adminNumber("call/start", R"({"from": 1002, "to": 1001, "uuid": "call-e2e", "meta": "{\"tcc_id\":\"e2e\"}"})", "call_id");
  ASSERT_NE(callId, 0u);
  const std::string started = "started " + std::to_string(callId);
  for (Side* s : {&a1, &a2, &b}) {
    ASSERT_TRUE(eventually([&] { return s->has(started); })) << s->uid;
    EXPECT_EQ(s->count("started "), 1u);
  }

  // A1 joins: B hears it as A's call state, A2 takes it as its user data.
  a1.onLoop([&] { a1.chat->setCallState(UCC::CallJoined); });
  ASSERT_TRUE(eventually([&] { return b.has("member 1001 state 2"); }));
  // The state A1 set shows as 2 on both receivers, but in different places: B gets it as a
  // member's state, while A2, the same user, keeps its own state at 0 and sees it in mudState.
  ASSERT_TRUE(eventually([&] { return a2.has("updated " + std::to_string(callId) + " own 0 mud 2"); }));

  // A2 takes the call over: A1 leaves it.
  a2.onLoop([&] { a2.chat->transferCall(); });
  // A missing call reads as 0, so losing the call altogether cannot pass for having left it.
  ASSERT_TRUE(eventually([&] {
    uint32_t own = 0;
    a1.onLoop([&] { own = a1.chat->currentCall() ? a1.chat->currentCall()->ownState : 0; });
    return own == UCC::CallLeave;
  }));
  EXPECT_TRUE(logged(log, "accept transfer call " + std::to_string(callId) + " to device ["))
      << "A1 followed the transfer";
  // Member states are reported per user, not per device: B is told that 1001 left because A1 did,
  // although the same account is still in the call through A2.
  ASSERT_TRUE(eventually([&] { return b.has("member 1001 state 3"); }));
  uint32_t a2State = 0;
  a2.onLoop([&] { a2State = a2.chat->currentCall()->ownState; });
  EXPECT_EQ(a2State, UCC::CallJoined) << "the device that took the call stays in it";

  admin("call/end", "{\"call_id\": " + std::to_string(callId) + "}");
  const std::string finished = "finished " + std::to_string(callId);
  for (Side* s : {&a1, &a2, &b}) {
    ASSERT_TRUE(eventually([&] { return s->has(finished); })) << s->uid;
    EXPECT_EQ(s->count("finished "), 1u);
  }
  // These personas are created without a call history, so each incoming call record ends in this
  // log line; three connections make three.
  ASSERT_TRUE(eventually([&] {
    return countFolded(log, "UCC::UI RecentCallsTask ignore ui_exec") == 3;
  })) << "one call record per connection";
  for (Side* s : {&a1, &a2, &b}) {
    bool none = false;
    s->onLoop([&] { none = s->chat->currentCall() == nullptr; });
    EXPECT_TRUE(none) << s->uid;
  }
}

TEST_F(ChatCallsServer, ACallTheClientStartsTakesTheServersCallId) {
  qrv_test::ScopedCapture log;
  Side& a = signIn(kDemo, "ws-demo-token", kSecond);
  Side& b = signIn(kSecond, "ws-second-token", kDemo);
  a.onLoop([&] { ASSERT_NE(a.chat->startCall(), nullptr); });
  uint64_t callId = 0;
  ASSERT_TRUE(eventually([&] {
    a.onLoop([&] {
      ACallInfo* call = a.chat->currentCall();
      // While startCallAction is still set the id is reported as 0, so the wait cannot end on an
      // id the call has before the server's answer.
      callId = call && !a.chat->startCallAction() ? call->callId() : 0;
    });
    return callId != 0;
  }));
  EXPECT_NE(callId, kDemo) << "not the chat id's high part";
  ASSERT_TRUE(eventually([&] { return b.has("started " + std::to_string(callId)); }))
      << "the peer's invitation names the same call";
  // The check that follows is for something that must not happen, so work already under way is
  // given time to finish first.
  a.loops->settle();
  EXPECT_FALSE(logged(log, "UCC::UI::AChat replace call")) << "the own invitation finds the call by its id";
}

TEST_F(ChatCallsServer, APrivateChatBlockedByItsPeerCallsOnBlockedOnce) {
  qrv_test::ScopedCapture log;
  admin("block", "{\"user\": 1003, \"peer\": 1001}");
  // The block is in place before the client signs in, and the chat stays unopened so that the test
  // sees the first open() fail.
  Side& a = signIn(kDemo, "ws-demo-token", kHost, false);
  a.onLoop([&] { a.chat->open(true); });
  ASSERT_TRUE(eventually([&] { return a.has("blocked"); }));
  EXPECT_TRUE(logged(log, "Private chat blocked, notify: YES"));
  a.onLoop([&] { a.chat->open(true); });
  a.loops->settle();
  EXPECT_EQ(a.count("blocked"), 1u);
  EXPECT_TRUE(logged(log, "unable open this chat")) << "a blocked chat is not asked for again";
  // Starts as the wrong answer, so the expectation holds only if the loop really read a closed
  // chat.
  bool open = true;
  a.onLoop([&] { open = a.chat->isOpen(); });
  EXPECT_FALSE(open);
}

namespace {

// A phone-call manager on the side's chat loop that records its hooks.
class LoopManager : public UCC::UI::APhoneCallManager {
 public:
  LoopManager(UCC::UI::NetClient* net, Record& record) : APhoneCallManager(net), m_record(record) {}
  // Hands the manager's work to the client's chat loop, the same loop on which the tests call the
  // manager.
  void post(std::function<void()> fn) override { netClient()->post(0, std::move(fn)); }
  void onCallCreated(UCC::UI::PhoneCall* c) override { add("created", c); }
  void onCallChanged(UCC::UI::PhoneCall* c, bool) override { add("changed", c); }
  void onCallClosed(UCC::UI::PhoneCall* c) override { add("closed", c); }

 private:
  // Every hook writes the same fields in a fixed order: event, call id, status, whether flag 0x80
  // is set, and peer address. Tests compare whole lines, so a changed format breaks their
  // expectations.
  void add(const char* what, UCC::UI::PhoneCall* c) {
    m_record.add(std::string("phone ") + what + " " + std::to_string(c->callId()) + " status " +
                 std::to_string(c->status) + " active " + std::to_string((c->flags() & 0x80) != 0) + " " +
                 c->info()->peerAddress);
  }
  Record& m_record;
};

// adopt takes over the reference that new created, so callers need no release() and the info lives
// as long as some Ptr holds it.
RefObj::Ptr phoneInfo(uint64_t callId, uint64_t owner, const std::string& peer = "+15550100") {
  UCC::UI::PhoneCallRecord record;
  record.key48 = 1;  // incoming
  record.key131 = peer;
  return RefObj::Ptr::adopt(new UCC::UI::PhoneCallInfo(callId, record, owner));
}

}  // namespace

TEST_F(ChatCallsServer, PhoneCallAcceptsAndClosesReachTheChatServerAsTheirBytes) {
  qrv_test::ScopedCapture log;
  Record phones;
  LoopManager* manager = nullptr;
  Side& a = signIn(kDemo, "ws-demo-token", kSecond, true, [&](UCC::UI::NetClient* net) {
    manager = new LoopManager(net, phones);
    return manager;
  });
  // The factory has to have run during signIn; everything below uses the pointer it stored.
  ASSERT_NE(manager, nullptr);

  // A call the server reported, accepted with a transfer: kind 3, flag bit 0.
  a.onLoop([&] {
    RefObj::Ptr info = phoneInfo(0xA1, kDemo);
    manager->onCallInfo(info.as<UCC::UI::PhoneCallInfo>(), 2);
    manager->findCall(0xA1)->accept(true);
  });
  // Call ids are hex in the test and decimal in the recorded lines: 0xA1 is 161. Comparing the
  // whole list also shows that accepting sent a single packet.
  EXPECT_EQ(phoneCallsOnceThereAre(1), std::vector<std::string>{"kind 3 call 161 flags 1 value 0"});

  // An accept queued before the call starts goes only at its start; a
  // close sent in between arrives first.
  const UCC::UserChatID chat = UCC::UserChatID::privateChat(kDemo, kSecond, kDemo);
  // Held by the test instead of the manager, so the call can sit unstarted with its queued action
  // until start() is called further down.
  RefObj::Ptr waiting;
  a.onLoop([&] {
    RefObj::Ptr info = phoneInfo(0xA2, kDemo);
    waiting = RefObj::Ptr::adopt(new UCC::UI::PhoneCall(a.loops->net(), info.as<UCC::UI::PhoneCallInfo>(), 2));
    auto* accept = new UCC::UI::AcceptPhoneCallAction(false, 7, chat, "hello");
    waiting.as<UCC::UI::PhoneCall>()->queueAction(accept);
    // The call holds the queued action from here on; this drops only the creator's reference.
    accept->release();
    UCC::UI::PhoneCall::sendClose(a.loops->net(), 0xB0);
  });
  // sendClose does not go through the waiting call's queue. Finding 0xB0 (176) as the second
  // packet shows that the accept for 0xA2 has not been sent yet.
  EXPECT_EQ(phoneCallsOnceThereAre(2).back(), "kind 5 call 176 flags 0 value 0");
  a.onLoop([&] { waiting.as<UCC::UI::PhoneCall>()->start(); });
  std::string wire;
  // Builds the expected hex of the chat id: high part, then low part, each with its least
  // significant byte first. A part of 1001 (0x3E9) becomes e903000000000000.
  for (uint64_t part : {chat.high, chat.low})
    for (int b = 0; b < 8; ++b) {
      // Two hex digits and the terminating zero that snprintf writes.
      char two[3];
      snprintf(two, sizeof two, "%02x", static_cast<unsigned>((part >> (8 * b)) & 0xFF));
      wire += two;
    }
  // The action's arguments come back in the packet: false leaves the flags at 0, 7 is the value,
  // the chat id is entry 22 and the text is entry 131.
  EXPECT_EQ(phoneCallsOnceThereAre(3).back(), "kind 3 call 162 flags 0 value 7 83=1001 22=" + wire + " 131=hello");

  // "started" for a number nothing waits for closes the call on the server.
  a.onLoop([&] { manager->onCallStarted(0xA3, 999999); });
  EXPECT_EQ(phoneCallsOnceThereAre(4).back(), "kind 5 call 163 flags 0 value 0");
  EXPECT_TRUE(logged(log, "UCC::UI #999999 not found in pending list, send close now"));

  // A call in the chat reaches the manager through the plug-in the root
  // installed: kind 2 while nobody has joined it; accepting it joins the
  // chat's call (kind 3, active) and sends no phone-call packet.
  const uint64_t callId =
      adminNumber("call/start", R"({"from": 1002, "to": 1001, "uuid": "call-phone", "meta": "{}"})", "call_id");
  const std::string address = "chat:" + chat.storedForm();
  // The call must have reached the manager before findCall(callId) below, whose result is used
  // without a null check.
  ASSERT_TRUE(eventually([&] {
    return phones.count("phone created " + std::to_string(callId) + " status 2 active 0 " + address) == 1;
  }));
  a.onLoop([&] { manager->findCall(callId)->accept(false); });
  ASSERT_TRUE(eventually([&] {
    return phones.count("phone changed " + std::to_string(callId) + " status 3 active 1 " + address) != 0;
  }));
  uint32_t own = 0;
  a.onLoop([&] { own = a.chat->currentCall() ? a.chat->currentCall()->ownState : 0; });
  EXPECT_EQ(own, UCC::CallJoined);
  // This close serves as a marker. Four packets were recorded before it, so if accepting the
  // chat's call had sent one, the fifth would not be 0xB1 (177).
  a.onLoop([&] { UCC::UI::PhoneCall::sendClose(a.loops->net(), 0xB1); });
  const std::vector<std::string> all = phoneCallsOnceThereAre(5);
  EXPECT_EQ(all.back(), "kind 5 call 177 flags 0 value 0") << "nothing was sent for the chat's call before it";

  admin("call/end", "{\"call_id\": " + std::to_string(callId) + "}");
  // The trailing space ends the id, so a longer id with the same leading digits does not match.
  // Status and address are left open.
  const std::string closed = "phone closed " + std::to_string(callId) + " ";
  ASSERT_TRUE(eventually([&] {
    size_t n = 0;
    for (const std::string& l : phones.lines())
      n += l.rfind(closed, 0) == 0;
    return n == 1;
  })) << "the chat's call ended and left the manager";
  a.onLoop([&] { EXPECT_EQ(manager->findCall(callId), nullptr); });
  // Drops the test's reference on the chat loop, while that loop still runs.
  a.onLoop([&] { waiting.reset(); });
}

namespace {

class RecordingLookups : public UCC::UI::NLCache {
 public:
  RecordingLookups(UCC::UI::NetClient* net, Record& record) : NLCache(net), m_record(record) {}

 protected:
  void onEntryUpdated(UCC::UI::NLEntry* e) override {
    m_record.add("nl value " + std::to_string(e->value) + " flags " + std::to_string(e->flagsA) + " " +
                 std::to_string(e->flagsB));
  }

 private:
  Record& m_record;
};

}  // namespace

TEST_F(ChatCallsServer, NumberLookupsWaitForReadinessAndAreAskedOnceEach) {
  qrv_test::ScopedCapture log;
  Side& a = signIn(kDemo, "ws-demo-token", kSecond, false);
  admin("numbers", R"({"number": "+1 555 0100", "user": 1002})");
  Record updates;
  std::unique_ptr<RecordingLookups> cache;
  // Counts the requests logged for one number. The brackets and plus sign around the digits keep a
  // number from matching as part of a longer one.
  auto sent = [&](const std::string& digits) {
    size_t n = 0;
    for (const std::string& m : log->messages())
      n += m.find("] for number [+" + digits + "]") != std::string::npos;
    return n;
  };
  a.onLoop([&] {
    cache = std::make_unique<RecordingLookups>(a.loops->net(), updates);
    // Makes the cache known to the client. The pointer is borrowed, so it is cleared again before
    // the cache is destroyed at the end.
    a.client().nl = cache.get();
    EXPECT_NE(cache->lookup("+1 555 0100"), nullptr);
    EXPECT_EQ(cache->lookup("(1) 555-0100"), cache->find(15550100)) << "one entry per digits";
    cache->lookup("+1 555 0199");
    // Text without digits yields no key, so there is no entry and nothing to ask.
    EXPECT_EQ(cache->lookup("none"), nullptr);
  });
  a.loops->settle();
  EXPECT_EQ(sent("15550100"), 0u) << "nothing is asked before the cache is ready";

  a.onLoop([&] { cache->resendPending(); });
  // Three lookups above returned an entry, but two of them share the digits 15550100, so two
  // answers are due.
  ASSERT_TRUE(eventually([&] { return updates.lines().size() == 2; }));
  // 4294967295 is -1 as an unsigned 32-bit number. The repeated answer further down passes -1 for
  // both flags and is found unchanged.
  EXPECT_EQ(updates.count("nl value 1002 flags 4294967295 4294967295"), 1u);
  EXPECT_EQ(updates.count("nl value 0 flags 4294967295 4294967295"), 1u)
      << "a first answer counts as a change even when the server knows nothing";

  // After a break only what still waits is asked again.
  a.onLoop([&] {
    // After reset() a new lookup waits again until resendPending(). The two numbers already
    // answered are not asked a second time, as the totals of one request each show.
    cache->reset();
    cache->lookup("+49 30 1234");
  });
  a.loops->settle();
  EXPECT_EQ(sent("49301234"), 0u);
  a.onLoop([&] { cache->resendPending(); });
  ASSERT_TRUE(eventually([&] { return updates.lines().size() == 3; }));
  for (const char* digits : {"15550100", "15550199", "49301234"})
    EXPECT_EQ(sent(digits), 1u) << digits;

  // The same answer again refreshes the entry and reports nothing.
  a.onLoop([&] {
    UCC::UI::NLEntry* entry = cache->find(15550100);
    const uint64_t before = entry->updated;
    EXPECT_NE(before, 0u);
    // Feeds an answer in directly, with no request waiting for it. Value and flags equal the
    // stored ones, so the time stamp is renewed, onEntryUpdated stays silent and the log notes the
    // missing pending entry.
    cache->onLookupResult({15550100, 1002, -1, -1});
    // Equality is allowed because the clock need not have moved since the first answer.
    EXPECT_GE(entry->updated, before);
    EXPECT_EQ(cache->pendingCount(), 0u);
    a.client().nl = nullptr;
  });
  EXPECT_EQ(updates.lines().size(), 3u);
  EXPECT_TRUE(logged(log, "UCC::UI NLEntry 15550100 unchanged"));
  EXPECT_TRUE(logged(log, "UCC::UI pending NLCentry 15550100 not found"));
  a.onLoop([&] { cache.reset(); });
}

}  // namespace chat_calls_server_test
