// WebSocket input as a peer sends it: the handshake answer (client role) or
// request (answering role) followed by frames, delivered in reads of
// varying size. The first byte picks the role and the read size.
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "common/Buffer.h"
#include "common/EventLoop.h"
#include "common/IOStream.h"
#include "../../client/libs/qrv_sdk/engine/3p/zorrel/common/tests/SocketlessStream.h"
#include "libws2sip/protocols/WebSocket.h"
#include "support/AnyAcceptKey.h"
#include "support/QuietLog.h"

namespace fuzz_websocket_frame {

class Socket : public Fuzz::AnyAcceptKey<Protocols::WEBSocket> {
 public:
  Socket() : AnyAcceptKey(64, 1u << 16) {}
  void onFrame(uint32_t, const uint8_t* data, uint32_t length) override {
    // Touch every byte so that a bad pointer or length shows.
    for (uint32_t i = 0; i < length; ++i) sum += data[i];
  }
  uint32_t sum = 0;
};

// A stream without a socket: reads are served from the input, writes are
// dropped.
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
  // Feeds the bytes in reads of at most step bytes until the protocol stops
  // asking or the bytes run out.
  void feed(const uint8_t* data, size_t size, size_t step) {
    while (size > 0 && m_request && getState() == StateConnected) {
      uint8_t* into = m_request;
      uint32_t n = static_cast<uint32_t>(std::min<size_t>({step, size, m_size}));
      std::memcpy(into, data, n);
      data += n;
      size -= n;
      m_request = nullptr;
      if (onData(into, n)) requestData(into, n);
    }
  }

 private:
  uint8_t* m_request = nullptr;
  uint32_t m_size = 0;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size < 1) return 0;
  const bool client = data[0] & 1;
  const size_t step = 1 + (data[0] >> 1);
  ASIO::EventLoop loop;
  auto* socket = new Socket;
  auto stream = std::make_shared<MemStream>(loop, socket);
  stream->onConnected();
  try {
    if (client) socket->sendHandshakeRequest("/", "fuzz");
    stream->feed(data + 1, size - 1, step);
  } catch (const std::exception&) {
    // Bad input fails the connection with an exception: that is the answer.
  }
  loop.poll(true);
  return 0;
}

}  // namespace fuzz_websocket_frame
