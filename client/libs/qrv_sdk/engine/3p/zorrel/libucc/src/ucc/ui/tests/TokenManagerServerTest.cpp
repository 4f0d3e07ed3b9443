// The access-token manager against the local service's token route, on the
// test clock: which settings it takes, the expiry checks, the grant and its
// device values, the replies that are retried, kept or final, stop in each
// phase, the chat login that fails on an expired token and comes back after
// the refresh, and logs that never carry a token or the client secret.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ClockSteps.h"
#include "ServiceTest.h"
#include "TwoLoops.h"
#include "common/JSONTree.h"
#include "common/SOM.h"
#include "common/URLPath.h"
#include "qrv_test/LogCapture.h"
#include "localservice/LocalService.h"
#include "ucc/ui/AcessTokenManager.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/UIClock.h"

namespace token_manager_server_test {

using namespace ucc_ui_test;
using UCC::UI::AcessTokenManager;
using UCC::UI::UIClock;

// Runs the access-token manager on the network worker against a real local token route, with its
// timers moved by the test clock. A test obtains a token pair, hands it over as connection
// settings and then either advances the clock to a periodic check or forces a refresh. The outcome
// is read from three places: the service's list of token requests, the captured log, and the token
// that reaches the client root on the chat loop. Manager state is read on the worker and client
// state on the loop. Two closing tests call the manager's static helpers directly and need no
// service.
class TokenManagerServer : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    loops = realLoops();
  }

  AcessTokenManager* manager() { return loops->net()->tokenManager(); }

  // A fresh pair of the demo account, straight from the token route.
  void issuePair() {
    // This password grant goes through the service object and not the client, and grants() leaves
    // it out because it counts refresh_token grants alone.
    const std::string reply = service->admin(
        "POST", "/api/v4/token?grant_type=password&username=demo%40quorvane.test&password=demo-password&client_id=" +
                    service->clientId() + "&client_secret=" + service->clientSecret()).body;
    JSON::Object json;
    ASSERT_TRUE(json.parse(reply)) << reply;
    access = json.getString("access_token");
    refresh = json.getString("refresh_token");
    ASSERT_FALSE(access.empty());
    ASSERT_FALSE(refresh.empty());
  }
  UCC::ConnectionInfo settings(uint32_t expiresIn) {
    UCC::ConnectionInfo info;
    info.serverUrl = service->chatUrl();
    info.login = "1001";
    info.accessToken = access;
    info.refreshToken = refresh;
    info.tokenText1 = service->webApiUrl();
    appendURLPath(info.tokenText1, "api/v4");
    info.tokenText2 = service->clientId();
    info.tokenText3 = service->clientSecret();
    // The lifetime is an absolute server time, not a duration: settings(100) means a token that
    // ends 100 s from now. Two calls can therefore give different values for the same argument.
    info.tokenLifetime = loops->net()->serverTime() + expiresIn;
    info.device2 = "device-of-the-run";
    // The service has to read this name back whole, spaces and ampersand included, which the
    // device_name check relies on.
    info.tokenText4 = "Desk & Phone";
    return info;
  }
  // Shorter waits than the product's, on the test clock all the same.
  void shortIO() {
    loops->onWorker([&] {
      // The current delays are read first so that changing the timeout leaves the other waits as
      // they were.
      AcessTokenManager::Delays d = manager()->delays();
      d.ioTimeoutSec = 1;
      manager()->setDelays(d);
    });
  }
  // This and force() return once the worker has run the call, so log lines written during it can
  // be checked at once, without polling.
  void init(const UCC::ConnectionInfo& info) {
    loops->onWorker([&] { manager()->init(info); });
  }
  void force() {
    loops->onWorker([&] { manager()->forceRefresh(); });
  }
  void advance(uint32_t ms) { ASSERT_TRUE(advanceClock(*loops, ms)); }
  void fault(const std::string& kind, const std::string& extra = "") {
    // The extra text is pasted in after the fault's name and must bring its own leading comma:
    // "delay" with , "delay_ms": 2000 gives {"path": "/api/v4/token", "fault": "delay",
    // "delay_ms": 2000}.
    service->admin("POST", "/_admin/faults", R"({"path": "/api/v4/token", "fault": ")" + kind + "\"" + extra + "}");
  }
  size_t grants() {
    JSON::Object json;
    json.parse(service->admin("GET", "/_admin/token_requests").body);
    const JSON::Array& list = json.getArray("requests");
    size_t n = 0;
    for (uint32_t i = 0; i < list.size(); ++i)
      n += static_cast<const JSON::Object*>(list.at(i))->getString("grant_type") == "refresh_token";
    return n;
  }
  // Grant requests the client sent, faulted ones included.
  static size_t sends(qrv_test::ScopedCapture& log) {
    // Counted from the client's log and not from the service, so the number starts at zero with
    // each new capture, even where the service lives on across cases.
    size_t n = 0;
    for (const std::string& m : log->messages())
      n += m.find("- load URL: ") != std::string::npos && m.find("/api/v4/token") != std::string::npos;
    return n;
  }
  std::string lastGrantValue(const char* key) {
    JSON::Object json;
    json.parse(service->admin("GET", "/_admin/token_requests").body);
    const JSON::Array& list = json.getArray("requests");
    // The last entry may be of any grant type, so call this after the refresh has been seen. An
    // empty list gives an empty string.
    return list.size() ? static_cast<const JSON::Object*>(list.at(list.size() - 1))->getString(key) : "";
  }
  std::string rootAccessToken() {
    std::string t;
    onLoop([&] { t = client().connection.accessToken; });
    return t;
  }
  // An empty token also differs from the issued one, so the second condition keeps a client that
  // holds no token yet from counting as updated.
  bool updated() { return rootAccessToken() != access && !rootAccessToken().empty(); }
  void noSecretIn(qrv_test::ScopedCapture& log) {
    for (const std::string& m : log->messages()) {
      for (const std::string& secret : {access, refresh, service->clientSecret()})
        EXPECT_EQ(m.find(secret), std::string::npos) << m;
      // The two prefixes widen the check beyond the values the fixture holds. They match anywhere
      // in a line, so a harmless log text containing "chat-" would fail here as well.
      EXPECT_EQ(m.find("at-"), std::string::npos) << m;
      EXPECT_EQ(m.find("rt-"), std::string::npos) << m;
    }
  }

  std::string access, refresh;
};

