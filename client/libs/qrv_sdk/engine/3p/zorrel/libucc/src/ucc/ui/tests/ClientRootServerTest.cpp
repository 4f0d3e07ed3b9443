// The chat client root with the real protocol client against the local
// service's chat server, on the test clock: the first connection's states
// and readiness, the flush-time requests, reconnects after drops with their
// back-off, the SYNC after a flush and a refused one, refused logins, and a
// persona the server attaches on a sub channel.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "ClockSteps.h"
#include "ServiceOnState.h"
#include "TwoLoops.h"
#include "common/JSONTree.h"
#include "common/SOM.h"
#include "qrv_test/LogCapture.h"
#include "localservice/LocalService.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/UIClock.h"
#include "ucc/ui/UITimer.h"

namespace client_root_server_test {

using namespace ucc_ui_test;
using UCC::UI::APersona;
using UCC::UI::UIClock;
using Lines = std::vector<std::string>;

constexpr uint64_t kAccount = 1001;
const char* const kPassword = "ws-demo-token";



class ClientRootServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Utils::SOM::instance().createAll(); }
  void SetUp() override {
    UIClock::setManual(true);
    ASSERT_TRUE(local.start("/tmp/qrv_ui_root_state_XXXXXX"));
    service = local.service.get();
  }
  void TearDown() override {
    loops.reset();
    local.stop();
    UIClock::setManual(false);
  }

  void make(uint32_t flags = 0) {
    loops = std::make_unique<TwoLoops>(flags, true,
                                       [](UCC::UI::NetClient* net) { return new UCC::UI::DefaultResolver(net); });
  }
  TestClient& client() { return *loops->client; }
  void onLoop(const std::function<void()>& fn) { loops->loop.call(fn); }
  UCC::ConnectionInfo settings(bool refreshToken = false) {
    UCC::ConnectionInfo info;
    info.serverUrl = service->chatUrl();
    info.login = std::to_string(kAccount);
    info.password = kPassword;
    if (refreshToken)
      info.refreshToken = "rt-of-the-run";
    return info;
  }
  void start(bool autoReconnect, bool refreshToken = false) {
    const UCC::ConnectionInfo info = settings(refreshToken);
    onLoop([&] { client().start(info, autoReconnect); });
  }
  bool ready() {
    bool r = false;
    onLoop([&] { r = client().ready(); });
    return r;
  }
  uint32_t connectCount() {
    uint32_t n = 0;
    onLoop([&] { n = client().connectCount(); });
    return n;
  }
  void advance(uint32_t ms) { ASSERT_TRUE(advanceClock(*loops, ms)); }
  void admin(const std::string& route, const std::string& body = "{}") {
    service->admin("POST", "/_admin/chat/" + route, body);
  }
  // The server's view: every packet of its connections, open and closed.
  struct Seen {
    size_t connections = 0;
    size_t flushRequests = 0;
    std::vector<std::tuple<uint64_t, uint64_t, uint64_t>> syncs;  // channel, user, from
  };
  Seen seen() {
    const std::string text = service->admin("GET", "/_admin/chat/state").body;
    JSON::Object state;
    state.parse(text);
    Seen out;
    for (const char* list : {"connections", "closed"}) {
      const JSON::Array& conns = state.getArray(list);
      out.connections += conns.size();
      for (uint32_t i = 0; i < conns.size(); ++i) {
        const JSON::Array& packets = static_cast<const JSON::Object*>(conns.at(i))->getArray("packets");
        for (uint32_t p = 0; p < packets.size(); ++p) {
          const auto* pkt = static_cast<const JSON::Object*>(packets.at(p));
          out.flushRequests +=
              pkt->getString("name") == "HistoryRequest" && pkt->getString("body").rfind("04", 0) == 0;
        }
      }
    }
    const JSON::Array& syncs = state.getArray("syncs");
    for (uint32_t i = 0; i < syncs.size(); ++i) {
      const auto* s = static_cast<const JSON::Object*>(syncs.at(i));
      out.syncs.emplace_back(s->getUInt64("channel"), s->getUInt64("user_id"), s->getUInt64("from"));
    }
    return out;
  }
  // Waits until the client is ready again.
  void untilReady() { ASSERT_TRUE(eventually([&] { return ready(); })); }
  void untilDisconnected() {
    ASSERT_TRUE(eventually([&] {
      bool c = true;
      onLoop([&] { c = client().connecting() || client().sessionReady(); });
      return !c;
    }));
  }
  uint64_t mainSyncTime() {
    uint64_t t = 0;
    onLoop([&] { t = client().mainPersona()->syncTime(); });
    return t;
  }
  uint64_t loginTime() { return client().net()->protocolClient()->loginTime(); }

  ServiceOnState local;
  Testing::LocalService* service = nullptr;
  std::unique_ptr<TwoLoops> loops;
};

