// The chat client root on the test clock: set-up and its digest, the
// reconnect back-off, activity, readiness of the main persona and the sub
// personas, the flush-time requests, refused logins and token refreshes,
// phone-number answers, the own ViP, the links of a message text and the
// state dump. The protocol client is a recording one; the test plays its
// listener on the worker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClockSteps.h"
#include "TwoLoops.h"
#include "common/Exception.h"
#include "qrv_test/LogCapture.h"
#include "ucc/Error.h"
#include "ucc/ui/LinkScanner.h"
#include "ucc/ui/UIClock.h"
#include "ucc/ui/UITimer.h"

namespace client_root_test {

using namespace ucc_ui_test;
using UCC::UI::APersona;
using UCC::UI::UIClock;
using Lines = std::vector<std::string>;

// The recording protocol client is given this uid before each start, so it comes back as the uid
// of the main persona and as the "my uid 77" line in the UI log.
constexpr uint64_t kMe = 77;



// Fixture that owns the two loops and keeps the clock in manual mode while a test body runs. The
// test's own thread touches the client through onLoop, plays the protocol's listener through
// state, and lets time pass through advance.
class ClientRoot : public ::testing::Test {
 protected:
  void SetUp() override { UIClock::setManual(true); }
  // The loops are destroyed while the clock is still manual, so no timer of theirs is left when
  // the clock goes back to running by itself.
  void TearDown() override {
    loops.reset();
    UIClock::setManual(false);
  }

  // Looks the client up through loops at each call, so it stays right after a test has replaced
  // loops with a fresh pair. A reference kept across such a replacement would dangle.
  TestClient& client() { return *loops->client; }
  // Runs fn on the chat loop. Callers capture locals by reference and read them right after, so
  // they depend on fn having finished when this returns.
  void onLoop(const std::function<void()>& fn) { loops->loop.call(fn); }
  // The fatal assertion ends just this helper: if the clock step fails, the failure is recorded
  // and the calling test goes on with its next line.
  void advance(uint32_t ms) { ASSERT_TRUE(advanceClock(*loops, ms)); }
  // Reports a protocol state the way the protocol client would, through the listener on the
  // worker, then settles twice so that the client's reaction is finished before the test looks. As
  // the tests use it, 0 is a drop and 5 is the established session.
  void state(uint32_t s) {
    loops->listener([&](UCC::Client::Listener& l) { l.uccStateChanged(s); });
    loops->settle();
    loops->settle();
  }
  // The number in the line is the login from settings(), so changing the login there makes this
  // count stay at zero.
  size_t connects() { return client().netLog.count("connect 1001"); }
  // The password and the refresh token share a recognisable ending. Tests search the log and the
  // dump for it to prove that neither leaks, so new secrets added here should carry the same
  // ending.
  UCC::ConnectionInfo settings() {
    UCC::ConnectionInfo info;
    info.serverUrl = "ws://127.0.0.1:1/chat";
    info.login = "1001";
    info.password = "pw-of-the-run";
    info.refreshToken = "rt-of-the-run";
    return info;
  }
  // The uid has to be in place before the client starts, because the login that follows hands it
  // to the client. Settling afterwards means the first connect is already recorded when this
  // returns.
  void start(bool autoReconnect, UCC::ConnectionInfo info) {
    client().protocol->uid = kMe;
    onLoop([&] { client().start(info, autoReconnect); });
    loops->settle();
  }
  void start(bool autoReconnect) { start(autoReconnect, settings()); }
  // Connected, logged in and established; the session's readiness makes
  // the main persona, and so the client, ready.
  void establish() {
    for (uint32_t s : {1u, 3u, 4u, 5u})
      state(s);
  }
  // Reads the flag on the chat loop, where the client's state changes, instead of from the test's
  // thread.
  bool ready() {
    bool r = false;
    onLoop([&] { r = client().ready(); });
    return r;
  }

