// Chat objects of three real clients against the local service's chat
// server, on the test clock: the demo account on two connections (A1, A2)
// and the second account (B) in their private chat. Typing with its expiry
// and reactions; a call started by the server's admin, the own user's
// JOINED state on the other side and on the own other connection, a
// transfer to that connection, the end with its call record; a private
// chat blocked by its peer.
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
#include "common/tests/LogCapture.h"
#include "localservice/LocalService.h"
#include "ucc/CallState.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/UIClock.h"

namespace chat_calls_server_test {

using namespace ucc_ui_test;
using UCC::UI::ACallInfo;
using UCC::UI::AChat;
using UCC::UI::AChatInfo;
using UCC::UI::AMember;
using UCC::UI::AMessage;
using UCC::UI::UIClock;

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
  void onMemberTyping(AMember* m) override {
    m_record.add("typing " + std::to_string(m->uid()) + (m->typingUntil ? " on" : " off"));
  }
  void onMessageAdded(AMessage* m, bool) override { m_record.add("message " + std::to_string(m->ts.value)); }
  void onMessageChanged(AMessage* m, bool) override {
    for (const auto& [uid, code] : m->emojis)
      m_record.add("emoji " + std::to_string(m->ts.value) + " " + std::to_string(uid) + " " + std::to_string(code));
  }
  void onCallStarted(ACallInfo* call, AChat*) override { m_record.add("started " + std::to_string(call->callId())); }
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
  Record record;
  RecordedChat* chat = nullptr;  // held by the client root
  uint64_t uid = 0;

  TestClient& client() { return *loops->client; }
  void onLoop(const std::function<void()>& fn) { loops->loop.call(fn); }
  bool has(const std::string& line) { return record.count(line) != 0; }
  // Lines that start with prefix.
  size_t count(const std::string& prefix) {
    size_t n = 0;
    for (const std::string& l : record.lines())
      n += l.rfind(prefix, 0) == 0;
    return n;
  }
};

class ChatCallsServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Utils::SOM::instance().createAll(); }
  void SetUp() override {
    UIClock::setManual(true);
    ASSERT_TRUE(local.start("/tmp/qrv_ui_calls_state_XXXXXX"));
    service = local.service.get();
  }
  void TearDown() override {
    for (auto& side : sides) {
      side->onLoop([&] { side->client().clearChats(); });
      side->loops.reset();
    }
    sides.clear();
    local.stop();
    UIClock::setManual(false);
  }

  // Signs in as the account and makes its chat object with peer, opening it.
  Side& signIn(uint64_t uid, const std::string& password, uint64_t peer, bool open = true) {
    sides.push_back(std::make_unique<Side>());
    Side& side = *sides.back();
    side.uid = uid;
    side.loops = std::make_unique<TwoLoops>(0, true, [](UCC::UI::NetClient* net) {
      return new UCC::UI::DefaultResolver(net);
    });
    UCC::ConnectionInfo info;
    info.serverUrl = service->chatUrl();
    info.login = std::to_string(uid);
    info.password = password;
    side.onLoop([&] { side.client().start(info, false); });
    EXPECT_TRUE(eventually([&] {
      bool r = false;
      side.onLoop([&] { r = side.client().ready() && side.client().mainPersona() &&
                            side.client().mainPersona()->ready(); });
      return r;
    }));
    side.onLoop([&] {
      const UCC::UserChatID id(std::min(uid, peer), std::max(uid, peer), uid);
      auto* chatInfo = new AChatInfo(id, 1);
      chatInfo->members[uid];
      chatInfo->members[peer];
      side.chat = new RecordedChat(chatInfo, side.client().mainPersona(), side.record);
      chatInfo->release();
      side.chat->initMembers();
      side.client().addChatObject(side.chat);
      if (open)
        side.chat->open(true);
    });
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
  void advance(Side& side, uint32_t ms) { ASSERT_TRUE(advanceClock(*side.loops, ms)); }

  ServiceOnState local;
  Testing::LocalService* service = nullptr;
  std::vector<std::unique_ptr<Side>> sides;
};

