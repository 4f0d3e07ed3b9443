// Calls from the SIP engine's WebSocket signalling channel to the local
// service's SIP gateway over ws, wss and an HTTP proxy: the handshake,
// offer and answer, RT text, reconnects, redirects, the keep-alive and the
// end of a call. The gateway is scripted through its admin routes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TestCertificates.h"
#include "TinyProxy.h"
#include "common/AppDebugListener.h"
#include "common/EventLoop.h"
#include "common/SOM.h"
#include "common/SSLEngine.h"
#include "qrv_test/LogCapture.h"
#include "fakes/ChannelFakes.h"
#include "localservice/LocalService.h"
#include "voip/src/CallStartParams.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/OLCManager.h"
#include "voip/src/SIPEngine.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"
#include "voip/src/WS2SIP.h"
#include "voip/src/WSChannel.h"
#include "voip/vie/ViEEngine.h"
#include "qrv_test/Eventually.h"

namespace {

using gn::Notice;
using gn::WSChannel;
using gn::fakes::RecordingSession;
using Clock = std::chrono::steady_clock;

// The tail after the second '_' must stay out of sight: the console shows this number as
// 123456_7890_***, and the first call test searches the whole log for "pin8e7".
const char kToNumber[] = "123456_7890_pin8e7";
const char kUserToken[] = "user-token-5ec7e7";

// Engine and gateway work on their own threads, so tests poll for an outcome instead of sleeping.
// Where later steps depend on the condition, the result goes into ASSERT_TRUE.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  return qrv_test::eventually(condition, timeout);
}

