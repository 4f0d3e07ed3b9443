// The CONNECT tunnel against a scripted proxy, and the loader through
// Debian's tinyproxy started on a free port.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "qrv_test/LogCapture.h"
#include "LoaderTestSupport.h"
#include "ScriptedServer.h"
#include "TinyProxy.h"
#include "TestCertificates.h"
#include "common/ClientConnection.h"
#include "common/HTTPProxyTransport.h"
#include "common/IOError.h"
#include "common/SSLEngine.h"

using qrv_test::Peer;
using qrv_test::ScriptedServer;
using qrv_test::TestLoader;

namespace http_proxy_test {

// Records what reaches the protocol carried through the tunnel; owned by
// the test, so release() does not delete it.
class Collector : public Protocols::IProtocol {
 public:
  std::string data;
  int connected = 0;
  ASIO::IOStream* connectedTo = nullptr;
  std::string error;
  bool disconnected = false;

  void onConnected(ASIO::IOStream* s) override {
    IProtocol::onConnected(s);
    ++connected;
    connectedTo = s;
    s->requestData(m_buf, sizeof m_buf);
  }
  bool onDataReceived(ASIO::IOStream*, uint8_t*& d, uint32_t& n) override {
    data.append(reinterpret_cast<const char*>(d), n);
    d = m_buf;
    n = sizeof m_buf;
    return true;
  }
  void onError(ASIO::IOStream*, uint32_t, const ASIO::Error& e) override { error = e.message; }
  void onDisconnected(ASIO::IOStream*) override { disconnected = true; }
  void release(ASIO::IOStream*) override {}

 private:
  uint8_t m_buf[256];
};

class TunnelTest : public ::testing::Test {
 protected:
  // Opens a tunnel to target:443 through the scripted proxy.
  std::shared_ptr<ASIO::ClientConnection> open(ScriptedServer& proxy, Collector& carried) {
    auto* tunnel = new ASIO::HTTPProxyTransport(loop, &carried);
    tunnel->targetHost = "target.example";
    tunnel->targetPort = 443;
    auto c = std::make_shared<ASIO::ClientConnection>(loop, tunnel, "ClientConnection");
    c->connect("127.0.0.1", proxy.port(), 5);
    return c;
  }

  qrv_test::ScopedCapture log{Log::PNC | Log::FLT | Log::WRN};
  ASIO::EventLoop loop;
};

TEST_F(TunnelTest, TargetBytesThatCameWithTheReplyComeFirst) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "reply split over reads" : "reply and data in one read");
    ScriptedServer proxy({[split](Peer& peer) {
      peer.readRequest();
      if (split) {
        for (const char* p : {"HTTP/1.1 200 Connection", " established\r", "\n\r", "\n"}) {
          peer.send(p);
          EXPECT_TRUE(peer.waitTaken()) << "not read on its own: " << p;
        }
        peer.send("HELLO");
      } else {
        peer.send("HTTP/1.1 200 Connection established\r\n\r\nHELLO");
      }
      EXPECT_TRUE(peer.waitTaken());
      peer.send("WORLD");
      peer.waitClosed();
    }});
    Collector carried;
    auto c = open(proxy, carried);
    qrv_test::runUntil(loop, [&]() { return carried.data.size() >= 10 || !carried.error.empty(); });
    EXPECT_EQ(carried.data, "HELLOWORLD");
    EXPECT_EQ(carried.connected, 1);
    EXPECT_EQ(carried.connectedTo, c.get()) << "the carried protocol talks to the connection";
    ASSERT_EQ(proxy.requests().size(), 1u);
    EXPECT_EQ(proxy.requests()[0],
              "CONNECT target.example:443 HTTP/1.1\r\nHost: target.example:443\r\n\r\n");
    c->close();
    qrv_test::runUntil(loop, [&]() { return carried.disconnected; });
    EXPECT_TRUE(carried.disconnected);
  }
}

TEST_F(TunnelTest, RefusalsFailTheConnection) {
  struct Case {
    const char* label;
    std::string reply;
    std::string error;
  } cases[] = {
      {"proxy authentication", "HTTP/1.1 407 Proxy Authentication Required\r\n\r\n",
       "HTTP Proxy decline connection to [target.example:443] with status 407, reason: Proxy "
       "Authentication Required"},
      {"header without its end", std::string(4096, 'h'),
       "HTTP Proxy response too large[4096]:\r\n" + std::string(4096, 'h')},
      // A status that does not fit must not wrap around into 200.
      {"status that does not fit", "HTTP/1.1 4294967496 Connection established\r\n\r\n",
       "Bad first line 'HTTP/1.1 4294967496 Connection established' in HTTP response"},
      {"bare CR", "HTTP/1.1 200 Connection established\rX: y\r\n\r\n",
       "Bare CR in HTTP response header"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    ScriptedServer proxy({[&k](Peer& peer) {
      peer.readRequest();
      peer.send(k.reply);
      peer.waitClosed();
    }});
    Collector carried;
    auto c = open(proxy, carried);
    qrv_test::runUntil(loop, [&]() { return carried.disconnected; });
    EXPECT_EQ(carried.error, k.error);
    EXPECT_EQ(carried.connected, 0);
    EXPECT_EQ(proxy.requests().size(), 1u) << "no second request";
  }
}

class TinyProxyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SSLEngine::instance().setExtraCAFile(TestCertificates::caFile()); }

  qrv_test::ScopedCapture log{Log::PNC | Log::FLT | Log::WRN | Log::EVT};
  ASIO::EventLoop loop;
};

