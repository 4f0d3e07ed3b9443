#include "common/BufferedStream.h"

#include "common/Exception.h"
#include "common/IOStream.h"
#include "common/Logger.h"

namespace Protocols {

BufferedStream::BufferedStream(uint32_t initialCapacity, uint32_t maxBufferSize)
    : m_maxBufferSize(maxBufferSize) {
  // Growth is decided here (to the wanted count, or by a quarter), not by the
  // buffer's own step.
  m_buffer.setGrowStep(1);
  m_buffer.reserve(initialCapacity ? initialCapacity : 1);
}

void BufferedStream::onConnected(ASIO::IOStream* stream) {
  IProtocol::onConnected(stream);
  stream->setReadMode(ASIO::IOStream::ReadPartial);
  stream->requestData(m_buffer.mutableData() + m_buffer.size(),
                      m_buffer.capacity() - m_buffer.size());
}

bool BufferedStream::onDataReceived(ASIO::IOStream* stream, uint8_t*& data, uint32_t& size) {
  m_buffer.setSize(m_buffer.size() + size);
  uint32_t consumed = 0;
  while (m_buffer.size() - consumed >= m_wanted) {
    const uint32_t available = m_buffer.size() - consumed;
    const uint32_t n = process(m_buffer.data() + consumed, available);
    if (n > available) {
      if (available > 0 && m_wanted != kStopReading && m_stream)
        Exception::raisef("BSProtocol::onDataReceived() - process more bytes then read (%u of %u)",
                          n, available);
      QRV_LOG(Log::IO2, "Stop reading from stream %p", static_cast<void*>(stream));
      return false;
    }
    consumed += n;
    if (consumed == m_buffer.size()) {
      m_buffer.setSize(0);
      // A derived class that asked to stop means it, even with nothing left.
      if (m_wanted == kStopReading) {
        QRV_LOG(Log::IO2, "Stop reading from stream %p", static_cast<void*>(stream));
        return false;
      }
      data = m_buffer.mutableData();
      size = m_buffer.capacity();
      return true;
    }
    if (n == 0) break;
  }
  m_buffer.lshift(consumed);
  if (m_wanted == kStopReading) {
    QRV_LOG(Log::IO2, "Stop reading from stream %p", static_cast<void*>(stream));
    return false;
  }
  if (m_wanted > m_buffer.capacity()) {
    if (m_wanted > m_maxBufferSize)
      Exception::raisef("BufferedStream::onDataReceived() - waiting for %u bytes, but max allowed "
                        "buffer is %u",
                        m_wanted, m_maxBufferSize);
    LOG_DBG("Increase buffer to %u bytes", m_wanted);
    m_buffer.reserve(m_wanted);
  } else if (m_buffer.size() == m_buffer.capacity()) {
    if (m_buffer.capacity() >= m_maxBufferSize)
      Exception::raisef("BSProtocol::onDataReceived() - read buffer is full (%u bytes) (wait for %u "
                        "bytes)",
                        m_buffer.capacity(), m_wanted);
    LOG_DBG("Increase buffer on 25%% ...");
    const uint32_t capacity = m_buffer.capacity();
    m_buffer.reserve(capacity + (capacity / 4 ? capacity / 4 : 1));
  }
  data = m_buffer.mutableData() + m_buffer.size();
  size = m_buffer.capacity() - m_buffer.size();
  return true;
}

void BufferedStream::onStreamDetached(ASIO::IOStream* stream) {
  if (stream != m_stream) {
    LOG_PNC("BufferedStream[%p]::onStreamDetached(%p) have stream %p", static_cast<void*>(this),
            static_cast<void*>(stream), static_cast<void*>(m_stream));
    return;
  }
  LOG_DBG("BufferedStream[%p] swap buffer with stream %p (%p %u vs %p %u)",
          static_cast<void*>(this), static_cast<void*>(stream),
          static_cast<const void*>(m_buffer.data()), m_buffer.size(), nullptr, 0u);
  stream->swapReturnedData(m_buffer);
  m_stream = nullptr;
}

}  // namespace Protocols