bool has(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The developer console on its own loop, and one line-based client of it.
class Console {
 public:
  Console() {
    setenv("ZV_IS_DEVELOP", "YES", 1);
    m_thread = std::thread([this] { m_loop.doLoop(); });
    std::promise<void> opened;
    // The listener is created on the loop's own thread, and the constructor waits for it. The
    // lambda refers to the local promise, so the wait below also keeps that reference valid.
    m_loop.post([&] {
      m_listener = Protocols::AppDebugListener::open(m_loop);
      opened.set_value();
    });
    opened.get_future().wait();
    unsetenv("ZV_IS_DEVELOP");
    // Without a listener m_fd stays -1, so open() is false; the destructor still runs its full
    // course.
    if (!m_listener) return;
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(m_listener->port());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A missing prompt costs at most ten seconds of silence: recv then fails and readPrompt()
    // returns what has arrived, so a test fails instead of hanging.
    timeval timeout{10, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The greeting up to the first prompt is read here; otherwise the first run() would return it
    // in place of its own answer.
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) readPrompt();
  }
  // The listener is destroyed on the loop's thread, as it was opened, so the loop must still be
  // running at that point. Only then is it stopped and joined; a std::thread that is still
  // joinable when destroyed would terminate the process.
  ~Console() {
    if (m_fd >= 0) close(m_fd);
    std::promise<void> closed;
    m_loop.post([&] {
      m_listener.reset();
      closed.set_value();
    });
    closed.get_future().wait();
    m_loop.stop();
    m_thread.join();
  }
  bool open() const { return m_listener && m_fd >= 0; }
  // The console's answer to one line, up to its next prompt.
  std::string run(const std::string& line) {
    const std::string text = line + "\r\n";
    // MSG_NOSIGNAL turns a closed connection into an error return; a SIGPIPE would end the whole
    // test program.
    send(m_fd, text.data(), text.size(), MSG_NOSIGNAL);
    return readPrompt();
  }

 private:
  std::string readPrompt() {
    std::string out;
    char c;
    // The help text holds "<cmd> " too.
    const auto prompt = [&] {
      // Text ending in "help <cmd> " has '<' six characters from its end and is no prompt, while
      // "...\r\ncmd> " is one. The size test of 5 comes first because a lone prompt has no
      // character before it to look at.
      return out.size() >= 5 && out.compare(out.size() - 5, 5, "cmd> ") == 0 &&
             (out.size() == 5 || out[out.size() - 6] != '<');
    };
    // Reading one byte at a time never takes anything beyond the prompt, so no part of a later
    // answer is lost between two calls.
    while (!prompt()) {
      if (recv(m_fd, &c, 1, 0) != 1) break;
      out += c;
    }
    return out;
  }

  ASIO::EventLoop m_loop{true};
  std::unique_ptr<Protocols::AppDebugListener> m_listener;
  std::thread m_thread;
  int m_fd = -1;
};

// The local service with a wss gateway whose certificate is of the given kind.
class Gateway {
 public:
  // The service has to be started before its URL file is read, since both base URLs are taken from
  // that file. They end in a slash: tests append "ws2sip.new" or "moved/" directly.
  explicit Gateway(TestCertificates::Kind kind)
      : service(Testing::LocalServiceOptions{{"--sipgw-cert", TestCertificates::certFile(kind), "--sipgw-key",
                                              TestCertificates::keyFile(kind)}}) {
    service.start();
    std::ifstream in(service.urlsFile());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    rapidjson::Document doc;
    doc.Parse(text.c_str());
    ws = doc["sip_gateway"].GetString();
    wss = doc["sip_gateway_tls"].GetString();
  }
  void admin(const std::string& route, const std::string& body = "{}") {
    service.admin("POST", "/_admin/sipgw/" + route, body);
  }
  // Each call fetches a fresh snapshot. References to its values live only as long as the returned
  // document, so tests keep it in a local variable before they take any.
  rapidjson::Document state() {
    rapidjson::Document doc;
    doc.Parse(service.admin("GET", "/_admin/sipgw/state").body.c_str());
    return doc;
  }
  // A number or text of the newest session's summary; empty without one.
  std::string session(const char* name) {
    // All kinds of value come back as text, so tests compare strings: a list of three entries
    // gives "3", a boolean "true" or "false". Other kinds, such as a negative number or a
    // fraction, give an empty string.
    auto doc = state();
    if (!doc.IsObject() || doc["sessions"].Empty()) return {};
    const auto& s = doc["sessions"][doc["sessions"].Size() - 1];
    if (!s.HasMember(name)) return {};
    if (s[name].IsString()) return s[name].GetString();
    if (s[name].IsArray()) return std::to_string(s[name].Size());
    if (s[name].IsUint64()) return std::to_string(s[name].GetUint64());
    return s[name].IsBool() ? (s[name].GetBool() ? "true" : "false") : "";
  }
  // Only the newest session is read. After a fresh call opens another session, the lines of the
  // earlier one no longer show here; after a resume they still do.
  std::vector<std::string> rtLines() {
    std::vector<std::string> out;
    auto doc = state();
    if (doc.IsObject() && !doc["sessions"].Empty())
      for (const auto& line : doc["sessions"][doc["sessions"].Size() - 1]["rt_lines"].GetArray())
        out.push_back(line.GetString());
    return out;
  }

  Testing::LocalService service;
  std::string ws, wss;
};

// One gateway serves the whole suite, while the fake media engines, the recording session and the
// SIP engine are new for each test. A test sends notices to the engine, then checks both ends: the
// reports in the session and the gateway's state.
class WSChannelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The test authority is added to the process-wide TLS engine before any call, so that the wss
    // gateway's certificate can be verified. The self-signed one of another test stays outside it.
    SSLEngine::instance().setExtraCAFile(TestCertificates::caFile());
    // The debug console's plug-in, as the VoIP service's start makes it.
    Utils::SOM::instance().createAll();
    gateway = new Gateway(TestCertificates::Valid);
  }
  static void TearDownTestSuite() {
    delete gateway;
    gateway = nullptr;
  }

  // Each factory is set before create() is called, so that the fakes are what gets created. The
  // dispatcher is attached before the SIP engine starts, and the wait at the end means a test can
  // send its first notice at once.
  void SetUp() override {
    voice = std::make_shared<gn::fakes::TableVoiceEngine>();
    voice->codecs = {{0, 8000, "PCMU", 1}, {9, 16000, "G722", 1}};
    gn::VoE::Engine::setFactory([engine = voice] { return engine; });
    gn::VoE::Engine::create();
    video = std::make_shared<gn::fakes::FakeVideoEngine>();
    gn::ViE::Engine::setFactory([engine = video](const std::vector<std::string>&) { return engine; });
    gn::ViE::Engine::create({});
    session = std::make_shared<RecordingSession>();
    dispatcher = std::make_shared<gn::MediaDispatcher>(session);
    gn::OLCManager::instance().attachDispatcher(session, dispatcher);
    engine = std::make_shared<gn::SIPEngine>();
    engine->start();
    engine->waitStarted();
  }
  // The SIP engine stops first, while the dispatcher and the media engines it may use still exist.
  // Then the dispatcher is detached and the workers are joined before the media engines go.
  // Clearing a factory also drops the reference its lambda holds to the fake.
  void TearDown() override {
    engine->stop(true);
    engine.reset();
    gn::OLCManager::instance().attachDispatcher(session, nullptr);
    gn::OLCManager::instance().joinWorkers();
    gn::VoE::Engine::destroy();
    gn::VoE::Engine::setFactory(nullptr);
    gn::ViE::Engine::destroy();
    gn::ViE::Engine::setFactory(nullptr);
    // Proxy and timing are process-wide settings; left alone, a shortened timeout or a proxy that
    // has gone would carry over into the next test.
    gn::VoIPService::instance().setProxy("");
    WSChannel::setTiming({});
    // Tests count upgrades and sessions from zero and read entry 0 as their own, which holds only
    // if the shared gateway forgets the previous test.
    if (gateway) gateway->admin("reset");
  }

  // With sid and key left at 0 the call opens a new gateway session; with the values of an earlier
  // one it rejoins that. The function only hands over the notice, so callers must wait for a
  // report before they look at the result.
  void startCall(const std::string& base, uint32_t sid = 0, uint32_t key = 0) {
    gn::CallStartParams info;
    info.sbcUrl = base;
    info.toNumber = kToNumber;
    info.userName = "Ann";
    info.userNumber = "5551234";
    info.userToken = kUserToken;
    info.chatMode = 1;
    info.sessionId = sid;
    info.sessionKey = key;
    Notice start(Notice::StartCall, session);
    start.set("secure_media", "1");
    start.set("info", info.toJSON());
    engine->notify(start);
  }
  void endCall() { engine->notify(Notice(Notice::EndCall, session)); }
  bool reported(const std::string& report) {
    // The reports are peeked at, not taken, so the same one can be checked again later. It also
    // means an old report satisfies a new wait: a test that makes a second call empties the list
    // first. On a timeout the failure shows both sides, the reports and the gateway's state.
    if (waitFor([&] { return has(session->peek(), report); })) return true;
    std::string seen;
    for (const auto& r : session->peek()) seen += "\n  " + r;
    ADD_FAILURE() << "no report [" << report << "]; reports:" << seen << "\ngateway: "
                  << gateway->service.admin("GET", "/_admin/sipgw/state").body;
    return false;
  }
  // This fits a call that gets session_id 1. The second call of one recording session may be
  // reported with 2, and that test waits for its own text.
  bool established() { return reported("callInfo {call_state=4, session_id=1}"); }
  // Runs the plug-in directly on the test's thread, without the developer console's socket; the
  // Console class covers the way through the socket.
  std::string console(const std::string& command, const std::vector<std::string>& words = {}) {
    std::vector<Utils::StrRef> args(words.begin(), words.end());
    std::string reply;
    gn::WSCDebugPlugin::instance()->execute(Utils::StrRef(command), args, reply);
    return reply;
  }

  // Returns the text of the exception by which a command reports its failure, or an empty string
  // if it threw none.
  std::string consoleError(const std::string& command, const std::vector<std::string>& words) {
    try {
      console(command, words);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }

  static Gateway* gateway;
  std::shared_ptr<gn::fakes::TableVoiceEngine> voice;
  std::shared_ptr<gn::fakes::FakeVideoEngine> video;
  std::shared_ptr<RecordingSession> session;
  std::shared_ptr<gn::MediaDispatcher> dispatcher;
  std::shared_ptr<gn::SIPEngine> engine;
};

