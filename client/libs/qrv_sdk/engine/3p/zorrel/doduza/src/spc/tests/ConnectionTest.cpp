// The softphone's network side against the local phone service: ws, wss and
// the default HTTP proxy, registration, resumption of a lost session, the
// I/O watchdog, number lookups and the end of the network client. The
// service is scripted through its admin routes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>

#include "qrv_test/LogCapture.h"
#include "PhoneServiceFixture.h"
#include "PhoneTestSupport.h"
#include "ServiceTestSupport.h"
#include "TestCertificates.h"
#include "TinyProxy.h"
#include "common/BaseHTTPLoader.h"
#include "common/Processor.h"
#include "common/SSLEngine.h"
#include "localservice/LocalService.h"
#include "spc/Connector.h"
#include "spc/NetClient.h"

namespace {

using spc_test::Clock;
using spc_test::waitFor;
using spc_test::RecordingClient;
using State = SPC::AClient::State;

const char kSubscription[] = "1001";
const char kToken[] = "ws-demo-token";

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class PhoneConnection : public spc_test::PhoneServiceTest {
 protected:
  void TearDown() override {
    client.reset();
    ASIO::BaseHTTPLoader::setDefaultProxy({});
    PhoneServiceTest::TearDown();
  }

  // The tags of the commands the newest session received, in order.
  // The newest session's commands, without the list loads that follow
  // registering (the history's own traffic).
  std::vector<std::string> commandTags() {
    std::vector<std::string> tags;
    auto doc = state();
    if (!doc.IsObject() || doc["sessions"].Empty()) return tags;
    for (const auto& c : doc["sessions"][doc["sessions"].Size() - 1]["commands"].GetArray()) {
      const std::string tag = c["tag"].GetString();
      if (tag != "vmail-load" && tag != "rec-load" && tag != "history-load") tags.push_back(tag);
    }
    return tags;
  }
  SPC::AClient::ConnectSettings settings(const std::string& url) { return demoSettings(url, "+1 (555) 123-4567"); }
  RecordingClient& connected(const std::string& url) {
    client = std::make_unique<RecordingClient>(processor);
    client->connect(settings(url));
    EXPECT_TRUE(client->pumpUntil([&] { return client->state() == State::Registered; }));
    listsAnswered();
    return *client;
  }
  // Connected to a new service through the proxy, which is no longer the
  // default afterwards: the test's own requests go straight to the service.
  RecordingClient& connectedThrough(const qrv_test::TinyProxy& proxy) {
    startService();
    ASIO::BaseHTTPLoader::setDefaultProxy(ASIO::BaseHTTPLoader::Proxy{"127.0.0.1", proxy.port()});
    RecordingClient& rc = connected(service->phoneUrl());
    ASIO::BaseHTTPLoader::setDefaultProxy(ASIO::BaseHTTPLoader::Proxy{});
    return rc;
  }
  // Registering makes the client load its three lists; the service's answers
  // are numbered frames. Tests that number frames of their own, or close the
  // connection, wait until the answers are out and acknowledged, so neither
  // races with them (a close with unread answers would reset the connection
  // and lose its BYE).
  void listsAnswered() {
    const auto loaded = [&] {
      auto doc = state();
      if (!doc.IsObject() || doc["sessions"].Empty()) return false;
      int loads = 0;
      for (const auto& c : doc["sessions"][doc["sessions"].Size() - 1]["commands"].GetArray()) {
        const std::string tag = c["tag"].GetString();
        loads += tag == "vmail-load" || tag == "rec-load" || tag == "history-load";
      }
      return loads >= 3;
    };
    // The client acknowledges on its connection's idle tick, seconds apart;
    // it is asked to acknowledge now until the service has seen every
    // answer acknowledged.
    auto asked = Clock::now() - std::chrono::seconds(1);
    const auto acknowledged = [&] {
      auto doc = state();
      if (!doc.IsObject() || doc["sessions"].Empty()) return false;
      if (doc["sessions"][doc["sessions"].Size() - 1]["unacked"].Empty()) return true;
      if (Clock::now() - asked >= std::chrono::milliseconds(100)) {
        asked = Clock::now();
        client->netClient()->post([](SPC::NetClient& n) { n.io_sendAck(); });
      }
      return false;
    };
    // Not every client loads lists: that wait is bounded and not itself
    // checked.
    if (client->pumpUntil(loaded, std::chrono::seconds(5))) {
      EXPECT_TRUE(client->pumpUntil(acknowledged)) << stateText();
    }
  }
  // Runs fn on the library's processor and waits for it.
  template <class Fn>
  auto onProcessor(Fn fn) {
    std::packaged_task<decltype(fn())()> task(std::move(fn));
    auto result = task.get_future();
    processor.post([&task] { task(); });
    return result.get();
  }
  SPC::Connector& connector() { return client->netClient()->connector(); }

  std::unique_ptr<RecordingClient> client;
};

// ---------------------------------------------------------------------------

TEST_F(PhoneConnection, RegistersOverWsWssAndTheDefaultProxyWithoutSecretsInEitherLog) {
  qrv_test::TinyProxy proxy;
  ASSERT_TRUE(proxy.running());
  SSLEngine::instance().setExtraCAFile(TestCertificates::caFile());
  startService({"--phone-cert", TestCertificates::certFile(TestCertificates::Valid), "--phone-key",
                TestCertificates::keyFile(TestCertificates::Valid)});
  std::string wss = service->phoneTlsUrl();
  ASSERT_EQ(wss.substr(0, 6), "wss://");
  wss.replace(0, 3, "WsS");  // the scheme in any letter case
  struct Case {
    const char* name;
    std::string url;
    bool proxy;
  };
  for (const Case& c : {Case{"ws", service->phoneUrl(), false}, Case{"wss", wss, false},
                        Case{"ws through the proxy", service->phoneUrl(), true},
                        Case{"wss through the proxy", wss, true}}) {
    SCOPED_TRACE(c.name);
    admin("reset");
    ASIO::BaseHTTPLoader::setDefaultProxy(c.proxy ? ASIO::BaseHTTPLoader::Proxy{"127.0.0.1", proxy.port()} : ASIO::BaseHTTPLoader::Proxy{});
    std::string key;
    {
      qrv_test::ScopedCapture log;
      RecordingClient& rc = connected(c.url);
      EXPECT_EQ(rc.states, (std::vector<State>{State::Connecting, State::Connected, State::Registered}));
      ASSERT_EQ(rc.welcomes.size(), 1u);
      key = rc.welcomes[0].key;
      EXPECT_EQ(rc.sbc(), rc.welcomes[0].sbc);
      EXPECT_FALSE(rc.sbc().empty());
      EXPECT_EQ(rc.confDID(), "12125550143");
      auto doc = state();
      ASSERT_EQ(doc["sessions"].Size(), 1u);
      const auto& session = doc["sessions"][0];
      EXPECT_STREQ(session["hello"]["version"].GetString(), "65539");
      EXPECT_STREQ(session["hello"]["ua"].GetString(), "DodUZA 0.17.1 on LINUX");
      EXPECT_STREQ(session["hello"]["subscriptionId"].GetString(), kSubscription);
      const auto& commands = session["commands"];
      ASSERT_GE(commands.Size(), 2u);
      EXPECT_STREQ(commands[1]["tag"].GetString(), "register");
      EXPECT_STREQ(commands[1]["attributes"]["phone"].GetString(), "15551234567");
      EXPECT_TRUE(doc["upgrades"][0]["user_agent"].IsNull()) << "no User-Agent on the upgrade";
      EXPECT_EQ(doc["upgrades"][0]["secure"].GetBool(), c.url == wss);
      client.reset();  // says BYE
      for (const auto& line : log->messages()) {
        EXPECT_EQ(line.find(kToken), std::string::npos) << line;
        EXPECT_EQ(line.find(key), std::string::npos) << line;
      }
    }
    const std::string serviceLog = readFile(service->stateDir() / "service.log");
    EXPECT_EQ(serviceLog.find(kToken), std::string::npos);
    EXPECT_EQ(serviceLog.find(key), std::string::npos);
    EXPECT_TRUE(waitFor([&] { return state()["sessions"][0]["ended"].IsString(); }));
  }
}

TEST_F(PhoneConnection, ServerOfAnotherAuthorityIsRefused) {
  SSLEngine::instance().setExtraCAFile(TestCertificates::caFile());
  startService({"--phone-cert", TestCertificates::certFile(TestCertificates::SelfSigned), "--phone-key",
                TestCertificates::keyFile(TestCertificates::SelfSigned)});
  client = std::make_unique<RecordingClient>(processor);
  client->connect(settings(service->phoneTlsUrl()));
  ASSERT_TRUE(client->pumpUntil([&] { return client->serverLost > 0; }));
  EXPECT_TRUE(client->hasErrorKind(3));
  EXPECT_TRUE(client->welcomes.empty());
  EXPECT_EQ(state()["sessions"].Size(), 0u);
}

TEST_F(PhoneConnection, ConnectionsThatCannotStart) {
  struct Case {
    const char* name;
    std::string url;
    bool allowPlainText;
    int kind;
  };
  for (const Case& c : {Case{"plain text to another host", "ws://phone.quorvane.invalid/spm/", false, 1},
                        Case{"plain http to another host", "HTTP://phone.quorvane.invalid/spm/", false, 1},
                        Case{"malformed URL", "ws//", false, 1},
                        Case{"plain text allowed, host unknown", "ws://phone.quorvane.invalid/spm/", true, 3}}) {
    SCOPED_TRACE(c.name);
    client = std::make_unique<RecordingClient>(processor);
    auto s = settings(c.url);
    s.allowPlainText = c.allowPlainText;
    client->connect(s);
    ASSERT_TRUE(client->pumpUntil([&] { return client->serverLost > 0; }));
    EXPECT_TRUE(client->hasErrorKind(c.kind));
    if (c.kind == 1) {
      EXPECT_TRUE(client->states.empty() || client->states == std::vector<State>{State::Disconnected});
    }
  }
}

TEST_F(PhoneConnection, LostConnectionResumesTheSessionWithItsFramesOnce) {
  startService();
  RecordingClient& rc = connected(service->phoneUrl());
  const SPP::WelcomeCmd welcome = rc.welcomes.at(0);
  const auto dropped = Clock::now();
  admin("drop");
  ASSERT_TRUE(rc.pumpUntil([&] { return rc.state() == State::Reconnecting; }));
  // Both ways, frames written while there is no connection.
  admin("send", R"({"kind": "refer", "url": "wss://phone.quorvane.test/spm/"})");
  rc.lookupNumber({"L1", "+1 555 0100", "", false, true});
  ASSERT_TRUE(rc.pumpUntil([&] { return rc.lookups.size() == 1 && rc.refers.size() == 1; }));
  ASSERT_TRUE(rc.pumpUntil([&] { return rc.state() == State::Registered; }));
  EXPECT_EQ(rc.states, (std::vector<State>{State::Connecting, State::Connected, State::Registered,
                                           State::Reconnecting, State::Connecting, State::Connected,
                                           State::Registered}));
  EXPECT_GE(rc.stateTimes.at(4) - dropped, std::chrono::milliseconds(1500));
  // Another round trip: nothing arrives twice.
  rc.lookupNumber({"L2", "+1 555 0101", "", false, false});
  ASSERT_TRUE(rc.pumpUntil([&] { return rc.lookups.size() == 2; }));
  EXPECT_EQ(rc.refers.size(), 1u);
  // The client files its own lookups under "user:" and the id.
  EXPECT_EQ(rc.lookups[0].id, "user:id:L1");
  EXPECT_EQ(rc.lookups[1].id, "user:id:L2");
  EXPECT_EQ(commandTags(), (std::vector<std::string>{"hello", "register", "number-lookup", "number-lookup"}));
  auto doc = state();
  EXPECT_EQ(doc["sessions"][0]["resumes"].GetInt(), 1);
  ASSERT_EQ(doc["upgrades"].Size(), 2u);
  EXPECT_EQ(std::string(doc["upgrades"][1]["target"].GetString()), "/spm/?sid=" + welcome.sid + "&key=***");
}

TEST_F(PhoneConnection, RefusedResumptionLosesTheServer) {
  startService();
  RecordingClient& rc = connected(service->phoneUrl());
  resumeSoon(*client->netClient());
  admin("refuse_resume");
  admin("drop");
  ASSERT_TRUE(rc.pumpUntil([&] { return rc.serverLost > 0; }));
  EXPECT_TRUE(rc.hasError(4, 404, "Session not found"));
  EXPECT_EQ(rc.serverLost, 1);
  EXPECT_FALSE(onProcessor([&] { return connector().lostTimerRunning() || connector().resumeTimerRunning(); }));
}

TEST_F(PhoneConnection, LossesDuringResumptionKeepTheFirstLostTimer) {
  startService();
  admin("settings", R"({"session_wait_time": 2})");
  RecordingClient& rc = connected(service->phoneUrl());
  resumeSoon(*client->netClient());
  qrv_test::ScopedCapture log;
  admin("settings", R"({"abort_upgrades": 100})");
  const auto dropped = Clock::now();
  admin("drop");
  ASSERT_TRUE(rc.pumpUntil([&] { return rc.serverLost > 0; }));
  EXPECT_GE(Clock::now() - dropped, std::chrono::seconds(2));
  int aborted = 0;
  const auto doc = state();
  for (const auto& u : doc["upgrades"].GetArray())
    aborted += u["status"].IsString() && std::string(u["status"].GetString()) == "aborted";
  EXPECT_GE(aborted, 2) << "each failed resumption is a further loss";
  const auto lines = log->messages();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Start lost timer 2 sec"), 1);
}

// Every loss of the session's connection waits the resume delay before the
// resumption: one after failed resumptions (the service refuses the
// upgrades), and one after resumptions whose handshakes succeed but whose
// connections are lost before a message of the service came.
TEST_F(PhoneConnection, EachResumptionWaitsTheResumeDelay) {
  startService();
  admin("settings", R"({"session_wait_time": 20})");
  RecordingClient& rc = connected(service->phoneUrl());
  resumeSoon(*client->netClient());
  qrv_test::ScopedCapture log;
  const auto waitsLogged = [&] {
    std::vector<std::string> waits;
    for (const std::string& line : log->messages())
      if (line.rfind("SPC::Connector resume the session in ", 0) == 0) waits.push_back(line);
    return waits;
  };
  const auto resumedTimes = [&] { return std::count(rc.states.begin(), rc.states.end(), State::Registered); };
  // Four upgrades refused, then the fifth resumption gets through.
  admin("settings", R"({"abort_upgrades": 4})");
  const auto before = resumedTimes();
  admin("drop");
  ASSERT_TRUE(rc.pumpUntil([&] { return resumedTimes() > before; })) << testing::PrintToString(waitsLogged());
  EXPECT_EQ(waitsLogged(), std::vector<std::string>(5, "SPC::Connector resume the session in 100 ms"));
  EXPECT_EQ(rc.serverLost, 0);
  // Handshakes that succeed, connections lost before a message came.
  admin("settings", R"({"withhold": true})");
  for (int loss = 0; loss < 3; ++loss) {
    const auto resumed = resumedTimes();
    admin("drop");
    ASSERT_TRUE(rc.pumpUntil([&] { return resumedTimes() > resumed; })) << loss << " " << stateText();
  }
  EXPECT_EQ(waitsLogged(), std::vector<std::string>(8, "SPC::Connector resume the session in 100 ms"));
  admin("settings", R"({"withhold": false})");
}

TEST_F(PhoneConnection, IdleTicksAckThenTheWatchdogEndsTheConnectionAndMyURLTakesTheResume) {
  startService();
  std::string alt = service->phoneUrl();
  alt.replace(alt.find("/spm/"), 5, "/alt/?v=2");
  admin("settings", R"({"io_timeout": 3, "my_url": ")" + alt + R"("})");
  RecordingClient& rc = connected(service->phoneUrl());
  resumeSoon(*client->netClient());
  EXPECT_EQ(onProcessor([&] { return connector().connectionIOTimeout(); }), 3u);
  EXPECT_EQ(onProcessor([&] { return connector().serverURL(); }), alt);
  const int acksBefore = state()["sessions"][0]["acks"].GetInt();
  admin("settings", R"({"withhold": true})");
  ASSERT_TRUE(rc.pumpUntil([&] { return rc.hasError(3, 138, "IO Timeout"); }));
  admin("settings", R"({"withhold": false})");
  EXPECT_GT(state()["sessions"][0]["acks"].GetInt(), acksBefore) << "idle ticks send acks";
  ASSERT_TRUE(rc.pumpUntil([&] { return rc.states.back() == State::Registered && rc.states.size() > 3; }));
  auto doc = state();
  const auto& last = doc["upgrades"][doc["upgrades"].Size() - 1];
  EXPECT_EQ(std::string(last["target"].GetString()), "/alt/?v=2&sid=" + rc.welcomes[0].sid + "&key=***");
  EXPECT_EQ(commandTags(), (std::vector<std::string>{"hello", "register"}));
}

TEST_F(PhoneConnection, IOTimeoutZeroSwitchesTheWatchdogOff) {
  startService();
  admin("settings", R"({"io_timeout": 0})");
  RecordingClient& rc = connected(service->phoneUrl());
  resumeSoon(*client->netClient());
  EXPECT_EQ(onProcessor([&] { return connector().ioTimeout(); }), 0u);
  EXPECT_EQ(onProcessor([&] { return connector().connectionIOTimeout(); }), 0u);
  // The resumed connection has none either.
  admin("drop");
  ASSERT_TRUE(rc.pumpUntil([&] { return rc.states.back() == State::Registered && rc.states.size() > 3; }));
  EXPECT_EQ(onProcessor([&] { return connector().connectionIOTimeout(); }), 0u);
}

TEST_F(PhoneConnection, LookupsBeforeWelcomeLeaveWithItAndASecondAnswerIsDropped) {
  startService();
  qrv_test::ScopedCapture log;
  client = std::make_unique<RecordingClient>(processor);
  // The client's worker waits until the connection and both lookups are
  // asked for: all three are then queued before the connection starts, and
  // no welcome can come between the lookups however this thread is
  // scheduled.
  std::promise<void> asked;
  processor.post([held = asked.get_future().share()] { held.wait(); });
  client->connect(settings(service->phoneUrl()));
  client->lookupNumber({"L1", "+1 555 0100", "", false, true});
  client->lookupNumber({"L1", "+1 555 0199", "", true, true});
  asked.set_value();
  ASSERT_TRUE(client->pumpUntil([&] { return client->lookups.size() == 1; })) << stateText();
  EXPECT_EQ(client->lookups[0].request, "+1 555 0199");
  EXPECT_EQ(client->lookups[0].callPrice, "0.02");
  admin("send", R"({"kind": "raw", "commands": ["<number-lookup id=\"user:id:L1\" request=\"x\" status=\"allow\" />"]})");
  ASSERT_TRUE(client->pumpUntil(
      [&] { return log->contains("SPC:: number lookup request [user:id:L1] for [x] not found"); }));
  client->lookupNumber({"L2", "5", "", false, false});
  ASSERT_TRUE(client->pumpUntil([&] { return client->lookups.size() == 2; }));
  EXPECT_EQ(client->lookups[1].id, "user:id:L2");
  EXPECT_EQ(commandTags(),
            (std::vector<std::string>{"hello", "register", "number-lookup", "number-lookup"}));
}

