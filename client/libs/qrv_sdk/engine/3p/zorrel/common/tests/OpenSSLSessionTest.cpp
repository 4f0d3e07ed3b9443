// The memory-BIO TLS session against an in-memory OpenSSL server: the
// handshake, verification statuses, SNI, fingerprints and record framing.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>
#include <string>

#include "TestCertificates.h"
#include "common/CertStatus.h"
#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/OpenSSLSession.h"
#include "common/SSLCertificate.h"
#include "common/SSLEngine.h"

using TestCertificates::Kind;

namespace open_ssl_session_test {

// A TLS server over two memory BIOs; it records the SNI name it was sent.
class MemoryServer {
 public:
  explicit MemoryServer(Kind kind) {
    m_ctx = SSL_CTX_new(TLS_server_method());
    EXPECT_EQ(SSL_CTX_use_certificate_chain_file(m_ctx, TestCertificates::certFile(kind).c_str()), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(m_ctx, TestCertificates::keyFile(kind).c_str(),
                                          SSL_FILETYPE_PEM), 1);
    SSL_CTX_set_tlsext_servername_callback(m_ctx, &MemoryServer::onServerName);
    SSL_CTX_set_tlsext_servername_arg(m_ctx, this);
    m_ssl = SSL_new(m_ctx);
    m_in = BIO_new(BIO_s_mem());
    m_out = BIO_new(BIO_s_mem());
    BIO_set_mem_eof_return(m_in, -1);
    SSL_set_bio(m_ssl, m_in, m_out);
    SSL_set_accept_state(m_ssl);
  }
  ~MemoryServer() {
    SSL_free(m_ssl);
    SSL_CTX_free(m_ctx);
  }

