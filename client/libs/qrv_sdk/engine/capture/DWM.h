// What the capture asks of the display server's compositing and monitors:
// whether a compositing manager runs, whether a window is hidden from view
// and a monitor's DPI. One per process, made by the static-object manager.
//
// Threads: any thread; the connection is used under the object's lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "capture/CaptureTypes.h"

struct xcb_connection_t;

class DWM {
 public:
  // The system class the window enumeration follows (5: the newest one).
  static constexpr int32_t kOsClass = 5;

  // Talks to displayName, or to $DISPLAY when null, connecting on the first
  // question; without a display every answer is the fall-back.
  explicit DWM(const char* displayName = nullptr);
  ~DWM();
  DWM(const DWM&) = delete;
  DWM& operator=(const DWM&) = delete;

  // A client owns the compositing manager selection of the default screen.
  bool isCompositionEnabled();
  // The window is not in the hidden state; true when that cannot be read.
  bool isNotCloaked(WindowHandle window);
  // DPI from a size in pixels and millimetres; 96 where millimetres are 0.
  static void getMonitorDpi(int32_t widthPx, int32_t heightPx, int32_t widthMm, int32_t heightMm,
                            uint32_t& dpiX, uint32_t& dpiY);

  int32_t osClass = kOsClass;

  // The process-wide object between the static-object manager's create and
  // destroy phases (priorities 25, 25); null outside them.
  static DWM* instance();

 private:
  // The connection, made once; null without a display.
  xcb_connection_t* connectionLocked();

  std::mutex m_lock;
  std::string m_displayName;  // empty: no display
  bool m_connectTried = false;
  xcb_connection_t* m_connection = nullptr;
  int m_screen = 0;
};
