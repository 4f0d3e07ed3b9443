// Two streams joined back to back in memory: what one sends, the other
// reads on a later turn of the loop. A failed read closes the stream as a
// socket connection does, and a close reaches the other side as the peer
// hanging up.
#pragma once

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "common/Buffer.h"
#include "common/EventLoop.h"
#include "common/IOError.h"
#include "common/IOStream.h"
#include "qrv_test/SocketlessStream.h"

namespace ws_test {

class PipeStream : public qrv_test::SocketlessStream {
 public:
  PipeStream(ASIO::EventLoop& loop, Protocols::IProtocol* protocol, const char* name)
      : SocketlessStream(loop, name, protocol) {}

  // Each side holds the other weakly, so the pair does not keep itself alive and the caller must
  // own both. Bytes sent before joining are recorded in written but reach nobody.
  static void join(const std::shared_ptr<PipeStream>& a, const std::shared_ptr<PipeStream>& b) {
    a->m_peer = b;
    b->m_peer = a;
  }
  void connect() { onConnected(); }

  std::string getLocalAddress() override { return "pipe"; }
  std::string getRemoteAddress() override { return "pipe"; }

  // Holds one request at a time; a second call replaces the first. The buffer must stay valid
  // until the read, which happens on a later turn even if bytes are already waiting.
  void requestData(uint8_t* buffer, uint32_t size) override {
    m_request = buffer;
    m_requestSize = size;
    schedule();
  }
  void sendBuffer(Utils::IBuffer* buffer) override {
    // The bytes are copied before the release, after which the buffer may no longer be used.
    // Releasing ahead of the state check means a send that is dropped still gives its buffer back.
    const std::string bytes(reinterpret_cast<const char*>(buffer->data()), buffer->size());
    buffer->release();
    if (getState() > StateFlushing) return;
    written += bytes;
    if (auto peer = m_peer.lock(); peer && peer->getState() <= StateFlushing) {
      peer->m_inbound += bytes;
      peer->schedule();
    }
    // Completion is posted so that the sender is not re-entered from its own call. The state is
    // checked again because the stream may close in between.
    auto self = shared_from_this();
    m_loop.post([self] {
      if (self->getState() == StateConnected || self->getState() == StateFlushing)
        self->onAllBuffersWriten();
    });
  }
  void close() override {
    // Stops the echo: closing one side closes the other, which in turn posts a close back to this
    // one.
    if (getState() == StateClosed) return;
    IOStream::close();
    if (auto peer = m_peer.lock()) {
      m_loop.post([peer] { peer->close(); });
    }
  }

  // Everything this side sent.
  std::string written;

 private:
  void schedule() {
    auto self = std::static_pointer_cast<PipeStream>(shared_from_this());
    m_loop.post([self] { self->pump(); });
  }
  void pump() {
    // Either the request or the bytes may come first; the early turn finds one missing and
    // returns, and the later one does the read.
    if (!m_request || m_inbound.empty() || getState() != StateConnected) return;
    uint8_t* data = m_request;
    // With 10 bytes waiting and a request for 4, it hands over 4 and keeps 6 for the next request.
    uint32_t size = std::min<uint32_t>(m_requestSize, static_cast<uint32_t>(m_inbound.size()));
    std::memcpy(data, m_inbound.data(), size);
    m_inbound.erase(0, size);
    // Cleared before onData(), so that a new request made from inside it is not wiped out
    // afterwards.
    m_request = nullptr;
    std::string error;
    try {
      if (onData(data, size)) requestData(data, size);
      return;
    } catch (const std::exception& e) {
      error = e.what();
    }
    lastError = error;
    onIOError(OpRead, ASIO::Error(error, -1));
  }

 public:
  std::string lastError;

 private:
  std::weak_ptr<PipeStream> m_peer;
  std::string m_inbound;
  uint8_t* m_request = nullptr;
  uint32_t m_requestSize = 0;
};

}  // namespace ws_test