Gateway* WSChannelTest::gateway = nullptr;

// The parameter selects the scheme: true calls over wss, false over ws. The gateway must report
// the same value in the upgrade's "secure".
class WSChannelSchemeTest : public WSChannelTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WSChannelSchemeTest, CallRingsIsAnsweredKeepsItsSessionAndEnds) {
  // The capture starts before the call, so the search for secrets at the end covers the connection
  // and the handshake too.
  qrv_test::ScopedCapture log;
  startCall(GetParam() ? gateway->wss : gateway->ws);
  ASSERT_TRUE(established());
  EXPECT_TRUE(has(session->peek(), "callInfo {call_state=2, session_id=0}"));  // the 180
  EXPECT_EQ(gateway->session("connection_id"), "1");
  auto state = gateway->state();
  const auto& hello = state["sessions"][0]["hello"];
  EXPECT_STREQ(hello["version"].GetString(), "65545");
  EXPECT_STREQ(hello["toNumber"].GetString(), kToNumber);
  EXPECT_STREQ(hello["chat"].GetString(), "on");
  EXPECT_STREQ(state["upgrades"][0]["path_kind"].GetString(), "new");
  EXPECT_EQ(state["upgrades"][0]["secure"].GetBool(), GetParam());

  // A keep-alive request: the client answers "PONG 1", whose RESPONSE ends it.
  gateway->admin("send", R"({"kind": "rt", "text": "PING"})");
  ASSERT_TRUE(waitFor([&] { return has(gateway->rtLines(), "PONG 1"); }));
  // The gateway's RESPONSE finished it: the next request is not held back.
  Notice msg(Notice::Message, session);
  msg.set("msg", "MUTE-SELF 5 1");
  engine->notify(msg);
  ASSERT_TRUE(waitFor([&] { return has(gateway->rtLines(), "MUTE-SELF 5 1"); }));
  // The console lists the channel with the number masked after its second '_'.
  EXPECT_NE(console("wsc_list").find("to:[123456_7890_***], sid:" + gateway->session("sid")), std::string::npos);

