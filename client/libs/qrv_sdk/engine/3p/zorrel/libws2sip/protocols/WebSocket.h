// WebSocket (RFC 6455) over a buffered byte stream: the HTTP upgrade in both
// roles, frame cutting, answers to ping and close, and frame writing.
//
// Threads: a socket lives on the event loop of the stream it is attached to;
// every callback arrives there and its owner calls sendFrame, close and
// sendHandshakeRequest there. Nothing is locked.
//
// A message sent in fragments reaches onFrame once, whole, with the opcode
// of its first frame; control frames between its fragments arrive on their
// own as they come. A continuation without a message, a new message before
// the last one ended, or a message larger than the read buffer's maximum
// fails the connection; a frame or message too large for the read buffer
// sets FrameTooLarge before it does, so its owner can tell that a resend of
// the same frame would fail the same way. Payload pointers point into the read buffer (or the
// message being put together) and are valid only during the call.
#pragma once

#include <cstdint>
#include <string>

#include "common/Buffer.h"
#include "common/BufferedStream.h"
#include "common/HTTPHeader.h"
#include "common/StrRef.h"

namespace Utils {
class StrBuffer;
}  // namespace Utils

namespace Protocols {

class WEBSocket;

// The accept value of a handshake: Base64 of SHA-1 of the key followed by
// the protocol's fixed GUID.
std::string webSocketAccept(Utils::StrRef key);

// An upgrade request read in the answering role.
class WSRequest : public HTTP::Request {
 public:
  explicit WSRequest(WEBSocket& socket) : m_socket(socket) {}

  const std::string& key() const { return m_key; }
  const std::string& origin() const { return m_origin; }
  const std::string& userAgent() const { return m_userAgent; }

 protected:
  void onHeader(Utils::StrRef name, Utils::StrRef value) override;

 private:
  WEBSocket& m_socket;
  std::string m_key;
  std::string m_origin;
  std::string m_userAgent;
};

// The server's answer to our upgrade request (client role).
class WSResponse : public HTTP::Response {
 public:
  // expectedAccept: the accept value our key calls for.
  explicit WSResponse(std::string expectedAccept) : m_expectedAccept(std::move(expectedAccept)) {}

  // Throws Exception unless the answer is a complete 101 upgrade whose
  // Sec-WebSocket-Accept matches our key.
  void verify() const;

  bool isRedirect() const;
  const std::string& location() const { return m_location; }

 protected:
  // Throws on a status other than 101 or a redirect, before any header is
  // read: the headers of a refusal ("Connection: close") are no upgrade's.
  void onFirstLine(Utils::StrRef line) override;
  // Throws on an Upgrade or Connection header with another value.
  void onHeader(Utils::StrRef name, Utils::StrRef value) override;

 private:
  std::string m_expectedAccept;
  std::string m_accept;
  std::string m_location;
  bool m_upgrade = false;
  bool m_connection = false;
  bool m_acceptSeen = false;
};

class WEBSocket : public BufferedStream {
 public:
  enum ConnectionState : int32_t {
    StateIdle = 0,
    StateHandshaking = 1,
    StateOpen = 2,
    StateClosing = 3,
    StateClosed = 4,
  };
  enum ReadState : int32_t {
    ReadRequest = 1,
    ReadResponse = 2,
    ReadFrameHeader = 3,
    ReadExtendedLength = 4,
    ReadKeyAndPayload = 5,
    ReadPayload = 6,
  };
  enum Flags : uint32_t {
    CloseReceived = 1,
    ClientRole = 2,
    FrameTooLarge = 4,
    Redirected = 8,
  };
  enum Opcode : uint32_t {
    OpContinuation = 0,
    OpText = 1,
    OpBinary = 2,
    OpClose = 8,
    OpPing = 9,
    OpPong = 10,
  };

  WEBSocket(uint32_t initialBufferSize, uint32_t maxBufferSize);
  ~WEBSocket() override;

  void onConnected(ASIO::IOStream* stream) override;
  void onAllBuffersWriten(ASIO::IOStream* stream) override;
  void onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) override;
  uint32_t process(const uint8_t* data, uint32_t count) override;

