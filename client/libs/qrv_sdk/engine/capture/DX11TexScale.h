// Brings a captured monitor image to the target size (96 DPI) on the CPU,
// with bilinear filtering and clamped edges, into a buffer of its own that
// lives from one set-up to the next.
//
// Threads: the capture thread, under the engine lock.
#pragma once

#include <cstdint>
#include <vector>

class DX11TexScale {
 public:
  // Sizes the target for a source of sw × sh and a target of tw × th; false
  // (and inactive) for an empty size.
  bool setup(int32_t sw, int32_t sh, int32_t tw, int32_t th);
  // Frees the target; inactive until the next set-up.
  void reset();
  // Scales a source of the set-up size (32-bit pixels, stride in bytes) into
  // the target.
  void scale(const uint8_t* source, int32_t sourceStride);

  bool active() const { return m_active; }
  uint8_t* target() { return m_target.data(); }
  int32_t targetStride() const { return m_tw * 4; }
  int32_t targetWidth() const { return m_tw; }
  int32_t targetHeight() const { return m_th; }

 private:
  bool m_active = false;
  int32_t m_sw = 0, m_sh = 0, m_tw = 0, m_th = 0;
  std::vector<uint8_t> m_target;
};