  endCall();
  ASSERT_TRUE(reported("callInfo {call_state=7, session_id=1}"));
  // The end of the call reaches the gateway and the engine's channel list at different moments, so
  // each is waited for separately.
  EXPECT_TRUE(waitFor([&] { return gateway->session("stop_reason") == "bye"; }));
  EXPECT_TRUE(waitFor([&] { return engine->channelCount() == 0; }));
  // The gateway's state supplies the two keys, so the search uses the values of this very call. If
  // one came back empty it would be found at position 0 of each entry, and the check would fail
  // rather than pass unnoticed.
  for (const auto& entry : log->entries())
    for (const std::string& secret : {gateway->session("key"), gateway->session("rtp_key"), std::string(kUserToken),
                                      std::string("pin8e7")})
      EXPECT_EQ(entry.message.find(secret), std::string::npos) << entry.message;
}

INSTANTIATE_TEST_SUITE_P(WsAndWss, WSChannelSchemeTest, ::testing::Bool());

TEST_F(WSChannelTest, RejoinReplacesTheSessionAndRefreshes) {
  startCall(gateway->ws);
  ASSERT_TRUE(established());
  // The gateway's own id and key are kept from the first call; passing them to the second one is
  // what makes it a rejoin.
  const auto sid = static_cast<uint32_t>(std::stoul(gateway->session("sid")));
  const auto key = static_cast<uint32_t>(std::stoul(gateway->session("key")));
  endCall();
  ASSERT_TRUE(reported("callInfo {call_state=7, session_id=1}"));
  ASSERT_TRUE(waitFor([&] { return engine->channelCount() == 0; }));
  // The call information names the session: the first URL replaces it, and
  // the offer goes out with "REFRESH 0" beside it.
  session->take();
  // The rejoined call is reported with session_id 1 again, the same text as before. Had the list
  // not just been emptied, established() would return at once on the first call's report.
  startCall(gateway->ws, sid, key);
  ASSERT_TRUE(established());
  auto state = gateway->state();
  ASSERT_EQ(state["upgrades"].Size(), 2u);
  EXPECT_STREQ(state["upgrades"][1]["path_kind"].GetString(), "resume");
  // A rejoin by call information asks for "replace"; a channel that resumes after a lost
  // connection does not, as the drop test checks. Both use the "resume" path with the right key.
  EXPECT_TRUE(state["upgrades"][1]["replace"].GetBool());
  EXPECT_TRUE(state["upgrades"][1]["key_ok"].GetBool());
  EXPECT_EQ(state["sessions"].Size(), 1u);
  EXPECT_TRUE(has(gateway->rtLines(), "REFRESH 0"));
  endCall();
  EXPECT_TRUE(reported("callInfo {call_state=7, session_id=1}"));
}

