/*
 * Turns encrypted bytes from the stream below into plain data for the protocol above, and back.
 * Incoming bytes gather in m_input; onDataReceived feeds them to decodeData, which advances the
 * handshake or decrypts into m_plain. Outgoing buffers pass through encodeAndSend into the
 * session, and flushOutput moves the resulting records down. m_handshakeComplete separates the two
 * phases: until checkCertificate has accepted the server, sent buffers wait in m_pendingSends and
 * no plain data is read.
 */
#include "common/SSLTransport.h"

#include <exception>

#include "common/CertStatus.h"
#include "common/EventLoop.h"
#include "common/IOError.h"
#include "common/Exception.h"
#include "common/Logger.h"
#include "common/OpenSSLSession.h"
#include "common/SSLCertificate.h"
#include "common/SSLEngine.h"

namespace {

// Decrypted bytes are handed on in blocks of this size.
constexpr uint32_t kPlainBlock = 16 * 1024;

}  // namespace

SSLTransport::SSLTransport(ASIO::EventLoop& loop, Protocols::IProtocol* protocol,
                           std::string serverName)
    : IOTransport(loop, "SSLTransport", protocol),
      m_input(),
      m_serverName(std::move(serverName)),
      m_plain(*this) {
  m_input.reserve(4096);
}

SSLTransport::~SSLTransport() = default;

void SSLTransport::attachToStream(const std::shared_ptr<ASIO::IOStream>& stream) {
  stream->setProtocol(this);
  // The captured pointers keep both objects alive until the posted call runs. The state is read
  // only then, since the stream may have closed in between.
  std::shared_ptr<ASIO::IOStream> self = shared_from_this();
  m_loop.post([stream, self, this]() {
    uint32_t s = stream->getState();
    if (s == StateConnected || s == StateFlushing) onConnected(stream.get());
  });
}

void SSLTransport::requestEncrypted(ASIO::IOStream* lower) {
  lower->requestData(m_input.mutableData() + m_input.size(), m_input.capacity() - m_input.size());
}

// On return, data and size describe where the next read goes and how much room it has; false means
// no further read is wanted.
bool SSLTransport::onDataReceived(ASIO::IOStream*, uint8_t*& data, uint32_t& size) {
  const uint32_t used = m_input.size() + size;
  if (used > m_input.capacity()) m_input.reserve(used);
  // The bytes were read straight into the free part of m_input (see requestEncrypted), so only its
  // size moves and nothing is copied.
  m_input.setSize(used);
  uint32_t n = 0;
  while (n < used) {
    uint32_t b = decodeData(m_input.data() + n, used - n);
    if (b > used - n)
      Exception::raisef("SSLTransport::onDataReceived() - process more bytes then read (%u of %u)",
                        b, used);
    // Zero means the decoder needs more bytes before it can go on; what is left stays buffered.
    if (b == 0) break;
    n += b;
    // decodeData calls into the protocol above, which may have closed this transport.
    if (getState() == StateClosed) return false;
  }
  if (n == used) {
    m_input.setSize(0);
    data = m_input.mutableData();
    size = m_input.capacity();
    return getState() != StateClosed;
  }
  // Moves the undecoded tail to the front: with 4096 bytes used and 4000 decoded, 96 remain and
  // the next read lands behind them.
  m_input.lshift(n);
  if (m_input.size() == m_input.capacity()) {
    if (m_input.capacity() >= m_inputMax)
      Exception::raisef("SSLTransport[%p]::onDataReceived() - read buffer is full (%u bytes)",
                        static_cast<void*>(this), m_input.size());
    LOG_DBG("SSLTransport[%p] increase buffer (%u) on 25%% ...", static_cast<void*>(this),
            m_input.capacity());
    // Without free room the next read would have size zero. A full buffer of 8192 bytes asks for
    // 10240.
    m_input.reserve(m_input.capacity() + m_input.capacity() / 4);
  }
  data = m_input.mutableData() + m_input.size();
  size = m_input.capacity() - m_input.size();
  return true;
}

void SSLTransport::onError(ASIO::IOStream* lower, uint32_t op, const ASIO::Error& error) {
  // Once the close alert has been seen the server has sent all it meant to, so whatever error
  // follows goes up as an ordinary end of stream.
  if (m_handshakeComplete && m_peerClosed && !error.isEndOfStream()) {
    ASIO::Error closed(error);
    closed.endOfStream = true;
    IOTransport::onError(lower, op, closed);
    return;
  }
  if (m_handshakeComplete && !m_peerClosed && error.isEndOfStream()) {
    LOG_WRN("SSLTransport[%p] - connection closed without TLS close alert",
            static_cast<void*>(this));
    IOTransport::onError(
        lower, op,
        ASIO::Error("SSLTransport - connection closed without TLS close alert, data truncated", -1));
    return;
  }
  IOTransport::onError(lower, op, error);
}