TEST_F(ChatCallsServer, TheOtherSideSeesTypingUntilItExpiresAndTheReaction) {
  Side& a1 = signIn(kDemo, "ws-demo-token", kSecond);
  Side& a2 = signIn(kDemo, "ws-demo-token", kSecond);
  Side& b = signIn(kSecond, "ws-second-token", kDemo);

  a1.onLoop([&] { a1.chat->setTyping(5); });
  ASSERT_TRUE(eventually([&] { return b.has("typing 1001 on"); }));
  advance(b, 4000);
  EXPECT_FALSE(b.has("typing 1001 off")) << "the announced five seconds still run";
  advance(b, 1000);
  ASSERT_TRUE(eventually([&] { return b.has("typing 1001 off"); }));
  EXPECT_EQ(b.count("typing "), 2u);
  EXPECT_EQ(a2.count("typing "), 0u) << "the own user's other session ignores its typing";

  const uint64_t stamp = adminNumber("say", R"({"from": 1001, "to": 1002, "text": "react to me"})", "stamp");
  const std::string added = "message " + std::to_string(stamp);
  ASSERT_TRUE(eventually([&] { return a1.has(added) && b.has(added); }));
  a1.onLoop([&] { a1.chat->setEmoji(a1.chat->messages().findMessage(UCC::MessageTS(stamp)), 0x1F44D); });
  const std::string emoji = "emoji " + std::to_string(stamp) + " 1001 " + std::to_string(0x1F44D);
  EXPECT_TRUE(a1.has(emoji)) << "the own reaction shows at once";
  ASSERT_TRUE(eventually([&] { return b.has(emoji); }));
}

TEST_F(ChatCallsServer, AnAdminCallIsJoinedTransferredAndEndedOnEveryConnection) {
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
  ASSERT_TRUE(eventually([&] { return a2.has("updated " + std::to_string(callId) + " own 0 mud 2"); }));

  // A2 takes the call over: A1 leaves it.
  a2.onLoop([&] { a2.chat->transferCall(); });
  ASSERT_TRUE(eventually([&] {
    uint32_t own = 0;
    a1.onLoop([&] { own = a1.chat->currentCall() ? a1.chat->currentCall()->ownState : 0; });
    return own == UCC::CallLeave;
  }));
  EXPECT_TRUE(logged(log, "accept transfer call " + std::to_string(callId) + " to device ["))
      << "A1 followed the transfer";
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
      callId = call && !a.chat->startCallAction() ? call->callId() : 0;
    });
    return callId != 0;
  }));
  EXPECT_NE(callId, kDemo) << "not the chat id's high part";
  ASSERT_TRUE(eventually([&] { return b.has("started " + std::to_string(callId)); }))
      << "the peer's invitation names the same call";
  a.loops->settle();
  EXPECT_FALSE(logged(log, "UCC::UI::AChat replace call")) << "the own invitation finds the call by its id";
}

TEST_F(ChatCallsServer, APrivateChatBlockedByItsPeerCallsOnBlockedOnce) {
  qrv_test::ScopedCapture log;
  admin("block", "{\"user\": 1003, \"peer\": 1001}");
  Side& a = signIn(kDemo, "ws-demo-token", kHost, false);
  a.onLoop([&] { a.chat->open(true); });
  ASSERT_TRUE(eventually([&] { return a.has("blocked"); }));
  EXPECT_TRUE(logged(log, "Private chat blocked, notify: YES"));
  a.onLoop([&] { a.chat->open(true); });
  a.loops->settle();
  EXPECT_EQ(a.count("blocked"), 1u);
  EXPECT_TRUE(logged(log, "unable open this chat")) << "a blocked chat is not asked for again";
  bool open = true;
  a.onLoop([&] { open = a.chat->isOpen(); });
  EXPECT_FALSE(open);
}

}  // namespace chat_calls_server_test
