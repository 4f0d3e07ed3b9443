// A stream without a socket for the network readers' fuzz targets: reads are
// served from the input, writes are dropped.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/Buffer.h"
#include "common/EventLoop.h"
#include "common/IProtocol.h"
#include "qrv_test/SocketlessStream.h"

namespace Fuzz {

class MemStream : public qrv_test::SocketlessStream {
 public:
  MemStream(ASIO::EventLoop& loop, Protocols::IProtocol* p) : SocketlessStream(loop, "Fuzz", p) {}
  void requestData(uint8_t* buffer, uint32_t size) override {
    m_request = buffer;
    m_size = size;
  }
  void sendBuffer(Utils::IBuffer* buffer) override { buffer->release(); }
  void close() override {
    m_request = nullptr;
    IOStream::close();
  }

  // One read of at most step bytes (fewer when the protocol asked for fewer),
  // taken from the front of data; false, with nothing read, once the bytes
  // are used up, the protocol no longer asks or the stream is closed. What
  // the protocol throws reaches the caller with the read already taken.
  bool readNext(const uint8_t*& data, size_t& size, size_t step) {
    if (size == 0 || !m_request || getState() != StateConnected) return false;
    uint8_t* into = m_request;
    uint32_t n = static_cast<uint32_t>(std::min<size_t>({step, size, m_size}));
    std::memcpy(into, data, n);
    data += n;
    size -= n;
    m_request = nullptr;
    if (onData(into, n)) requestData(into, n);
    return true;
  }

 private:
  uint8_t* m_request = nullptr;
  uint32_t m_size = 0;
};

}  // namespace Fuzz
