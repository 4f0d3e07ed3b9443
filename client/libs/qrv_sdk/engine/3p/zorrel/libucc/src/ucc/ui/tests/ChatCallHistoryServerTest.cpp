// A persona's call history through a test subclass against the local
// service's chat server: the recent calls paged by groups, each group's
// first page, short pages marking the end, a sync after a reconnection
// counting its answers, the calls reported to the priority manager; a
// persona without a call history; a malformed call record dropped alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ClockSteps.h"
#include "ServiceOnState.h"
#include "TwoLoops.h"
#include "common/SOM.h"
#include "qrv_test/LogCapture.h"
#include "localservice/LocalService.h"
#include "ucc/ClientImpl.h"
#include "ucc/ui/ACallHistory.h"
#include "ucc/ui/CntUserPriorityManager.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/UCCCallRecentRequest.h"
#include "ucc/ui/UIClock.h"

namespace chat_call_history_server_test {

using namespace ucc_ui_test;
using UCC::UI::ACallHistory;
using UCC::UI::ACallHistoryEntry;
using UCC::UI::ACallHistoryGroup;
using UCC::UI::CallPeerInfo;
using UCC::UI::UIClock;

constexpr uint64_t kDemo = 1001;
constexpr uint64_t kSecond = 1002;
constexpr uint64_t kHost = 1003;
constexpr uint64_t kPhone = 0x0100000000000005ull;

class TestHistory : public ACallHistory {
 public:
  TestHistory(UCC::UI::NetClient* net, uint64_t persona, Record& r)
      : ACallHistory(net, net->userPriorities(), persona), m_r(r) {
    setLoadCount(25);
  }

 protected:
  ACallHistoryGroup* createGroup(const CallPeerInfo& info) override { return new ACallHistoryGroup(info); }
  ACallHistoryEntry* createItem(const CallPeerInfo& info) override { return new ACallHistoryEntry(info); }
  void onGroupAdded(ACallHistoryGroup* g, ACallHistoryEntry*) override {
    m_r.add("group " + std::to_string(g->data.peerId));
  }
  void onItemAdded(ACallHistoryGroup* g, ACallHistoryEntry*, bool newest) override {
    m_r.add("item " + std::to_string(g->data.peerId) + (newest ? " newest" : ""));
  }
  void onLoaded(uint32_t count, uint64_t) override { m_r.add("loaded " + std::to_string(count)); }
  void onGroupLoaded(ACallHistoryGroup* g, uint32_t count, uint64_t) override {
    m_r.add("group loaded " + std::to_string(g->data.peerId) + " " + std::to_string(count));
  }

 private:
  Record& m_r;
};

class HistoryPersona : public TestPersona {
 public:
  HistoryPersona(UCC::UI::NetClient* net, uint64_t uid, Record& r) : TestPersona(net, uid), m_r(r) {}
  ACallHistory* createCallHistory() override { return new TestHistory(client(), uid(), m_r); }

 private:
  Record& m_r;
};

class ChatCallHistoryServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Utils::SOM::instance().createAll(); }
  void SetUp() override {
    UIClock::setManual(true);
    ASSERT_TRUE(local.start("/tmp/qrv_ui_call_history_XXXXXX"));
    service = local.service.get();
  }
  void TearDown() override {
    loops.reset();
    local.stop();
    UIClock::setManual(false);
  }
  // A guest signs in on the guest path, without an account.
  void signIn(bool withHistory, bool guest = false) {
    TwoLoops::PersonaFactory personas = nullptr;
    if (withHistory)
      personas = [this](UCC::UI::NetClient* net, uint64_t uid) { return new HistoryPersona(net, uid, record); };
    loops = std::make_unique<TwoLoops>(
        0, true, [](UCC::UI::NetClient* net) { return new UCC::UI::DefaultResolver(net); }, false, personas);
    UCC::ConnectionInfo info;
    info.serverUrl = service->chatUrl() + (guest ? "/4g" : "");
    if (!guest) {
      info.login = std::to_string(kDemo);
      info.password = "ws-demo-token";
    }
    onLoop([&] { loops->client->start(info, false); });
    ASSERT_TRUE(eventually([&] {
      bool r = false;
      onLoop([&] { r = loops->client->ready() && loops->client->mainPersona() &&
                       loops->client->mainPersona()->ready(); });
      return r;
    }));
  }
  void onLoop(const std::function<void()>& fn) { loops->loop.call(fn); }
  ACallHistory& history() { return *loops->client->mainPersona()->callHistory(); }
  std::string admin(const std::string& route, const std::string& body) {
    return service->admin("POST", "/_admin/chat/" + route, body).body;
  }
  size_t recorded(const std::string& line) { return record.count(line); }

  ServiceOnState local;
  Testing::LocalService* service = nullptr;
  std::unique_ptr<TwoLoops> loops;
  Record record;
};

