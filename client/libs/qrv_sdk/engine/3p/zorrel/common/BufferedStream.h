// Keeps whatever arrives in one growing buffer and lets the derived class
// consume as much as it can parse each time.
//
// Threads: runs on its stream's loop like every protocol.
#pragma once

#include <cstdint>

#include "common/Buffer.h"
#include "common/IProtocol.h"

namespace Protocols {

class BufferedStream : public virtual IProtocol {
 public:
  // The wanted count that stops reading.
  static constexpr uint32_t kStopReading = 0xFFFFFFFFu;

  BufferedStream(uint32_t initialCapacity, uint32_t maxBufferSize);

  void onConnected(ASIO::IOStream* stream) override;
  // Throws Exception when the buffer would have to grow past its maximum or
  // process() claims more bytes than it was given.
  bool onDataReceived(ASIO::IOStream* stream, uint8_t*& data, uint32_t& size) override;
  // Hands bytes read but not consumed to whatever protocol reads the stream
  // next (through the stream's returned data).
  void onStreamDetached(ASIO::IOStream* stream) override;

  // Parses from the front; answers the number of bytes consumed (0 for "need
  // more"). Set m_wanted to the least count worth calling again for.
  virtual uint32_t process(const uint8_t* data, uint32_t count) = 0;

  uint32_t getWanted() const { return m_wanted; }
  void setWanted(uint32_t count) { m_wanted = count; }
  const Utils::Buffer& buffer() const { return m_buffer; }

 protected:
  Utils::Buffer m_buffer;  // unconsumed bytes from its start
  const uint32_t m_maxBufferSize;
  uint32_t m_wanted = 0;
};

}  // namespace Protocols
