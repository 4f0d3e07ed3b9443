// The TLS transport on a real connection: buffers sent before the handshake,
// a large buffer that closes the stream after it, and the fingerprints.
#include <gtest/gtest.h>

#include "qrv_test/LogCapture.h"
#include "LoaderTestSupport.h"
#include "ScriptedServer.h"
#include "TestCertificates.h"
#include "common/Buffer.h"
#include "common/ClientConnection.h"
#include "common/IOError.h"
#include "common/SSLEngine.h"
#include "common/SSLTransport.h"

using qrv_test::Peer;
using qrv_test::ScriptedServer;

namespace ssl_transport_test {

// Stands at the top of the protocol stack, above the TLS transport, and gathers the bytes it is
// handed. Reading starts only once onConnected asks for data, and each received chunk hands the
// same 512-byte buffer back for the next read.
class Collector : public Protocols::IProtocol {
 public:
  std::string data;
  int connected = 0;
  bool disconnected = false;
  void onConnected(ASIO::IOStream* s) override {
    IProtocol::onConnected(s);
    ++connected;
    s->requestData(m_buf, sizeof m_buf);
  }
  // Both arguments are in and out: they come in as the received bytes and leave as the place and
  // room for the next read. The append has to come first, since m_buf is about to be overwritten.
  // A reply longer than 512 bytes simply takes several calls.
  bool onDataReceived(ASIO::IOStream*, uint8_t*& d, uint32_t& n) override {
    data.append(reinterpret_cast<const char*>(d), n);
    d = m_buf;
    n = sizeof m_buf;
    return true;
  }
  void onDisconnected(ASIO::IOStream*) override { disconnected = true; }
  void release(ASIO::IOStream*) override {}

 private:
  uint8_t m_buf[512];
};

class SSLTransportTest : public ::testing::Test {
 protected:
  // The server's certificates are signed by a test CA made at run time, so its file is registered
  // once, before a test creates a transport.
  static void SetUpTestSuite() { SSLEngine::instance().setExtraCAFile(TestCertificates::caFile()); }
  qrv_test::ScopedCapture log{Log::PNC | Log::FLT | Log::WRN};
  ASIO::EventLoop loop;
};

TEST_F(SSLTransportTest, BufferSentBeforeTheHandshakeGoesOutAfterIt) {
  ScriptedServer server({[](Peer& peer) {
                           std::string request = peer.readRequest();
                           peer.send("echo:" + request);
                           peer.waitClosed();
                         }},
                        TestCertificates::Valid);
  Collector top;
  SSLTransport* tls = SSLEngine::instance().createTransport(loop, &top, "localhost");
  // Sent before a connection even exists, so the transport has to hold these 20 bytes until the
  // handshake is done.
  tls->sendData("EARLY / HTTP/1.1\r\n\r\n", 20);
  auto c = std::make_shared<ASIO::ClientConnection>(loop, tls, "ClientConnection");
  c->connect("127.0.0.1", server.port(), 5);
  // The reply is the 5 bytes of "echo:" plus the 20 sent, hence 25.
  qrv_test::runUntil(loop, [&]() { return top.data.size() >= 25; });
  EXPECT_EQ(top.data, "echo:EARLY / HTTP/1.1\r\n\r\n");
  EXPECT_EQ(top.connected, 1);

  std::string upper = tls->getRemoteCertificateFingerprint();
  EXPECT_EQ(upper, TestCertificates::opensslFingerprint(TestCertificates::Valid));
  auto* openssl = static_cast<OpenSSLTransport*>(tls);
  std::string lower = openssl->getRemoteCertificateFingerprintLower();
  // The two getters should differ in letter case only, so lowering one must give the other.
  for (char& ch : upper) ch = static_cast<char>(std::tolower(ch));
  EXPECT_EQ(lower, upper);
  // This test sets up no client certificate, so there is nothing to take a local fingerprint from.
  EXPECT_EQ(tls->getLocalCertificateFingerprint(), "");

  c->close();
  qrv_test::runUntil(loop, [&]() { return top.disconnected; });
}

TEST_F(SSLTransportTest, LargeBufferWithCloseFlagArrivesWholeThenCloses) {
  const std::string body(100000, 'b');
  ScriptedServer server({[](Peer& peer) {
                           peer.readRequest();
                           peer.waitClosed();
                         }},
                        TestCertificates::Valid);
  Collector top;
  SSLTransport* tls = SSLEngine::instance().createTransport(loop, &top, "127.0.0.1");
  auto c = std::make_shared<ASIO::ClientConnection>(loop, tls, "ClientConnection");
  c->connect("127.0.0.1", server.port(), 5);
  qrv_test::runUntil(loop, [&]() { return top.connected == 1; });
  ASSERT_EQ(top.connected, 1);
  std::string request = "PUT / HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + body;
  // The close request travels with the buffer; the test makes no close call of its own.
  tls->sendBuffer(new Utils::Buffer(static_cast<uint32_t>(request.size()), request.data(),
                                    Utils::IBuffer::CloseAfterWrite));
  // The request is recorded on the server's thread, so the disconnect seen here does not prove it
  // is there yet. Both conditions are awaited.
  qrv_test::runUntil(loop, [&]() { return top.disconnected && !server.requests().empty(); });
  EXPECT_TRUE(top.disconnected);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], request);
}

}  // namespace ssl_transport_test
