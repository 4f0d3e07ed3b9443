/*
 * Scales 32-bit images with libyuv into a buffer that setup allocates and reset frees; scale does
 * nothing before a successful setup, and a pointer to the target lasts only until the next setup
 * or reset.
 */
#include "capture/DX11TexScale.h"

#include "common/Logger.h"

#include "third_party/libyuv/include/libyuv/scale_argb.h"

bool DX11TexScale::setup(int32_t sw, int32_t sh, int32_t tw, int32_t th) {
  reset();
  if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) {
    LOG_FLT("Can't set up the capture scaler for %ix%i to %ix%i", sw, sh, tw, th);
    return false;
  }
  m_sw = sw;
  m_sh = sh;
  m_tw = tw;
  m_th = th;
  m_target.assign(static_cast<size_t>(tw) * 4 * th, 0);
  m_active = true;
  return true;
}

void DX11TexScale::reset() {
  m_active = false;
  m_sw = m_sh = m_tw = m_th = 0;
  m_target.clear();
  // clear alone would keep the memory allocated.
  m_target.shrink_to_fit();
}

void DX11TexScale::scale(const uint8_t* source, int32_t sourceStride) {
  if (!m_active) return;
  libyuv::ARGBScale(source, sourceStride, m_sw, m_sh, m_target.data(), m_tw * 4, m_tw, m_th,
                    libyuv::kFilterBilinear);
}