TEST_F(PhoneConnection, ServerByeEndsTheConnectionWithoutResumption) {
  startService();
  RecordingClient& rc = connected(service->phoneUrl());
  admin("send", R"({"kind": "bye", "reason": "blocked"})");
  ASSERT_TRUE(rc.pumpUntil([&] { return rc.byes.size() == 1; }));
  EXPECT_EQ(rc.byes[0], "blocked");
  EXPECT_TRUE(waitFor([&] { return !state()["sessions"][0]["connected"].GetBool(); }));
  EXPECT_FALSE(onProcessor([&] { return connector().resumeTimerRunning() || connector().hasConnection(); }));
}

TEST_F(PhoneConnection, FramesInFragmentsWithSingleQuotedAttributesAreRead) {
  startService();
  RecordingClient& rc = connected(service->phoneUrl());
  for (int fragments : {1, 5}) {
    SCOPED_TRACE(fragments);
    const std::string url = "wss://n" + std::to_string(fragments) + ".quorvane.test/spm/";
    const std::string phone = std::to_string(100 + fragments);
    admin("send", R"({"kind": "raw", "fragments": )" + std::to_string(fragments) +
                      R"(, "commands": ["<refer url=')" + url + R"(' />", "<ready phone=')" + phone +
                      R"(' />"]})");
    ASSERT_TRUE(rc.pumpUntil([&] { return !rc.readies.empty() && rc.readies.back() == phone; }));
    ASSERT_FALSE(rc.refers.empty());
    EXPECT_EQ(rc.refers.back(), url);
  }
  EXPECT_EQ(rc.state(), State::Registered);
  EXPECT_EQ(state()["sessions"][0]["resumes"].GetInt(), 0);
}