TEST_F(TokenManagerServer, IncompleteOrPlainRemoteSettingsLeaveItUninitialised) {
  issuePair();
  struct Case {
    const char* label;
    void (*spoil)(UCC::ConnectionInfo&);
    const char* line;
  };
  const Case cases[] = {
      {"no refresh token", [](UCC::ConnectionInfo& i) { i.refreshToken.clear(); },
       "UCC::UI AcessTokenManager ignore connection info, no necessary information provided"},
      {"no access token", [](UCC::ConnectionInfo& i) { i.accessToken.clear(); },
       "UCC::UI AcessTokenManager ignore connection info, no necessary information provided"},
      {"no token URL", [](UCC::ConnectionInfo& i) { i.tokenText1.clear(); },
       "UCC::UI AcessTokenManager ignore connection info, no necessary information provided"},
      {"plain remote URL", [](UCC::ConnectionInfo& i) { i.tokenText1 = "http://auth.quorvane.test/api/v4"; },
       "UCC::UI AcessTokenManager refuse token URL [http://auth.quorvane.test/api/v4]: only https, or loopback "
       "hosts in plain text"},
  };
  // One manager serves the whole table. That works because refused settings leave it
  // uninitialised, so the next init is judged afresh and not compared with earlier settings.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    qrv_test::ScopedCapture log;
    UCC::ConnectionInfo info = settings(100);
    c.spoil(info);
    init(info);
    force();
    EXPECT_TRUE(log->contains(c.line));
    EXPECT_TRUE(log->contains("UCC::UI access token manager ignore start (0, 1)"));
    loops->onWorker([&] { EXPECT_FALSE(manager()->initialised()); });
  }
  advance(20000);
  EXPECT_EQ(grants(), 0u) << "no checks run";
}

