// The length-prefixed packet reader on a stream from a peer. The stream is
// played the way a real one reads in full-read mode: the reader asks for a
// number of bytes and is called once they have all arrived.
//
// Input: byte 0 picks the header size (4 to 8), byte 1 the largest packet
// allowed; the rest is what the peer sends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/IOError.h"
#include "common/LPProtocol.h"
#include "support/Fail.h"
#include "support/QuietLog.h"

namespace fuzz_lp_packets {

using Fuzz::fail;

class Reader : public Protocols::LPProtocol {
 public:
  Reader(uint32_t headerSize, const uint8_t* stream) : LPProtocol(headerSize), m_stream(stream) {}

  // What onConnected does, without a stream object: start with a header.
  bool start(uint8_t*& data, uint32_t& size) {
    m_connected = true;
    return requestHeader(data, size);
  }

  bool onPacket(Protocols::LPPacket* packet) override {
    if (m_failed)
      fail("a packet after a protocol error");
    const uint32_t size = packet->size();
    if (size < getHeaderSize() || size > getMaxPacketSize() ||
        size != getPacketSize(packet->data()))
      fail("a packet of a size that was not announced or not allowed");
    if (std::memcmp(packet->data(), m_stream + m_delivered, size) != 0)
      fail("a packet's bytes differ from what was sent");
    m_delivered += size;
    return true;
  }

  void protocolError(uint32_t, const ASIO::Error&) override { m_failed = true; }

 private:
  const uint8_t* m_stream;
  size_t m_delivered = 0;
  bool m_failed = false;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  if (size < 2)
    return 0;
  const uint32_t headerSize = 4 + data[0] % 5;
  const uint32_t maxPacket = data[1] >= 0xF0 ? Protocols::LPProtocol::kDefaultMaxPacketSize
                                             : 1u << (data[1] % 17);
  data += 2, size -= 2;

  Reader reader(headerSize, data);
  reader.setMaxPacketSize(maxPacket);
  uint8_t* target = nullptr;
  uint32_t wanted = 0;
  if (!reader.start(target, wanted))
    return 0;
  size_t at = 0;
  // The stream hands over what was asked for once it has all arrived; the
  // rest of the input is left unread, as on a connection that stays open.
  while (wanted <= size - at) {
    if (!target && wanted)
      fail("the reader asked for bytes without a place to put them");
    std::memcpy(target, data + at, wanted);
    at += wanted;
    if (!reader.onDataReceived(nullptr, target, wanted))
      break;
    if (wanted == 0)
      fail("the reader asked for nothing and would spin");
  }
  return 0;
}

}  // namespace fuzz_lp_packets
