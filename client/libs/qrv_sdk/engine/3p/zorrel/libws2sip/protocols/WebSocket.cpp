/*
 * Carries WebSocket connections over a buffered stream, as client or server: an HTTP upgrade
 * first, then frames in both directions. Incoming bytes pass from process to onNewData, where
 * m_readState picks the reader; each reader returns the bytes it used and sets the next state and
 * the count to wait for. Payloads are unmasked in place, fragments are joined in deliver, and
 * onFrameData hands messages on and answers pings and closes. Outgoing frames are encoded whole
 * into one stream buffer. m_connectionState decides what may be sent, and sendHandshakeRequest
 * sets the ClientRole flag that turns masking on.
 */
#include "libws2sip/protocols/WebSocket.h"

#include <openssl/rand.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/Exception.h"
#include "common/HTTPSecrets.h"
#include "common/IOError.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "common/StrBuffer.h"
#include "ncrypt/Base64.h"
#include "ncrypt/Hash.h"

namespace Protocols {

namespace {

// Fixed by the WebSocket standard: both ends hash it behind the key, so changing a single
// character breaks every handshake.
const char kGUID[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The reference carries a length and need not end in a zero, so lengths are compared first;
// strncasecmp then stays inside both texts.
bool equalsNoCase(Utils::StrRef a, const char* b) {
  const size_t n = std::strlen(b);
  return a.length() == n && strncasecmp(a.data(), b, n) == 0;
}

// Masking keys and handshake keys must not be predictable by a peer or a
// proxy in between; a failing generator is a broken process, not bad input.
void randomBytes(uint8_t* out, int count) {
  // RAND_bytes reports success only as 1; both 0 and -1 are failures, so a test for non-zero would
  // let -1 through.
  if (RAND_bytes(out, count) != 1) Exception::raise("WEBSocket: RAND_bytes failed");
}

std::string base64(const uint8_t* data, size_t count) {
  std::string out(NCrypt::Base64::encodedSize(count), '\0');
  // Encodes into a string of the size encodedSize gives, then cuts it to the count actually
  // written.
  out.resize(NCrypt::Base64::encode(data, count, out.data(), true));
  return out;
}

// The request target with the values of credential query keys hidden: the
// session key of a resumed session travels there.
std::string maskedRequest(const std::string& text) {
  std::string out = HTTP::maskSecrets(text);
  size_t pos = 0;
  while ((pos = out.find("key=", pos)) != std::string::npos) {
    // Accepts "key=" only as the start of a parameter, so "monkey=1" is left alone.
    // "/ws?key=abc&v=1" becomes "/ws?key=***&v=1".
    if (pos > 0 && out[pos - 1] != '?' && out[pos - 1] != '&') {
      pos += 4;
      continue;
    }
    const size_t start = pos + 4;
    size_t end = start;
    while (end < out.size() && out[end] != '&' && out[end] != ' ' && out[end] != '\r' &&
           out[end] != '\n')
      ++end;
    out.replace(start, end - start, "***");
    // Resumes behind the stars, because the replacement may have a different length than the value
    // and the old end no longer fits.
    pos = start + 3;
  }
  return out;
}

// dst[i] = src[i] ^ key[i % 4], sixteen bytes at a time; dst may be src.
void xorMaskCopy(uint8_t* dst, const uint8_t* src, uint32_t size, const uint8_t key[4]) {
  uint32_t key32;
  // The key is loaded and the data stored in the machine's own byte order, so the bytes pair up
  // correctly on either endianness. memcpy also avoids any alignment demand.
  std::memcpy(&key32, key, 4);
  uint32_t i = 0;
#if defined(__SSE2__)
  const __m128i key128 = _mm_set1_epi32(static_cast<int>(key32));
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_xor_si128(v, key128));
  }
#endif
  const uint64_t key64 = (uint64_t(key32) << 32) | key32;
  for (; i + 8 <= size; i += 8) {
    uint64_t v;
    std::memcpy(&v, src + i, 8);
    v ^= key64;
    std::memcpy(dst + i, &v, 8);
  }
  // The wider loops advance by 16 and 8, both multiples of 4, so the key is still in phase here.
  // With SSE2, 45 bytes go as 16 + 16 + 8 and the last 5 singly.
  for (; i < size; ++i) dst[i] = src[i] ^ key[i & 3];
}

void xorMask(uint8_t* data, uint32_t size, const uint8_t key[4]) { xorMaskCopy(data, data, size, key); }

// Masking keys come from the cryptographic generator in batches: one call
// per frame would cost more than the frame.
void maskingKey(uint8_t key[4]) {
  constexpr int kPool = 1024;
  // One pool per thread, so no lock is needed and two threads can't hand out the same bytes.
  thread_local uint8_t pool[kPool];
  thread_local int used = kPool;
  // Starts out equal, so the first call fills the pool; each fill gives 1024 / 4 = 256 keys. The
  // pool size must stay a multiple of 4, or used would step past it and this test would never
  // match.
  if (used == kPool) {
    randomBytes(pool, kPool);
    // Reset only after the generator succeeded. If it raises, used still equals kPool and the next
    // call tries again.
    used = 0;
  }
  std::memcpy(key, pool + used, 4);
  // A key handed out is not kept.
  std::memset(pool + used, 0, 4);
  used += 4;
}

}  // namespace