TEST_F(PhoneConnection, AClientLetGoHasHadItsByeReadWhenItsWorkerMayStop) {
  // Through the proxy the client's bytes take a hop more than the test's
  // own request to the service.
  qrv_test::TinyProxy proxy;
  ASSERT_TRUE(proxy.running());
  connectedThrough(proxy);
  // A command still on its way when the client goes, and the worker stopped
  // right after, as the program's exit does: the BYE behind the command has
  // been read by the service once the client is gone, not some time later.
  client->lookupNumber({"L1", "+1 555 0100", "", false, true});
  client.reset();
  const std::string ended = stateText();
  processor.stop(true);
  EXPECT_NE(ended.find(R"("ended": "bye")"), std::string::npos) << ended;
  EXPECT_EQ(commandTags(), (std::vector<std::string>{"hello", "register", "number-lookup", "bye"}));
}

TEST_F(PhoneConnection, AClientLetGoWaitsNoLongerThanItsByeWaitForAnAnswer) {
  qrv_test::TinyProxy proxy;
  ASSERT_TRUE(proxy.running());
  connectedThrough(proxy);
  qrv_test::ScopedCapture log;
  const auto logged = [&](const std::string& part) {
    for (const auto& line : log->messages())
      if (line.find(part) != std::string::npos) return true;
    return false;
  };
  // Our bytes are written but nobody reads them: no answer to our close
  // comes, and our own close of the socket does not count as one.
  proxy.pause();
  SPC::NetClient* net = client->netClient();
  net->setByeWaitMs(300);
  char waited[128];
  std::snprintf(waited, sizeof waited,
                "SPC::NetClient[%p]::ui_destroy() the connection did not end within 300 ms of the BYE",
                static_cast<void*>(net));
  client.reset();
  EXPECT_TRUE(log->contains(waited));
  // The worker closes the connection after the same wait.
  EXPECT_TRUE(waitFor([&] { return logged("did not answer our close within 300 ms, close the connection"); }));
  proxy.resume();
  // What was written before the close still arrives.
  EXPECT_TRUE(waitFor([&] { return state()["sessions"][0]["ended"].IsString(); }));
  EXPECT_EQ(commandTags(), (std::vector<std::string>{"hello", "register", "bye"}));
}