// A client keeps one session for all its calls. A call that names no
// gateway session after an ended one opens a new session and takes that
// session's id and keys, whatever the earlier call learned; the gateway's
// URL of the earlier welcome is gone too.
TEST_F(WSChannelTest, NextCallOfTheSessionOpensAFreshGatewaySession) {
  qrv_test::ScopedCapture log;
  // This welcome carries a gateway URL on port 9, not the port of the fixture's gateway. If the
  // second call still used it, it would not reach this gateway.
  gateway->admin("settings", R"({"gw_url": "ws://127.0.0.1:9/gw/"})");
  startCall(gateway->ws);
  ASSERT_TRUE(established());
  const std::string firstSid = gateway->session("sid");
  endCall();
  ASSERT_TRUE(reported("callInfo {call_state=7, session_id=1}"));
  ASSERT_TRUE(waitFor([&] { return engine->channelCount() == 0; }));
  // The setting is withdrawn before the second call, so its welcome brings no URL, and the empty
  // gwUrl checked below shows that the earlier one was dropped.
  gateway->admin("settings", R"({"gw_url": null})");
  session->take();

  startCall(gateway->ws);
  // The second caller of the conference.
  ASSERT_TRUE(reported("callInfo {call_state=4, session_id=2}"));
  auto state = gateway->state();
  ASSERT_EQ(state["sessions"].Size(), 2u);
  ASSERT_EQ(state["upgrades"].Size(), 2u);
  EXPECT_STREQ(state["upgrades"][1]["path_kind"].GetString(), "new");
  const std::string sid = gateway->session("sid");
  EXPECT_NE(sid, firstSid);
  {
    auto info = session->sbcInfo();
    // The record is shared with the engine's thread, so its fields are read under its own lock and
    // compared with the newest gateway session.
    std::lock_guard<std::mutex> guard(info->lock);
    EXPECT_EQ(std::to_string(info->sid), sid);
    EXPECT_EQ(std::to_string(info->key), gateway->session("key"));
    EXPECT_EQ(std::to_string(info->rtpKey), gateway->session("rtp_key"));
    EXPECT_EQ(info->gwUrl, "");
  }
  // The call goes on in its own session: RT text both ways.
  gateway->admin("send", R"({"kind": "rt", "text": "PING"})");
  EXPECT_TRUE(waitFor([&] { return has(gateway->rtLines(), "PONG 1"); }));
  for (const std::string& m : log->messages()) EXPECT_EQ(m.find("key differs"), std::string::npos) << m;
  endCall();
  EXPECT_TRUE(reported("callInfo {call_state=7, session_id=2}"));
  EXPECT_TRUE(waitFor([&] { return gateway->session("stop_reason") == "bye"; }));
}

TEST_F(WSChannelTest, CertificateOfAnotherAuthorityEndsTheCall) {
  Gateway other(TestCertificates::SelfSigned);
  startCall(other.wss);
  // A session_id of 0 shows that the call ended before it joined anything. The TLS handshake comes
  // before the WebSocket upgrade, so the gateway has no session either.
  ASSERT_TRUE(reported("callInfo {call_state=7, session_id=0}"));
  EXPECT_EQ(other.state()["sessions"].Size(), 0u);
}

TEST_F(WSChannelTest, RefusedOfferIsSentAgainAfterOneToTwoSeconds) {
  gateway->admin("script", R"({"reject_invites": 1})");
  startCall(gateway->ws);
  ASSERT_TRUE(established());
  auto state = gateway->state();
  const auto& times = state["sessions"][0]["invite_times"];
  // Two offers are expected in one session: the refused one and its repeat. The gap may fall 10 ms
  // short of a second for rounding, and may exceed two seconds by half a second for delivery.
  ASSERT_EQ(times.Size(), 2u);
  const double gap = times[1].GetDouble() - times[0].GetDouble();
  EXPECT_GE(gap, 0.99);
  EXPECT_LT(gap, 2.5);
}

TEST_F(WSChannelTest, StopFromTheGatewayEndsTheCall) {
  startCall(gateway->ws);
  ASSERT_TRUE(established());
  gateway->admin("send", R"({"kind": "stoped", "reason": "conference ended"})");
  // State 6 is reported here besides the final 7. Tests in which a call survives a lost connection
  // or a redirect check that 6 is absent.
  EXPECT_TRUE(reported("callInfo {call_state=6, session_id=1}"));
  EXPECT_TRUE(reported("callInfo {call_state=7, session_id=1}"));
  EXPECT_TRUE(waitFor([&] { return engine->channelCount() == 0; }));
}

TEST_F(WSChannelTest, DroppedConnectionResumesTheSessionAndKeepsTheCall) {
  qrv_test::ScopedCapture log;
  startCall(gateway->ws);
  ASSERT_TRUE(established());
  // Withheld, the gateway acknowledges nothing: the request stays queued on
  // our side and goes out again on the resumed connection.
  gateway->admin("withhold", R"({"seconds": 60})");
  Notice msg(Notice::Message, session);
  msg.set("msg", "MUTE-SELF 5 1");
  engine->notify(msg);
  ASSERT_TRUE(waitFor([&] { return has(gateway->rtLines(), "MUTE-SELF 5 1"); }));
  // Acknowledgements are allowed again before the drop, so the resumed connection works normally;
  // the request is still unacknowledged when the old one breaks.
  gateway->admin("withhold", R"({"seconds": 0})");
  gateway->admin("drop");
  // The second upgrade can be counted before the session is attached to it again, so both
  // conditions are needed before the state is read.
  ASSERT_TRUE(waitFor([&] {
    auto s = gateway->state();
    return s["upgrades"].Size() == 2 && s["sessions"][0]["connected"].GetBool();
  }));
  auto state = gateway->state();
  const auto& resumed = state["upgrades"][1];
  EXPECT_STREQ(resumed["path_kind"].GetString(), "resume");
  EXPECT_TRUE(resumed["key_ok"].GetBool());
  EXPECT_FALSE(resumed["replace"].GetBool());
  // The first reconnect waits at least 500 ms by default. The time runs from the first upgrade,
  // which is earlier than the drop, so 0.45 s is a loose lower bound.
  EXPECT_GE(resumed["time"].GetDouble() - state["upgrades"][0]["time"].GetDouble(), 0.45);
  // Our resent frames arrive as duplicates; the request is not seen twice.
  EXPECT_TRUE(waitFor([&] { return gateway->session("duplicates") != "0"; }));
  const auto lines = gateway->rtLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "MUTE-SELF 5 1"), 1);
  // The drop and the resume were told, in that order, once each.
  ASSERT_TRUE(reported("connection restored"));
  {
    const auto reports = session->peek();
    std::vector<std::string> told;
    // Only the connection reports are compared, in order; call reports in between do not disturb
    // the check, but a second "connection lost" would.
    std::copy_if(reports.begin(), reports.end(), std::back_inserter(told),
                 [](const std::string& r) { return r.rfind("connection ", 0) == 0; });
    EXPECT_EQ(told, (std::vector<std::string>{"connection lost", "connection restored"}));
  }
  // The call goes on over the new connection.
  gateway->admin("send", R"({"kind": "rt", "text": "PING"})");
  EXPECT_TRUE(waitFor([&] { return has(gateway->rtLines(), "PONG 1"); }));
  EXPECT_FALSE(has(session->peek(), "callInfo {call_state=6, session_id=1}"));
  // The resumed URL carries the key; its log line does not.
  const std::string key = gateway->session("key");
  // The key is masked by as many asterisks as it has characters, so a five-digit key is logged as
  // "*****".
  EXPECT_TRUE(log->contains("Try call to [" + gateway->ws + "ws2sip." + gateway->session("sid") + "?key=" +
                            std::string(key.size(), '*') + "]"));
  for (const auto& entry : log->entries()) EXPECT_EQ(entry.message.find(key), std::string::npos) << entry.message;
  endCall();
  EXPECT_TRUE(reported("callInfo {call_state=7, session_id=1}"));
}