  // The read step: answers the bytes consumed. The bytes are those of the
  // read buffer, unmasked in place.
  virtual uint32_t onNewData(uint8_t* data, uint32_t available);
  // The answer to an upgrade request, or null to refuse it.
  virtual Utils::StrBuffer* makeHandshakeResponse(WSRequest& request);
  // Throws when the answer to our request is bad; an override that acts on a
  // redirect itself sets the Redirected flag.
  virtual void verifyHandshakeResponse(const char* text, uint32_t length);
  virtual void onHandShakeCompleted() {}
  virtual void onFrame(uint32_t opcode, const uint8_t* data, uint32_t length) = 0;
  virtual void onEmptyFrame(uint32_t opcode) { (void)opcode; }
  // Delivers the frame, then answers close and ping.
  virtual void onFrameData(const uint8_t* data, uint32_t length);
  // Headers of an upgrade request other than the key, Origin and User-Agent.
  virtual void onRequestHeader(Utils::StrRef name, Utils::StrRef value) {
    (void)name;
    (void)value;
  }
  virtual void onStreamError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error);

  // Client role: writes the upgrade request with a fresh random key; every
  // frame sent from now on is masked.
  void sendHandshakeRequest(const std::string& path, const std::string& host);
  // Refused (logged) unless open and attached to a stream.
  bool sendFrame(bool fin, uint32_t opcode, const void* data, uint32_t size);
  // One complete frame into out, which is resized to exactly its size; a
  // masked frame gets a fresh random key.
  static void encodeFrame(Utils::Buffer& out, bool fin, uint32_t opcode, bool mask,
                          const void* data, uint32_t size);
  // The bytes of a frame with a payload of size bytes.
  static uint32_t frameSize(uint32_t size, bool mask);
  // Open: sends a close frame. Idle or handshaking: closes the stream.
  void close(ASIO::IOStream* stream = nullptr);

  int32_t connectionState() const { return m_connectionState; }
  int32_t readState() const { return m_readState; }
  uint32_t flags() const { return m_flags; }
  // Sent as a "User-Agent" line when not empty; in the answering role it
  // takes the peer's.
  const std::string& userAgent() const { return m_userAgent; }
  void setUserAgent(std::string text) { m_userAgent = std::move(text); }

 protected:
  // Client role: the key of the request in flight (Base64 of 16 bytes).
  const std::string& requestKey() const { return m_requestKey; }
  void setFlag(uint32_t flag) { m_flags |= flag; }
  const char* streamName() const;

  int32_t m_connectionState = StateIdle;
  int32_t m_readState = ReadRequest;
  uint32_t m_flags = 0;

 private:
  uint32_t readHandshake(uint8_t* data, uint32_t available);
  uint32_t readFrameHeader(const uint8_t* data);
  uint32_t readExtendedLength(const uint8_t* data);
  uint32_t readPayload(uint8_t* data);
  // Throws unless the frame whose header was just read fits the message in
  // progress (or starts one, or is a whole message or a control frame).
  void checkFragment() const;
  // Sets FrameTooLarge when the count now wanted cannot be buffered.
  void checkWanted();
  // Hands a frame on, or adds a fragment to the message in progress and
  // hands the message on once its last fragment is there.
  void deliver(const uint8_t* data, uint32_t length);
  void sendControl(uint32_t opcode, const void* data, uint32_t size);

  bool m_fin = false;
  uint32_t m_opcode = 0;
  bool m_masked = false;
  uint32_t m_payloadLength = 0;
  uint32_t m_extendedBytes = 0;  // 2 or 8 after a 126 or 127 marker
  uint8_t m_key[4] = {0, 0, 0, 0};
  // How far the handshake's header block in the read buffer was searched for
  // its end: a peer that sends it a byte at a time costs no more than one
  // that sends it at once.
  uint32_t m_handshakeScanned = 0;
  // The opcode of the fragmented message in progress (0: none) and what
  // arrived of it.
  uint32_t m_messageOpcode = 0;
  Utils::Buffer m_message;
  std::string m_userAgent;
  std::string m_requestKey;
};

}  // namespace Protocols
