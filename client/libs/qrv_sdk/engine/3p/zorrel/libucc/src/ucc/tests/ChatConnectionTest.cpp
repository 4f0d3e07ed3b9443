// The chat client against the local service's chat server: connecting over
// TCP, TLS and an HTTP proxy, the upgrade, login, pings, time-outs and the
// failures the listener hears of.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "RecordingListener.h"
#include "TestCertificates.h"
#include "TinyProxy.h"
#include "common/BaseHTTPLoader.h"
#include "common/Processor.h"
#include "common/SOM.h"
#include "common/SSLEngine.h"
#include "qrv_test/LogCapture.h"
#include "localservice/LocalService.h"
#include "ucc/Client.h"

namespace {

using Clock = std::chrono::steady_clock;
using qrv_test::CallLog;
using qrv_test::RecordingListener;

const char kLogin[] = "1001";
const char kPassword[] = "ws-demo-token";

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  const auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The local service with a TLS chat port whose certificate is of the given kind.
class ChatServer {
 public:
  explicit ChatServer(TestCertificates::Kind kind)
      : service(Testing::LocalServiceOptions{
            {"--chat-cert", TestCertificates::certFile(kind), "--chat-key", TestCertificates::keyFile(kind)}}) {
    service.start();
  }
  void admin(const std::string& route, const std::string& body = "{}") {
    service.admin("POST", "/_admin/chat/" + route, body);
  }
  rapidjson::Document state() {
    rapidjson::Document doc;
    doc.Parse(service.admin("GET", "/_admin/chat/state").body.c_str());
    return doc;
  }
  // The newest connection, open or closed, in the state's JSON.
  static const rapidjson::Value* newest(const rapidjson::Document& doc) {
    const rapidjson::Value* best = nullptr;
    if (!doc.IsObject()) return best;
    for (const char* list : {"connections", "closed"})
      for (const auto& c : doc[list].GetArray())
        if (!best || c["connection"].GetUint() > (*best)["connection"].GetUint()) best = &c;
    return best;
  }
  // The packets the newest connection sent, as "Name size key key ...".
  std::vector<std::string> packets() {
    std::vector<std::string> out;
    auto doc = state();
    const rapidjson::Value* conn = newest(doc);
    if (!conn) return out;
    for (const auto& p : (*conn)["packets"].GetArray()) {
      std::string line = p["name"].GetString();
      line += " " + std::to_string(p["size"].GetUint());
      for (const auto& e : p["entries"].GetArray()) line += " " + std::to_string(e["key"].GetUint());
      out.push_back(line);
    }
    return out;
  }
  // The bodies (hex) of the newest connection's packets of one name.
  std::vector<std::string> bodies(const std::string& name) {
    std::vector<std::string> out;
    auto doc = state();
    const rapidjson::Value* conn = newest(doc);
    if (!conn) return out;
    for (const auto& p : (*conn)["packets"].GetArray())
      if (name == p["name"].GetString()) out.push_back(p["body"].GetString());
    return out;
  }
  std::string lastCloseReason() {
    auto doc = state();
    if (!doc.IsObject() || doc["closed"].Empty()) return {};
    return doc["closed"][doc["closed"].Size() - 1]["reason"].GetString();
  }
  std::string serviceLog() {
    std::ifstream in(service.stateDir() / "service.log");
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  Testing::LocalService service;
};

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// A raw packet: header (size, flags, type, request id) and body.
std::string packet(uint32_t type, uint32_t flags, const std::string& body = {}, uint32_t size = 0) {
  std::string out(16, '\0');
  const uint32_t words[4] = {size ? size : static_cast<uint32_t>(16 + body.size()), flags, type, 0};
  std::memcpy(out.data(), words, sizeof words);
  return out + body;
}

std::string ping(uint32_t state, char marker) {
  std::string body(32, marker);
  std::memset(body.data(), 0, 8);
  std::memcpy(body.data() + 8, &state, 4);
  return packet(3, 0, body);
}

class ChatConnectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SSLEngine::instance().setExtraCAFile(TestCertificates::caFile());
    Utils::SOM::instance().createAll();
    server = new ChatServer(TestCertificates::Valid);
    processor = new ASIO::Processor("UCCTEST");
    processor->start();
    processor->waitStarted();
  }
  static void TearDownTestSuite() {
    processor->stop(true);
    delete processor;
    processor = nullptr;
    delete server;
    server = nullptr;
  }