TEST_F(ClientRootServer, AFirstConnectionIsReadyWithoutSyncAndFetchesTheFlushTime) {
  qrv_test::ScopedCapture log;
  make();
  start(true);
  untilReady();
  Lines states;
  for (const std::string& l : client().uiLog.lines())
    if (l.rfind("state ", 0) == 0 || l.rfind("my uid", 0) == 0)
      states.push_back(l);
  EXPECT_EQ(states, (Lines{"state 1", "state 3", "my uid 1001", "state 4", "state 5"}));
  EXPECT_TRUE(log->contains("UCC:: client become ready"));
  EXPECT_NE(loginTime(), 0u);
  EXPECT_EQ(mainSyncTime(), loginTime()) << "a first connection takes the login's time";
  EXPECT_TRUE(seen().syncs.empty());

  // The flush time is asked 10 s, 20 s and 65 s after readiness.
  const uint64_t flushed = loginTime() + (uint64_t{500} << 32) + 3;
  admin("flush", "{\"stamp\": " + std::to_string(flushed) + "}");
  advance(9999);
  EXPECT_EQ(seen().flushRequests, 0u);
  advance(1);
  ASSERT_TRUE(eventually([&] { return seen().flushRequests == 1; }));
  ASSERT_TRUE(eventually([&] { return mainSyncTime() == flushed; })) << "the persona takes the answer";
  advance(10000);
  ASSERT_TRUE(eventually([&] { return seen().flushRequests == 2; }));
  advance(44999);
  EXPECT_EQ(seen().flushRequests, 2u);
  advance(1);
  ASSERT_TRUE(eventually([&] { return seen().flushRequests == 3; }));
  EXPECT_TRUE(eventually([&] { return countPrefix(log, "UCC::UI receive flush time as ") == 3; }))
      << "each answer is taken";
  for (const std::string& m : log->messages())
    EXPECT_EQ(m.find(kPassword), std::string::npos) << m;
}

TEST_F(ClientRootServer, DropsInARowWaitLongerAndAnEstablishedSessionStartsAgain) {
  qrv_test::ScopedCapture log;
  make();
  start(true);
  untilReady();
  ASSERT_EQ(connectCount(), 1u);
  admin("drop");
  for (uint32_t delay : {1500u, 6500u, 11500u, 16500u, 21500u, 26500u}) {
    SCOPED_TRACE(delay);
    untilDisconnected();
    ASSERT_TRUE(eventually([&] { return log->contains("Try reconnect in " + std::to_string(delay) + " msec ..."); }));
    const uint32_t before = connectCount();
    // The next attempt fails before a session is established.
    if (delay != 26500)
      admin("script", R"({"upgrade_status": 503})");
    advance(delay - 1);
    EXPECT_EQ(connectCount(), before);
    advance(1);
    EXPECT_EQ(connectCount(), before + 1);
  }
  // The last attempt got a session; its drop waits the shortest time again.
  untilReady();
  admin("drop");
  untilDisconnected();
  ASSERT_TRUE(eventually([&] { return countPrefix(log, "Try reconnect in 1500 msec ...") == 2; }));
  EXPECT_EQ(seen().connections, 7u);
}

