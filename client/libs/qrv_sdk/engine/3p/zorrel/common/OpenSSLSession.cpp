#include "common/OpenSSLSession.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <climits>

#include "common/CertStatus.h"
#include "common/Exception.h"

namespace {

bool isIPLiteral(const std::string& name) {
  unsigned char buf[16];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 ||
         inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

std::vector<uint8_t> derOf(X509* cert) {
  std::vector<uint8_t> der;
  if (!cert) return der;
  int n = i2d_X509(cert, nullptr);
  if (n <= 0) return der;
  der.resize(static_cast<size_t>(n));
  unsigned char* p = der.data();
  i2d_X509(cert, &p);
  return der;
}

}  // namespace

OpenSSLSession::OpenSSLSession(ssl_ctx_st* ctx, const std::string& serverName, bool allowNoName)
    : m_serverName(serverName), m_allowNoName(allowNoName) {
  m_ssl = SSL_new(ctx);
  m_in = BIO_new(BIO_s_mem());
  m_out = BIO_new(BIO_s_mem());
  if (!m_ssl || !m_in || !m_out) {
    if (m_ssl) SSL_free(m_ssl);
    if (m_in) BIO_free(m_in);
    if (m_out) BIO_free(m_out);
    Exception::raise("OpenSSLSession - can't create TLS session");
  }
  // Reads of an empty input BIO report "retry", not end of file.
  BIO_set_mem_eof_return(m_in, -1);
  SSL_set_bio(m_ssl, m_in, m_out);
  SSL_set_connect_state(m_ssl);
  // The chain is verified during the handshake without aborting it; the
  // transport reads the result afterwards and refuses the connection itself.
  SSL_set_verify(m_ssl, SSL_VERIFY_NONE, nullptr);
  X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl);
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  if (!m_serverName.empty() && !expectName(param)) {
    SSL_free(m_ssl);
    ERR_clear_error();
    // The name is not shown: it is what could not be used.
    Exception::raise("OpenSSLSession - the expected server name can't be set");
  }
}

bool OpenSSLSession::expectName(X509_VERIFY_PARAM* param) {
  // A name OpenSSL cannot take (a NUL inside, too long) would otherwise
  // leave the check without a name, and any trusted certificate would pass.
  if (m_serverName.find('\0') != std::string::npos) return false;
  if (isIPLiteral(m_serverName)) return X509_VERIFY_PARAM_set1_ip_asc(param, m_serverName.c_str()) == 1;
  // SNI carries DNS names only, never address literals.
  if (SSL_set_tlsext_host_name(m_ssl, m_serverName.c_str()) != 1) return false;
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  return X509_VERIFY_PARAM_set1_host(param, m_serverName.c_str(), m_serverName.size()) == 1;
}

OpenSSLSession::~OpenSSLSession() { SSL_free(m_ssl); }

void OpenSSLSession::putInput(const uint8_t* data, size_t size) {
  while (size > 0) {
    int n = BIO_write(m_in, data, static_cast<int>(std::min<size_t>(size, INT_MAX)));
    if (n <= 0) Exception::raise("OpenSSLSession - can't buffer input");
    data += n;
    size -= static_cast<size_t>(n);
  }
}

OpenSSLSession::Result OpenSSLSession::fail(int ret) {
  int e = SSL_get_error(m_ssl, ret);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
    ERR_clear_error();
    return Result::NeedMore;
  }
  if (e == SSL_ERROR_ZERO_RETURN) return Result::PeerClosed;
  unsigned long err = ERR_peek_last_error();
  m_lastError = (static_cast<uint32_t>(e) << 24) | (ERR_GET_REASON(err) & 0xFFFFFF);
  char text[256];
  ERR_error_string_n(err, text, sizeof text);
  m_lastErrorText = err ? text : "SSL error " + std::to_string(e);
  ERR_clear_error();
  return Result::Failed;
}

OpenSSLSession::Result OpenSSLSession::handshake() {
  if (m_handshakeDone) return Result::Done;
  int r = SSL_do_handshake(m_ssl);
  if (r == 1) {
    m_handshakeDone = true;
    return Result::Done;
  }
  return fail(r);
}

OpenSSLSession::Result OpenSSLSession::readPlain(uint8_t* out, size_t capacity, size_t* got) {
  *got = 0;
  size_t n = 0;
  int r = SSL_read_ex(m_ssl, out, capacity, &n);
  if (r == 1) {
    *got = n;
    return Result::Done;
  }
  return fail(r);
}

OpenSSLSession::Result OpenSSLSession::writePlain(const uint8_t* data, size_t size) {
  while (size > 0) {
    size_t n = 0;
    int r = SSL_write_ex(m_ssl, data, size, &n);
    if (r != 1) return fail(r);
    data += n;
    size -= n;
  }
  return Result::Done;
}

size_t OpenSSLSession::pendingOutput() const { return BIO_ctrl_pending(m_out); }

size_t OpenSSLSession::takeOutput(uint8_t* out, size_t capacity) {
  int n = BIO_read(m_out, out, static_cast<int>(std::min<size_t>(capacity, INT_MAX)));
  return n > 0 ? static_cast<size_t>(n) : 0;
}

uint32_t OpenSSLSession::verify(std::string* detail) const {
  X509* cert = SSL_get0_peer_certificate(m_ssl);
  long result = cert ? SSL_get_verify_result(m_ssl) : X509_V_ERR_UNSPECIFIED;
  uint32_t status = SSLCertStatus::fromVerifyResult(result);
  if (detail) *detail = cert ? X509_verify_cert_error_string(result) : "no server certificate";
  // Without a name only the chain can be checked, which is allowed only when
  // the caller said so for this connection.
  if (status == SSLCertStatus::OK && m_serverName.empty() && !m_allowNoName) {
    status = SSLCertStatus::CERT_E_CN_NO_MATCH;
    if (detail) *detail = "no expected server name given";
  }
  return status;
}

std::vector<uint8_t> OpenSSLSession::peerCertificate() const {
  return derOf(SSL_get0_peer_certificate(m_ssl));
}

std::vector<uint8_t> OpenSSLSession::localCertificate() const {
  return derOf(SSL_get_certificate(m_ssl));
}

const char* OpenSSLSession::protocolVersion() const { return SSL_get_version(m_ssl); }