// The order matters. A refused certificate throws while m_handshakeComplete is still false, so
// queued buffers never leave. The flag must be set before the protocol hears onConnected, or what
// it sends from there would join a queue that has already been drained.
void SSLTransport::sslOnHandshakeCompleted(const char* protocol) {
  LOG_INF("SSLTransport[%p] - SSL handshake completed, protocol: %s", static_cast<void*>(this),
          protocol);
  if (!checkCertificate())
    Exception::raisef("SSLTransport[%p] - certificate verification failed for [%s].",
                      static_cast<void*>(this), m_serverName.c_str());
  m_handshakeComplete = true;
  sendPendingBuffers();
  sslOnConnected();
}

void SSLTransport::sslOnConnected() {
  try {
    // Sending the queued buffers can already have closed the transport.
    if (getState() == StateClosed) {
      LOG_FLT("SSLTransport[%p]::sslOnConnected() - transport was closed", static_cast<void*>(this));
      return;
    }
    IOStream::onConnected();
  } catch (const std::exception& e) {
    // An exception from the protocol above ends in a close here and does not travel back into
    // decodeData, whose read loop then stops on the closed state.
    LOG_FLT("SSLTransport[%p]::sslOnConnected() %s", static_cast<void*>(this), e.what());
    close();
  } catch (...) {
    LOG_FLT("SSLTransport[%p]::sslOnConnected() UNKNOWN", static_cast<void*>(this));
    close();
  }
}

void SSLTransport::requestData(uint8_t* buffer, uint32_t size) {
  // Bytes the protocol handed back through returnData come before newly decrypted ones, which
  // keeps the data in order.
  const uint32_t r = takeReturnedData(buffer, size);
  if (r > 0) {
    QRV_LOG(Log::IO2, "%s[%p]::requestData re-read %u returned bytes to %p ...", getName(),
            static_cast<void*>(this), r, static_cast<void*>(buffer));
    if (r == size || getReadMode() == ReadPartial) {
      std::shared_ptr<IOStream> self = shared_from_this();
      // Delivery is posted, not made from here, so a protocol that returns data and asks again
      // does not recurse. The captured self keeps the transport alive until then.
      m_loop.post([self, this, buffer, r]() { iosReturnDataReaded(buffer, r); });
      return;
    }
    LOG_PNC("SSLTransport::requestData() - untested CASE");
    buffer += r;
    size -= r;
  }
  m_plain.requestData(buffer, size);
  onReadRequested();
}

void SSLTransport::iosReturnDataReaded(uint8_t* buffer, uint32_t count) {
  try {
    if (getState() == StateClosed) {
      LOG_FLT("SSLTransport[%p]::iosReturnDataReaded() - transport was closed",
              static_cast<void*>(this));
      return;
    }
    uint8_t* data = buffer;
    uint32_t size = count;
    // onData may change data and size to name the next buffer; true asks for that read.
    if (onData(data, size)) requestData(data, size);
  } catch (const std::exception& e) {
    LOG_FLT("SSLTransport[%p]::iosReturnDataReaded() - %s", static_cast<void*>(this), e.what());
    close();
  } catch (...) {
    LOG_FLT("SSLTransport[%p]::iosReturnDataReaded() - UNKNOWN", static_cast<void*>(this));
    close();
  }
}

void SSLTransport::returnData(const uint8_t* data, uint32_t size) {
  IOStream::returnData(data, size);
}

void SSLTransport::close() {
  if (getState() == StateClosed) {
    LOG_DBG("OpenSSLTransport[%p]::close() - already closed", static_cast<void*>(this));
    return;
  }
  if (m_lowerStream && m_lowerStream->getState() != StateClosed) {
    // Records already queued below still go out; this transport closes when
    // the stream below reports that it has closed.
    onClosing();
    // The local copy keeps the stream alive through the call even if closing it resets
    // m_lowerStream.
    std::shared_ptr<IOStream> lower = m_lowerStream;
    lower->flushAndClose();
    return;
  }
  LOG_DBG("OpenSSLTransport[%p]::close() - close now", static_cast<void*>(this));
  // With no open stream below, no close report will come from there, so the state has to change
  // now.
  IOStream::close();
}

OpenSSLTransport::OpenSSLTransport(ASIO::EventLoop& loop, Protocols::IProtocol* protocol,
                                   std::string serverName, std::unique_ptr<OpenSSLSession> session)
    : SSLTransport(loop, protocol, std::move(serverName)), m_session(std::move(session)) {
  m_input.reserve(8192);
  QRV_LOG(Log::MA1, "WinSSLTransport::WinSSLTransport(%p)", static_cast<void*>(this));
}