  // Moves bytes both ways until neither side has anything left to say;
  // client bytes are fed in slices of `slice` bytes.
  void pump(OpenSSLSession& client, size_t slice = 1 << 20) {
    for (int round = 0; round < 50; ++round) {
      bool moved = false;
      std::string bytes(client.pendingOutput(), '\0');
      if (!bytes.empty()) {
        client.takeOutput(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
        BIO_write(m_in, bytes.data(), static_cast<int>(bytes.size()));
        moved = true;
      }
      if (!SSL_is_init_finished(m_ssl)) SSL_do_handshake(m_ssl);
      char buf[4096];
      int n;
      while (SSL_is_init_finished(m_ssl) && (n = SSL_read(m_ssl, buf, sizeof buf)) > 0)
        received.append(buf, static_cast<size_t>(n));
      ERR_clear_error();
      std::string out(BIO_ctrl_pending(m_out), '\0');
      if (!out.empty()) {
        BIO_read(m_out, out.data(), static_cast<int>(out.size()));
        for (size_t at = 0; at < out.size(); at += slice)
          client.putInput(reinterpret_cast<const uint8_t*>(out.data()) + at,
                          std::min(slice, out.size() - at));
        moved = true;
      }
      if (!client.isHandshakeDone()) client.handshake();
      if (!moved) return;
    }
  }

  void send(const std::string& text) { SSL_write(m_ssl, text.data(), static_cast<int>(text.size())); }
  // Offers nothing newer than TLS 1.1 (and lowers its own floor to do so).
  void onlyTLS11() {
    SSL_set_security_level(m_ssl, 0);
    SSL_set_min_proto_version(m_ssl, TLS1_VERSION);
    SSL_set_max_proto_version(m_ssl, TLS1_1_VERSION);
  }
  void shutdown() { SSL_shutdown(m_ssl); }

  std::string sniName;
  bool sniSeen = false;
  std::string received;

 private:
  static int onServerName(SSL* ssl, int*, void* arg) {
    auto* self = static_cast<MemoryServer*>(arg);
    const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
    self->sniSeen = name != nullptr;
    self->sniName = name ? name : "";
    return SSL_TLSEXT_ERR_OK;
  }

  SSL_CTX* m_ctx;
  SSL* m_ssl;
  BIO* m_in;
  BIO* m_out;
};

std::string readAll(OpenSSLSession& s) {
  std::string out;
  uint8_t buf[1000];
  size_t got = 0;
  while (s.readPlain(buf, sizeof buf, &got) == OpenSSLSession::Result::Done)
    out.append(reinterpret_cast<char*>(buf), got);
  return out;
}

class OpenSSLSessionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { SSLEngine::instance().setExtraCAFile(TestCertificates::caFile()); }
};

TEST_F(OpenSSLSessionTest, VerificationStatuses) {
  struct Case {
    const char* label;
    Kind kind;
    const char* name;
    bool allowNoName;
    const char* status;
  } cases[] = {
      {"valid by host name", TestCertificates::Valid, "localhost", false, "OK"},
      {"valid by address", TestCertificates::Valid, "127.0.0.1", false, "OK"},
      {"name with a port never matches", TestCertificates::Valid, "localhost:443", false,
       "CERT_E_CN_NO_MATCH"},
      {"expired", TestCertificates::Expired, "localhost", false, "CERT_E_EXPIRED"},
      {"wrong name", TestCertificates::WrongName, "localhost", false, "CERT_E_CN_NO_MATCH"},
      {"self-signed", TestCertificates::SelfSigned, "localhost", false, "CERT_E_UNTRUSTEDROOT"},
      {"client usage only", TestCertificates::ClientOnly, "localhost", false,
       "CERT_E_WRONG_USAGE"},
      {"no name without opt-out", TestCertificates::Valid, "", false, "CERT_E_CN_NO_MATCH"},
      {"no name, opted out: chain only", TestCertificates::Valid, "", true, "OK"},
      {"opting out does not excuse the chain", TestCertificates::SelfSigned, "", true,
       "CERT_E_UNTRUSTEDROOT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MemoryServer server(c.kind);
    OpenSSLSession client(SSLEngine::instance().context(), c.name, c.allowNoName);
    client.handshake();
    server.pump(client);
    ASSERT_TRUE(client.isHandshakeDone()) << client.lastErrorText();
    EXPECT_STREQ(SSLCertStatus::name(client.verify()), c.status);
  }
}

// A name OpenSSL cannot take would leave the check without a name: such a
// session, and the transport that would carry it, are never made.
TEST_F(OpenSSLSessionTest, NamesThatCannotBeCheckedAreRefused) {
  ASIO::EventLoop loop;
  for (const std::string& name :
       {std::string("localhost\0.other.example", 24), std::string(300, 'a'), std::string("127.0.0.1\0", 10)}) {
    SCOPED_TRACE(name.size());
    EXPECT_THROW(OpenSSLSession(SSLEngine::instance().context(), name, false), Exception);
    EXPECT_THROW(SSLEngine::instance().createTransport(loop, nullptr, name), Exception);
  }
}

// The floor is the client's own: TLS 1.2 and security level 2 whatever the
// system's configuration says, so a server offering only TLS 1.1 fails.
TEST_F(OpenSSLSessionTest, TheClientSetsItsOwnFloor) {
  SSL_CTX* ctx = SSLEngine::instance().context();
  EXPECT_EQ(SSL_CTX_get_min_proto_version(ctx), TLS1_2_VERSION);
  EXPECT_GE(SSL_CTX_get_security_level(ctx), 2);
  MemoryServer old(TestCertificates::Valid);
  old.onlyTLS11();
  OpenSSLSession client(ctx, "localhost", false);
  client.handshake();
  old.pump(client);
  EXPECT_FALSE(client.isHandshakeDone());
}

TEST_F(OpenSSLSessionTest, UnknownIssuerIsNotTrusted) {
  SSL_CTX* bare = SSL_CTX_new(TLS_client_method());
  MemoryServer server(TestCertificates::Valid);
  OpenSSLSession client(bare, "localhost", false);
  client.handshake();
  server.pump(client);
  ASSERT_TRUE(client.isHandshakeDone());
  EXPECT_STREQ(SSLCertStatus::name(client.verify()), "CERT_E_CHAINING");
  SSL_CTX_free(bare);
}

TEST_F(OpenSSLSessionTest, ServerNameIndicationCarriesHostOnly) {
  MemoryServer byName(TestCertificates::Valid);
  OpenSSLSession a(SSLEngine::instance().context(), "localhost", false);
  a.handshake();
  byName.pump(a);
  EXPECT_TRUE(byName.sniSeen);
  EXPECT_EQ(byName.sniName, "localhost");

  MemoryServer byAddress(TestCertificates::Valid);
  OpenSSLSession b(SSLEngine::instance().context(), "127.0.0.1", false);
  b.handshake();
  byAddress.pump(b);
  EXPECT_FALSE(byAddress.sniSeen);
}

TEST_F(OpenSSLSessionTest, FingerprintsMatchTheOpensslCommand) {
  MemoryServer server(TestCertificates::Valid);
  OpenSSLSession client(SSLEngine::instance().context(), "localhost", false);
  client.handshake();
  server.pump(client);
  std::vector<uint8_t> der = client.peerCertificate();
  ASSERT_FALSE(der.empty());
  std::string upper = certificateFingerprint(der.data(), der.size());
  EXPECT_EQ(upper, TestCertificates::opensslFingerprint(TestCertificates::Valid));
  EXPECT_EQ(upper.size(), 40u);
  std::string lower = certificateFingerprint(der.data(), der.size(), false);
  for (char& c : upper) c = static_cast<char>(std::tolower(c));
  EXPECT_EQ(lower, upper);
  EXPECT_TRUE(client.localCertificate().empty());
}

TEST_F(OpenSSLSessionTest, RecordsSplitAcrossFeedsAndPeerClose) {
  MemoryServer server(TestCertificates::Valid);
  OpenSSLSession client(SSLEngine::instance().context(), "localhost", false);
  client.handshake();
  server.pump(client, 1);  // the whole handshake fed one byte at a time
  ASSERT_TRUE(client.isHandshakeDone());

  std::string big(50000, 'q');
  big[0] = 'A';
  big.back() = 'Z';
  server.send("first");
  server.send(big);  // several records in one delivery, cut every 7 bytes
  server.pump(client, 7);
  EXPECT_EQ(readAll(client), "first" + big);

  ASSERT_EQ(client.writePlain(reinterpret_cast<const uint8_t*>("hello"), 5),
            OpenSSLSession::Result::Done);
  server.pump(client);
  EXPECT_EQ(server.received, "hello");

  server.shutdown();
  server.pump(client);
  uint8_t buf[16];
  size_t got;
  EXPECT_EQ(client.readPlain(buf, sizeof buf, &got), OpenSSLSession::Result::PeerClosed);
}

TEST_F(OpenSSLSessionTest, GarbageFromPeerFailsWithText) {
  OpenSSLSession client(SSLEngine::instance().context(), "localhost", false);
  client.handshake();
  const char junk[] = "HTTP/1.1 400 Bad Request\r\n\r\n";
  client.putInput(reinterpret_cast<const uint8_t*>(junk), sizeof junk - 1);
  EXPECT_EQ(client.handshake(), OpenSSLSession::Result::Failed);
  EXPECT_FALSE(client.lastErrorText().empty());
  EXPECT_NE(client.lastError(), 0u);
}

TEST(CertificateManagerTest, RemembersBadCertificates) {
  CertificateManager manager;
  const uint8_t a[] = {1, 2, 3}, b[] = {1, 2, 0x83}, c[] = {9, 9};
  EXPECT_FALSE(manager.checkBadCertificate(SSLCertificate(a, 3), "h:a"));
  EXPECT_FALSE(manager.checkBadCertificate(SSLCertificate(b, 3), "h:b"));
  EXPECT_FALSE(manager.checkBadCertificate(SSLCertificate(c, 2), "h:c"));
  EXPECT_FALSE(manager.checkBadCertificate(SSLCertificate(a, 3), "h:a again"));
  EXPECT_EQ(manager.badCount(), 3u);
}

TEST(CertStatusTest, Names) {
  EXPECT_STREQ(SSLCertStatus::name(0), "OK");
  EXPECT_STREQ(SSLCertStatus::name(0x800B0101), "CERT_E_EXPIRED");
  EXPECT_STREQ(SSLCertStatus::name(0x800B010B), "TRUST_E_FAIL");
  EXPECT_STREQ(SSLCertStatus::name(0x800B0110), "CERT_E_WRONG_USAGE");
  EXPECT_STREQ(SSLCertStatus::name(0x800B0111), "(unknown)");
  EXPECT_STREQ(SSLCertStatus::name(0x800B0100), "(unknown)");
}

}  // namespace open_ssl_session_test