  void SetUp() override { makeClient(); }
  void TearDown() override {
    if (client) {
      client->close();
      waitFor([&] { return lastState() == 0 || !connected; });
      client->release();
      client = nullptr;
    }
    ASIO::BaseHTTPLoader::setDefaultProxy({});
    server->admin("reset");
    server->admin("silent", R"({"silent": false})");
  }

  void makeClient(const std::string& tag = {}) {
    calls = std::make_shared<CallLog>();
    client = new UCC::Client(*processor, new RecordingListener(calls), tag);
  }

  void connect(const std::string& url, const std::string& password = kPassword,
               const UCC::TransportSettings& settings = {}) {
    UCC::ConnectionInfo info;
    info.serverUrl = url;
    info.login = kLogin;
    info.password = password;
    client->setTransportSettings(settings);
    client->setConnectionInfo(info);
    connected = true;
  }

  std::vector<std::string> lines() { return calls->snapshot(); }
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (auto& l : lines())
      if (l.rfind("state ", 0) == 0) out.push_back(l.substr(6));
    return out;
  }
  int lastState() {
    auto s = states();
    return s.empty() ? 0 : std::stoi(s.back());
  }
  bool has(const std::string& prefix) {
    for (auto& l : lines())
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::string first(const std::string& prefix) {
    for (auto& l : lines())
      if (l.rfind(prefix, 0) == 0) return l;
    return {};
  }
  size_t indexOf(const std::string& prefix) {
    auto all = lines();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].rfind(prefix, 0) == 0) return i;
    return all.size();
  }
  bool waitState(int state) {
    return waitFor([&] { return lastState() == state; });
  }

  static ChatServer* server;
  static ASIO::Processor* processor;
  std::shared_ptr<CallLog> calls;
  UCC::Client* client = nullptr;
  bool connected = false;
};

ChatServer* ChatConnectionTest::server = nullptr;
ASIO::Processor* ChatConnectionTest::processor = nullptr;

TEST_F(ChatConnectionTest, LogsInReportsEveryStateAndLeavesWithABye) {
  qrv_test::ScopedCapture log;
  connect(server->service.chatUrl());
  ASSERT_TRUE(waitState(5)) << ::testing::PrintToString(lines());
  // The presence follows the login: priority 50, kind 1.
  ASSERT_TRUE(waitFor([&] { return server->packets().size() >= 2; }));
  auto sent = server->packets();
  const std::string login = sent[0];
  EXPECT_EQ(login.substr(0, 6), "Login ") << login;
  EXPECT_EQ(login.substr(login.find(' ', 6)), " 77 6 7 96") << login;
  auto status = server->bodies("ClientStatus");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0].substr(32, 16), "3200000001000000") << status[0];
  auto doc = server->state();
  const auto& entries = (*ChatServer::newest(doc))["packets"][0]["entries"];
  EXPECT_STREQ(entries[3]["value"].GetString(), "WIN_0.99.0");
  EXPECT_STREQ(entries[2]["value"].GetString(), "***");

  client->close();
  ASSERT_TRUE(waitState(0));
  EXPECT_EQ(states(), (std::vector<std::string>{"1", "3", "4", "5", "0"}));
  // Server time and storage arrive before the state leaves 3.
  const size_t three = indexOf("state 3"), four = indexOf("state 4");
  EXPECT_LT(three, indexOf("time "));
  EXPECT_LT(indexOf("time "), four);
  EXPECT_LT(indexOf("storage "), four);
  // The third text is the account's storage token.
  const std::string storage = first("storage ");
  const std::string head = "storage [" + server->service.storageUrl() + "] [chat] 2 [st-";
  EXPECT_EQ(storage.rfind(head, 0), 0u) << storage;
  EXPECT_EQ(storage.substr(storage.size() - 10), "] 31536000") << storage;
  EXPECT_EQ(first("started "), "started 1");
  EXPECT_TRUE(has("finished 1"));
  EXPECT_TRUE(waitFor([&] { return server->lastCloseReason() == "Bye"; }));
  EXPECT_EQ(server->packets().back(), "Bye 16");
  EXPECT_FALSE(has("error "));
  for (auto& m : log->messages()) EXPECT_EQ(m.find(kPassword), std::string::npos) << m;
}