// The server calls this with the key it received and the client with the key it sent, so equal
// results show that the peer read this very request.
std::string webSocketAccept(Utils::StrRef key) {
  NCrypt::SHA1Hash sha;
  sha.update(key.data(), key.length());
  // The minus one leaves out the string's terminating zero, which is not part of the hashed text.
  sha.update(kGUID, sizeof kGUID - 1);
  uint8_t digest[NCrypt::SHA1Hash::kDigestSize];
  sha.getValue(digest);
  return base64(digest, sizeof digest);
}

// ---- WSRequest ----

void WSRequest::onHeader(Utils::StrRef name, Utils::StrRef value) {
  // These three headers are kept here and go no further; the rest pass to the base class and then
  // to the socket's own hook. A repeated header replaces the earlier value.
  if (equalsNoCase(name, "sec-websocket-key")) {
    m_key = value.str();
    LOG_DBG("WebSocket KEY: '%s'", m_key.c_str());
  } else if (equalsNoCase(name, "origin")) {
    m_origin = value.str();
  } else if (equalsNoCase(name, "user-agent")) {
    m_userAgent = value.str();
  } else {
    HTTP::Request::onHeader(name, value);
    m_socket.onRequestHeader(name, value);
  }
}

// ---- WSResponse ----

bool WSResponse::isRedirect() const {
  const uint32_t s = status();
  return s == 301 || s == 302 || s == 303 || s == 307 || s == 308;
}

// The base class must parse the line first, as status and reason come from it. A redirect is let
// through at this point so that the Location header can still be collected; verify refuses it
// later. Any other status but 101 raises at once.
void WSResponse::onFirstLine(Utils::StrRef line) {
  HTTP::Response::onFirstLine(line);
  if (status() != 101 && !isRedirect())
    Exception::raisef("WSResponse::verify() - Bad HTTP Response status %u [%.*s]", status(),
                      static_cast<int>(reason().length()), reason().data());
}

// Wrong values raise immediately, while missing headers can be noticed only once all have been
// read, which is why the flags wait for verify. Headers not named here are ignored.
void WSResponse::onHeader(Utils::StrRef name, Utils::StrRef value) {
  if (equalsNoCase(name, "UPGRADE")) {
    if (!equalsNoCase(value, "WEBSOCKET"))
      Exception::raise("Bad UPGRADE method [" + value.str() + "] in WS Response");
    m_upgrade = true;
  } else if (equalsNoCase(name, "CONNECTION")) {
    if (!equalsNoCase(value, "UPGRADE"))
      Exception::raise("Bad CONNECTION method [" + value.str() + "] in WS Response");
    m_connection = true;
  } else if (equalsNoCase(name, "SEC-WEBSOCKET-ACCEPT")) {
    // Kept apart from the value, so that an absent header and an empty one lead to different
    // errors.
    m_acceptSeen = true;
    m_accept = value.str();
  } else if (equalsNoCase(name, "Location")) {
    m_location = value.str();
  }
}