  // Built with the fixture object, which gtest does before it calls SetUp, so this first pair is
  // created before the clock turns manual.
  std::unique_ptr<TwoLoops> loops = std::make_unique<TwoLoops>();
};

// Covers three rules of set-up: a plain password is stored as its digest, one flagged as digested
// is stored unchanged, and an empty one stays empty whatever the flag says.
TEST_F(ClientRoot, InitDigestsThePasswordOnceAndRefusesASecondCall) {
  struct Case {
    const char* label;
    const char* password;
    bool digested;
    const char* digest;
  };
  // MD5 over the lower-case SHA-256 of "p:reverse(p)", a colon and p.
  const Case cases[] = {
      {"two characters", "ab", false, "a61021696cf94d4496e686b1141c2698"},
      {"a longer one", "pa55w0rd", false, "2fb5b6aff389105ad83758b3f0b98fe4"},
      {"already digested", "ab", true, "ab"},
      {"empty", "", false, ""},
      {"empty, digested", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChatLoop loop;
    ASIO::Processor worker("TEAM");
    worker.start();
    worker.waitStarted();
    loop.call([&] {
      // The root lives and dies inside this call, on the chat loop, and is therefore gone before
      // the worker it refers to is stopped.
      TestClient root(loop, worker, 0);
      root.init(5, c.password, c.digested);
      EXPECT_EQ(root.passwordDigest(), c.digest);
      EXPECT_EQ(root.myUID(), 5u);
      APersona* main = root.mainPersona();
      ASSERT_NE(main, nullptr);
      // A second set-up must throw before it changes anything: the persona pointer, the digest and
      // the uid checked below are still those of the first call.
      EXPECT_THROW(root.init(6, "other", false), Exception);
      EXPECT_EQ(root.mainPersona(), main) << "the first set-up stays";
      EXPECT_EQ(root.passwordDigest(), c.digest);
      EXPECT_EQ(root.myUID(), 5u);
    });
    worker.stop(true);
  }
}

// The delay starts at 1500 ms and grows by 5000 ms with each drop until it meets a ceiling of
// 120000 ms. A new connection attempt alone does not reset it; the loop below connects six times
// and the delay still grows.
TEST_F(ClientRoot, ReconnectsWithAGrowingDelayThatAnEstablishedSessionResets) {
  qrv_test::ScopedCapture log;
  start(true);
  ASSERT_EQ(connects(), 1u);
  for (uint32_t delay : {1500u, 6500u, 11500u, 16500u, 21500u, 26500u}) {
    SCOPED_TRACE(delay);
    const size_t before = connects();
    state(0);
    EXPECT_TRUE(log->contains("Try reconnect in " + std::to_string(delay) + " msec ..."));
    // Stopping one millisecond short and then adding the last one pins the exact moment. A delay
    // that was too short fails the first check, one that was too long fails the second.
    advance(delay - 1);
    EXPECT_EQ(connects(), before) << "not before its time";
    advance(1);
    EXPECT_EQ(connects(), before + 1);
  }
  establish();
  state(0);
  // Two, because the first drop of the loop above logged the same delay; the second line shows
  // that the growth went back to its start.
  EXPECT_EQ(countPrefix(log, "Try reconnect in 1500 msec"), 2u) << "an established session starts again";

  // Drops that follow each other without a wait: the 25th waits the most.
  establish();
  // The clock stands still here, so none of these waits expires, yet each drop still lengthens the
  // delay. The 24th gives 1500 + 23 * 5000 = 116500, and the 25th would give 121500 but is cut to
  // 120000.
  for (int i = 0; i < 25; ++i)
    state(0);
  EXPECT_EQ(countPrefix(log, "Try reconnect in 116500 msec"), 1u);
  EXPECT_EQ(countPrefix(log, "Try reconnect in 120000 msec"), 1u);
  // One more drop shows that the ceiling holds and the delay does not wrap round to the start.
  state(0);
  EXPECT_EQ(countPrefix(log, "Try reconnect in 120000 msec"), 2u);
}

TEST_F(ClientRoot, WithoutAutoReconnectADropArmsNothing) {
  qrv_test::ScopedCapture log;
  start(false);
  state(1);
  state(0);
  // Longer than the 120000 ms ceiling of the back-off, so a wait armed by mistake would have
  // expired by now. The one connect counted is that of start itself.
  advance(200000);
  EXPECT_EQ(connects(), 1u);
  EXPECT_EQ(countPrefix(log, "Try reconnect in "), 0u);
}

// Activity is reported per connection attempt: busy when it begins and idle when it ends, here by
// a drop. The 1500 ms step runs out the first back-off, which brings the second attempt.
TEST_F(ClientRoot, EveryAttemptReportsActivityAndItsEndIdle) {
  start(true);
  state(1);
  state(0);
  advance(1500);
  state(1);
  state(0);
  // The UI log also holds state lines, so those starting with "io " are picked out and compared in
  // order.
  const Lines ui = client().uiLog.lines();
  Lines io;
  for (const std::string& l : ui)
    if (l.rfind("io ", 0) == 0)
      io.push_back(l);
  EXPECT_EQ(io, (Lines{"io busy", "io idle", "io busy", "io idle"})) << "a reconnect from idle is busy again";
  onLoop([&] { EXPECT_EQ(client().connectCount(), 2u); });
}

TEST_F(ClientRoot, AFirstConnectionIsReadyWithoutSyncAndFetchesTheFlushTime) {
  qrv_test::ScopedCapture log;
  // A sync time packs two numbers, the upper 32 bits and the lower 32 bits, and logs print them
  // with a dot between: this one appears as 1000.1.
  client().protocol->login = (uint64_t{1000} << 32) | 1;
  start(true);
  establish();
  // The order matters here: busy comes before the first state, the uid becomes known between
  // states 3 and 4, and idle is reported before state 5.
  EXPECT_EQ(client().uiLog.lines(),
            (Lines{"io busy", "state 1", "state 3", "my uid 77", "state 4", "io idle", "state 5"}));
  EXPECT_TRUE(ready());
  EXPECT_TRUE(log->contains("UCC:: client become ready"));
  // A first connection has nothing to catch up on, so the persona takes the login's time as its
  // sync time and is ready without asking for history.
  EXPECT_EQ(client().netLog.count("requestSync 0 from 1000.1"), 0u);
  onLoop([&] {
    EXPECT_EQ(client().myUID(), kMe);
    EXPECT_EQ(client().mainPersona()->uid(), kMe);
    EXPECT_EQ(client().mainPersona()->syncTime(), (uint64_t{1000} << 32) | 1) << "the login's time";
    EXPECT_EQ(client().mainPersona()->channel(), 0);
  });

  // Flush-time requests 10 s and 20 s after readiness, then every 45 s.
  auto flushes = [&] { return client().netLog.count("requestFlushTime"); };
  // Counted from readiness, the requests fall at 10000, 20000 and 65000 ms. Each is checked one
  // millisecond early and again on time.
  advance(9999);
  EXPECT_EQ(flushes(), 0u);
  advance(1);
  EXPECT_EQ(flushes(), 1u);
  advance(10000);
  EXPECT_EQ(flushes(), 2u);
  advance(44999);
  EXPECT_EQ(flushes(), 2u);
  advance(1);
  EXPECT_EQ(flushes(), 3u);

  // The answer moves the personas' sync time forward, never back.
  const uint32_t cookie = client().protocol->lastHistoryCookie.load();
  // Plays the protocol's answer to a flush-time request. The 4 passed to the listener marks that
  // kind of request, where a SYNC has 3; in the status, state 3 is success and 4 is failure.
  auto answer = [&](uint32_t c, uint64_t version, uint32_t st) {
    UCC::ProgressStatus s;
    s.state = st;
    s.version = version;
    s.text = st == 3 ? "" : "Internal error";
    loops->listener([&](UCC::Client::Listener& l) { l.uccHistoryProgress(0, c, 4, s); });
    loops->settle();
    loops->settle();
  };
  answer(cookie, (uint64_t{2000} << 32) | 5, 3);
  EXPECT_TRUE(log->contains("UCC::UI receive flush time as 2000.5"));
  onLoop([&] { EXPECT_EQ(client().mainPersona()->syncTime(), (uint64_t{2000} << 32) | 5); });
  advance(45000);
  // 1500.0 lies before the 2000.5 already held, so this successful answer has to leave the sync
  // time alone.
  answer(client().protocol->lastHistoryCookie.load(), (uint64_t{1500} << 32), 3);
  onLoop([&] { EXPECT_EQ(client().mainPersona()->syncTime(), (uint64_t{2000} << 32) | 5); });
  advance(45000);
  answer(client().protocol->lastHistoryCookie.load(), 0, 4);
  EXPECT_EQ(countPrefix(log, "UCC::UI fail get flush time, error 0x00000000: Internal error"), 1u);
  advance(45000);
  // Three requests came before the first answer, and each of the three 45000 ms steps since then
  // brought one more, the last of them after the failed answer.
  EXPECT_EQ(flushes(), 6u) << "a failure keeps the timer running";
}

// After a drop the main persona must catch up from its own sync time, and the client is not ready
// until the SYNC is answered. A refusal also ends the waiting, but the old time stays, so the next
// SYNC asks for the same range again.
TEST_F(ClientRoot, AReconnectAfterAFlushSyncsFromItAndOnlyASuccessMovesTheTime) {
  qrv_test::ScopedCapture log;
  const uint64_t login1 = uint64_t{1000} << 32;
  const uint64_t flushed = (uint64_t{1100} << 32) | 3;
  client().protocol->login = login1;
  start(true);
  establish();
  ASSERT_TRUE(ready());
  // Puts the persona where a flush-time answer would have left it, without running the timers for
  // one.
  onLoop([&] { client().mainPersona()->setSyncTime(flushed); });

  struct Case {
    const char* label;
    uint32_t state;
    uint64_t replyTime;
    uint64_t syncAfter;
  };
  const uint64_t replied = (uint64_t{1300} << 32) | 9;
  const Case cases[] = {
      {"a refused SYNC keeps the time", 4, 0, flushed},
      {"an answered SYNC takes the reply's time", 3, replied, replied},
  };
  uint64_t from = flushed;
  uint32_t delay = 1500;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    state(0);
    EXPECT_FALSE(ready());
    // The same 1500 ms serves both rounds, because an established session before each drop has
    // reset the back-off.
    advance(delay);
    delay = 1500;
    // Moves the login's time on by 100 for each connection. In the second round it is 1200.0,
    // later than the persona's 1100.3, and the SYNC must still start from 1100.3: a login on a
    // reconnect does not replace the sync time.
    client().protocol->login = client().protocol->login.load() + (uint64_t{100} << 32);
    const std::string sync =
        "requestSync 0 from " + std::to_string(from >> 32) + "." + std::to_string(static_cast<uint32_t>(from));
    // After the refused SYNC the second round sends the very same line, so the count is compared
    // with its value before instead of with one.
    const size_t syncsBefore = client().netLog.count(sync);
    establish();
    EXPECT_EQ(client().netLog.count(sync), syncsBefore + 1) << sync;
    EXPECT_FALSE(ready()) << "readiness follows the reply";
    UCC::ProgressStatus s;
    s.state = c.state;
    s.version = c.replyTime;
    s.code = c.state == 4 ? 0x800005 : 0;
    s.text = c.state == 4 ? "Not now" : "";
    const uint32_t cookie = client().protocol->lastHistoryCookie.load();
    // Channel 0 is the main persona's, and the 3 after the cookie marks the request as a SYNC.
    loops->listener([&](UCC::Client::Listener& l) { l.uccHistoryProgress(0, cookie, 3, s); });
    loops->settle();
    loops->settle();
    EXPECT_TRUE(ready());
    onLoop([&] { EXPECT_EQ(client().mainPersona()->syncTime(), c.syncAfter); });
    from = c.syncAfter;
  }
  EXPECT_EQ(countPrefix(log, "UCC::APersona["), 2u) << "one SYNC line per reconnect";
}

// Follows a sub persona through its life on a second connection: its channel opens before the
// session is ready, its SYNC holds back the client's readiness, the reply releases it, and the
// withdrawal marks it as removed.
TEST_F(ClientRoot, SubChannelPersonasAreMadeReadiedAndWithdrawnOnce) {
  // The sub persona 500 waits for its SYNC; the main one does not.
  client().personaFactory = [](UCC::UI::NetClient* net, uint64_t uid) -> APersona* {
    if (uid == 500)
      return new HeldPersona(net, uid);
    return new TestPersona(net, uid);
  };
  // The main persona was made at set-up; the factory serves the later ones.
  qrv_test::ScopedCapture log;
  start(true);
  establish();
  ASSERT_TRUE(ready());
  state(0);
  advance(1500);
  // Stops short of state 5, so that the sub channel arrives while the session is still being set
  // up.
  for (uint32_t s : {1u, 3u, 4u})
    state(s);
  onLoop([&] { client().onSubChannelReady(3, 500, "sub-token-of-the-run"); });
  // Read at once, while the sub persona's SYNC is the latest history request; a later one would
  // replace the cookie.
  const uint32_t subSync = client().protocol->lastHistoryCookie.load();
  onLoop([&] {
    APersona* sub = client().findPersona(500);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->channel(), 3);
    EXPECT_EQ(sub->credential(), "sub-token-of-the-run");
    EXPECT_FALSE(sub->ready());
    EXPECT_FALSE(sub->isMain());
  });
  // A new sub persona starts with the sync time 0.1, and its SYNC goes out on its own channel 3.
  EXPECT_EQ(client().netLog.count("requestSync 3 from 0.1"), 1u);
  state(5);
  EXPECT_TRUE(log->contains("UCC::UI persona 500 still not ready"));
  EXPECT_FALSE(ready()) << "readiness waits for every persona with a channel";
  UCC::ProgressStatus synced;
  synced.state = 3;
  synced.version = 7;
  // The first 3 is the sub persona's channel and the second one marks a SYNC. Both and the cookie
  // have to fit for the reply to reach persona 500.
  loops->listener([&](UCC::Client::Listener& l) { l.uccHistoryProgress(3, subSync, 3, synced); });
  loops->settle();
  loops->settle();
  EXPECT_TRUE(ready());
  onLoop([&] { EXPECT_EQ(client().findPersona(500)->syncTime(), 7u); });
  EXPECT_TRUE(log->contains("UCC::UI all personas (2 of 2) ready, set client ready too"));

