#include "common/OutputQueue.h"

#include "common/Buffer.h"
#include "common/Exception.h"
#include "common/Logger.h"

namespace ASIO {

OutputQueue::~OutputQueue() {
  for (Utils::IBuffer* buffer : m_xSendQueue) buffer->release();
}

bool OutputQueue::push(Utils::IBuffer* buffer) {
  const bool wasEmpty = m_xSendQueue.empty();
  ++m_count;
  m_bytes += buffer->size();
  m_xSendQueue.push_back(buffer);
  return wasEmpty;
}

uint32_t OutputQueue::pumpQueue() {
  if (!m_sending.empty()) {
    LOG_PNC("OutputQueue::pumpQueue() sending buffer is not empty! Size = %u",
            static_cast<unsigned>(m_sending.size()));
  }
  uint32_t flags = 0;
  for (Utils::IBuffer* buffer : m_xSendQueue) {
    m_sending.emplace_back(buffer->data(), buffer->size());
    flags |= buffer->flags();
  }
  return flags;
}

uint32_t OutputQueue::iosWriteComplete() {
  uint32_t flags = 0;
  for (const boost::asio::const_buffer& entry : m_sending) {
    if (m_xSendQueue.empty()) {
      LOG_PNC("OutputQueue::iosWriteComplete() - m_xSendQueue is empty !");
      m_sending.clear();
      throw Exception("Connection::iosWriteComplete() - m_xSendQueue is empty !");
    }
    Utils::IBuffer* buffer = m_xSendQueue.front();
    --m_count;
    m_bytes -= buffer->size();
    if (buffer->size() != entry.size()) {
      LOG_PNC("OutputQueue::iosWriteComplete() - first buffer size is %i but transfered %i bytes",
              static_cast<int>(buffer->size()), static_cast<int>(entry.size()));
      m_sending.clear();
      Exception::raisef("OutputQueue::iosWriteComplete() - first buffer size is %i but transfered %i bytes",
                        static_cast<int>(buffer->size()), static_cast<int>(entry.size()));
    }
    m_xSendQueue.pop_front();
    flags |= buffer->flags();
    buffer->release();
  }
  m_sending.clear();
  return flags;
}

}  // namespace ASIO
