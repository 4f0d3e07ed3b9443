// The sending side of a screen stream as the screen encoder uses it: the
// stream header, coded blocks gathered into batches, and the end-of-frame
// marker. A subclass carries the messages (kind, payload) to the network.
//
// Threads: one thread (the stream's task thread) drives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace DP {

class GNStream {
 public:
  // Message kinds of a screen stream.
  static constexpr uint16_t kMetaKind = 1;
  static constexpr uint16_t kBlocksKind = 8;
  static constexpr uint16_t kEndFrameKind = 9;
  // A batch is sent before it would reach this size.
  static constexpr size_t kBatchLimit = 2000;

  virtual ~GNStream() = default;

  // Sends the stream header as one kind-1 message: u32 length, the header,
  // 12 zero bytes.
  bool sendMeta(const uint8_t* data, size_t size);
  // Adds a block entry {u16 block number, u16 size, bytes}; the id keeps only
  // its low 16 bits on the wire. Sends the gathered batch as kind 8 first
  // when the new entry would make it reach kBatchLimit.
  bool addBlock(uint32_t id, const uint8_t* data, size_t size);
  // Sends the gathered batch (possibly empty) as kind 9.
  bool endFrame();

  uint64_t messagesSent() const { return m_messagesSent; }

 protected:
  // Carries one message; false when it could not be queued.
  virtual bool sendMessage(uint16_t kind, const uint8_t* data, size_t size) = 0;

 private:
  bool send(uint16_t kind, const uint8_t* data, size_t size);

  std::vector<uint8_t> m_batch;
  uint64_t m_messagesSent = 0;
};

}  // namespace DP