  // Withdrawn: marked removed once.
  onLoop([&] {
    // Channel 0 means withdrawal. The second call finds the persona already removed, the third
    // names an unknown uid, and the fourth offers a channel to the main persona's own uid; these
    // three are just logged.
    client().onSubChannelReady(0, 500, "");
    client().onSubChannelReady(0, 500, "");
    client().onSubChannelReady(0, 600, "");
    client().onSubChannelReady(4, kMe, "x");
    APersona* sub = client().findPersona(500);
    EXPECT_TRUE(sub->removed());
    EXPECT_EQ(sub->channel(), -1);
  });
  EXPECT_EQ(countPrefix(log, "UCC::UI persona 500 mark as removed"), 1u);
  EXPECT_EQ(countPrefix(log, "UCC::UI persona 500 already removed"), 1u);
  EXPECT_TRUE(log->contains("UCC::UI persona 600 not found for remove"));
  EXPECT_TRUE(log->contains("UCC::UI receive sub channel ready for main persone 77"));
  // Neither the unknown uid 600 nor the main persona's uid has added an entry.
  onLoop([&] { EXPECT_EQ(client().personas().size(), 1u); });
  for (const std::string& m : log->messages())
    EXPECT_EQ(m.find("sub-token-of-the-run"), std::string::npos) << m;
}