TEST_F(TokenManagerServer, LaterSettingsAreComparedNotTaken) {
  issuePair();
  qrv_test::ScopedCapture log;
  // Built once and passed twice: a second settings() call could come out with another lifetime and
  // would no longer be equal.
  const UCC::ConnectionInfo info = settings(100000);
  init(info);
  init(info);
  EXPECT_EQ(countPrefix(log, "UCC::UI AcessTokenManager "), 1u) << "equal settings log nothing";
  UCC::ConnectionInfo other = info;
  other.accessToken = "at-other";
  init(other);
  EXPECT_TRUE(log->contains("UCC::UI AcessTokenManager information changed but ignored"));
  loops->onWorker([&] { EXPECT_EQ(manager()->accessToken(), access); });
}

TEST_F(TokenManagerServer, ChecksRefreshATokenDueWithinTwelveHoursAndLeaveALaterOne) {
  issuePair();
  qrv_test::ScopedCapture log;
  // Twelve hours are 43,200 s, so this token has 500 s to spare when the first check runs at 20 s.
  init(settings(43200 + 500));
  advance(20000);
  EXPECT_TRUE(eventually([&] { return countPrefix(log, "UCC::UI access token expired in ") == 1; }));
  // Seconds left by the server's clock, which runs on the real one: a
  // second may tick between the settings and the check.
  long left = -1;
  // The prefix is 32 characters long, so the number of seconds starts at offset 32.
  for (const std::string& m : log->messages())
    if (m.rfind("UCC::UI access token expired in ", 0) == 0) left = std::atol(m.c_str() + 32);
  EXPECT_GT(left, 43200) << "not yet due";
  EXPECT_LE(left, 43700);
  EXPECT_EQ(grants(), 0u);
  // The server's clock moves on by 1,000 s: at the next check, ten minutes
  // later, less than twelve hours are left and the refresh goes out 10 s on.
  loops->onWorker([&] { loops->net()->io_onServerTime(0, loops->net()->serverTime() + 1000, 0); });
  advance(600000);
  ASSERT_TRUE(eventually([&] { return countPrefix(log, "UCC::UI access token expired in ") == 2; }));
  bool due = false;
  for (const std::string& m : log->messages())
    due |= m.find("start refresh now") != std::string::npos;
  EXPECT_TRUE(due);
  // One millisecond short of the 10 s wait nothing may have been sent; the next step completes it.
  advance(9999);
  EXPECT_EQ(grants(), 0u);
  advance(1);
  ASSERT_TRUE(eventually([&] { return updated(); }));
  EXPECT_EQ(grants(), 1u);
  EXPECT_EQ(lastGrantValue("device_id"), "device-of-the-run");
  EXPECT_EQ(lastGrantValue("device_name"), "Desk & Phone");
  onLoop([&] { EXPECT_FALSE(client().tokenRefreshPending()); });
  loops->onWorker([&] {
    EXPECT_FALSE(manager()->refreshing());
    // The new expiry has to be in the future, as worked out from the reply and not kept from the
    // old settings.
    EXPECT_GT(manager()->expiresAt(), loops->net()->serverTime()) << "the reply's lifetime";
  });
  noSecretIn(log);
}

