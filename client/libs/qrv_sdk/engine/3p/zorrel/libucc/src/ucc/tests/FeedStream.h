// A chat connection without a socket, for tests and the stream fuzz target:
// reads are served from bytes the caller feeds (bytes given back first),
// writes are kept, and a buffer marked to close the stream closes it once
// "written", from the loop. The caller runs the loop (poll) on its thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "qrv_test/SocketlessStream.h"
#include "common/Buffer.h"
#include "common/EventLoop.h"
#include "common/IOError.h"

namespace qrv_test {

class FeedStream : public SocketlessStream {
 public:
  FeedStream(ASIO::EventLoop& loop, Protocols::IProtocol* p) : SocketlessStream(loop, "Feed", p) {}

  void requestData(uint8_t* buffer, uint32_t size) override {
    m_request = buffer;
    m_size = size;
  }
  void sendBuffer(Utils::IBuffer* buffer) override {
    const bool closeAfter = buffer->flags() & Utils::IBuffer::CloseAfterWrite;
    sent.append(reinterpret_cast<const char*>(buffer->data()), buffer->size());
    buffer->release();
    if (closeAfter) {
      auto self = shared_from_this();
      m_loop.post([self] { self->close(); });
    }
  }
  void close() override {
    m_request = nullptr;
    IOStream::close();
  }

  // Serves pending reads until the bytes run out or nobody asks, running
  // the loop between reads. A read in partial mode takes at most the next
  // of steps (in turn; none: as much as asked); a read in full mode waits
  // for the whole size asked, as on a socket.
  void feed(const uint8_t* data, size_t size, const std::vector<uint32_t>& steps = {}) {
    for (;;) {
      m_loop.poll(true);
      if (!m_request || getState() != StateConnected) return;
      uint8_t* into = m_request;
      const uint32_t want = m_size;
      uint32_t got = takeReturnedData(into, want);
      const bool partial = getReadMode() == ReadPartial;
      if (got == 0 || (!partial && got < want)) {
        uint32_t n = want - got;
        if (partial && !steps.empty()) n = std::min(n, steps[m_step++ % steps.size()]);
        if (size < n) {
          if (!partial || size == 0) return;
          n = static_cast<uint32_t>(size);
        }
        std::memcpy(into + got, data, n);
        data += n, size -= n, got += n;
      }
      m_request = nullptr;
      deliver(into, got);
    }
  }
  void feed(const std::string& bytes) { feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }

  // Everything written, in order.
  std::string sent;

 private:
  // As the connection does: what the protocol throws becomes a read error.
  void deliver(uint8_t* into, uint32_t n) {
    std::string text;
    try {
      if (onData(into, n) && getState() == StateConnected) requestData(into, n);
      return;
    } catch (const std::exception& e) {
      text = e.what();
    }
    onIOError(OpRead, ASIO::Error(text, -1));
  }

  uint8_t* m_request = nullptr;
  uint32_t m_size = 0;
  size_t m_step = 0;
};

}  // namespace qrv_test
