// WebSocket input as a peer sends it: the handshake answer (client role) or
// request (answering role) followed by frames, delivered in reads of
// varying size. The first byte picks the role and the read size.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "common/Buffer.h"
#include "common/EventLoop.h"
#include "libws2sip/protocols/WebSocket.h"
#include "support/AnyAcceptKey.h"
#include "support/MemStream.h"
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size < 1) return 0;
  const bool client = data[0] & 1;
  const size_t step = 1 + (data[0] >> 1);
  ASIO::EventLoop loop;
  auto* socket = new Socket;
  auto stream = std::make_shared<Fuzz::MemStream>(loop, socket);
  stream->onConnected();
  try {
    if (client) socket->sendHandshakeRequest("/", "fuzz");
    const uint8_t* rest = data + 1;
    size_t left = size - 1;
    while (stream->readNext(rest, left, step)) {
    }
  } catch (const std::exception&) {
    // Bad input fails the connection with an exception: that is the answer.
  }
  loop.poll(true);
  return 0;
}

}  // namespace fuzz_websocket_frame