// Call it after the whole header was parsed. Redirects are tested first to get their own text,
// since the 101 test would catch them as well.
void WSResponse::verify() const {
  if (isRedirect())
    Exception::raisef("WSResponse::verify() - Bad HTTP Response status (redirect) %u [%.*s]",
                      status(), static_cast<int>(reason().length()), reason().data());
  if (status() != 101)
    Exception::raisef("WSResponse::verify() - Bad HTTP Response status %u [%.*s]", status(),
                      static_cast<int>(reason().length()), reason().data());
  if (!m_upgrade) Exception::raise("WSResponse::verify() - Bad HTTP Response, [Upgrade] not found");
  if (!m_connection)
    Exception::raise("WSResponse::verify() - Bad HTTP Response, [Connection] not found");
  if (!m_acceptSeen)
    Exception::raise("WSResponse::verify() - Bad HTTP Response, [Sec-WebSocket-Accept] not found");
  if (m_accept != m_expectedAccept)
    Exception::raise("WSResponse::verify() - Bad HTTP Response, [Sec-WebSocket-Accept] mismatch");
}

// ---- WEBSocket ----

WEBSocket::WEBSocket(uint32_t initialBufferSize, uint32_t maxBufferSize)
    : BufferedStream(initialBufferSize, maxBufferSize) {
  QRV_LOG(Log::MA2, "Protocols::WEBSocket[%p]::WEBSocket()", static_cast<void*>(this));
}

WEBSocket::~WEBSocket() {
  QRV_LOG(Log::MA2, "Protocols::WEBSocket[%p]::~WEBSocket()", static_cast<void*>(this));
}

const char* WEBSocket::streamName() const { return m_stream ? m_stream->getName() : "NULL"; }

void WEBSocket::onConnected(ASIO::IOStream* stream) {
  QRV_LOG(Log::DG2, "Protocols::WEBSocket[%p]::onConnected(%p)", static_cast<void*>(this),
          static_cast<void*>(stream));
  BufferedStream::onConnected(stream);
  stream->setNoDelay(true);
}

void WEBSocket::sendHandshakeRequest(const std::string& path, const std::string& host) {
  uint8_t raw[16];
  randomBytes(raw, sizeof raw);
  // Kept until the answer arrives, when verifyHandshakeResponse derives the expected accept value
  // from it.
  m_requestKey = base64(raw, sizeof raw);

  auto* request = new Utils::StrBuffer;
  request->printf(
      "GET %s HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nHost: %s\r\nPragma: "
      "no-cache\r\nCache-Control: no-cache\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: "
      "13\r\n\r\n",
      path.c_str(), host.c_str(), m_requestKey.c_str());
  if (!m_userAgent.empty()) {
    // Cuts the blank line's two characters that ended the header block, so the new header joins
    // the block and closes it again.
    request->text().resize(request->text().size() - 2);
    request->printf("User-Agent: %s\r\n\r\n", m_userAgent.c_str());
  }
  QRV_LOG(Log::DBG, "%s[%p] send WS HTTP request:\n%s", streamName(),
          static_cast<void*>(m_stream), maskedRequest(request->text()).c_str());
  // Set before the request is handed over, so anything the stream calls back during the send
  // already finds the handshake state.
  m_readState = ReadResponse;
  m_handshakeScanned = 0;
  m_connectionState = StateHandshaking;
  m_flags |= ClientRole;
  if (m_stream)
    m_stream->sendBuffer(request);
  else
    request->release();
}

uint32_t WEBSocket::process(const uint8_t* data, uint32_t count) {
  // The bytes are our own read buffer; unmasking happens in place.
  ASIO::IOStream* before = m_stream;
  const uint32_t n = onNewData(const_cast<uint8_t*>(data), count);
  if (before && !m_stream) {
    // Taken off its stream inside a callback (a session detached it): the
    // read buffer now belongs to the stream, so stop here.
    setWanted(kStopReading);
    return 0xFFFFFFFFu;
  }
  return n;
}