TEST_F(PhoneConnection, AFrameCountsOnlyOnceReadWhole) {
  startService();
  RecordingClient& rc = connected(service->phoneUrl());
  resumeSoon(*client->netClient());
  const int next = state()["sessions"][0]["last_out"].GetInt() + 1;
  // Written straight to the connection, numbered after the service's own.
  const auto frame = [&](int id, const std::string& commands) {
    std::string escaped;
    for (char c : commands) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    admin("send", R"({"kind": "bytes", "text": "<frame id=\")" + std::to_string(id) + R"(\" ack=\"0\">)" +
                      escaped + R"(</frame>"})");
  };
  frame(next, R"(<refer url="first" /><registered />)");
  ASSERT_TRUE(rc.pumpUntil([&] { return rc.state() == State::Reconnecting; }));
  EXPECT_TRUE(rc.refers.empty()) << "nothing of a frame that does not read whole";
  ASSERT_TRUE(rc.pumpUntil([&] { return rc.state() == State::Registered; }));
  frame(next, R"(<refer url="first" /><ready phone="9" />)");
  ASSERT_TRUE(rc.pumpUntil([&] { return !rc.readies.empty() && rc.readies.back() == "9"; }));
  EXPECT_EQ(rc.refers, std::vector<std::string>{"first"});
  EXPECT_EQ(rc.serverLost, 0);
  // The same frame failing twice cannot be mended by resending it.
  frame(next + 1, R"(<refer url="second" /><ready />)");
  ASSERT_TRUE(rc.pumpUntil([&] { return rc.state() == State::Reconnecting; }));
  ASSERT_TRUE(rc.pumpUntil([&] { return rc.state() == State::Registered; }));
  frame(next + 1, R"(<refer url="second" /><ready />)");
  ASSERT_TRUE(rc.pumpUntil([&] { return rc.serverLost > 0; }));
  EXPECT_EQ(rc.refers, std::vector<std::string>{"first"});
}