// Captured lines holding the text.
size_t countText(qrv_test::ScopedCapture& log, const std::string& text) {
  size_t n = 0;
  for (const std::string& m : log->messages())
    n += m.find(text) != std::string::npos;
  return n;
}

// Stamps an hour old: older than the login, recent enough to count.
uint64_t hourOld() { return (static_cast<uint64_t>(std::time(nullptr)) - 3600) << 32; }

TEST_F(ChatCallHistoryServer, PagesGroupsAndASyncAgainstTheServer) {
  const uint64_t start = hourOld();
  // 30 calls alternating between two peers, the answered ones (7A 2) with
  // the host; one call with a phone number, older than all.
  admin("call/records", "{\"user\": 1001, \"count\": 15, \"peers\": [1002], \"start\": " + std::to_string(start) +
                            "}");
  admin("call/records", "{\"user\": 1001, \"count\": 15, \"peers\": [1003], \"value7a\": 2, \"start\": " +
                            std::to_string(start - 100) + "}");
  admin("call/records", "{\"user\": 1001, \"count\": 1, \"peers\": [" + std::to_string(kPhone) +
                            "], \"start\": " + std::to_string(start - 1000) + "}");
  qrv_test::ScopedCapture log;
  signIn(true);

  // The sync at readiness (nothing newer than the login), then the first
  // page of 25: 15 of the first peer, 10 of the second, each group asking
  // for its first 20 and getting its 15, the ones it had refused.
  ASSERT_TRUE(eventually([&] { return recorded("loaded 25") == 1; }));
  ASSERT_TRUE(eventually([&] { return recorded("group loaded 1002 15") + recorded("group loaded 1003 15") == 2; }));
  onLoop([&] {
    EXPECT_FALSE(history().flags() & ACallHistory::kAllLoaded) << "a full page leaves more to load";
    EXPECT_EQ(history().loadCount(), 0u);
    EXPECT_EQ(history().lastTs(), start - 100 - 9);
    for (uint64_t peer : {kSecond, kHost}) {
      ACallHistoryGroup* g = history().findGroup({peer, false});
      ASSERT_NE(g, nullptr) << peer;
      EXPECT_TRUE(g->allLoaded) << "15 of 20 ends the group's calls";
      EXPECT_EQ(g->items().size(), 15u) << "calls the group had are refused once more";
    }
  });
  EXPECT_EQ(recorded("item 1002"), 14u) << "every call after a group's first one, none of its page twice";
  EXPECT_EQ(recorded("item 1002 newest"), 0u) << "the page comes newest first";

  // The next page brings the rest: 5 and the phone number's call, fewer
  // than asked for. The phone number's call waits for no user.
  onLoop([&] {
    history().setLoadCount(25);
    history().continueLoading();
  });
  ASSERT_TRUE(eventually([&] { return recorded("loaded 6") == 1; }));
  ASSERT_TRUE(eventually([&] { return recorded("group loaded " + std::to_string(kPhone) + " 1") == 1; }));
  onLoop([&] {
    EXPECT_TRUE(history().flags() & ACallHistory::kAllLoaded);
    ASSERT_EQ(history().groupCount(), 3u);
    std::vector<uint64_t> order;
    for (const RefObj::Ptr& p : history().groupsByTime())
      order.push_back(p.as<ACallHistoryGroup>()->data.peerId);
    EXPECT_EQ(order, (std::vector<uint64_t>{kSecond, kHost, kPhone}));
  });
  ASSERT_TRUE(eventually([&] { return loops->net()->userPriorities()->priorityOf(kHost) != 0; }))
      << "answered calls count for the peer";
  EXPECT_EQ(loops->net()->userPriorities()->priorityOf(kSecond), 0u) << "unanswered ones do not";

  // A reconnection with a sync time two calls back: the sync answer holds
  // two calls of an existing group, each asking for that group's changes;
  // three answers in all before loading goes on.
  onLoop([&] {
    history().setSyncTime(start - 2);
    history().stop();
    EXPECT_TRUE(history().flags() & ACallHistory::kSyncing);
    history().init(0);
  });
  ASSERT_TRUE(eventually([&] { return countText(log, "] sync completed") == 2; }))
      << "the readiness's sync, then this one";
  EXPECT_EQ(countText(log, "] sync wait for 2 responses"), 1u);
  EXPECT_EQ(countText(log, "] sync wait for 1 responses"), 1u) << "three answers expected, the last completes";
  onLoop([&] {
    EXPECT_EQ(history().pendingSync(), 0);
    EXPECT_FALSE(history().flags() & ACallHistory::kSyncing);
    EXPECT_EQ(history().findGroup({kSecond, false})->items().size(), 15u);
  });
  size_t pages = 0;
  for (const std::string& l : record.lines())
    pages += l.rfind("loaded ", 0) == 0;
  EXPECT_EQ(pages, 2u) << "no page of recent calls asked for twice";
}

