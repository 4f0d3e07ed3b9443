// The screen encoder: compares each picture block by block with its
// reference copy of what was sent, codes the changed blocks and queues them.
// How strictly blocks are compared follows the process-wide compare mode; in
// its dynamic setting, a leaky-bucket estimate of the bytes still draining.
//
// Threads: no locks; one thread drives an encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "gncodec/ScreenEncoder.h"
#include "gncodec/TransferQueue.h"

namespace gn {

class ScreenEncoderImpl : public ScreenEncoder {
 public:
  // Milliseconds of process uptime.
  using Clock = std::function<int64_t()>;
  static constexpr int32_t kMaxBlocks = 65535;

  // Without a clock the process uptime is used.
  explicit ScreenEncoderImpl(Clock clock = {});

  void setDirectMode() override { m_direct = true; }
  bool setSize(int32_t width, int32_t height) override;
  bool setBlockSize(int32_t size) override;
  void setColorDepth(int32_t bits) override;
  void setQuality(bool lossy, int32_t quality) override;
  void writeHeader(std::vector<uint8_t>& out) const override;
  int32_t countChangedBlocks(const uint32_t* pixels, int32_t stride, ScreenRect& changed) const override;
  void encodeFrame(const uint32_t* pixels, int32_t stride, const ScreenRect& rect) override;
  void invalidateOneBlock() override;
  bool nextBlock(uint32_t& id, std::vector<uint8_t>& bytes) override;
  void requeueAll() override;
  uint64_t frameNumber() const override { return m_frame; }
  int32_t blockCount() const override { return m_blockCount; }
  bool nextChangedBlock(ChangedBlockIterator& it) override;
  int32_t encodeBlock(int32_t index, std::vector<uint8_t>& out) override;

  int32_t quality() const { return m_quality; }
  int32_t colorDepth() const { return m_depth; }
  int32_t bandwidthBalance() const { return m_balance; }
  int32_t dynamicType() const { return m_dynamicType; }
  const uint32_t* reference() const { return m_reference.data(); }

 private:
  bool relayout(int32_t width, int32_t height, int32_t blockSize);
  ScreenRect blockRect(int32_t index) const;
  bool blockChanged(const uint32_t* pixels, int32_t stride, int32_t index) const;
  // True when rows [band · block size, +block size) of pixels equal the reference over bytes from column x.
  bool bandUnchanged(const uint32_t* pixels, int32_t stride, int32_t band, int32_t x, size_t bytes) const;
  void copyToReference(const uint32_t* pixels, int32_t stride, int32_t index);
  int32_t codeBlock(int32_t index, std::vector<uint8_t>& out);
  // Codes a changed block into its slot and counts it in the balance.
  void codeChanged(int32_t index);
  void updateBalance();

  Clock m_clock;
  int64_t m_mark10 = 0, m_mark5 = 0;
  int32_t m_dynamicType = 4;
  int32_t m_balance = 0;
  int64_t m_previousTime = 0;
  bool m_started = false;
  int32_t m_blockSize = 32;
  int32_t m_slotSize = 16 * 32 * 32;
  int32_t m_width = 0, m_height = 0, m_stride = 0;
  std::vector<uint32_t> m_reference;
  ScreenRect m_previousRect;
  uint64_t m_frame = 0;
  std::vector<int32_t> m_sizes;
  std::vector<uint8_t> m_store;
  TransferQueue m_queue;
  int32_t m_quality = 3;
  int32_t m_depth = 5;
  bool m_force = true;
  bool m_direct = false;
  int32_t m_blocksPerRow = 0, m_blockCount = 0;
  std::vector<uint32_t> m_blockPixels;
  std::vector<uint8_t> m_coded;
};

}  // namespace gn