TEST_F(WSChannelTest, FrameThatCannotBeReadTwiceEndsTheCall) {
  qrv_test::ScopedCapture log;
  startCall(gateway->ws);
  ASSERT_TRUE(established());
  // The first command is sound, the second is not: the frame delivers
  // nothing and stays unacknowledged; its resend on the resumed connection
  // fails the same way and the session is given up.
  gateway->admin("send", R"({"kind": "raw", "text": "<message>PING</message><message"})");
  EXPECT_TRUE(reported("callInfo {call_state=7, session_id=1}"));
  EXPECT_TRUE(waitFor([&] { return engine->channelCount() == 0; }));
  // Two upgrades show that the session was resumed once before it was given up. The missing PONG
  // below shows that the sound PING ahead of the broken command was not acted on.
  EXPECT_GE(gateway->state()["upgrades"].Size(), 2u) << "the frame was read only once";
  EXPECT_FALSE(has(gateway->rtLines(), "PONG 1"));
  const auto messages = log->messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
    return m.find("a frame of the gateway cannot be read, give the session up") != std::string::npos;
  }));
}

TEST(WSChannelBackOff, GapsDoubleToTheCapWithJitter) {
  WSChannel::Timing timing;  // 500 ms doubling to 8 s, up to a fifth longer
  struct Case {
    uint32_t attempt;
    double draw;
    uint32_t gap;
  };
  // Attempt 2 waits 500 * 4 = 2000 ms; attempt 4 reaches 500 * 16 = 8000, the cap, and attempt 5
  // stays there. Attempt 1000 shows that the doubling must not overflow. The draw scales the extra
  // fifth: 0.5 adds 50 ms to 500. It is added after the cap, so 8000 can become 9600.
  const Case cases[] = {
      {0, 0.0, 500},   {1, 0.0, 1000},  {2, 0.0, 2000},  {4, 0.0, 8000},   {5, 0.0, 8000},
      {1000, 0.0, 8000}, {0, 0.5, 550}, {0, 1.0, 600},   {4, 0.5, 8800},   {4, 1.0, 9600},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WSChannel::reconnectGap(timing, c.attempt, c.draw), c.gap) << c.attempt << " " << c.draw;
  timing.reconnectJitterPercent = 0;
  timing.reconnectMaxGapMs = 100;  // a cap below the first gap keeps the first gap
  // Attempt 3 would come to 4000 ms. The cap of 100 lies below the first gap, so 500 remains, and
  // with no jitter the draw of 0.9 adds nothing.
  EXPECT_EQ(WSChannel::reconnectGap(timing, 3, 0.9), 500u);
}

