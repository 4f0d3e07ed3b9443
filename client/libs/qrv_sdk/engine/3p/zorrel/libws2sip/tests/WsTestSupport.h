// Shared pieces of the WebSocket and numbered-frame tests: a socket that
// records its frames, frame building and decoding for the peer's side.
#pragma once

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/Buffer.h"
#include "libws2sip/protocols/WebSocket.h"

namespace ws_test {

struct Frame {
  uint32_t opcode;
  std::string data;
  bool operator==(const Frame& o) const { return opcode == o.opcode && data == o.data; }
};

// What a socket saw; outlives the socket, which its stream owns.
struct Record {
  std::vector<Frame> frames;
  int handshakes = 0;
  int destroyed = 0;
};

class RecordingSocket : public Protocols::WEBSocket {
 public:
  explicit RecordingSocket(std::shared_ptr<Record> record, uint32_t max = 1u << 20)
      : WEBSocket(64, max), m_record(std::move(record)) {}
  ~RecordingSocket() override { ++m_record->destroyed; }
  void onFrame(uint32_t opcode, const uint8_t* data, uint32_t length) override {
    m_record->frames.push_back({opcode, std::string(reinterpret_cast<const char*>(data), length)});
  }
  void onEmptyFrame(uint32_t opcode) override { m_record->frames.push_back({opcode, ""}); }
  void onHandShakeCompleted() override { ++m_record->handshakes; }

 private:
  std::shared_ptr<Record> m_record;
};

inline std::string encode(bool fin, uint32_t opcode, bool mask, const std::string& payload) {
  Utils::Buffer b;
  Protocols::WEBSocket::encodeFrame(b, fin, opcode, mask, payload.data(),
                                    static_cast<uint32_t>(payload.size()));
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

struct Decoded {
  bool fin = false;
  uint32_t opcode = 0;
  bool masked = false;
  uint32_t headerSize = 0;
  std::string payload;  // unmasked
};

// Decodes the frame at the start of bytes; answers the bytes it took (0 when
// incomplete).
inline size_t decode(const std::string& bytes, Decoded& out) {
  if (bytes.size() < 2) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  out.fin = p[0] & 0x80;
  out.opcode = p[0] & 0x0F;
  out.masked = p[1] & 0x80;
  uint64_t len = p[1] & 0x7F;
  size_t i = 2;
  if (len == 126) {
    if (bytes.size() < 4) return 0;
    len = (uint64_t(p[2]) << 8) | p[3];
    i = 4;
  } else if (len == 127) {
    if (bytes.size() < 10) return 0;
    len = 0;
    for (int k = 0; k < 8; ++k) len = (len << 8) | p[2 + k];
    i = 10;
  }
  uint8_t key[4] = {0, 0, 0, 0};
  if (out.masked) {
    if (bytes.size() < i + 4) return 0;
    std::memcpy(key, p + i, 4);
    i += 4;
  }
  if (bytes.size() < i + len) return 0;
  out.headerSize = static_cast<uint32_t>(i);
  out.payload.assign(bytes, i, len);
  for (size_t k = 0; k < len; ++k) out.payload[k] = static_cast<char>(out.payload[k] ^ key[k & 3]);
  return i + len;
}

// Every complete frame in bytes.
inline std::vector<Decoded> decodeAll(const std::string& bytes) {
  std::vector<Decoded> frames;
  size_t at = 0;
  for (;;) {
    Decoded d;
    const size_t n = decode(bytes.substr(at), d);
    if (n == 0) break;
    frames.push_back(d);
    at += n;
  }
  return frames;
}

// The Sec-WebSocket-Key line of a request text.
inline std::string requestKey(const std::string& request) {
  const std::string tag = "Sec-WebSocket-Key: ";
  const size_t at = request.find(tag);
  if (at == std::string::npos) return {};
  return request.substr(at + tag.size(), request.find("\r\n", at) - at - tag.size());
}

inline std::string upgradeResponse(const std::string& key) {
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         Protocols::webSocketAccept(key) + "\r\n\r\n";
}

// Serves bytes to a fake stream through as many reads as its requests
// allow; false when the stream stopped asking before the end.
template <class Stream>
bool feed(Stream& stream, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    if (!stream.hasRequest()) return false;
    const size_t n = std::min<size_t>(stream.requestSize(), bytes.size() - at);
    stream.deliver(bytes.substr(at, n));
    at += n;
  }
  return true;
}

}  // namespace ws_test
