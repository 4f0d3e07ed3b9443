// Helpers of the data-protocol tests: hex texts, packets made from bytes, the
// process's static objects, and a stream without a socket that carries one
// link.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/Buffer.h"
#include "common/IOError.h"
#include "common/IProtocol.h"
#include "common/SOM.h"
#include "qrv_test/SocketlessStream.h"
#include "libdp/BasePacket.h"

namespace dp_test {

// Makes the static packets (and whatever else registered itself) once.
inline void createStaticObjects() {
  static const bool created = [] {
    Utils::SOM::instance().createAll();
    return true;
  }();
  (void)created;
}

// Blanks in the text are ignored.
inline std::vector<uint8_t> bytesOf(const std::string& hex) {
  std::string digits;
  for (char c : hex)
    if (c != ' ') digits.push_back(c);
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string hexOf(const uint8_t* data, size_t size) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out.push_back(digits[data[i] >> 4]);
    out.push_back(digits[data[i] & 15]);
  }
  return out;
}

// A packet header as hex text, with a blank after it.
inline std::string header(uint32_t length, uint32_t type);

inline std::string hexOf(const std::vector<uint8_t>& bytes) { return hexOf(bytes.data(), bytes.size()); }

inline std::string hexOf(const Utils::IBuffer& buffer) { return hexOf(buffer.data(), buffer.size()); }

inline std::string header(uint32_t length, uint32_t type) {
  const uint8_t bytes[8] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                            static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24),
                            static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8),
                            static_cast<uint8_t>(type >> 16), static_cast<uint8_t>(type >> 24)};
  return hexOf(bytes, 8) + " ";
}

// A packet reference that is released, never deleted.
struct Releaser {
  void operator()(DP::Packets::BasePacket* packet) const { packet->release(); }
};
template <class T>
using Owned = std::unique_ptr<T, Releaser>;

// The receive form of class T for the bytes, as a protocol makes it: sized
// from the header when the class takes a Received size, else at its own.
template <class T>
Owned<T> received(const std::vector<uint8_t>& bytes) {
  T* packet;
  if constexpr (std::is_constructible_v<T, DP::Packets::Received>)
    packet = new T(DP::Packets::Received{static_cast<uint32_t>(bytes.size()) - 8});
  else
    packet = new T;
  Owned<T> owned(packet);
  if (packet->size() != bytes.size()) throw std::logic_error("the bytes do not fit the class");
  std::memcpy(packet->mutableData(), bytes.data(), bytes.size());
  return owned;
}

// Takes every error of the stream it is installed on, instead of the log.
class ErrorRecorder : public Protocols::IProtocol::IErrorHandler {
 public:
  bool onError(ASIO::IOStream*, uint32_t, const ASIO::Error& error) override {
    messages.push_back(error.message);
    return true;
  }
  std::vector<std::string> messages;
};

// One link without a socket: what the protocol sends is kept as bytes (a
// buffer marked close-after-write closes the stream), and the bytes a test
// feeds serve the protocol's reads exactly as a socket in full-read mode
// would.
class PacketStream : public qrv_test::SocketlessStream {
 public:
  PacketStream(ASIO::EventLoop& loop, Protocols::IProtocol* protocol)
      : SocketlessStream(loop, "PacketStream", protocol) {}

  void requestData(uint8_t* buffer, uint32_t size) override {
    m_request = buffer;
    m_wanted = size;
  }
  void sendBuffer(Utils::IBuffer* buffer) override {
    if (!isConnected()) {
      buffer->release();
      return;
    }
    sent.emplace_back(buffer->data(), buffer->data() + buffer->size());
    sentFlags.push_back(buffer->flags());
    const bool closeAfter = buffer->flags() & Utils::IBuffer::CloseAfterWrite;
    buffer->release();
    if (closeAfter) close();
  }
  void setIOTimeOut(uint32_t seconds, uint32_t ticks) override { ioTimeOut = {seconds, ticks}; }
  void close() override {
    m_request = nullptr;
    IOStream::close();
  }

  // Appends what the peer sends and serves every read it completes.
  void feed(const uint8_t* data, size_t size) {
    m_pending.insert(m_pending.end(), data, data + size);
    while (m_request && m_wanted && getState() == StateConnected && m_pending.size() - m_offset >= m_wanted) {
      uint8_t* into = m_request;
      uint32_t n = m_wanted;
      std::memcpy(into, m_pending.data() + m_offset, n);
      m_offset += n;
      m_request = nullptr;
      if (onData(into, n)) requestData(into, n);
    }
  }
  void feed(const std::vector<uint8_t>& bytes) { feed(bytes.data(), bytes.size()); }
  // Bytes fed but not yet asked for.
  size_t unread() const { return m_pending.size() - m_offset; }

  std::vector<std::vector<uint8_t>> sent;
  std::vector<uint32_t> sentFlags;
  std::pair<uint32_t, uint32_t> ioTimeOut{0, 0};

 private:
  uint8_t* m_request = nullptr;
  uint32_t m_wanted = 0;
  std::vector<uint8_t> m_pending;
  size_t m_offset = 0;
};

}  // namespace dp_test
