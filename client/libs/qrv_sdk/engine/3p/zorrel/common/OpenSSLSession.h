// One TLS client session driven through memory BIOs: encrypted bytes go in
// and come out as byte buffers, so the session does no I/O of its own and
// the transport can sit on any stream. Owned by one transport on one loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;
struct bio_st;
struct X509_VERIFY_PARAM_st;

class OpenSSLSession {
 public:
  enum class Result { Done, NeedMore, Failed, PeerClosed };

  // serverName is the host alone (no port). An empty name fails verification
  // unless allowNoName is set for this one connection. Throws Exception when
  // a name is given that cannot be set for the check.
  OpenSSLSession(ssl_ctx_st* ctx, const std::string& serverName, bool allowNoName);
  ~OpenSSLSession();
  OpenSSLSession(const OpenSSLSession&) = delete;
  OpenSSLSession& operator=(const OpenSSLSession&) = delete;

  // Encrypted bytes from the peer; the memory BIO takes all of them.
  void putInput(const uint8_t* data, size_t size);
  // Advances the handshake; Done once it has completed.
  Result handshake();
  bool isHandshakeDone() const { return m_handshakeDone; }
  // Decrypts into out; NeedMore with *got == 0 when no full record is held.
  Result readPlain(uint8_t* out, size_t capacity, size_t* got);
  // Encrypts all of data into the output BIO.
  Result writePlain(const uint8_t* data, size_t size);
  // Encrypted bytes waiting to be sent to the peer.
  size_t pendingOutput() const;
  size_t takeOutput(uint8_t* out, size_t capacity);

  // After the handshake: the verification status (SSLCertStatus, 0 = OK) of
  // the server's chain for server authentication and the expected name.
  uint32_t verify(std::string* detail = nullptr) const;
  // DER bytes of the server's certificate; empty when it sent none.
  std::vector<uint8_t> peerCertificate() const;
  // DER bytes of our own certificate; always empty for this client.
  std::vector<uint8_t> localCertificate() const;
  const char* protocolVersion() const;

  // The last error of this session: the SSL error class in the high byte
  // and the library's reason below; its text for the log.
  uint32_t lastError() const { return m_lastError; }
  const std::string& lastErrorText() const { return m_lastErrorText; }

  const std::string& serverName() const { return m_serverName; }

 private:
  Result fail(int ret);
  // Makes the handshake check the certificate against the server name;
  // false when the name cannot be set.
  bool expectName(X509_VERIFY_PARAM_st* param);

  ssl_st* m_ssl = nullptr;
  bio_st* m_in = nullptr;   // owned by m_ssl
  bio_st* m_out = nullptr;  // owned by m_ssl
  std::string m_serverName;
  bool m_allowNoName;
  bool m_handshakeDone = false;
  uint32_t m_lastError = 0;
  std::string m_lastErrorText;
};