// Apart from the handshake, the readers don't check how much arrived: they rely on the count set
// with setWanted by the step before. A new state must therefore be paired with the right count.
uint32_t WEBSocket::onNewData(uint8_t* data, uint32_t available) {
  switch (m_readState) {
    case ReadRequest:
    case ReadResponse:
      return readHandshake(data, available);
    case ReadFrameHeader:
      return readFrameHeader(data);
    case ReadExtendedLength:
      return readExtendedLength(data);
    case ReadKeyAndPayload:
      std::memcpy(m_key, data, 4);
      // The four key bytes were included in the wanted count, so the payload is complete behind
      // them and both are reported as used.
      return 4 + readPayload(data + 4);
    case ReadPayload:
      return readPayload(data);
    default:
      Exception::raisef("WSProtocol::onNewData - bad read state %i", m_readState);
  }
}

uint32_t WEBSocket::readHandshake(uint8_t* data, uint32_t available) {
  const char* text = reinterpret_cast<const char*>(data);
  const uint32_t length =
      HTTP::findHeaderEnd(Utils::StrRef(text, available), m_handshakeScanned);
  // Zero means the header's end has not arrived: nothing is consumed and the text stays in the
  // buffer for the next call.
  if (length == 0) return 0;
  QRV_LOG(Log::IO1, "%s[%p] parse WS HTTP Header from [%u of %u]:\n%.*s", streamName(),
          static_cast<void*>(m_stream), length, available, static_cast<int>(length), text);
  if (m_readState == ReadRequest) {
    WSRequest request(*this);
    request.parse(Utils::StrRef(text, length));
    Utils::StrBuffer* response = makeHandshakeResponse(request);
    // Without a response the request is consumed, but the connection is not opened and the state
    // stays as it was.
    if (!response) return length;
    QRV_LOG(Log::IO1, "%s[%p] send WS HTTP Response:\n%s", streamName(),
            static_cast<void*>(m_stream), response->text().c_str());
    if (m_stream)
      m_stream->sendBuffer(response);
    else
      response->release();
    m_userAgent = request.userAgent();
  } else {
    verifyHandshakeResponse(text, length);
    // With this flag set the header is left unconsumed and the connection never reaches StateOpen.
    if (m_flags & Redirected) return 0;
  }
  // Must come before onHandShakeCompleted, because sendFrame refuses in any other state and the
  // callback may want to send at once.
  m_connectionState = StateOpen;
  // Drops what an earlier connection may have left of an unfinished fragmented message; otherwise
  // the first data frame would be refused as nested.
  m_messageOpcode = 0;
  m_message.reset();
  onHandShakeCompleted();
  setWanted(2);
  m_readState = ReadFrameHeader;
  // Only the header is consumed, so frames that arrived in the same read stay for the frame
  // reader.
  return length;
}

uint32_t WEBSocket::readFrameHeader(const uint8_t* data) {
  m_fin = (data[0] & 0x80) != 0;
  m_opcode = data[0] & 0x0F;
  m_masked = (data[1] & 0x80) != 0;
  const uint32_t len7 = data[1] & 0x7F;
  const uint32_t keyBytes = m_masked ? 4 : 0;
  // Checked before any length is waited for, so a frame out of sequence is refused without
  // receiving its payload.
  checkFragment();
  if (len7 <= 125) {
    m_payloadLength = len7;
    if (m_masked) {
      m_readState = ReadKeyAndPayload;
      // A masked frame carries its key even when empty, so length 0 still waits for 4 bytes and
      // never for none.
      setWanted(len7 + 4);
    } else if (len7 == 0) {
      // Nothing more to wait for: deliver now.
      m_readState = ReadFrameHeader;
      setWanted(2);
      deliver(nullptr, 0);
    } else {
      m_readState = ReadPayload;
      setWanted(len7);
    }
  } else {
    m_readState = ReadExtendedLength;
    // Code 126 announces a 16-bit length and 127 a 64-bit one. A masked frame with code 126 then
    // waits for 2 + 4 = 6 bytes.
    m_extendedBytes = len7 == 126 ? 2 : 8;
    setWanted(m_extendedBytes + keyBytes);
  }
  checkWanted();
  return 2;
}