// Persona 900 exists but got no channel by the time the session is established. It is marked as
// removed there, since waiting for it would keep the client from becoming ready.
TEST_F(ClientRoot, PersonasWithoutAChannelAtSessionReadinessAreMarkedRemoved) {
  qrv_test::ScopedCapture log;
  start(true);
  onLoop([&] { client().findOrCreatePersona(900); });
  establish();
  onLoop([&] {
    EXPECT_TRUE(client().findPersona(900)->removed());
    EXPECT_TRUE(client().ready()) << "a persona without a channel is not waited for";
    // Called while the client is already ready. The call logs that at the PNC level but still goes
    // through, which is why "client become ready" is counted twice below.
    client().setReady();
  });
  EXPECT_EQ(countPrefix(log, "UCC::UI persona 900 mark as removed"), 1u);
  EXPECT_EQ(countPrefix(log, "UCC::UI client "), 1u) << "the second setReady logs it is already ready";
  for (const auto& e : log->entries()) {
    if (e.message.rfind("UCC::UI client ", 0) == 0) {
      EXPECT_EQ(e.level, Log::PNC) << e.message;
    }
  }
  EXPECT_EQ(countPrefix(log, "UCC:: client become ready"), 2u);
}

TEST_F(ClientRoot, RefusedLoginsRefreshTheTokenOnlyForAuthenticationCodesWithARefreshToken) {
  struct Case {
    const char* label;
    uint32_t category;
    uint32_t code;
    bool refreshToken;
    bool refresh;
    const char* line;
  };
  // A refresh needs all of these: category 2, the 0x800000 bit in the code, a remaining number of
  // 2, 6 or 10, and a refresh token. So 0x800006 is logged as error 6 and asks for a refresh,
  // while a plain 6 does not.
  const Case cases[] = {
      {"code 6 from the server", 2, 6 | 0x800000, true, true, "UCC::UI authenticate failed with error 6, request token refresh"},
      {"code 2 from the server", 2, 2 | 0x800000, true, true, "UCC::UI authenticate failed with error 2, request token refresh"},
      {"code 10 from the server", 2, 10 | 0x800000, true, true, "UCC::UI authenticate failed with error 10, request token refresh"},
      {"no refresh token", 2, 6 | 0x800000, false, false,
       "UCC::UI authenticate failed with error 6, but refresh token not configured"},
      {"connection lost", 3, 6 | 0x800000, true, false, nullptr},
      {"another code", 2, 5 | 0x800000, true, false, nullptr},
      {"not the server's", 2, 6, true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets a fresh client, because a token refresh left pending by one case would still
    // be pending in the next.
    loops = std::make_unique<TwoLoops>();
    qrv_test::ScopedCapture log;
    UCC::ConnectionInfo info = settings();
    if (!c.refreshToken)
      info.refreshToken.clear();
    start(false, info);
    RefObj::Ptr error = RefObj::Ptr::adopt(new UCC::Error(2));
    error.as<UCC::Error>()->category = c.category;
    error.as<UCC::Error>()->code = c.code;
    error.as<UCC::Error>()->description = "Authentication failed.";
    loops->listener([&](UCC::Client::Listener& l) { l.uccError(error.as<UCC::Error>()); });
    loops->settle();
    onLoop([&] { EXPECT_EQ(client().tokenRefreshPending(), c.refresh); });
    EXPECT_EQ(countPrefix(log, "UCC::UI requestAccessTokenRefresh ..."), c.refresh ? 1u : 0u);
    // A null line stands for an error that is no authentication failure; the count below then
    // expects no such line at all.
    if (c.line) {
      EXPECT_TRUE(log->contains(c.line));
    }
    EXPECT_EQ(countPrefix(log, "UCC::UI authenticate failed"), c.line ? 1u : 0u);
    // The error hook gets the code with its high bit still set: for 0x800006 the recorded number
    // is 8388614, not 6.
    EXPECT_EQ(client().uiLog.count("error " + std::to_string(c.code) + " Authentication failed.: "), 1u)
        << "every error reaches onError";
  }
}

// A pending refresh blocks connect(), and a revocation also closes the connection and turns
// auto-reconnect off. New tokens lift the block, but connect by themselves just when
// auto-reconnect is on.
TEST_F(ClientRoot, ARevokedTokenRefusesConnectingUntilNewTokensArrive) {
  qrv_test::ScopedCapture log;
  start(true);
  onLoop([&] {
    client().beginTokenRefresh();
    client().onTokenRevoked();
    EXPECT_FALSE(client().autoReconnect());
    EXPECT_FALSE(client().connecting());
    client().connect();
  });
  loops->settle();
  EXPECT_EQ(client().netLog.count("close"), 1u);
  EXPECT_TRUE(log->contains("UCC::UI ignore connect when have pending token refresh"));
  EXPECT_EQ(connects(), 1u);
  onLoop([&] {
    client().onTokenUpdated("new-access-of-the-run", "new-refresh-of-the-run", 3600);
    EXPECT_FALSE(client().tokenRefreshPending());
    EXPECT_EQ(client().connection.accessToken, "new-access-of-the-run");
    EXPECT_EQ(client().connection.refreshToken, "new-refresh-of-the-run");
    EXPECT_EQ(client().connection.tokenLifetime, 3600u);
  });
  loops->settle();
  EXPECT_EQ(connects(), 1u) << "the revocation ended auto-reconnect";
  onLoop([&] { client().connect(); });
  loops->settle();
  EXPECT_EQ(connects(), 2u);

  // With auto-reconnect on, new tokens connect at once.
  onLoop([&] {
    client().start(settings(), true);
    client().beginTokenRefresh();
  });
  // The connection drops while the refresh is pending. The clock is not moved after this, so the
  // next connect can come from the new tokens but not from a back-off wait.
  state(1);
  state(0);
  onLoop([&] { client().onTokenUpdated("a2", "r2", 60); });
  loops->settle();
  // Two from the first half, one from the second start, and one made by the arrival of the new
  // tokens.
  EXPECT_EQ(connects(), 4u);
  for (const std::string& m : log->messages())
    EXPECT_EQ(m.find("of-the-run"), std::string::npos) << m;
}

TEST_F(ClientRoot, PendingNumbersAreAnsweredOnceAndFailLocallyAtADisconnection) {
  qrv_test::ScopedCapture log;
  start(true);
  establish();
  ASSERT_TRUE(ready());
  // Drops whatever the hooks recorded during set-up, so that the comparisons below see the number
  // answers alone.
  client().hookLog.clear();
  onLoop([&] {
    // Filled in directly, as if two lookups were under way. The first answer takes its number off
    // the list, so the repeated one finds nothing and is only logged.
    client().pendingPhoneNumbers() = {"+1555", "+1666"};
    UCC::PhoneNumberLookupResponse answer;
    answer.number = "+1555";
    answer.uid = 9;
    client().phoneNumberResolved(answer);
    client().phoneNumberResolved(answer);
  });
  EXPECT_EQ(client().hookLog.lines(), (Lines{"number +1555 9"}));
  EXPECT_TRUE(log->contains("UCC::UI:: requested phone number [+1555] not found for receiving response"));
  // A drop answers each number still waiting with uid 0 and empties the list, so no caller is left
  // waiting for a reply that belonged to the old connection.
  state(0);
  EXPECT_EQ(client().hookLog.lines(), (Lines{"number +1555 9", "number +1666 0"}));
  onLoop([&] { EXPECT_TRUE(client().pendingPhoneNumbers().empty()); });
}

// The comparison looks at the number alone. The second call brings the same number with the other
// mark, so it counts as unchanged and the mark stays as it was.
TEST_F(ClientRoot, TheOwnViPChangesOnlyWithItsValue) {
  qrv_test::ScopedCapture log;
  onLoop([&] {
    client().onMyViPChanged(15550001, false);
    client().onMyViPChanged(15550001, true);
    EXPECT_EQ(client().ownViP(), 15550001u);
    EXPECT_FALSE(client().ownViPOtt()) << "the same ViP with another mark changes nothing";
  });
  EXPECT_TRUE(log->contains("UCC::UI My ViP changed to 15550001 ott: no"));
  EXPECT_TRUE(log->contains("UCC::UI My ViP unchanged 15550001"));
}

TEST_F(ClientRoot, TheDumpMasksThePassword) {
  start(false);
  std::string dump;
  onLoop([&] { client().dumpState(dump); });
  // Searching backwards from position 0 can match at the very start only, so this pins the
  // connection line as the first one of the dump.
  EXPECT_EQ(dump.rfind("Connection url: [ws://127.0.0.1:1/chat], login: [1001], passowrd: [********]\r\n", 0), 0u)
      << dump;
  EXPECT_NE(dump.find("Persona 0 chats: 0, roster size: 0, tmp users: 0, contacts: 0\r\n"), std::string::npos)
      << dump;
  EXPECT_EQ(dump.find("pw-of-the-run"), std::string::npos);
}

TEST(LinkScanner, CutsTextIntoLinksAndPlainRuns) {
  struct Case {
    const char* label;
    const char* text;
    Lines tokens;  // "L:" a link, "T:" plain text
  };
  // Put together, the tokens of a case give back its text byte for byte. Punctuation after a link
  // goes to the next plain run, and a prefix in the middle of a word starts no link, so that text
  // stays one run.
  const Case cases[] = {
      {"a link closed by its parenthesis", "see (https://a.example/x). ok", {"T:see (", "L:https://a.example/x", "T:). ok"}},
      {"eight bytes or fewer", "www.a.bc", {"T:www.a.bc"}},
      {"web prefix in capitals ending in a period", "Go WWW.Example.org. now and then",
       {"T:Go ", "L:WWW.Example.org", "T:. now and then"}},
      {"a prefix right after a letter", "xhttp://a.example/ end", {"T:xhttp://a.example/ end"}},
      {"a link in double quotes", "say \"http://a.b/c d\" e", {"T:say \"", "L:http://a.b/c", "T: d\" e"}},
      {"the scheme's letters in any case", "HTTPS://A.example/x", {"L:HTTPS://A.example/x"}},
      {"a scheme with a wrong separator", "https:/a.example/xyz", {"T:https:/a.example/xyz"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text = c.text;
    UCC::UI::LinkScanner scanner(text.data(), static_cast<uint32_t>(text.size()));
    Lines got;
    // The loop ends because each call to next() uses up some of the text. A token is a pointer and
    // a length into that text, not a terminated string, so it is copied out with its length.
    while (!scanner.done()) {
      UCC::UI::LinkToken t;
      scanner.next(t);
      got.push_back(std::string(t.isLink ? "L:" : "T:") + std::string(t.begin, t.length));
    }
    EXPECT_EQ(got, c.tokens);
  }
}

TEST_F(ClientRoot, LinksOfAMessageTextAreAtMostThreeDistinctOnes) {
  struct Case {
    const char* label;
    std::string text;
    Lines links;
  };
  // The link and its space take 18 bytes, and the filling brings the total to 4097, one over the
  // limit. Since the text does hold a link, an empty result can be put down to its size.
  const std::string big = "http://a.example/ " + std::string(4097 - 18, 'x');
  const Case cases[] = {
      {"a web prefix gets a scheme", "www.one.example and https://two.example/p",
       {"https://www.one.example", "https://two.example/p"}},
      {"the same link twice", "https://one.example/ and https://one.example/ again", {"https://one.example/"}},
      {"four distinct links", "http://a.example/ http://b.example/ http://c.example/ http://d.example/", {}},
      {"three distinct links", "http://a.example/ http://b.example/ http://c.example/",
       {"http://a.example/", "http://b.example/", "http://c.example/"}},
      {"a text over 4096 bytes", big, {}},
  };
  // Guards the arithmetic above and the position of the case: changing the link, or inserting a
  // case before it, shows up here.
  ASSERT_EQ(cases[4].text.size(), 4097u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Lines links;
    onLoop([&] { client().extractLinks(c.text, links); });
    EXPECT_EQ(links, c.links);
  }
}

}  // namespace client_root_test