qrv_test::ScriptedServer::Script okReply() {
  return [](Peer& peer) {
    peer.readRequest();
    peer.send("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nproxied");
    peer.waitClosed();
  };
}

TEST_F(TinyProxyTest, PlainAndSecureURLsGoThroughTheProxy) {
  qrv_test::TinyProxy proxy;
  ASSERT_TRUE(proxy.running());
  for (bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "https through CONNECT" : "http with the absolute URL");
    ScriptedServer origin({okReply()}, secure ? std::optional(TestCertificates::Valid)
                                              : std::nullopt);
    auto* l = new TestLoader(loop);
    RefObj::Ptr hold = RefObj::Ptr::adopt(l);
    l->setProxy("127.0.0.1:" + std::to_string(proxy.port()));
    qrv_test::load(loop, l, origin.base() + "/via/proxy?x=1");
    EXPECT_EQ(l->getState(), 102u) << l->failText;
    EXPECT_EQ(l->body(), "proxied");
    ASSERT_EQ(origin.requests().size(), 1u);
    const std::string req = origin.requests()[0];
    EXPECT_EQ(req.rfind("GET /via/proxy?x=1 HTTP/1.", 0), 0u) << req;
    // tinyproxy marks what it forwards itself; a tunnel carries our bytes.
    EXPECT_EQ(req.find("Via: ") != std::string::npos, !secure) << req;
  }
}

TEST_F(TinyProxyTest, PlainRequestLineCarriesTheAbsoluteURL) {
  // A scripted proxy shows what the loader sends to a proxy for plain HTTP.
  ScriptedServer fakeProxy({okReply()});
  auto* l = new TestLoader(loop);
  RefObj::Ptr hold = RefObj::Ptr::adopt(l);
  l->setProxy("127.0.0.1:" + std::to_string(fakeProxy.port()));
  qrv_test::load(loop, l, "http://origin.example:8080/p?q=1#frag");
  EXPECT_EQ(l->getState(), 102u) << l->failText;
  ASSERT_EQ(fakeProxy.requests().size(), 1u);
  EXPECT_EQ(fakeProxy.requests()[0].rfind(
                "GET http://origin.example:8080/p?q=1 HTTP/1.1\r\nHost: origin.example:8080\r\n", 0),
            0u)
      << fakeProxy.requests()[0];
}

TEST_F(TinyProxyTest, ProxyAuthenticationRequiredFailsTheLoad) {
  qrv_test::TinyProxy proxy("BasicAuth user pass\n");
  ASSERT_TRUE(proxy.running());
  ScriptedServer origin({okReply()}, TestCertificates::Valid);
  auto* l = new TestLoader(loop);
  RefObj::Ptr hold = RefObj::Ptr::adopt(l);
  l->setProxy("127.0.0.1:" + std::to_string(proxy.port()));
  qrv_test::load(loop, l, origin.base() + "/secret");
  EXPECT_EQ(l->getState(), 101u);
  EXPECT_EQ(l->failKind, 1u);
  const std::string decline = "HTTP Proxy decline connection to [localhost:" +
                              std::to_string(origin.port()) +
                              "] with status 407, reason: Proxy Authentication Required";
  EXPECT_EQ(l->failText, decline);
  bool logged = false;
  for (const std::string& m : log->messages())
    if (m.find("can't load URL [" + origin.base() + "/secret]: " + decline) != std::string::npos)
      logged = true;
  EXPECT_TRUE(logged);
  EXPECT_TRUE(origin.requests().empty());

  // Plain HTTP meets the same refusal as an ordinary reply.
  ScriptedServer plain({okReply()});
  auto* p = new TestLoader(loop);
  RefObj::Ptr holdPlain = RefObj::Ptr::adopt(p);
  p->setProxy("127.0.0.1:" + std::to_string(proxy.port()));
  qrv_test::load(loop, p, plain.base() + "/x");
  EXPECT_EQ(p->getState(), 101u);
  EXPECT_EQ(p->failKind, 2u);
  EXPECT_EQ(p->failCode, 407);
}

}  // namespace http_proxy_test