// kStopReading is a marker, not a byte count, so it is kept out of the size comparison.
void WEBSocket::checkWanted() {
  // The buffer refuses the count itself; the flag says why the connection
  // ends.
  if (getWanted() != kStopReading && getWanted() > m_maxBufferSize) m_flags |= FrameTooLarge;
}

uint32_t WEBSocket::readExtendedLength(const uint8_t* data) {
  uint32_t consumed;
  if (m_extendedBytes == 2) {
    m_payloadLength = (uint32_t(data[0]) << 8) | data[1];
    consumed = 2;
  } else {
    // Only the lower four bytes are stored, so the upper four must be zero; otherwise a length
    // above 32 bits would be cut short and the stream read out of step. In both forms the high
    // byte comes first: 01 00 is 256.
    if (data[0] | data[1] | data[2] | data[3])
      Exception::raise("WSProtocol::doReadFrameHeader2 - frame large then 4G not supported");
    m_payloadLength = (uint32_t(data[4]) << 24) | (uint32_t(data[5]) << 16) |
                      (uint32_t(data[6]) << 8) | data[7];
    consumed = 8;
  }
  if (m_masked) {
    std::memcpy(m_key, data + consumed, 4);
    consumed += 4;
  }
  if (m_payloadLength == 0) {
    // An empty payload is read as nothing, which the buffer would take for
    // "need more" and leave the frames behind it waiting: deliver now.
    m_readState = ReadFrameHeader;
    setWanted(2);
    deliver(nullptr, 0);
    return consumed;
  }
  m_readState = ReadPayload;
  // The key was already taken above, so the payload alone is awaited.
  setWanted(m_payloadLength);
  checkWanted();
  return consumed;
}

uint32_t WEBSocket::readPayload(uint8_t* data) {
  const uint32_t length = m_payloadLength;
  if (m_masked) xorMask(data, length, m_key);
  // State and count are set for the next frame before the callback runs, so a change the callback
  // makes to either is not overwritten afterwards.
  m_readState = ReadFrameHeader;
  setWanted(2);
  deliver(length ? data : nullptr, length);
  return length;
}

namespace {

bool isControl(uint32_t opcode) { return opcode >= WEBSocket::OpClose; }

}  // namespace

// m_messageOpcode is 0 while no fragmented message is open. After an unfinished text frame, a ping
// and a continuation are both allowed, but another text or binary frame raises.
void WEBSocket::checkFragment() const {
  if (isControl(m_opcode)) return;
  if (m_opcode == OpContinuation) {
    if (m_messageOpcode == 0)
      Exception::raise("WEBSocket: continuation frame without a fragmented message");
  } else if (m_messageOpcode != 0) {
    Exception::raisef("WEBSocket: frame of type %u inside a fragmented message", m_opcode);
  }
}

void WEBSocket::deliver(const uint8_t* data, uint32_t length) {
  // Control frames, and whole messages outside a fragmented one, go on
  // from the read buffer as they are.
  if (isControl(m_opcode) || (m_fin && m_opcode != OpContinuation)) {
    onFrameData(data, length);
    return;
  }
  // The first fragment fixes the type of the whole message, since the continuations carry opcode
  // 0.
  if (m_opcode != OpContinuation) {
    m_messageOpcode = m_opcode;
    m_message.setSize(0);
  }
  // Written as a subtraction because size plus length could wrap in 32 bits; the min keeps the
  // difference from going below zero. With a limit of 100 and 60 held, a fragment of 50 exceeds
  // the 40 left and raises.
  if (length > m_maxBufferSize - std::min(m_message.size(), m_maxBufferSize)) {
    m_flags |= FrameTooLarge;
    Exception::raisef("WEBSocket: fragmented message larger than %u bytes", m_maxBufferSize);
  }
  m_message.append(data, length);
  if (!m_fin) return;
  // onFrameData answers by m_opcode: the message's, not the last
  // fragment's.
  m_opcode = m_messageOpcode;
  m_messageOpcode = 0;
  Utils::Buffer message;
  // The bytes move to a local buffer, so they stay valid during the callback even if it resets
  // m_message, which is left empty for the next message.
  message.swap(m_message);
  onFrameData(message.size() ? message.data() : nullptr, message.size());
}

