// The send queue of a socket stream: buffers wait here in sending order and
// are released only after the write that carried them has completed.
//
// Threads: owned by one stream and used on its loop only.
#pragma once

#include <cstdint>
#include <deque>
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

  // Takes the buffer over; true when the queue was empty before.
  bool push(Utils::IBuffer* buffer);
  // Hands every queued buffer to the write in progress; the OR of their flags.
  uint32_t pumpQueue();
  // The write in progress completed: releases its buffers and answers the OR
  // of their flags. Throws Exception when the queue disagrees with the write.
  uint32_t iosWriteComplete();

  // The (data, size) pairs of the write in progress.
  const std::vector<boost::asio::const_buffer>& sending() const { return m_sending; }
  bool empty() const { return m_xSendQueue.empty(); }
  uint32_t count() const { return m_count; }
  uint32_t bytes() const { return m_bytes; }

 private:
  // Owned. A deque: many small buffers queue without a node allocation each.
  std::deque<Utils::IBuffer*> m_xSendQueue;
  std::vector<boost::asio::const_buffer> m_sending;
  uint32_t m_count = 0;
  uint32_t m_bytes = 0;
};

}  // namespace ASIO