TEST_F(WSChannelTest, GatewayThatStaysAwayEndsTheCallAfterTheLossTime) {
  WSChannel::Timing timing;
  timing.lossMs = 2600;
  timing.reconnectGapMs = 150;
  timing.reconnectMaxGapMs = 600;
  timing.reconnectJitterPercent = 0;
  WSChannel::setTiming(timing);
  // This test stops its gateway for good, so it starts one of its own and leaves the shared one
  // running for the other tests.
  Gateway lone(TestCertificates::Valid);
  startCall(lone.ws);
  ASSERT_TRUE(established());
  // The capture begins once the call is up, so the "Try call to [" line of the first connection is
  // not among the attempts counted below.
  qrv_test::ScopedCapture log;
  const auto dropped = Clock::now();
  ASSERT_EQ(lone.service.stop(), 0);
  ASSERT_TRUE(reported("connection lost"));
  ASSERT_TRUE(reported("callInfo {call_state=6, session_id=1}"));
  EXPECT_FALSE(has(session->peek(), "connection restored"));
  const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - dropped).count();
  EXPECT_GE(after, 2600);
  EXPECT_LT(after, 2600 + 5000);
  // Refused at once, the attempts back off: 150, 300, 600 ms apart, then
  // 600 ms each (at 0, 150, 450, 1050, 1650, 2250 ms); without the back-off
  // they would come every 150 ms.
  const auto messages = log->messages();
  const auto attempts = std::count_if(messages.begin(), messages.end(),
                                      [](const std::string& m) { return m.rfind("Try call to [", 0) == 0; });
  // Six attempts are expected, and the bounds leave room for a slow machine or one more try. At a
  // fixed 150 ms there would be about 17 within 2600 ms.
  EXPECT_GE(attempts, 3);
  EXPECT_LE(attempts, 7);
  EXPECT_TRUE(reported("callInfo {call_state=7, session_id=1}"));
}

TEST_F(WSChannelTest, RedirectedUpgradeMovesTheBaseUrl) {
  const std::string moved = gateway->ws + "moved/";
  gateway->admin("script", R"({"upgrade": {"status": 302, "location": ")" + moved + R"("}})");
  startCall(gateway->ws);
  ASSERT_TRUE(established());
  auto state = gateway->state();
  // The redirected request counts as an upgrade as well: the first entry holds the 302, the second
  // the request that followed it. Its path is the new base with "ws2sip.new" appended, so the
  // whole base has moved.
  ASSERT_EQ(state["upgrades"].Size(), 2u);
  EXPECT_EQ(state["upgrades"][0]["status"].GetInt(), 302);
  EXPECT_STREQ(state["upgrades"][1]["path"].GetString(), "/moved/ws2sip.new");
  EXPECT_NE(console("wsc_list").find("sbc:" + moved), std::string::npos);
  endCall();
  EXPECT_TRUE(reported("callInfo {call_state=7, session_id=1}"));
}

TEST_F(WSChannelTest, RedirectFrameMovesAnEstablishedCall) {
  startCall(gateway->ws);
  ASSERT_TRUE(established());
  const std::string sid = gateway->session("sid");
  gateway->admin("send", R"({"kind": "redirect", "url": ")" + gateway->ws + R"(other/"})");
  ASSERT_TRUE(waitFor([&] { return gateway->state()["upgrades"].Size() == 2 && gateway->session("connected") == "true"; }));
  auto state = gateway->state();
  // The path names the session's id instead of "new": the channel resumes the same session at the
  // new base, with its key and without replacing it.
  EXPECT_STREQ(state["upgrades"][1]["path"].GetString(), ("/other/ws2sip." + sid).c_str());
  EXPECT_TRUE(state["upgrades"][1]["key_ok"].GetBool());
  EXPECT_FALSE(state["upgrades"][1]["replace"].GetBool());
  gateway->admin("send", R"({"kind": "rt", "text": "PING"})");
  EXPECT_TRUE(waitFor([&] { return has(gateway->rtLines(), "PONG 1"); }));
  EXPECT_FALSE(has(session->peek(), "callInfo {call_state=6, session_id=1}"));
  endCall();
  EXPECT_TRUE(reported("callInfo {call_state=7, session_id=1}"));
}

TEST_F(WSChannelTest, RedirectWithoutLocationOrToAPlainSchemeEndsTheCall) {
  {
    qrv_test::ScopedCapture log;
    gateway->admin("script", R"({"upgrade": {"status": 302}})");
    startCall(gateway->ws);
    ASSERT_TRUE(reported("callInfo {call_state=7, session_id=0}"));
    EXPECT_TRUE(log->contains("Bad HTTP Response from WS2SIP Server Redirect found, but location is empty"));
  }
  // The second half waits for the very same report text, so the first channel must be gone and the
  // list emptied before it starts.
  ASSERT_TRUE(waitFor([&] { return engine->channelCount() == 0; }));
  session->take();
  // From wss to ws the key and the user token would travel in the clear.
  gateway->admin("script", R"({"upgrade": {"status": 302, "location": ")" + gateway->ws + R"("}})");
  startCall(gateway->wss);
  ASSERT_TRUE(reported("callInfo {call_state=7, session_id=0}"));
  // Each half contributes one upgrade, the one answered with 302. Following the second redirect
  // would have made it three.
  EXPECT_EQ(gateway->state()["upgrades"].Size(), 2u) << "no upgrade on the plain URL";
}

