// The magnifier-style capture method (type 2), the engine's first choice:
// composes the monitor itself from the root background and the windows in
// stacking order, each from the pixels the display server keeps for it
// (Composite, automatic redirection), leaving out the windows that are not
// shared, so that what lies beneath a hidden window shows instead of a
// cover. Windows past the filter's limit stay in the image and are covered
// by the region logic. It needs the Composite extension 0.2 or later; no
// compositing manager is involved.
//
// Threads: created, used and released on the capture thread under the
// engine lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "capture/DX11TexScale.h"
#include "capture/IGNCapture.h"

class X11Display;

// The composition of one monitor and the list of windows it leaves out.
class MAGWindow {
 public:
  static constexpr int32_t kInitialFilterLimit = 1000000;

  explicit MAGWindow(X11Display& x);
  virtual ~MAGWindow();
  MAGWindow(const MAGWindow&) = delete;
  MAGWindow& operator=(const MAGWindow&) = delete;

  // Redirects the root's children and sizes the composition; false without
  // Composite 0.2 or RENDER.
  bool init(const CaptureSize& size, const MonitorsList::Monitor& geometry);
  // The composed monitor, or null.
  CaptureFrame* MagCapture(const MonitorsList::Monitor& geometry, const CaptureSize& size, SharedItemsList& items);
  bool setGeometry(const CaptureSize& size, const MonitorsList::Monitor& geometry);
  void releaseSurfaces();
  // Every alpha of the last frame is 255.
  bool opaque() const { return !m_scaler.active(); }

  bool ready = false;
  // The longest list of left-out windows tried; lowered by experience.
  int32_t filterLimit = kInitialFilterLimit;
  // The windows left out of the image, for the region logic.
  std::set<WindowHandle> keptOut;
  // Whether a list of that many windows can be left out; nothing here
  // refuses a long list, tests put a limit in.
  std::function<bool(size_t)> filterAccepts = [](size_t) { return true; };

 private:
  struct Surfaces;
  bool applyFilter(const std::set<WindowHandle>& notShared);
  bool compose();
  bool isLeftOut(unsigned long topLevel, bool& settled);
  // The picture format of a visual (an XRenderPictFormat*, null when it
  // has none), kept per visual.
  void* formatOf(unsigned long visualId);

  X11Display& m_x;
  bool m_redirected = false;
  int32_t m_sourceLeft = 0, m_sourceTop = 0, m_sourceWidth = 0, m_sourceHeight = 0;
  uint32_t m_dpi = 96;
  int32_t m_targetWidth = 0, m_targetHeight = 0;
  std::vector<WindowHandle> m_appliedList;
  bool m_applied = false;
  std::unique_ptr<Surfaces> m_surfaces;
  // Top-level window -> left out, for the current list.
  std::map<unsigned long, bool> m_leftOut;
  std::map<unsigned long, void*> m_formats;
  DX11TexScale m_scaler;
  std::vector<uint8_t> m_pixels;
  CaptureFrame m_frame;
};

class MAGGNCapture : public IGNCaptureX11 {
 public:
  static constexpr int32_t kFailureBudget = 5;
  static constexpr int32_t kBlankSkips = 2;

  explicit MAGGNCapture(bool scaleToDefaultDpi, const std::string& displayName = std::string());
  ~MAGGNCapture() override;

  // First set-up; ready when the composition can run.
  bool start(const MonitorsList::Monitor& geometry);
  CaptureFrame* capture(SharedItemsList& items, SILConfig& config) override;

  MAGWindow& window() { return *m_window; }

 private:
  // A capture without a frame.
  void failed();

  std::unique_ptr<X11Display> m_x;
  std::unique_ptr<MAGWindow> m_window;
  int32_t m_failureBudget = kFailureBudget;
  int32_t m_blankSkips = kBlankSkips;
};
