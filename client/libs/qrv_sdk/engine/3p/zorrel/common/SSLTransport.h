// TLS as a transport: sits on a TCP connection (or a proxy tunnel) and
// carries the protocol above it. SSLTransport is the engine-neutral part
// (input buffering, handshake bookkeeping, delivery of plain data, closing);
// OpenSSLTransport drives an OpenSSL session through memory BIOs, so the
// TLS library never touches a socket. The protocol above hears onConnected
// only after the handshake has completed and the certificate was accepted.
//
// Threads: a transport runs on its stream's loop without locks.
// Ownership: created by SSLEngine::createTransport; owns itself until the
// stream below releases it (see IOTransport).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/Buffer.h"
#include "common/IOTransport.h"
#include "common/ReadBuffer.h"

class OpenSSLSession;

class SSLTransport : public ASIO::IOTransport {
 public:
  SSLTransport(ASIO::EventLoop& loop, Protocols::IProtocol* protocol, std::string serverName);
  ~SSLTransport() override;

  // For a stream that is already connected (a start-TLS step): becomes the
  // stream's protocol and starts the handshake from the loop.
  void attachToStream(const std::shared_ptr<ASIO::IOStream>& stream);

  // Stream side.
  void requestData(uint8_t* buffer, uint32_t size) override;
  void returnData(const uint8_t* data, uint32_t size) override;
  void close() override;

  // Protocol side.
  bool onDataReceived(ASIO::IOStream* lower, uint8_t*& data, uint32_t& size) override;
  // After the handshake, the end of the stream below counts as a clean end
  // only when the server sent its close alert first; a TCP close without it
  // may have cut the data short and goes up as an error.
  void onError(ASIO::IOStream* lower, uint32_t op, const ASIO::Error& error) override;

  // Engine operations: consume encrypted bytes (answer how many), check the
  // server's certificate after the handshake, and the fingerprints (SHA-1 of
  // the DER form as 40 upper-case hexadecimal digits).
  virtual uint32_t decodeData(const uint8_t* data, uint32_t size) = 0;
  virtual bool checkCertificate() = 0;
  // Called just before the stream below is asked to flush and close.
  virtual void onClosing() = 0;
  virtual void onReadRequested() {}
  virtual std::string getLocalCertificateFingerprint() = 0;
  virtual std::string getRemoteCertificateFingerprint() = 0;

  const std::string& serverName() const { return m_serverName; }
  bool isHandshakeComplete() const { return m_handshakeComplete; }

 protected:
  void sslOnHandshakeCompleted(const char* protocol);
  void sslOnConnected();
  void iosReturnDataReaded(uint8_t* buffer, uint32_t count);
  // Sends what was queued before the handshake completed.
  virtual void sendPendingBuffers() = 0;
  // Asks the stream below to read into the free part of the input buffer.
  void requestEncrypted(ASIO::IOStream* lower);

  Utils::Buffer m_input;
  uint32_t m_inputMax = 65536;
  const std::string m_serverName;
  ASIO::ReadBuffer m_plain;
  bool m_handshakeComplete = false;
  // The server's close alert has arrived.
  bool m_peerClosed = false;
};

class OpenSSLTransport : public SSLTransport {
 public:
  // Takes over a session made for serverName (see SSLEngine::createTransport:
  // the session is made first because a transport owns itself from its
  // base's constructor on and must not fail to construct).
  OpenSSLTransport(ASIO::EventLoop& loop, Protocols::IProtocol* protocol, std::string serverName,
                   std::unique_ptr<OpenSSLSession> session);
  ~OpenSSLTransport() override;

  void onConnected(ASIO::IOStream* lower) override;
  // Buffers sent before the handshake has completed are queued and go out
  // right after it, before the protocol above hears onConnected.
  void sendBuffer(Utils::IBuffer* buffer) override;

  uint32_t decodeData(const uint8_t* data, uint32_t size) override;
  bool checkCertificate() override;
  void onClosing() override {}
  std::string getLocalCertificateFingerprint() override;
  std::string getRemoteCertificateFingerprint() override;
  // The lower-case form of the server's fingerprint (data protocol, VoIP).
  std::string getRemoteCertificateFingerprintLower();

 protected:
  void sendPendingBuffers() override;

 private:
  // Encrypts one buffer and queues the records on the stream below.
  void encodeAndSend(Utils::IBuffer* buffer);
  // Queues the session's pending output on the stream below.
  void flushOutput(uint32_t flags);

  std::unique_ptr<OpenSSLSession> m_session;
  uint32_t m_handshakeState = 0;  // 0 not started, 1 handshaking, 2 established
  std::vector<Utils::IBuffer*> m_pendingSends;
};

// The name the other parts of the program use for the TLS transport.
using WinSSLTransport = OpenSSLTransport;