TEST_F(WSChannelTest, PlainSbcUrlOfAWelcomeKeepsTheSecureBase) {
  gateway->admin("settings", R"({"sbc_url": ")" + gateway->ws + R"("})");
  startCall(gateway->wss);
  ASSERT_TRUE(established());
  // The welcome offers a ws base to a call made over wss. The console must still list the wss
  // base, the one a later reconnect would start from.
  EXPECT_NE(console("wsc_list").find("sbc:" + gateway->wss), std::string::npos);
  gateway->admin("settings", R"({"sbc_url": null})");
  endCall();
  EXPECT_TRUE(reported("callInfo {call_state=7, session_id=1}"));
}

TEST_F(WSChannelTest, SilentGatewayGetsAcksThenTheConnectionIsDropped) {
  // The watch shortened to 3 s in 6 steps: acks after 1.5 s without sending.
  WSChannel::Timing timing;
  // Three seconds in 6 steps make a step of 0.5 s, which gives the times expected below. The
  // timing is set before the call starts.
  timing.ioTimeoutSec = 3;
  WSChannel::setTiming(timing);
  startCall(gateway->ws);
  ASSERT_TRUE(established());
  const auto start = Clock::now();
  gateway->admin("withhold", R"({"seconds": 30})");
  // A second upgrade is the sign that the client dropped the silent connection and dialled again.
  ASSERT_TRUE(waitFor([&] { return gateway->state()["upgrades"].Size() >= 2; }));
  const auto dropped = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // The last frame from the gateway may be slightly older than the start of the measurement, so
  // the bound is one step less than the full 3 s.
  EXPECT_GE(dropped, 2500);
  // From 1.5 s without sending, one ack every step (0.5 s) until the drop.
  EXPECT_GE(std::stoi(gateway->session("acks")), 2);
  gateway->admin("withhold", R"({"seconds": 0})");
  endCall();
  EXPECT_TRUE(reported("callInfo {call_state=7, session_id=1}"));
}

TEST_F(WSChannelTest, CallTunnelsThroughTheProxy) {
  qrv_test::TinyProxy proxy;
  ASSERT_TRUE(proxy.running());
  const std::string via = proxy.address();
  // The proxy is set before the call, as the channel needs it for its first connection. The log
  // line checked below names both the target and the proxy.
  gn::VoIPService::instance().setProxy(via);
  qrv_test::ScopedCapture log;
  startCall(gateway->wss);
  ASSERT_TRUE(established());
  EXPECT_TRUE(log->contains("Try call to [" + gateway->wss + "ws2sip.new] via [" + via + "]"));
  endCall();
  EXPECT_TRUE(reported("callInfo {call_state=7, session_id=1}"));
}

TEST_F(WSChannelTest, ConsoleInjectsRtTextIntoTheChannel) {
  // Without a call there is no channel to inject into, and the command fails with an exception; an
  // empty text is refused in the same way once a call exists.
  EXPECT_EQ(consoleError("wsc_rt", {"PING", "1"}), "WS Channel not found");
  startCall(gateway->ws);
  ASSERT_TRUE(established());
  EXPECT_EQ(consoleError("wsc_rt", {"", ""}), "RT message is empty");
  std::string reply;
  // An unknown command returns false rather than throwing. This name begins with "wsc_list", so it
  // also shows that a matching prefix is not enough.
  EXPECT_FALSE(gn::WSCDebugPlugin::instance()->execute(Utils::StrRef("wsc_listx"), {}, reply));
  // Typed on the developer console, the text reaches the channel as if the
  // gateway had sent it: the channel answers the PING.
  Console developer;
  ASSERT_TRUE(developer.open());
  const std::string help = developer.run("help");
  EXPECT_NE(help.find("  wsc_rt <message> - simulate incoming RT message from bridge\r\n"),
            std::string::npos)
      << help;
  EXPECT_NE(developer.run("wsc_list").find("to:[123456_7890_***]"), std::string::npos);
  // The extra blanks around the words must not matter: the channel still has to see the text "PING
  // 1" and answer "PONG 1".
  developer.run("wsc_rt   PING 1  ");
  EXPECT_TRUE(waitFor([&] { return has(gateway->rtLines(), "PONG 1"); }));
  endCall();
  EXPECT_TRUE(reported("callInfo {call_state=7, session_id=1}"));
}

}  // namespace
