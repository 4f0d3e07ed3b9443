#include "libnode/GNStream.h"

#include "common/Logger.h"

namespace DP {

namespace {

void putU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

}  // namespace

bool GNStream::send(uint16_t kind, const uint8_t* data, size_t size) {
  if (!sendMessage(kind, data, size)) return false;
  ++m_messagesSent;
  return true;
}

bool GNStream::sendMeta(const uint8_t* data, size_t size) {
  std::vector<uint8_t> message;
  message.reserve(4 + size + 12);
  for (int i = 0; i < 4; ++i) message.push_back(static_cast<uint8_t>(size >> (8 * i)));
  message.insert(message.end(), data, data + size);
  message.insert(message.end(), 12, 0);
  return send(kMetaKind, message.data(), message.size());
}

bool GNStream::addBlock(uint32_t id, const uint8_t* data, size_t size) {
  if (size > 0xFFFF) {
    LOG_PNC("GNStream: block %u of %zu bytes is too large", id, size);
    return false;
  }
  bool ok = true;
  if (!m_batch.empty() && m_batch.size() + size + 4 >= kBatchLimit) {
    ok = send(kBlocksKind, m_batch.data(), m_batch.size());
    m_batch.clear();
  }
  putU16(m_batch, id & 0xFFFF);
  putU16(m_batch, static_cast<uint32_t>(size));
  m_batch.insert(m_batch.end(), data, data + size);
  return ok;
}

bool GNStream::endFrame() {
  const bool ok = send(kEndFrameKind, m_batch.data(), m_batch.size());
  m_batch.clear();
  return ok;
}

}  // namespace DP