// A guest's session makes the main persona ready before it hears that the
// connection is established: its call history still asks on the main
// persona's channel, and the answer finds its persona.
TEST_F(ChatCallHistoryServer, AGuestsHistoryAsksOnTheMainChannel) {
  qrv_test::ScopedCapture log;
  signIn(true, true);
  ASSERT_TRUE(eventually([&] { return recorded("loaded 0") == 1; }));
  EXPECT_EQ(countText(log, "request UID for channel"), 0u);
  EXPECT_EQ(countText(log, "UCC::UI resolver for channel"), 0u);
}

TEST_F(ChatCallHistoryServer, WithoutAHistoryEveryAnswerAndRecordIsOnlyLogged) {
  admin("call/records", "{\"user\": 1001, \"count\": 3, \"peers\": [1002], \"start\": " +
                            std::to_string(hourOld()) + "}");
  qrv_test::ScopedCapture log;
  signIn(false);
  auto* net = loops->net();
  RefObj::Ptr hold(net);
  net->postIO([hold] {
    auto* n = hold.as<UCC::UI::NetClient>();
    UCC::ClientImpl* impl = n->protocolClient()->clientImpl();
    (new UCC::UI::UCCCallRecentRequest(*n, *impl, 0, 0, 10))->send();
    (new UCC::UI::UCCCallRecentRequest(*n, *impl, 0, UCC::UI::CallGroupKey{kSecond, false}, 0, 0))->send();
  });
  ASSERT_TRUE(eventually([&] { return countFolded(log, "UCC::UI RecentCallsTask ignore ui_exec") == 2; }));
}

// Little-endian bytes as hex.
std::string hexOf(uint64_t value, int bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < bytes; ++i, value >>= 8) {
    out += digits[(value >> 4) & 0xF];
    out += digits[value & 0xF];
  }
  return out;
}

// A live call record (command 5) whose stamp entry has the given form.
std::string liveRecord(bool stampAsText) {
  std::string entries = hexOf(0x76, 4);
  if (stampAsText)
    entries += hexOf(1u << 24 | 0x77, 4) + hexOf(1, 1) + "41";
  else
    entries += hexOf(5u << 24 | 0x77, 4) + hexOf(hourOld(), 8);
  entries += hexOf(0x80, 4) + hexOf(5u << 24 | 0x41, 4) + hexOf(kSecond, 8) + hexOf(0, 4) + hexOf(0, 4);
  const std::string body = hexOf(5, 2) + hexOf(0, 4) + hexOf(1, 2) + hexOf(kSecond, 8) + hexOf(0, 8) + hexOf(0, 24);
  const size_t size = 16 + (body.size() + entries.size()) / 2;
  return hexOf(size, 4) + hexOf(0, 4) + hexOf(39, 4) + hexOf(0, 4) + body + entries;
}

TEST_F(ChatCallHistoryServer, AMalformedCallRecordIsDroppedAndTheNextOneArrives) {
  qrv_test::ScopedCapture log;
  signIn(false);
  admin("send", "{\"hex\": \"" + liveRecord(true) + liveRecord(false) + "\"}");
  ASSERT_TRUE(eventually([&] { return countFolded(log, "UCC::UI RecentCallsTask ignore ui_exec") == 1; }));
  EXPECT_EQ(countPrefix(log, "UCC::UI drop call record: "), 1u);
  bool ready = false;
  onLoop([&] { ready = loops->client->ready(); });
  EXPECT_TRUE(ready) << "the connection stays";
}

}  // namespace chat_call_history_server_test
