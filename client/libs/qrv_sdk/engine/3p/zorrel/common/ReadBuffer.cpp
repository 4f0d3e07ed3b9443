#include "common/ReadBuffer.h"

#include <algorithm>
#include <cstring>

#include <boost/asio/post.hpp>

#include "common/EventLoop.h"
#include "common/IOStream.h"
#include "common/Logger.h"

namespace ASIO {

ReadBuffer::ReadBuffer(IOStream& owner) : m_owner(owner) {}

void ReadBuffer::requestData(uint8_t* buffer, uint32_t size) {
  m_request = buffer;
  m_requestSize = size;
  m_filled = 0;
  if (m_pending.size() == 0) return;
  // The owner holds this buffer; the posted call holds the owner.
  boost::asio::post(m_owner.getEventLoop().m_ioService,
                    [self = m_owner.shared_from_this(), this] { processPending(); });
}

void ReadBuffer::processPending() {
  if (m_owner.getState() == IOStream::StateClosed) return;
  // A request served meanwhile by newer data leaves nothing to do here.
  if (m_pending.size() == 0 || !m_request) return;
  const uint32_t n = fill(m_pending.data(), m_pending.size());
  m_pending.lshift(n);
}

void ReadBuffer::onNewData(const uint8_t* data, uint32_t size) {
  if (m_pending.size() > 0) {
    // New bytes never overtake older ones.
    m_pending.append(data, size);
    const uint32_t n = fill(m_pending.data(), m_pending.size());
    m_pending.lshift(n);
    return;
  }
  const uint32_t n = fill(data, size);
  if (n < size) {
    LOG_PNC("ReadBuffer::onNewData() - processed %u from %u bytes", n, size);
    m_pending.append(data + n, size - n);
  }
}

uint32_t ReadBuffer::fill(const uint8_t* source, uint32_t count) {
  if (!m_request) {
    LOG_PNC("ReadBuffer - no requested data !!!");
    return 0;
  }
  uint32_t total = 0;
  for (;;) {
    const uint32_t len = std::min(count - total, m_requestSize - m_filled);
    if (len) std::memcpy(m_request + m_filled, source + total, len);
    m_filled += len;
    total += len;
    if (m_filled == m_requestSize || m_owner.getReadMode() == IOStream::ReadPartial) {
      uint8_t* data = m_request;
      uint32_t size = m_filled;
      m_request = nullptr;
      if (m_owner.onData(data, size)) {
        m_request = data;
        m_requestSize = size;
        m_filled = 0;
      } else if (!m_request) {
        break;  // no request was opened during the call
      }
      // A consumer asking for nothing would spin here for ever.
      if (len == 0 && m_requestSize == 0) break;
    }
    if (total == count) break;
  }
  return total;
}

}  // namespace ASIO
