// Reads a stream as length-prefixed packets: a fixed-size header that tells
// the whole packet's size, then the rest, handed over as one LPPacket.
//
// Threads: runs on its stream's loop like every protocol.
#pragma once

#include <cstdint>
#include <memory>

#include "common/IProtocol.h"
#include "common/LPPacket.h"

namespace Protocols {

class LPProtocol : public virtual IProtocol {
 public:
  static constexpr uint32_t kDefaultMaxPacketSize = 0x80000;

  explicit LPProtocol(uint32_t headerSize);
  ~LPProtocol() override;

  void onConnected(ASIO::IOStream* stream) override;
  void onDisconnected(ASIO::IOStream* stream) override;
  bool onDataReceived(ASIO::IOStream* stream, uint8_t*& data, uint32_t& size) override;

  // A packet of the size getPacketSize gives, with the header copied in.
  virtual LPPacket* createPacket(const uint8_t* header);
  // True gives the packet back (the protocol releases it); false keeps it.
  virtual bool onPacket(LPPacket* packet) = 0;
  // The whole packet's size, header included: by default the header's first
  // four bytes, little-endian.
  virtual uint32_t getPacketSize(const uint8_t* header);

  uint32_t getMaxPacketSize() const { return m_maxPacketSize; }
  void setMaxPacketSize(uint32_t size) { m_maxPacketSize = size; }
  uint32_t getHeaderSize() const { return m_headerSize; }

 protected:
  enum ReadState : uint32_t { ReadingHeader = 1, ReadingBody = 2 };

  // Asks the stream for the next header; answers whether reading goes on.
  bool requestHeader(uint8_t*& data, uint32_t& size);

  bool m_connected = false;
  uint32_t m_maxPacketSize = kDefaultMaxPacketSize;
  uint32_t m_state = ReadingHeader;
  std::unique_ptr<uint8_t[]> m_header;
  const uint32_t m_headerSize;
  LPPacket* m_packet = nullptr;  // owned while being read
};

}  // namespace Protocols
