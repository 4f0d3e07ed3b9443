#include "common/OutputQueue.h"

#include "common/Buffer.h"
#include "common/Exception.h"
#include "common/Logger.h"

namespace ASIO {

OutputQueue::~OutputQueue() {
  for (Utils::IBuffer* buffer : m_sendingBuffers) buffer->release();
  for (Utils::IBuffer* buffer : m_waitingBuffers) buffer->release();
}

bool OutputQueue::push(Utils::IBuffer* buffer) {
  const bool wasEmpty = m_count == 0;
  const uint32_t size = buffer->size();
  ++m_count;
  m_bytes += size;
  m_waitingBuffers.push_back(buffer);
  m_waiting.emplace_back(buffer->data(), size);
  m_waitingFlags |= buffer->flags();
  return wasEmpty;
}

uint32_t OutputQueue::pumpQueue() {
  if (!m_sending.empty()) {
    LOG_PNC("OutputQueue::pumpQueue() sending buffer is not empty! Size = %u",
            static_cast<unsigned>(m_sending.size()));
    // The buffers of that write stay first; the waiting ones follow them.
    m_sendingBuffers.insert(m_sendingBuffers.end(), m_waitingBuffers.begin(), m_waitingBuffers.end());
    m_sending.insert(m_sending.end(), m_waiting.begin(), m_waiting.end());
    m_waitingBuffers.clear();
    m_waiting.clear();
  } else {
    // The emptied lists' blocks go back to the waiting side for the next ones.
    m_sendingBuffers.swap(m_waitingBuffers);
    m_sending.swap(m_waiting);
  }
  m_sendingFlags |= m_waitingFlags;
  m_waitingFlags = 0;
  return m_sendingFlags;
}

uint32_t OutputQueue::iosWriteComplete() {
  if (m_sendingBuffers.size() != m_sending.size()) {
    LOG_PNC("OutputQueue::iosWriteComplete() - m_xSendQueue is empty !");
    m_sending.clear();
    throw Exception("Connection::iosWriteComplete() - m_xSendQueue is empty !");
  }
  for (size_t i = 0; i < m_sending.size(); ++i) {
    --m_count;
    m_bytes -= static_cast<uint32_t>(m_sending[i].size());
    m_sendingBuffers[i]->release();
  }
  m_sendingBuffers.clear();
  m_sending.clear();
  const uint32_t flags = m_sendingFlags;
  m_sendingFlags = 0;
  return flags;
}

}  // namespace ASIO
