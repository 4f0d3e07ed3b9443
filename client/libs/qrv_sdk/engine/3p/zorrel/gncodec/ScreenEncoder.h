// The screen encoder's interface: turns full-screen pictures into a stream
// header and a queue of coded blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "gncodec/ScreenRect.h"

namespace gn {

class ScreenEncoder {
 public:
  // Walks the changed blocks of a picture one by one (direct mode).
  struct ChangedBlockIterator {
    const uint32_t* pixels = nullptr;
    int32_t stride = 0;
    int32_t current = 0;
    int32_t end = 0;
  };

  virtual ~ScreenEncoder() = default;
  virtual void setDirectMode() = 0;
  // False (nothing changes) for a picture of more blocks than a block id holds.
  virtual bool setSize(int32_t width, int32_t height) = 0;
  virtual bool setBlockSize(int32_t size) = 0;
  virtual void setColorDepth(int32_t bits) = 0;
  virtual void setQuality(bool lossy, int32_t quality) = 0;
  virtual void writeHeader(std::vector<uint8_t>& out) const = 0;
  virtual int32_t countChangedBlocks(const uint32_t* pixels, int32_t stride, ScreenRect& changed) const = 0;
  virtual void encodeFrame(const uint32_t* pixels, int32_t stride, const ScreenRect& rect) = 0;
  virtual void invalidateOneBlock() = 0;
  virtual bool nextBlock(uint32_t& id, std::vector<uint8_t>& bytes) = 0;
  virtual void requeueAll() = 0;
  virtual uint64_t frameNumber() const = 0;
  virtual int32_t blockCount() const = 0;
  virtual bool nextChangedBlock(ChangedBlockIterator& it) = 0;
  virtual int32_t encodeBlock(int32_t index, std::vector<uint8_t>& out) = 0;
};

}  // namespace gn
