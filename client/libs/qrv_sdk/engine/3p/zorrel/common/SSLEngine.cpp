#include "common/SSLEngine.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "common/Exception.h"
#include "common/Logger.h"
#include "common/OpenSSLSession.h"
#include "common/SSLTransport.h"

SSLEngine& SSLEngine::instance() {
  // Never destroyed: transports on other loops may still use the context
  // while static objects go away at exit.
  static SSLEngine* engine = new SSLEngine();
  return *engine;
}

SSLEngine::SSLEngine() {
  m_ctx = SSL_CTX_new(TLS_client_method());
  if (!m_ctx) Exception::raise("SSLEngine - can't create TLS context");
  // The floor is the client's own, not left to the system's configuration:
  // no protocol older than TLS 1.2, no key or signature weaker than level 2
  // allows (RSA and DH of 2048 bits, no SHA-1 signatures).
  if (SSL_CTX_set_min_proto_version(m_ctx, TLS1_2_VERSION) != 1) {
    SSL_CTX_free(m_ctx);
    Exception::raise("SSLEngine - can't set the lowest TLS version");
  }
  SSL_CTX_set_security_level(m_ctx, 2);
  if (SSL_CTX_set_default_verify_paths(m_ctx) != 1)
    LOG_WRN("SSLEngine - system certificate store not available");
  ERR_clear_error();
}

SSLEngine::~SSLEngine() {
  QRV_LOG(Log::MA1, "SSLEngine::~SSLEngine()");
  SSL_CTX_free(m_ctx);
}

void SSLEngine::setProtocol(const char* text) {
  LOG_PNC("SSLEngine::setProtocol(%s) - WinSSLEngine not supported this method", text);
}

void SSLEngine::setCipher(const char* text) {
  LOG_PNC("SSLEngine::setCipher(%s) - WinSSLEngine not supported this method", text);
}

void SSLEngine::setExtraCAFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(m_caLock);
  if (SSL_CTX_load_verify_locations(m_ctx, path.c_str(), nullptr) != 1) {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    Exception::raisef("SSLEngine - can't load CA file [%s]: %s", path.c_str(), text);
  }
}

SSLTransport* SSLEngine::createTransport(ASIO::EventLoop& loop, Protocols::IProtocol* protocol,
                                         const std::string& serverName, bool allowNoName) {
  // Throws before any transport exists when the name cannot be expected.
  auto session = std::make_unique<OpenSSLSession>(m_ctx, serverName, allowNoName);
  return new OpenSSLTransport(loop, protocol, serverName, std::move(session));
}
