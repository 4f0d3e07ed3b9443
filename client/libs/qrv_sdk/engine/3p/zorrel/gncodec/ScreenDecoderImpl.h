// The screen decoder: keeps the decoded image, drops out-of-date blocks,
// tracks the changed region and paints a background gradient under
// transparent pixels.
//
// Threads: used by one thread (the participant stream's task thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gncodec/BitStream.h"
#include "gncodec/ScreenDecoder.h"

namespace gn {

class ScreenDecoderImpl : public ScreenDecoder {
 public:
  // Limits of a usable header.
  static constexpr int kMaxBlockSize = 80;
  static constexpr int kMaxBlocks = 65535;
  static constexpr int64_t kMaxPixels = int64_t{65535} * 32 * 32;

  ScreenDecoderImpl() = default;

  void setBackground(uint32_t top, uint32_t bottom) override;
  bool setHeader(const std::vector<uint8_t>& header) override;
  bool readHeader(const uint8_t* data, size_t size, bool allocate) override;
  void setOutputBuffer(uint32_t* pixels, int32_t stride) override;
  void getImage(const uint32_t*& pixels, int32_t& stride, int32_t& width, int32_t& height,
                ScreenRect& content) override;
  bool decodeBlock(uint32_t id, const std::vector<uint8_t>& bytes, ScreenRect& changed,
                   ScreenRect& block) override;
  bool decodeBlock(uint32_t id, const uint8_t* data, size_t size, ScreenRect& changed,
                   ScreenRect& block) override;
  int32_t lastFrame() const override { return m_frame; }

  bool ready() const { return m_blockCount > 0 && m_pixels != nullptr; }
  int32_t blockSize() const { return m_blockSize; }
  int32_t quality() const { return m_quality; }
  int32_t colorDepth() const { return m_depth; }

  // a - b as 16-bit serial numbers.
  static int serialDiff(int a, int b);

 private:
  ScreenRect blockRect(int index) const;
  void applyPending();
  void computeBackground();
  uint32_t* row(int y) { return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(m_pixels) + static_cast<std::ptrdiff_t>(y) * m_stride); }

  int m_pending = -1;
  std::vector<uint32_t> m_scratch;
  ScreenRect m_changed;
  int32_t m_blockSize = 0;
  int32_t m_frame = -1;
  std::vector<int32_t> m_blockFrames;
  int32_t m_width = 0, m_height = 0, m_stride = 0;
  uint32_t* m_pixels = nullptr;
  std::vector<uint32_t> m_owned;
  std::vector<uint8_t> m_blockStates;
  uint32_t m_top = 0xCCD1CC, m_bottom = 0x666B66;
  std::vector<uint32_t> m_rowBackground;
  int32_t m_quality = 2;
  int32_t m_depth = 8;
  int32_t m_blocksPerRow = 0, m_blockCount = 0;
  RMBitStream m_reader;
};

}  // namespace gn