void WEBSocket::onFrameData(const uint8_t* data, uint32_t length) {
  if (length)
    onFrame(m_opcode, data, length);
  else
    onEmptyFrame(m_opcode);
  if (m_opcode == OpClose) {
    m_flags |= CloseReceived;
    // If the peer closes first, the close is answered and the stream ends once that answer is
    // written. If our close is still being written, onAllBuffersWriten finds CloseReceived and
    // finishes. If it has already gone out, the state is StateClosed and the stream is ended here.
    switch (m_connectionState) {
      case StateOpen:
        sendControl(OpClose, nullptr, 0);
        m_connectionState = StateClosing;
        break;
      case StateIdle:
      case StateHandshaking:
      case StateClosed:
        if (m_stream) m_stream->flushAndPostClose();
        break;
      default:
        break;
    }
  } else if (m_opcode == OpPing && m_connectionState == StateOpen) {
    // The pong carries the ping's payload: peers that check it drop a
    // connection whose pongs come back empty.
    sendControl(OpPong, data, length);
  }
}

// Unlike sendFrame it doesn't look at the connection state, and without a stream it silently does
// nothing.
void WEBSocket::sendControl(uint32_t opcode, const void* data, uint32_t size) {
  if (!m_stream) return;
  const bool mask = (m_flags & ClientRole) != 0;
  Utils::Buffer* out = m_stream->allocBuffer(frameSize(size, mask), 0);
  encodeFrame(*out, true, opcode, mask, data, size);
  m_stream->sendBuffer(out);
}

bool WEBSocket::sendFrame(bool fin, uint32_t opcode, const void* data, uint32_t size) {
  // Data frames go out only between the handshake and our close frame. A refused call logs, queues
  // nothing and returns false.
  if (m_connectionState != StateOpen) {
    LOG_PNC("WSProtocol::sendFrame(%i, %u, %p, %u) - try send frame but current connection "
            "state is %i",
            fin ? 1 : 0, opcode, data, size, m_connectionState);
    return false;
  }
  if (!m_stream) {
    LOG_PNC("WSProtocol::sendFrame(%i, %u, %p, %u) - try send frame but current stream is NULL",
            fin ? 1 : 0, opcode, data, size);
    return false;
  }
  const bool mask = (m_flags & ClientRole) != 0;
  // The whole frame at once: a large one then comes from the stream's
  // sending pool, not from a fresh heap block.
  Utils::Buffer* out = m_stream->allocBuffer(frameSize(size, mask), 0);
  encodeFrame(*out, fin, opcode, mask, data, size);
  m_stream->sendBuffer(out);
  return true;
}

// Must match encodeFrame byte for byte, as the buffer is sized from this and then filled without
// further checks. A masked payload of 200 takes 2 + 2 + 4 + 200 = 208 bytes; an unmasked one of
// 65536 takes 10 more than its size.
uint32_t WEBSocket::frameSize(uint32_t size, bool mask) {
  uint32_t header = 2;
  if (size > 65535)
    header += 8;
  else if (size >= 126)
    header += 2;
  if (mask) header += 4;
  return header + size;
}