OpenSSLTransport::~OpenSSLTransport() {
  QRV_LOG(Log::MA1, "WinSSLTransport::~WinSSLTransport(%p)", static_cast<void*>(this));
  // Buffers still queued belong to this transport, as happens when the handshake never completed.
  for (Utils::IBuffer* b : m_pendingSends) b->release();
}

void OpenSSLTransport::onConnected(ASIO::IOStream* lower) {
  // A second call would start the handshake again on a session already in use.
  if (m_handshakeState != 0)
    Exception::raisef("Can't handle WinSSLTransport::onConnected for transport in %i state",
                      static_cast<int>(m_handshakeState));
  IOTransport::onConnected(lower);
  // Handshake messages can be shorter than the read buffer; waiting for it to fill could stall the
  // handshake for good.
  lower->setReadMode(ReadPartial);
  requestEncrypted(lower);
  if (m_session->handshake() == OpenSSLSession::Result::Failed)
    Exception::raisef("WinSSLTransport[%p]::startHandshake - error %d returned by "
                      "InitializeSecurityContext",
                      static_cast<void*>(this), static_cast<int>(m_session->lastError()));
  // The first handshake step leaves the client's opening message in the session's memory output,
  // and nothing reaches the server until it is moved down.
  flushOutput(0);
  m_handshakeState = 1;
}

// Moves everything pending into one buffer, whose size is then set to the count really taken. The
// flags travel with that buffer; with nothing pending they are dropped.
void OpenSSLTransport::flushOutput(uint32_t flags) {
  const size_t pending = m_session->pendingOutput();
  if (pending == 0) return;
  if (!m_lowerStream) {
    LOG_PNC("WinSSLTransport[%p]::doHandshake can't send message to NULL stream",
            static_cast<void*>(this));
    return;
  }
  auto* out = new Utils::Buffer(static_cast<uint32_t>(pending), nullptr, flags);
  out->setSize(static_cast<uint32_t>(m_session->takeOutput(out->mutableData(), pending)));
  m_lowerStream->sendBuffer(out);
}

// Takes all the input on every path that does not throw, because the session itself holds
// incomplete records. Handshake bytes and application data may arrive in the same call, so a
// completed handshake falls through to the read loop.
uint32_t OpenSSLTransport::decodeData(const uint8_t* data, uint32_t size) {
  m_session->putInput(data, size);
  if (!m_handshakeComplete) {
    OpenSSLSession::Result r = m_session->handshake();
    // Flushed before the result is looked at, so that an alert produced by a failed handshake is
    // still queued for the server.
    flushOutput(0);
    if (r == OpenSSLSession::Result::Failed) {
      LOG_FLT("WinSSLTransport[%p] handshake: %s", static_cast<void*>(this),
              m_session->lastErrorText().c_str());
      Exception::raisef("inSSLTransport[%p]::doHandshake security handshake error: 0x%08X\n",
                        static_cast<void*>(this), m_session->lastError());
    }
    if (r != OpenSSLSession::Result::Done) return size;
    m_handshakeState = 2;
    std::string protocol = std::string("OpenSSL ") + m_session->protocolVersion();
    sslOnHandshakeCompleted(protocol.c_str());
  }
  // Application data that came with the handshake's last message is
  // delivered right after onConnected.
  uint8_t plain[kPlainBlock];
  // Repeats until the session has nothing more to give: 40000 decrypted bytes need at least three
  // rounds of up to 16384. The state is tested each time because onNewData can lead to a close.
  while (getState() != StateClosed) {
    size_t got = 0;
    OpenSSLSession::Result r = m_session->readPlain(plain, sizeof plain, &got);
    if (r == OpenSSLSession::Result::Done) {
      m_plain.onNewData(plain, static_cast<uint32_t>(got));
      continue;
    }
    if (r == OpenSSLSession::Result::PeerClosed) {
      // Set before the throw, since onError relies on it to tell a clean end from a truncated one.
      m_peerClosed = true;
      Exception::raisef("WinSSLTransport[%p]::decodeData() - context expired.",
                        static_cast<void*>(this));
    }
    if (r == OpenSSLSession::Result::Failed) {
      LOG_FLT("WinSSLTransport[%p] decrypt: %s", static_cast<void*>(this),
              m_session->lastErrorText().c_str());
      Exception::raisef("WinSSLTransport[%p]::decodeData() - Error 0x%08X returned by "
                        "DecryptMessage.",
                        static_cast<void*>(this), m_session->lastError());
    }
    break;
  }
  // Post-handshake messages (key updates) may need an answer.
  if (getState() != StateClosed) flushOutput(0);
  return size;
}