TEST_F(ClientRootServer, AReconnectSyncsFromTheFlushTimeAndARefusedSyncKeepsIt) {
  qrv_test::ScopedCapture log;
  make();
  start(true);
  untilReady();
  const uint64_t flushed = loginTime() + (uint64_t{1000} << 32) + 5;
  admin("flush", "{\"stamp\": " + std::to_string(flushed) + "}");
  advance(10000);
  ASSERT_TRUE(eventually([&] { return mainSyncTime() == flushed; }));

  // Each reconnect asks from the kept time; a refused SYNC keeps it, and
  // the client is ready either way, after the reply.
  for (bool refused : {false, true, false}) {
    SCOPED_TRACE(refused ? "refused" : "answered");
    const size_t syncs = seen().syncs.size();
    if (refused)
      admin("fault", R"({"fault": "sync_error"})");
    admin("drop");
    untilDisconnected();
    advance(1500);
    untilReady();
    const Seen now = seen();
    ASSERT_EQ(now.syncs.size(), syncs + 1);
    EXPECT_EQ(now.syncs.back(), std::make_tuple(uint64_t{0}, kAccount, flushed));
    EXPECT_EQ(mainSyncTime(), flushed);
  }
  EXPECT_EQ(countPrefix(log, "UCC::UI::APersona["), 3u);
}

TEST_F(ClientRootServer, RefusedLoginsAskForANewTokenOnlyWithARefreshToken) {
  for (bool refreshToken : {true, false}) {
    SCOPED_TRACE(refreshToken ? "with a refresh token" : "without");
    qrv_test::ScopedCapture log;
    make();
    admin("script", R"({"login_error": 6})");
    start(false, refreshToken);
    ASSERT_TRUE(eventually([&] {
      for (const std::string& l : client().uiLog.lines())
        if (l.rfind("error " + std::to_string(6 | 0x800000) + " ", 0) == 0)
          return true;
      return false;
    }));
    bool pending = false;
    onLoop([&] { pending = client().tokenRefreshPending(); });
    EXPECT_EQ(pending, refreshToken);
    EXPECT_TRUE(log->contains(refreshToken ? "UCC::UI authenticate failed with error 6, request token refresh"
                                           : "UCC::UI authenticate failed with error 6, but refresh token not configured"));
    for (const std::string& m : log->messages()) {
      EXPECT_EQ(m.find("rt-of-the-run"), std::string::npos) << m;
      EXPECT_EQ(m.find(kPassword), std::string::npos) << m;
    }
    loops.reset();
  }
}

TEST_F(ClientRootServer, APersonaOnASubChannelIsReadiedAndWithdrawnOnce) {
  qrv_test::ScopedCapture log;
  admin("persona", R"({"owner": 1001, "persona": 1002})");
  // The main persona asks for its roster, so that sub channels reach the
  // model (with the roster of the login they would not).
  make(UCC::UI::NetClient::kNoRosterSync);
  start(true);
  untilReady();
  EXPECT_TRUE(log->contains("UCC::UI all personas (2 of 2) ready, set client ready too"));
  std::string credential;
  onLoop([&] {
    APersona* sub = client().findPersona(1002);
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->ready());
    EXPECT_EQ(sub->channel(), 1);
    EXPECT_FALSE(sub->isMain());
    credential = sub->credential();
  });
  EXPECT_EQ(credential.size(), 32u) << "the server's token for the channel";

  admin("persona", R"({"owner": 1001, "persona": 1002, "assign": false})");
  ASSERT_TRUE(eventually([&] {
    bool removed = false;
    onLoop([&] { removed = client().findPersona(1002)->removed(); });
    return removed;
  }));
  EXPECT_EQ(countPrefix(log, "UCC::UI persona 1002 mark as removed"), 1u);
  ASSERT_FALSE(credential.empty());
  for (const std::string& m : log->messages())
    EXPECT_EQ(m.find(credential), std::string::npos) << m;
}

}  // namespace client_root_server_test
