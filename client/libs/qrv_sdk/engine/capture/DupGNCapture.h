// The duplication capture method (type 3): keeps a copy of one monitor's
// pixels and brings it up to date from what the display server reports as
// changed. After each (re)start the first capture grabs the whole monitor;
// later ones grab only the changed rectangles, and a capture with nothing
// changed hands out the previous frame at once. The image is scaled to
// 96 DPI when asked and marked with the region logic.
//
// Threads: created, used and released on the capture thread under the
// engine lock.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "capture/DX11TexScale.h"
#include "capture/IGNCapture.h"
#include "capture/SharedItems.h"

class X11Display;

// The changes of one monitor (an XRandR monitor, named as the platform names
// its device) as the server reports them, and the grabs that bring a copy of
// its pixels up to date.
class DXOutputDuplication {
 public:
  explicit DXOutputDuplication(X11Display& x);
  virtual ~DXOutputDuplication();
  DXOutputDuplication(const DXOutputDuplication&) = delete;
  DXOutputDuplication& operator=(const DXOutputDuplication&) = delete;

  // (Re)starts following the monitor named deviceName; false when the
  // server lacks what it needs or has no such monitor.
  bool setup(const std::string& deviceName);
  // Collects what changed since the last acquire (everything, the first time
  // after a set-up); false on an X error. The timeout is not waited for: the
  // server's report is read at once.
  bool acquire(uint32_t timeoutMs);
  // Grabs the changed rectangles into pixels (the monitor's size, stride in
  // bytes, every alpha 255); false on an X error.
  bool grabChanged(uint8_t* pixels, int32_t stride);
  // Forgets the changes of the last acquire.
  void releaseFrame();

  // The monitor in root coordinates.
  const CaptureRect& area() const { return m_area; }
  // The rectangles of the last acquire, in root coordinates.
  const std::vector<CaptureRect>& changed() const { return m_changed; }

 private:
  struct Segment;
  void close();

  X11Display& m_x;
  CaptureRect m_area;
  int m_damageEvent = 0;
  unsigned long m_damage = 0;
  unsigned long m_region = 0;
  bool m_full = true;
  std::unique_ptr<Segment> m_segment;
  std::vector<CaptureRect> m_changed;
};

class DupGNCapture : public IGNCaptureX11 {
 public:
  static constexpr uint32_t kFirstAcquireMs = 500;
  static constexpr int32_t kBlankSkips = 5;
  static constexpr int32_t kFailureBudget = 10;

  explicit DupGNCapture(bool scaleToDefaultDpi, const std::string& displayName = std::string());
  ~DupGNCapture() override;

  // First set-up; its result is the ready flag.
  bool start(const MonitorsList::Monitor& geometry);
  CaptureFrame* capture(SharedItemsList& items, SILConfig& config) override;

  // The rectangles grabbed by the last capture (root coordinates); empty
  // when it handed out the previous pixels.
  const std::vector<CaptureRect>& lastGrabbed() const { return m_lastGrabbed; }

 private:
  bool createStaging(const CaptureSize& size);
  void releaseStaging();
  // Brings the frame up to date; false on a failed acquire or grab.
  bool grabFrame(const CaptureSize& size, bool& changed);

  std::unique_ptr<X11Display> m_x;
  std::unique_ptr<DXOutputDuplication> m_duplication;
  DX11TexScale m_scaler;
  std::set<WindowHandle> m_keptOut;  // stays empty: nothing is left out of the image
  std::vector<uint8_t> m_screen;     // the monitor's pixels as last grabbed
  std::vector<uint8_t> m_pixels;     // the frame handed out: the copy, scaled or not, clipped
  CaptureFrame m_frame;
  CaptureSize m_size;
  bool m_haveImage = false;
  // m_pixels is m_screen as it was at the last frame, not touched by the clip.
  bool m_frameIsCopy = false;
  uint32_t m_acquireTimeoutMs = kFirstAcquireMs;
  int32_t m_blankSkips = kBlankSkips;
  int32_t m_failureBudget = kFailureBudget;
  std::string m_deviceName;
  // What the last handed-out frame was clipped for.
  std::vector<SharedItemsList::WindowEntry> m_lastEntries;
  std::vector<CaptureRect> m_lastGrabbed;
};