TEST_F(TokenManagerServer, RepliesThatAreRetriedKeptOrFinal) {
  struct Case {
    const char* label;
    const char* fault;
    const char* extra;
    bool retried;   // a second grant 10 s later settles it
    bool revoked;
    bool sameRefresh;
  };
  // Each fault is expected to spoil one reply, so a retried case succeeds on its second request.
  // The slow reply takes 3 s, longer than the 1 s timeout set by shortIO().
  const Case cases[] = {
      {"server error", "status", R"(, "status": 500)", true, false, false},
      {"not JSON", "not_json", "", true, false, false},
      {"unknown client", "invalid_client", "", true, false, false},
      {"slow", "delay", R"(, "delay_ms": 3000)", true, false, false},
      {"no expires_in", "no_expires_in", "", false, false, false},
      {"no refresh_token", "no_refresh_token", "", false, false, true},
      {"refused refresh token", "invalid_grant", "", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A manager keeps the first settings it accepts, so every case needs new loops. The service
    // stays the same, and a new pair is issued for each case to compare against.
    loops = realLoops();
    issuePair();
    qrv_test::ScopedCapture log;
    shortIO();
    // 100,000 s is far beyond the twelve-hour limit, so the forced refresh is what sends the
    // request here, not a periodic check.
    init(settings(100000));
    fault(c.fault, c.extra);
    force();
    ASSERT_TRUE(eventually([&] { return sends(log) == 1; }));
    if (c.retried) {
      // The retry has to be announced before the clock moves; advancing earlier could spend the 10
      // s before the wait has begun.
      ASSERT_TRUE(eventually([&] { return countPrefix(log, "UCC::UI retry update toke in 10 seconds") == 1; }));
      EXPECT_FALSE(updated());
      // Waiting for the retry counts as a refresh in progress, so a forced one is turned away and
      // does not add a request.
      force();
      EXPECT_TRUE(log->contains("UCC::UI AcessTokenManager force refresh ignored, refresh in progress"));
      advance(10000);
      ASSERT_TRUE(eventually([&] { return sends(log) == 2; }));
    }
    if (c.revoked) {
      ASSERT_TRUE(eventually([&] { return log->contains("UCC::UI client auth token revoked"); }));
      EXPECT_TRUE(log->contains("UCC::UI noken revoked"));
      force();
      EXPECT_TRUE(log->contains("UCC::UI access token manager ignore start (1, 0)"));
      // Ten minutes is the interval between checks, so a check that was still running would have
      // had its turn.
      advance(600000);
      EXPECT_EQ(sends(log), 1u) << "checks stop";
      noSecretIn(log);
      // No new token will come in this case, and the wait for updated() below would run to its
      // time limit.
      continue;
    }
    ASSERT_TRUE(eventually([&] { return updated(); }));
    std::string refreshNow;
    uint32_t expiresAt = 0;
    loops->onWorker([&] {
      refreshNow = manager()->refreshToken();
      expiresAt = manager()->expiresAt();
    });
    // A reply without a refresh token keeps the old one in use; otherwise the new one has to
    // replace it.
    EXPECT_EQ(refreshNow == refresh, c.sameRefresh);
    EXPECT_FALSE(refreshNow.empty());
    if (std::string(c.fault) == "no_expires_in") {
      // With no lifetime in the reply, the new token is taken but its expiry is not in the future.
      EXPECT_LE(expiresAt, loops->net()->serverTime());
    }
    EXPECT_EQ(countPrefix(log, "UCC::UI retry update toke in 10 seconds"), c.retried ? 1u : 0u);
    noSecretIn(log);
  }
}

TEST_F(TokenManagerServer, StopWhileWaitingSendsNothingAndWhileRunningReportsNothing) {
  issuePair();
  {
    qrv_test::ScopedCapture log;
    init(settings(100));
    // With 100 s left the token is due at once, and the refresh is then held back for 10 s. The
    // stop below falls within that wait.
    advance(20000);  // the first check starts a delayed refresh
    ASSERT_TRUE(eventually([&] { return countPrefix(log, "UCC::UI access token expired in ") == 1; }));
    loops->onWorker([&] { manager()->stop(); });
    advance(10000);
    EXPECT_EQ(grants(), 0u);
    // No request went out, so there is no late response to ignore.
    EXPECT_EQ(countPrefix(log, "UCC::UI ignore response for not alive access token manager"), 0u);
  }
  // The first manager has been stopped, so the second half needs a new one. The token pair was
  // never spent and can be used again.
  loops = realLoops();
  qrv_test::ScopedCapture log;
  init(settings(100000));
  // The 2 s delay leaves time to stop the manager while its request is open. shortIO() is not
  // used, since its 1 s timeout would end the request before the reply came.
  fault("delay", R"(, "delay_ms": 2000)");
  force();
  ASSERT_TRUE(eventually([&] { return sends(log) == 1; }));
  loops->onWorker([&] { manager()->stop(); });
  ASSERT_TRUE(eventually(
      [&] { return countPrefix(log, "UCC::UI ignore response for not alive access token manager") == 1; }));
  // Runs whatever the worker and the loop still have queued, so that a token wrongly passed on
  // would show in the check that follows.
  loops->settle();
  EXPECT_FALSE(updated());
  EXPECT_EQ(countPrefix(log, "UCC::UI ignore response for not alive access token manager"), 1u);
}

TEST_F(TokenManagerServer, AnExpiredTokenFailsTheLoginAndTheRefreshSignsInAgain) {
  issuePair();
  qrv_test::ScopedCapture log;
  // The service ends the token while the settings still promise 100,000 s, so the expiry checks
  // see nothing due and the failed login is what asks for the refresh.
  service->admin("POST", "/_admin/tokens", R"({"action": "expire", "access_token": ")" + access + "\"}");
  UCC::ConnectionInfo info = settings(100000);
  onLoop([&] { client().start(info, true); });
  ASSERT_TRUE(eventually([&] { return log->contains("UCC::UI authenticate failed with error 6, request token refresh"); }));
  ASSERT_TRUE(eventually([&] { return updated(); }));
  ASSERT_TRUE(eventually([&] {
    bool r = false;
    onLoop([&] { r = client().sessionReady(); });
    return r;
  }));
  EXPECT_EQ(grants(), 1u);
  noSecretIn(log);
}