TEST_F(ChatConnectionTest, RefusedLoginIsAnAuthenticationErrorWithAByeAndNoPasswordInAnyLog) {
  qrv_test::ScopedCapture log;
  const std::string wrong = "wrong-secret-5e7";
  connect(server->service.chatUrl(), wrong);
  ASSERT_TRUE(waitFor([&] { return has("error ") && lastState() == 0; })) << ::testing::PrintToString(lines());
  EXPECT_EQ(first("error "), "error kind 2 code 0x800002 category 2 [Authentication failed.] [Bad login or password]");
  EXPECT_EQ(states(), (std::vector<std::string>{"1", "3", "0"}));
  EXPECT_TRUE(log->contains("UCC:: Login failed 2: Bad login or password"));
  EXPECT_TRUE(waitFor([&] { return server->lastCloseReason() == "Bye"; }));
  EXPECT_EQ(server->packets().back(), "Bye 16");
  for (auto& m : log->messages()) EXPECT_EQ(m.find(wrong), std::string::npos) << m;
  EXPECT_EQ(server->serviceLog().find(wrong), std::string::npos);
}

// Upgrades the server scripts, and where each ends.
TEST_F(ChatConnectionTest, ScriptedUpgrades) {
  struct Case {
    const char* script;
    std::vector<std::string> states;
    const char* error;   // the first error line, or empty
    const char* logged;  // a log line that must appear, or empty
  };
  const Case cases[] = {
      {R"({"split_header": true})", {"1", "3", "4", "5"}, "", ""},
      {R"({"final_ok_only": true})", {"1", "3", "5"}, "", ""},
      {R"({"upgrade_status": 200})",
       {"1", "0"},
       "error kind 3 code 0x10000 category 1 [Can't connect to chat server.] [Bad WS response code]",
       ""},
      {R"({"endless_header": true})", {"1", "0"}, "", "WS response too large (4096 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    qrv_test::ScopedCapture log;
    server->admin("script", c.script);
    connect(server->service.chatUrl());
    ASSERT_TRUE(waitFor([&] { return states() == c.states; })) << ::testing::PrintToString(lines());
    EXPECT_EQ(first("error "), c.error);
    if (*c.logged) {
      bool found = false;
      for (auto& m : log->messages()) found = found || m.find(c.logged) != std::string::npos;
      EXPECT_TRUE(found);
    }
    client->close();
    ASSERT_TRUE(waitState(0));
    client->release();
    makeClient();
  }
}

TEST_F(ChatConnectionTest, APacketInTheSameWriteAsThe101IsNotLost) {
  server->admin("script", R"({"ping_with_101": true})");
  connect(server->service.chatUrl());
  ASSERT_TRUE(waitState(5)) << ::testing::PrintToString(lines());
  // The server's ping (state 1) was read whole and came back as state 2.
  ASSERT_TRUE(waitFor([&] { return !server->bodies("Ping").empty(); }));
  EXPECT_EQ(server->packets()[1], "Ping 48");
  EXPECT_EQ(server->bodies("Ping")[0].substr(16, 8), "02000000");
  EXPECT_EQ(server->packets()[0].substr(0, 6), "Login ");
}

TEST_F(ChatConnectionTest, ServerPingsAskingForAnAnswerComeBackWithState2) {
  connect(server->service.chatUrl());
  ASSERT_TRUE(waitState(5));
  server->admin("send", R"({"hex": ")" + hex(ping(0, 'a') + ping(1, 'b')) + R"("})");
  ASSERT_TRUE(waitFor([&] { return server->bodies("Ping").size() >= 1; }));
  auto pings = server->bodies("Ping");
  ASSERT_EQ(pings.size(), 1u);
  // Unchanged but for the state: the time stays zero, the rest is b's.
  EXPECT_EQ(pings[0], std::string(16, '0') + "02000000" + hex(std::string(20, 'b')));
}

// Packets that break the connection, each after a login.
TEST_F(ChatConnectionTest, MalformedPacketsEndTheConnection) {
  struct Case {
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {
      {packet(3, 0, {}, 0x800001), "LPProtocol::onDataReceived() - Package too large (8388609 bytes)"},
      {packet(8, 0), "unsupported command type 0x000008 (size: 16)"},
      {packet(1, 0), "no packet processor for 0x000001 (size: 16)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    connect(server->service.chatUrl());
    ASSERT_TRUE(waitState(5));
    server->admin("send", R"({"hex": ")" + hex(c.bytes) + R"("})");
    ASSERT_TRUE(waitState(0)) << ::testing::PrintToString(lines());
    const std::string error = first("error ");
    EXPECT_NE(error.find("category 3 [Connection with chat server lost.]"), std::string::npos) << error;
    EXPECT_NE(error.find(c.text), std::string::npos) << error;
    client->release();
    makeClient();
  }
}

TEST_F(ChatConnectionTest, AnIdleClientPingsAndASilentServerTimesItOut) {
  server->admin("script", R"({"connection_timeout": 4})");
  connect(server->service.chatUrl());
  ASSERT_TRUE(waitState(5));
  server->admin("silent", R"({"silent": true})");
  ASSERT_TRUE(waitFor([&] { return has("error "); }, std::chrono::seconds(60))) << ::testing::PrintToString(lines());
  EXPECT_EQ(first("error "), "error kind 3 code 0x8A category 3 [Connection with chat server lost.] [IO Timeout]");
  auto pings = server->bodies("Ping");
  ASSERT_FALSE(pings.empty());
  EXPECT_EQ(pings[0].substr(16, 8), "01000000");
  EXPECT_TRUE(waitState(0));
}

// The scheme alone (in any case) decides on TLS; a URL without a path asks
// for "/".
TEST_F(ChatConnectionTest, SecureSchemesLogInOverTlsAndOthersInTheClear) {
  const auto hostPort = [](const std::string& url) {
    return url.substr(url.find("//") + 2, url.rfind('/') - url.find("//") - 2);
  };
  const std::string tls = hostPort(server->service.chatTlsUrl());
  const std::string plain = hostPort(server->service.chatUrl());
  ASSERT_EQ(tls.rfind("127.0.0.1:", 0), 0u) << tls;
  for (const std::string& url : {"WSS://" + tls, "Https://" + tls + "/", "httpsx://" + plain, "HTTP://" + plain}) {
    SCOPED_TRACE(url);
    connect(url);
    ASSERT_TRUE(waitState(5)) << ::testing::PrintToString(lines());
    auto doc = server->state();
    const auto& upgrade = (*ChatServer::newest(doc))["upgrade"];
    EXPECT_STREQ(upgrade["request_line"].GetString(), "GET / HTTP/1.1");
    const std::string port = url.substr(url.rfind(':') + 1, 5);
    EXPECT_EQ(std::string(upgrade["headers"]["host"].GetString()), "127.0.0.1:" + port.substr(0, port.find('/')));
    client->close();
    ASSERT_TRUE(waitState(0));
    client->release();
    makeClient();
  }
}

TEST_F(ChatConnectionTest, ACertificateOfAnotherAuthorityCannotConnect) {
  ChatServer other(TestCertificates::SelfSigned);
  connect(other.service.chatTlsUrl());
  ASSERT_TRUE(waitFor([&] { return has("error ") && lastState() == 0; })) << ::testing::PrintToString(lines());
  EXPECT_NE(first("error ").find("category 1 [Can't connect to chat server.]"), std::string::npos) << first("error ");
  EXPECT_TRUE(other.packets().empty());
}

TEST_F(ChatConnectionTest, LogsInThroughTheDefaultProxy) {
  qrv_test::TinyProxy proxy;
  ASSERT_TRUE(proxy.running());
  qrv_test::ScopedCapture log;
  ASIO::BaseHTTPLoader::setDefaultProxy({"127.0.0.1", proxy.port()});
  connect(server->service.chatUrl());
  ASSERT_TRUE(waitState(5)) << ::testing::PrintToString(lines());
  EXPECT_TRUE(log->contains("UCC:: use HTTP proxy [127.0.0.1]:[" + std::to_string(proxy.port()) + "] for connection"));
  client->close();
  ASSERT_TRUE(waitState(0));
  client->release();

  // A proxy of port 0 is none: the stream connects directly.
  qrv_test::ScopedCapture direct;
  makeClient();
  ASIO::BaseHTTPLoader::setDefaultProxy({"127.0.0.1", 0});
  connect(server->service.chatUrl());
  ASSERT_TRUE(waitState(5)) << ::testing::PrintToString(lines());
  for (auto& m : direct->messages()) EXPECT_EQ(m.find("use HTTP proxy"), std::string::npos) << m;
}

TEST_F(ChatConnectionTest, APlainUrlToAnotherHostIsRefusedBeforeConnecting) {
  qrv_test::ScopedCapture log;
  connect("ws://chat.quorvane.test/");
  ASSERT_TRUE(waitFor([&] { return lastState() == 0 && has("error "); })) << ::testing::PrintToString(lines());
  EXPECT_EQ(states(), (std::vector<std::string>{"1", "0"}));
  EXPECT_NE(first("error ").find("category 1 [Can't connect to chat server.]"), std::string::npos);
  bool refused = false;
  for (auto& e : log->entries())
    refused = refused || (e.level == Log::FLT && e.message.find("chat.quorvane.test") != std::string::npos);
  EXPECT_TRUE(refused);
}

}  // namespace