void WEBSocket::encodeFrame(Utils::Buffer& out, bool fin, uint32_t opcode, bool mask,
                            const void* data, uint32_t size) {
  out.setSize(frameSize(size, mask));
  uint8_t* p = out.mutableData();
  p[0] = static_cast<uint8_t>((fin ? 0x80 : 0) | (opcode & 0x0F));
  const uint8_t maskBit = mask ? 0x80 : 0;
  uint32_t i = 2;
  if (size <= 125) {
    p[1] = static_cast<uint8_t>(maskBit | size);
  } else if (size <= 65535) {
    p[1] = maskBit | 126;
    p[2] = static_cast<uint8_t>(size >> 8);
    p[3] = static_cast<uint8_t>(size);
    i = 4;
  } else {
    p[1] = maskBit | 127;
    // The length field has 64 bits but size has 32, so the upper half is zero.
    p[2] = p[3] = p[4] = p[5] = 0;
    p[6] = static_cast<uint8_t>(size >> 24);
    p[7] = static_cast<uint8_t>(size >> 16);
    p[8] = static_cast<uint8_t>(size >> 8);
    p[9] = static_cast<uint8_t>(size);
    i = 10;
  }
  if (mask) {
    uint8_t key[4];
    maskingKey(key);
    std::memcpy(p + i, key, 4);
    i += 4;
    // Masks while copying, so the caller's data stays untouched and is passed over only once. The
    // size test keeps a null pointer of an empty frame out.
    if (size) xorMaskCopy(p + i, static_cast<const uint8_t*>(data), size, key);
  } else if (size) {
    std::memcpy(p + i, data, size);
  }
}

// An open connection says goodbye with a close frame and keeps the stream for the peer's answer.
// Before that no frame can be sent, so the stream is closed directly, the one passed in being
// preferred. Further calls while closing do nothing.
void WEBSocket::close(ASIO::IOStream* stream) {
  switch (m_connectionState) {
    case StateOpen:
      sendControl(OpClose, nullptr, 0);
      m_connectionState = StateClosing;
      break;
    case StateIdle:
    case StateHandshaking:
      if (stream)
        stream->close();
      else if (m_stream)
        m_stream->close();
      break;
    default:
      break;
  }
}

// Acts only once our close frame has been written. The stream is ended here if the peer's close is
// already in; otherwise onFrameData ends it when that frame arrives.
void WEBSocket::onAllBuffersWriten(ASIO::IOStream* stream) {
  if (m_connectionState != StateClosing) return;
  m_connectionState = StateClosed;
  if ((m_flags & CloseReceived) && stream) stream->flushAndPostClose();
}

void WEBSocket::onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) {
  onStreamError(stream, op, error);
}

void WEBSocket::onStreamError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) {
  // After the peer's close frame, a failing read is just the expected end of the connection and is
  // not reported.
  if (op == ASIO::IOStream::OpRead && (m_flags & CloseReceived)) return;
  // Our close frame is out: a peer that ends the connection without waiting
  // for it (a reset, a broken pipe) ends what was ending anyway.
  if (m_connectionState == StateClosing || m_connectionState == StateClosed) {
    LOG_INF("%s[%p] ended by the peer while closing, on %s - %s", stream ? stream->getName() : "WEBSocket",
            static_cast<void*>(stream), stream ? stream->opName(op) : "UNKNOWN", error.message.c_str());
    return;
  }
  IProtocol::onError(stream, op, error);
}

// The caller owns the returned buffer and must either send it or release it.
Utils::StrBuffer* WEBSocket::makeHandshakeResponse(WSRequest& request) {
  auto* out = new Utils::StrBuffer;
  std::string& t = out->text();
  t = "HTTP/1.1 101 Switching Protocols\r\n";
  if (!request.origin().empty()) {
    t += "Access-Control-Allow-Credentials: true\r\nAccess-Control-Allow-Headers: "
         "content-type\r\nAccess-Control-Allow-Headers: authorization\r\nAccess-Control-Allow-"
         "Headers: x-websocket-extensions\r\nAccess-Control-Allow-Headers: "
         "x-websocket-version\r\nAccess-Control-Allow-Headers: "
         "x-websocket-protocol\r\nAccess-Control-Allow-Origin: ";
    t += request.origin();
    t += "\r\n";
  }
  t += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
  t += webSocketAccept(request.key());
  t += "\r\n\r\n";
  return out;
}

void WEBSocket::verifyHandshakeResponse(const char* text, uint32_t length) {
  WSResponse response(webSocketAccept(m_requestKey));
  response.parse(Utils::StrRef(text, length));
  // Runs after parse, because only then is it known which headers are missing. Any failure raises,
  // so returning means the upgrade was accepted.
  response.verify();
}

}  // namespace Protocols
