// The mouse pointer for screen sharing: its position, and its image as a PNG
// with the hot spot when it changed. Uses a connection of its own, apart
// from the capture thread's.
//
// Threads: any thread; the last poll and shape are kept under a mutex.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class X11Display;

struct CursorPosition {
  // Screen pixels; -1000000 when the pointer is not on this screen.
  int32_t x = 0;
  int32_t y = 0;
  bool shapeChanged = false;
};

struct CursorShape {
  std::vector<uint8_t> png;
  int32_t hotX = 0;
  int32_t hotY = 0;
};

class CursorCaptureX11 {
 public:
  static constexpr int32_t kHidden = -1000000;

  explicit CursorCaptureX11(const std::string& displayName = std::string());
  virtual ~CursorCaptureX11();

  // One poll; out is left unchanged when the server cannot be asked.
  void getPosition(CursorPosition& out);
  // The PNG of the cursor of the last poll, scaled from dpi to 96.
  bool getShape(CursorShape& out, uint32_t dpi);

  // The fixed image of a hidden pointer: one transparent pixel.
  static const std::vector<uint8_t>& hiddenPng();
  // Encodes straight (not premultiplied) 0xAARRGGBB pixels.
  static bool encodePng(const uint32_t* argb, int32_t width, int32_t height, std::vector<uint8_t>& out);
  // Scales premultiplied 0xAARRGGBB pixels by 96 / dpi in steps of at least
  // 0.75; hotX and hotY follow.
  static void scaleToDefaultDpi(std::vector<uint32_t>& pixels, int32_t& width, int32_t& height,
                                int32_t& hotX, int32_t& hotY, uint32_t dpi);

 private:
  std::mutex m_lock;
  std::unique_ptr<X11Display> m_x;  // guarded by m_lock, like the rest
  // The cursor's serial whose shape was produced last.
  unsigned long m_lastShape = 0;
  bool m_haveShape = false;
  // The last poll.
  bool m_showing = false;
  unsigned long m_serial = 0;
  int32_t m_width = 0, m_height = 0, m_hotX = 0, m_hotY = 0;
  std::vector<uint32_t> m_pixels;  // premultiplied ARGB
};