// Throws when the server presented no certificate. One that fails verification is recorded, and
// the answer is then false, which makes sslOnHandshakeCompleted throw.
bool OpenSSLTransport::checkCertificate() {
  std::vector<uint8_t> der = m_session->peerCertificate();
  if (der.empty())
    Exception::raisef("WinSSLTransport[%p]::checkCertificate - error 0x%x querying remote "
                      "certificate\n",
                      static_cast<void*>(this), 0x80090304u);
  std::string detail;
  const uint32_t status = m_session->verify(&detail);
  if (status == SSLCertStatus::OK) {
    LOG_DBG("WinSSLTransport[%p]::checkCertificate - certificate verification for [%s] status: "
            "%i '%s'",
            static_cast<void*>(this), m_serverName.c_str(), 0, "OK");
    return true;
  }
  LOG_WRN("WinSSLTransport[%p]::checkCertificate - certificate verification for [%s] status: %i "
          "'%s' (crt size: %u)",
          static_cast<void*>(this), m_serverName.c_str(), static_cast<int>(status),
          SSLCertStatus::name(status), static_cast<uint32_t>(der.size()));
  LOG_DBG("WinSSLTransport[%p]::checkCertificate - %s", static_cast<void*>(this), detail.c_str());
  SSLCertificate cert(der.data(), der.size());
  return SSLEngine::instance().certificates().checkBadCertificate(cert, m_serverName);
}

std::string OpenSSLTransport::getLocalCertificateFingerprint() {
  std::vector<uint8_t> der = m_session->localCertificate();
  // No certificate gives an empty string, not the digest of zero bytes, which would look like a
  // real fingerprint.
  if (der.empty()) {
    LOG_FLT("calcCertificateFingerprint[%u] - error 0x%x querying certificate", 0x54u,
            0x80090304u);
    return std::string();
  }
  return certificateFingerprint(der.data(), der.size());
}

std::string OpenSSLTransport::getRemoteCertificateFingerprint() {
  std::vector<uint8_t> der = m_session->peerCertificate();
  if (der.empty()) {
    LOG_FLT("calcCertificateFingerprint[%u] - error 0x%x querying certificate", 0x53u,
            0x80090304u);
    return std::string();
  }
  return certificateFingerprint(der.data(), der.size());
}

std::string OpenSSLTransport::getRemoteCertificateFingerprintLower() {
  std::vector<uint8_t> der = m_session->peerCertificate();
  return der.empty() ? std::string() : certificateFingerprint(der.data(), der.size(), false);
}

// Takes over the caller's reference: each path releases the buffer, queues it or passes it to
// encodeAndSend, which releases it. Null is ignored.
void OpenSSLTransport::sendBuffer(Utils::IBuffer* buffer) {
  if (!buffer) return;
  if (!m_handshakeComplete) {
    // A transport that is closing before its handshake is done will not drain the queue.
    if (getState() == StateClosed || getState() == StateClosing) {
      buffer->release();
      return;
    }
    m_pendingSends.push_back(buffer);
    return;
  }
  encodeAndSend(buffer);
}

void OpenSSLTransport::sendPendingBuffers() {
  std::vector<Utils::IBuffer*> queued;
  // After the swap the local list owns the buffers, so the destructor cannot release them a second
  // time.
  queued.swap(m_pendingSends);
  for (size_t i = 0; i < queued.size(); ++i) {
    if (!m_lowerStream) {
      // Encoding an earlier buffer may have cost the stream below; the remaining ones must be
      // released here, as no other list holds them.
      for (size_t j = i; j < queued.size(); ++j) queued[j]->release();
      return;
    }
    encodeAndSend(queued[i]);
  }
}

void OpenSSLTransport::encodeAndSend(Utils::IBuffer* buffer) {
  if (!m_lowerStream) {
    LOG_PNC("WinSSLTransport[%p]::encodeAndSend - no stream below, data dropped",
            static_cast<void*>(this));
    buffer->release();
    return;
  }
  // Read before release, which may free the buffer.
  const uint32_t flags = buffer->flags();
  OpenSSLSession::Result r = m_session->writePlain(buffer->data(), buffer->size());
  buffer->release();
  if (r != OpenSSLSession::Result::Done) {
    LOG_PNC("WinSSLTransport[%p]::encodeAndSend eror 0x%08X returned by EncryptMessage, close "
            "stream",
            static_cast<void*>(this), m_session->lastError());
    m_lowerStream->postClose(true);
    return;
  }
  // The close flag is held back from the records: the lines below must call onClosing first, and
  // must close even when the session produced no output.
  flushOutput(flags & ~Utils::IBuffer::CloseAfterWrite);
  if (flags & Utils::IBuffer::CloseAfterWrite) {
    onClosing();
    std::shared_ptr<IOStream> lower = m_lowerStream;
    lower->flushAndClose();
  }
}
