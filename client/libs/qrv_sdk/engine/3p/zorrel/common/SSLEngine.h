// The process-wide TLS engine: one OpenSSL client context (system CA store
// plus an optional extra CA file) shared by every transport, and the memory
// of certificates that failed verification.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "common/SSLCertificate.h"

struct ssl_ctx_st;

namespace ASIO {
class EventLoop;
}  // namespace ASIO
namespace Protocols {
class IProtocol;
}
class SSLTransport;

class SSLEngine {
 public:
  // Creates the engine on first use, once, under a lock.
  static SSLEngine& instance();
  virtual ~SSLEngine();

  // A new TLS transport carrying `protocol`, to be made the protocol of the
  // stream below. serverName is the host alone (never "host:port"); an empty
  // name fails verification unless allowNoName opts out for this connection.
  // Throws Exception when the name cannot be set for the check (a NUL in
  // it, too long): no name can switch the check off.
  SSLTransport* createTransport(ASIO::EventLoop& loop, Protocols::IProtocol* protocol,
                                const std::string& serverName, bool allowNoName = false);

  // Protocol versions and cipher suites stay the library's defaults: both
  // setters only log that they are not supported.
  virtual void setProtocol(const char* text);
  virtual void setCipher(const char* text);

  // Trusts the certificates of a PEM file besides the system store (a
  // setting; tests point it at their own CA). Throws Exception on failure.
  void setExtraCAFile(const std::string& path);

  CertificateManager& certificates() { return m_certificates; }
  ssl_ctx_st* context() const { return m_ctx; }

 private:
  SSLEngine();

  ssl_ctx_st* m_ctx = nullptr;
  std::mutex m_caLock;  // guards loading into the context's store
  CertificateManager m_certificates;
};