// ---------------------------------------------------------------------------
// The end of the network client

class TestClient : public RecordingClient {
 public:
  using RecordingClient::RecordingClient;
};

TEST(PhoneNetClient, DestroyLetsGoOnceFromAnyThread) {
  qrv_test::ScopedCapture log;
  ASIO::Processor processor("PHONE");
  processor.start();
  processor.waitStarted();
  RecordingClient client(processor);
  SPC::NetClient* nc = client.netClient();
  nc->addRef();
  nc->ui_destroy();
  EXPECT_EQ(nc->client(), nullptr);
  nc->ui_destroy();
  char line[96];
  std::snprintf(line, sizeof line, "SPC::NetClient[%p]::ui_destroy() already destroyed, ignore", static_cast<void*>(nc));
  EXPECT_TRUE(log->contains(line));
  nc->release();

  // On the processor's own thread there is nobody to wait for.
  RecordingClient second(processor);
  std::promise<void> done;
  processor.post([&] {
    second.netClient()->ui_destroy();
    done.set_value();
  });
  ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(second.netClient()->client(), nullptr);

  // With the loop stopped nobody would run a posted io_destroy.
  RecordingClient third(processor);
  processor.stop(true);
  third.netClient()->ui_destroy();
  EXPECT_EQ(third.netClient()->client(), nullptr);
}

}  // namespace
