// The send queue of a socket stream: buffers wait here in sending order and
// are released only after the write that carried them has completed.
//
// Threads: owned by one stream and used on its loop only.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/asio/buffer.hpp>

namespace Utils {
class IBuffer;
}

namespace ASIO {

class OutputQueue {
 public:
  OutputQueue() = default;
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;
  // Releases every buffer still queued.
  ~OutputQueue();

  // Takes the buffer over; true when the queue was empty before. Its data,
  // size and flags are read here, once: a buffer does not change once
  // handed to a stream.
  bool push(Utils::IBuffer* buffer);
  // Hands every buffer queued since the last write to the write in
  // progress; the OR of their flags.
  uint32_t pumpQueue();
  // The write in progress completed: releases its buffers and answers the OR
  // of their flags. Throws Exception when the queue disagrees with the write.
  uint32_t iosWriteComplete();

  // The (data, size) pairs of the write in progress.
  const std::vector<boost::asio::const_buffer>& sending() const { return m_sending; }
  // The same pairs as a buffer sequence that a write copies as two
  // pointers, not as a list of them; valid until the write completes.
  struct SendingView {
    const boost::asio::const_buffer* first;
    const boost::asio::const_buffer* last;
    const boost::asio::const_buffer* begin() const { return first; }
    const boost::asio::const_buffer* end() const { return last; }
  };
  SendingView sendingView() const { return {m_sending.data(), m_sending.data() + m_sending.size()}; }
  bool empty() const { return m_count == 0; }
  uint32_t count() const { return m_count; }
  uint32_t bytes() const { return m_bytes; }

 private:
  // Owned: the buffers of the write in progress, and those waiting for the
  // next, in sending order; beside each list its (data, size) pairs,
  // gathered as the buffers come, so that a write takes them all by swaps.
  std::vector<Utils::IBuffer*> m_sendingBuffers;
  std::vector<Utils::IBuffer*> m_waitingBuffers;
  std::vector<boost::asio::const_buffer> m_sending;
  std::vector<boost::asio::const_buffer> m_waiting;
  uint32_t m_waitingFlags = 0;
  uint32_t m_sendingFlags = 0;
  uint32_t m_count = 0;
  uint32_t m_bytes = 0;
};

}  // namespace ASIO
