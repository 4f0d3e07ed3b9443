// The per-stream holder of one screen decoder: makes a decoder when a header
// message arrives and feeds it the block messages of the stream.
//
// Messages: kind 1 is the header wrapped as u32 length, header, padding;
// kinds 8 and 9 are block entries {u16 block number, u16 size, bytes}, kind 9
// also ending the frame. Block ids are rebuilt as the number of kind-9
// messages received before (mod 65536) in the upper half and the block
// number in the lower half.
//
// Threads: used by one thread (the participant stream's task thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gncodec/ScreenDecoderImpl.h"

namespace Glintor {

class Decoder {
 public:
  // True when the message completed a frame.
  bool onData(uint16_t kind, const uint8_t* data, size_t size);

  bool ready() const { return m_decoder != nullptr; }
  const uint32_t* image() const { return m_pixels; }
  int32_t stride() const { return m_stride; }
  int32_t width() const { return m_width; }
  int32_t height() const { return m_height; }
  bool frameComplete() const { return m_frameComplete; }
  const gn::ScreenRect& content() const { return m_content; }
  // Rectangles of blocks changed since the marks were last cleared.
  const std::vector<gn::ScreenRect>& changedRects() const { return m_changed; }
  void clearChanges();

 private:
  void onHeader(const uint8_t* data, size_t size);
  void onBlocks(const uint8_t* data, size_t size);
  void refreshImage();

  std::unique_ptr<gn::ScreenDecoderImpl> m_decoder;
  const uint32_t* m_pixels = nullptr;
  int32_t m_stride = 0, m_width = 0, m_height = 0;
  bool m_frameComplete = false;
  gn::ScreenRect m_content;
  std::vector<gn::ScreenRect> m_changed;
  std::vector<uint8_t> m_reported;
  uint32_t m_framesEnded = 0;
};

}  // namespace Glintor
