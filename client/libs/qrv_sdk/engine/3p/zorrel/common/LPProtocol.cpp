#include "common/LPProtocol.h"

#include <cassert>
#include <cstring>

#include "common/IOStream.h"

namespace Protocols {

LPPacket::LPPacket(uint32_t size, const uint8_t* header, uint32_t headerSize) : Buffer(size) {
  std::memcpy(mutableData(), header, headerSize < size ? headerSize : size);
}

LPProtocol::LPProtocol(uint32_t headerSize)
    : m_header(new uint8_t[headerSize ? headerSize : 1]()), m_headerSize(headerSize) {}

LPProtocol::~LPProtocol() {
  if (m_packet) m_packet->release();
}

void LPProtocol::onConnected(ASIO::IOStream* stream) {
  IProtocol::onConnected(stream);
  m_connected = true;
  m_state = ReadingHeader;
  stream->setReadMode(ASIO::IOStream::ReadFull);
  stream->requestData(m_header.get(), m_headerSize);
}

void LPProtocol::onDisconnected(ASIO::IOStream* stream) {
  IProtocol::onDisconnected(stream);
  m_connected = false;
}

LPPacket* LPProtocol::createPacket(const uint8_t* header) {
  return new LPPacket(getPacketSize(header), header, m_headerSize);
}

uint32_t LPProtocol::getPacketSize(const uint8_t* header) {
  return static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
         static_cast<uint32_t>(header[2]) << 16 | static_cast<uint32_t>(header[3]) << 24;
}

bool LPProtocol::requestHeader(uint8_t*& data, uint32_t& size) {
  m_state = ReadingHeader;
  data = m_header.get();
  size = m_headerSize;
  return m_connected;
}

bool LPProtocol::onDataReceived(ASIO::IOStream* /*stream*/, uint8_t*& data, uint32_t& size) {
  if (m_state == ReadingHeader) {
    // The announced size is checked before anything is allocated for it.
    const uint32_t packetSize = getPacketSize(m_header.get());
    if (packetSize > m_maxPacketSize) {
      protocolErrorf("LPProtocol::onDataReceived() - Package too large (%u bytes)", packetSize);
      return false;
    }
    if (packetSize < m_headerSize) {
      protocolErrorf(
          "LPProtocol::onDataReceived() - Package size (%u bytes) less then packet header size "
          "(%u bytes)",
          packetSize, m_headerSize);
      return false;
    }
    if (m_packet) m_packet->release();
    m_packet = createPacket(m_header.get());
    if (!m_packet) return false;
    assert(m_packet->size() >= packetSize);
    if (packetSize > m_headerSize) {
      m_state = ReadingBody;
      data = m_packet->mutableData() + m_headerSize;
      size = packetSize - m_headerSize;
      return true;
    }
  }
  LPPacket* packet = m_packet;
  m_packet = nullptr;
  if (onPacket(packet)) packet->release();
  return requestHeader(data, size);
}

}  // namespace Protocols