TEST(TokenReplyMask, EveryStringValueIsMaskedAndOtherTextByItsLength) {
  struct Case {
    const char* body;
    const char* masked;
  };
  // Keys, numbers and spacing survive the masking, and an escaped quote does not end a string.
  // Text that does not parse is replaced by its byte count: <html>at-1</html> is 6 + 4 + 7 = 17
  // bytes, and the object without its closing brace is 23.
  const Case cases[] = {
      {R"({"access_token":"at-1","refresh_token":"rt-2","expires_in":3600})",
       R"({"access_token":"***","refresh_token":"***","expires_in":3600})"},
      {R"({"a" : "x\"y", "list": ["s1", 2, {"k": "v"}]})", R"({"a" : "***", "list": ["***", 2, {"k": "***"}]})"},
      {"<html>at-1</html>", "<17 bytes, not JSON>"},
      {R"({"access_token": "at-1")", "<23 bytes, not JSON>"},
      {"", "<0 bytes, not JSON>"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AcessTokenManager::maskedReply(c.body), c.masked) << c.body;
}

TEST(TokenReplyMask, TheTokenURLNeedsTLSOutsideLoopback) {
  EXPECT_TRUE(AcessTokenManager::tokenURLAllowed("https://auth.quorvane.test/api/v4", false));
  EXPECT_TRUE(AcessTokenManager::tokenURLAllowed("http://127.0.0.1:8080/api/v4", false));
  EXPECT_TRUE(AcessTokenManager::tokenURLAllowed("http://[::1]:8080/api/v4", false));
  EXPECT_TRUE(AcessTokenManager::tokenURLAllowed("http://localhost/api/v4", false));
  EXPECT_FALSE(AcessTokenManager::tokenURLAllowed("http://auth.quorvane.test/api/v4", false));
  // The second argument lifts the TLS rule for a remote host, but only for http: the ftp address
  // is refused even with it set and on loopback.
  EXPECT_TRUE(AcessTokenManager::tokenURLAllowed("http://auth.quorvane.test/api/v4", true));
  EXPECT_FALSE(AcessTokenManager::tokenURLAllowed("ftp://127.0.0.1/x", true));
}

}  // namespace token_manager_server_test
