// The magnifier-style capture method (type 2), the engine's first choice:
// composes the monitor itself from the root background and the windows in
// stacking order, each from the pixels the display server keeps for it
// (Composite, automatic redirection), leaving out the windows that are not
// shared, so that what lies beneath a hidden window shows instead of a
// cover. Windows past the filter's limit stay in the image and are covered
// by the region logic. It needs the Composite extension 0.2 or later; no
// compositing manager is involved.
//
// After a whole composition only what changed is composed again: the
// server's damage reports for each window drawn and for the background
// pixmap tell what did; a change of the windows' stacking, places, sizes or
// of what is left out, and any change of the background, compose the whole
// monitor. Without DAMAGE or XFIXES 2 every frame is composed whole.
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
#include "capture/SharedItems.h"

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
  // The composed monitor, or null. unchanged: the frame handed out last,
  // which nothing composed since and the same windows' list leave right
  // as it is (the clip need not run again).
  CaptureFrame* MagCapture(const MonitorsList::Monitor& geometry, const CaptureSize& size, SharedItemsList& items,
                           bool& unchanged);
  // After the clip went over the frame: whether it left every pixel as
  // composed, so that the next frame copies only what is composed again.
  void clipped(const SharedItemsList& items, const CaptureFrame& frame);
  bool setGeometry(const CaptureSize& size, const MonitorsList::Monitor& geometry);
  void releaseSurfaces();
  // Every alpha of the last frame is 255.
  bool opaque() const { return !m_scaler.active(); }
  // What the last frame composed, in screen coordinates: the whole monitor,
  // the changed rectangles, or nothing when nothing changed.
  const std::vector<CaptureRect>& lastComposed() const { return m_lastComposed; }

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
  // A window composed into the last frame, as it was then.
  struct Shown {
    unsigned long window;
    int32_t x, y, width, height, border;
    unsigned long visual;
    bool operator==(const Shown&) const = default;
  };
  bool applyFilter(const std::set<WindowHandle>& notShared);
  bool compose();
  bool queryVisible(std::vector<Shown>& visible);
  void paintBackground(unsigned long backgroundPixmap, uint64_t errors);
  void paintWindow(const Shown& w);
  bool isLeftOut(unsigned long topLevel, bool& settled);
  // Damage tracking: set up once the display has the extensions.
  void startDamage();
  void stopDamage();
  // Follows the background pixmap; true when it changed or was drawn into.
  bool backgroundChanged(unsigned long pixmap);
  // Keeps one damage report per window composed; drops the others.
  void followWindows(const std::vector<Shown>& shown);
  // Reads the damage reports into m_dirty (screen coordinates); true when
  // any arrived. Sets m_full when the background was drawn into.
  bool collectDamage(const std::vector<Shown>& shown);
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
  // Damage: the extension's event base (-1: not in use), the background's
  // report, one report per composed window, and the region still to compose.
  int m_damageEvent = -1;
  unsigned long m_background = 0;
  unsigned long m_backgroundDamage = 0;
  std::map<unsigned long, unsigned long> m_windowDamage;
  unsigned long m_dirty = 0, m_part = 0;
  // The next frame composes the whole monitor.
  bool m_full = true;
  std::vector<Shown> m_lastShown;
  std::vector<CaptureRect> m_lastComposed;
  DX11TexScale m_scaler;
  // The frame handed out: a copy of the composition (the clip draws into
  // it), or the scaler's picture of it.
  std::vector<uint8_t> m_pixels;
  CaptureFrame m_frame;
  bool m_frameIsCopy = false;
  bool m_handedOut = false;
  std::vector<SharedItemsList::WindowEntry> m_lastEntries;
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
