/*
 * Works out the source and target size of a monitor capture, bringing the target to 96 DPI when
 * the method scales, and supplies a capture method that yields no frame.
 */
#include "capture/IGNCapture.h"

CaptureSize IGNCapture::computeSize(const MonitorsList::Monitor& monitor) const {
  CaptureSize size;
  size.srcWidth = size.dstWidth = monitor.right - monitor.left;
  size.srcHeight = size.dstHeight = monitor.bottom - monitor.top;
  size.dpi = 96;
  const uint32_t d = (monitor.dpiX + monitor.dpiY) / 2;
  // A DPI of 0 means the platform could not tell: no scaling.
  if (scaleToDefaultDpi && d != 96 && d != 0) {
    size.dpi = d;
    // Multiplied before dividing, so 2880 pixels at 144 DPI give 2880 * 96 / 144 = 1920; a
    // fraction is dropped.
    size.dstWidth = static_cast<int32_t>(static_cast<uint32_t>(size.srcWidth) * 96u / d);
    size.dstHeight = static_cast<int32_t>(static_cast<uint32_t>(size.srcHeight) * 96u / d);
  }
  return size;
}

UnavailableCapture::UnavailableCapture(int32_t type) : IGNCapture(type, false) { ready = false; }

CaptureFrame* UnavailableCapture::capture(SharedItemsList&, SILConfig&) {
  ready = false;
  return nullptr;
}
