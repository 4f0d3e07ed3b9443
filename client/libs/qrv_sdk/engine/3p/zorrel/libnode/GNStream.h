// A screen-sharing stream (type 2) as the screen-sharing client uses it: the
// presenter publishes the codec's header, screen blocks gathered into BLOCKS
// packets, frame ends and companion items; a viewer reads what arrives and,
// on its own stream, the reliable data the viewers send back. The caller owns
// the object and deletes it.
//
// The header travels as one META: u32 length, the header, 12 zero bytes.
//
// Threads: the screen-sharing client's threads, one at a time.
#pragma once

#include <cstdint>

namespace DP {

class StrmDataImpl;
class StrmRDataImpl;

class GNStream {
 public:
  GNStream(uint32_t conferenceId, uint32_t streamId, uint32_t node0);
  virtual ~GNStream();
  GNStream(const GNStream&) = delete;
  GNStream& operator=(const GNStream&) = delete;

  virtual const char* getName() = 0;
  // The publisher's delay to this node in ms; on the own stream the delay
  // to the conference's system proxy, 1000000 when unknown.
  virtual uint32_t getDelay() = 0;
  virtual uint32_t getFramesSent() = 0;
  virtual bool hasReadySubscribers() = 0;
  virtual bool hasMeta() = 0;
  virtual void sendMeta(const void* data, uint32_t size) = 0;
  // The block number keeps its low 16 bits on the wire; a block of more than
  // 65535 bytes is refused.
  virtual void addBlock(uint32_t blockNumber, const void* data, uint32_t size) = 0;
  // Sends the gathered blocks as the frame's end; false when there were none.
  virtual bool endFrame() = 0;
  virtual void sendRing(const void* data, uint32_t size) = 0;
  virtual void sendKeyed(const void* data, uint32_t size, uint32_t key) = 0;
  virtual void sendLatest(const void* data, uint32_t size) = 0;
  // Reliable data to the publisher; sid keeps its low 28 bits.
  virtual void sendRData(uint32_t sid, uint32_t dataType, const void* data, uint32_t size, bool urgent) = 0;
  virtual void resetReader() = 0;
  // The next stored item after the last one read (the caller releases it);
  // null when there is none.
  virtual StrmDataImpl* getData() = 0;
  // The next reliable-data item received on the own stream; null for none.
  virtual StrmRDataImpl* getRData() = 0;

  uint32_t conferenceId() const { return m_conferenceId; }
  uint32_t streamId() const { return m_streamId; }
  uint32_t node0() const { return m_node0; }

 private:
  const uint32_t m_conferenceId;
  const uint32_t m_streamId;
  const uint32_t m_node0;
};

}  // namespace DP
