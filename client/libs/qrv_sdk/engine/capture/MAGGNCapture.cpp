#include "capture/MAGGNCapture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

// Our own headers first: the X11 headers define None, Status and Bool.
#include "capture/SharedItems.h"
#include "capture/X11Display.h"
#include "capture/X11Shm.h"
#include "common/Clock.h"
#include "common/Logger.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrender.h>
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

namespace {

uint64_t nowNs() { return Utils::getUptimeNs(); }

}  // namespace

// The composition target: a shared-memory pixmap of the monitor's size that
// the server draws into and whose memory is the image.
struct MAGWindow::Surfaces {
  X11Shm shm;
  Pixmap pixmap = 0;
  Picture picture = 0;
  int32_t stride = 0;

  uint8_t* data() const { return shm.data(); }
  void free(X11Display& x) {
    if (Display* d = x.display()) {
      if (picture) XRenderFreePicture(d, picture);
      if (pixmap) XFreePixmap(d, pixmap);
    }
    shm.free(x);
  }
};

MAGWindow::MAGWindow(X11Display& x) : m_x(x) { LOG_DBG("MAGWindow::MAGWindow(%p)", static_cast<void*>(this)); }

MAGWindow::~MAGWindow() {
  LOG_DBG("MAGWindow::~MAGWindow(%p)", static_cast<void*>(this));
  releaseSurfaces();
  stopDamage();
  if (m_redirected && m_x.display()) {
    XCompositeUnredirectSubwindows(m_x.display(), m_x.root(), CompositeRedirectAutomatic);
    m_x.sync();
  }
}

bool MAGWindow::init(const CaptureSize& size, const MonitorsList::Monitor& geometry) {
  ready = false;
  Display* d = m_x.display();
  if (!d) return false;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XCompositeQueryExtension(d, &eventBase, &errorBase) || !XCompositeQueryVersion(d, &major, &minor) ||
      (major == 0 && minor < 2) || !XRenderQueryExtension(d, &eventBase, &errorBase) || !XShmQueryExtension(d) ||
      XShmPixmapFormat(d) != ZPixmap) {
    LOG_FLT("MAGWindow::init() - the display lacks Composite 0.2, RENDER or MIT-SHM pixmaps");
    return false;
  }
  if (!m_redirected) {
    // Automatic: the server still shows the windows itself, and keeps each
    // one's pixels whatever covers it. Other clients may do the same.
    const uint64_t errors = m_x.errorCount();
    XCompositeRedirectSubwindows(d, m_x.root(), CompositeRedirectAutomatic);
    m_x.sync();
    if (m_x.errorCount() != errors) {
      LOG_FLT("MAGWindow::init() - can't redirect the root's windows");
      return false;
    }
    m_redirected = true;
  }
  startDamage();
  ready = setGeometry(size, geometry);
  return ready;
}

bool MAGWindow::setGeometry(const CaptureSize& size, const MonitorsList::Monitor& geometry) {
  releaseSurfaces();
  m_sourceLeft = geometry.left;
  m_sourceTop = geometry.top;
  m_sourceWidth = geometry.right - geometry.left;
  m_sourceHeight = geometry.bottom - geometry.top;
  m_dpi = size.dpi;
  m_targetWidth = size.dstWidth;
  m_targetHeight = size.dstHeight;
  if (m_sourceWidth <= 0 || m_sourceHeight <= 0) return false;
  Display* d = m_x.display();
  auto s = std::make_unique<Surfaces>();
  s->stride = m_sourceWidth * 4;
  if (!s->shm.create(m_x, static_cast<size_t>(s->stride) * m_sourceHeight)) return false;
  const uint64_t errors = m_x.errorCount();
  s->pixmap = XShmCreatePixmap(d, m_x.root(), s->shm.info.shmaddr, &s->shm.info, static_cast<unsigned>(m_sourceWidth),
                               static_cast<unsigned>(m_sourceHeight), 32);
  s->picture = XRenderCreatePicture(d, s->pixmap, XRenderFindStandardFormat(d, PictStandardARGB32), 0, nullptr);
  m_x.sync();
  if (m_x.errorCount() != errors) {
    s->free(m_x);
    LOG_FLT("Can't set window source: Error: %u", static_cast<unsigned>(m_x.errorCount() - errors));
    return false;
  }
  m_surfaces = std::move(s);
  if (m_dpi != 96 && !m_scaler.setup(m_sourceWidth, m_sourceHeight, m_targetWidth, m_targetHeight)) return false;
  m_frame.data = nullptr;
  m_frame.width = m_targetWidth;
  m_frame.height = m_targetHeight;
  m_frame.stride = m_targetWidth * 4;
  return true;
}

void MAGWindow::releaseSurfaces() {
  if (m_surfaces) m_surfaces->free(m_x);
  m_surfaces.reset();
  m_scaler.reset();
  m_frame.data = nullptr;
  m_full = true;
}

void MAGWindow::startDamage() {
  Display* d = m_x.display();
  if (m_damageEvent >= 0 || !d) return;
  int damageEvent = 0, eventBase = 0, errorBase = 0, major = 0, minor = 0;
  if (!XDamageQueryExtension(d, &damageEvent, &errorBase) || !XFixesQueryExtension(d, &eventBase, &errorBase) ||
      !XFixesQueryVersion(d, &major, &minor) || major < 2) {
    LOG_INF("MAGWindow - no DAMAGE or XFIXES 2: every frame is composed whole");
    return;
  }
  m_dirty = XFixesCreateRegion(d, nullptr, 0);
  m_part = XFixesCreateRegion(d, nullptr, 0);
  m_damageEvent = damageEvent;
  m_full = true;
}

void MAGWindow::stopDamage() {
  Display* d = m_x.display();
  if (m_damageEvent < 0 || !d) return;
  // A report whose drawable went away went with it; destroying it again
  // only costs an error of this connection.
  for (const auto& [window, damage] : m_windowDamage) XDamageDestroy(d, damage);
  m_windowDamage.clear();
  if (m_backgroundDamage) XDamageDestroy(d, m_backgroundDamage);
  m_backgroundDamage = m_background = 0;
  XFixesDestroyRegion(d, m_dirty);
  XFixesDestroyRegion(d, m_part);
  m_dirty = m_part = 0;
  m_damageEvent = -1;
  m_x.sync();
}

bool MAGWindow::backgroundChanged(unsigned long pixmap) {
  if (m_damageEvent < 0) return true;
  if (pixmap == m_background) return false;
  Display* d = m_x.display();
  if (m_backgroundDamage) XDamageDestroy(d, m_backgroundDamage);
  m_backgroundDamage = pixmap ? XDamageCreate(d, pixmap, XDamageReportNonEmpty) : 0;
  m_background = pixmap;
  return true;
}

void MAGWindow::followWindows(const std::vector<Shown>& shown) {
  if (m_damageEvent < 0) return;
  Display* d = m_x.display();
  std::map<unsigned long, unsigned long> kept;
  for (const Shown& w : shown) {
    auto it = m_windowDamage.find(w.window);
    if (it != m_windowDamage.end()) {
      kept.insert(*it);
      m_windowDamage.erase(it);
    } else {
      kept[w.window] = XDamageCreate(d, w.window, XDamageReportNonEmpty);
    }
  }
  for (const auto& [window, damage] : m_windowDamage) XDamageDestroy(d, damage);
  m_windowDamage.swap(kept);
}

bool MAGWindow::collectDamage(const std::vector<Shown>& shown) {
  if (m_damageEvent < 0) return false;
  Display* d = m_x.display();
  std::set<unsigned long> damaged;
  XEventsQueued(d, QueuedAfterReading);
  XEvent event;
  while (XCheckTypedEvent(d, m_damageEvent + XDamageNotify, &event))
    damaged.insert(reinterpret_cast<XDamageNotifyEvent&>(event).damage);
  if (damaged.empty()) return false;
  if (m_backgroundDamage && damaged.count(m_backgroundDamage)) {
    XDamageSubtract(d, m_backgroundDamage, 0, 0);
    m_full = true;
  }
  for (const Shown& w : shown) {
    auto it = m_windowDamage.find(w.window);
    if (it == m_windowDamage.end() || !damaged.count(it->second)) continue;
    // Reported in the window's own coordinates, inside its border.
    XDamageSubtract(d, it->second, 0, m_part);
    XFixesTranslateRegion(d, m_part, w.x + w.border, w.y + w.border);
    XFixesUnionRegion(d, m_dirty, m_dirty, m_part);
  }
  return true;
}

bool MAGWindow::applyFilter(const std::set<WindowHandle>& notShared) {
  if (m_applied && std::equal(notShared.begin(), notShared.end(), m_appliedList.begin(), m_appliedList.end()))
    return true;
  const std::vector<WindowHandle> list(notShared.begin(), notShared.end());
  LOG_DBG("Set %i (limit %i) windows as excluded list for MAG API", static_cast<int>(list.size()), filterLimit);
  keptOut.clear();
  if (!list.empty()) {
    bool accepted = false;
    for (int32_t size = std::min<int32_t>(filterLimit, static_cast<int32_t>(list.size())); size > 0; --size) {
      if (!filterAccepts(static_cast<size_t>(size))) {
        LOG_WRN("Can't set capture windows filter list (size: %i), try decrease size ...", size);
        continue;
      }
      keptOut.insert(list.begin(), list.begin() + size);
      if (size != static_cast<int32_t>(list.size()) && size < filterLimit && size > 10) {
        filterLimit = size;
        LOG_INF("Change capture windows filter list max size to %i", size);
      }
      accepted = true;
      break;
    }
    if (!accepted) {
      LOG_FLT("Can't set window filter list (%i windows, limit: %i). Error: 0x%08X", static_cast<int>(list.size()),
              filterLimit, 0u);
      return false;
    }
  }
  m_appliedList = list;
  m_applied = true;
  m_leftOut.clear();
  m_full = true;
  return true;
}

// A top-level window (a window manager's frame, or a client without one) is
// left out when it or the client inside it is. settled: the answer holds for
// as long as the list does (a frame whose client is not in it yet may still
// receive one).
bool MAGWindow::isLeftOut(unsigned long topLevel, bool& settled) {
  settled = true;
  if (keptOut.empty()) return false;
  bool sawClient = false;
  std::vector<unsigned long> level{topLevel};
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<unsigned long> next;
    for (unsigned long w : level) {
      if (keptOut.count(w)) return true;
      sawClient = sawClient || m_x.hasProperty(w, "WM_STATE");
      ::Window root = 0, parent = 0, *children = nullptr;
      unsigned int n = 0;
      if (XQueryTree(m_x.display(), w, &root, &parent, &children, &n)) {
        next.insert(next.end(), children, children + n);
        if (children) XFree(children);
      }
    }
    level.swap(next);
  }
  settled = sawClient;
  return false;
}

void* MAGWindow::formatOf(unsigned long visualId) {
  auto known = m_formats.find(visualId);
  if (known != m_formats.end()) return known->second;
  XVisualInfo wanted{};
  wanted.visualid = visualId;
  int count = 0;
  XRenderPictFormat* format = nullptr;
  if (XVisualInfo* info = XGetVisualInfo(m_x.display(), VisualIDMask, &wanted, &count)) {
    if (count > 0) format = XRenderFindVisualFormat(m_x.display(), info[0].visual);
    XFree(info);
  }
  m_formats[visualId] = format;
  return format;
}

// The viewable windows on the root that reach into the monitor, bottom to top.
bool MAGWindow::queryVisible(std::vector<Shown>& visible) {
  Display* d = m_x.display();
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, m_x.root(), &root, &parent, &children, &n)) return false;
  // The windows' attributes and geometry in one go: one round trip for all
  // of them instead of two for each.
  xcb_connection_t* c = XGetXCBConnection(d);
  std::vector<xcb_get_window_attributes_cookie_t> attributeCookies(n);
  std::vector<xcb_get_geometry_cookie_t> geometryCookies(n);
  for (unsigned int i = 0; i < n; ++i) {
    attributeCookies[i] = xcb_get_window_attributes(c, static_cast<xcb_window_t>(children[i]));
    geometryCookies[i] = xcb_get_geometry(c, static_cast<xcb_drawable_t>(children[i]));
  }
  for (unsigned int i = 0; i < n; ++i) {
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, geometryCookies[i], nullptr);
    if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
      const Shown w{children[i], g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width,
                    g->border_width, a->visual};
      if (w.x < m_sourceLeft + m_sourceWidth && w.y < m_sourceTop + m_sourceHeight && w.x + w.width > m_sourceLeft &&
          w.y + w.height > m_sourceTop)
        visible.push_back(w);
    }
    std::free(a);
    std::free(g);
  }
  if (children) XFree(children);
  return true;
}

// The root background under the windows: its pixmap where it can be drawn
// without an error, else black.
void MAGWindow::paintBackground(unsigned long backgroundPixmap, uint64_t errors) {
  Display* d = m_x.display();
  bool background = false;
  if (backgroundPixmap) {
    XRenderPictFormat* format = XRenderFindVisualFormat(d, DefaultVisual(d, m_x.screen()));
    if (format) {
      XRenderPictureAttributes attributes{};
      attributes.repeat = RepeatNormal;
      Picture picture = XRenderCreatePicture(d, backgroundPixmap, format, CPRepeat, &attributes);
      XRenderComposite(d, PictOpSrc, picture, 0, m_surfaces->picture, m_sourceLeft, m_sourceTop, 0, 0, 0, 0,
                       static_cast<unsigned>(m_sourceWidth), static_cast<unsigned>(m_sourceHeight));
      XRenderFreePicture(d, picture);
      m_x.sync();
      background = m_x.errorCount() == errors;
    }
  }
  if (!background) {
    const XRenderColor black{0, 0, 0, 0xFFFF};
    XRenderFillRectangle(d, PictOpSrc, m_surfaces->picture, &black, 0, 0, static_cast<unsigned>(m_sourceWidth),
                         static_cast<unsigned>(m_sourceHeight));
  }
}

// One window's own pixels, whatever covers it; a window that goes away
// meanwhile only costs an error of this connection.
void MAGWindow::paintWindow(const Shown& w) {
  Display* d = m_x.display();
  auto* format = static_cast<XRenderPictFormat*>(formatOf(w.visual));
  const Pixmap pixmap = XCompositeNameWindowPixmap(d, w.window);
  XRenderPictureAttributes attributes{};
  attributes.subwindow_mode = IncludeInferiors;
  const Picture picture = XRenderCreatePicture(d, pixmap, format, CPSubwindowMode, &attributes);
  const int op = format->direct.alphaMask ? PictOpOver : PictOpSrc;
  XRenderComposite(d, op, picture, 0, m_surfaces->picture, 0, 0, 0, 0, w.x - m_sourceLeft, w.y - m_sourceTop,
                   static_cast<unsigned>(w.width), static_cast<unsigned>(w.height));
  XRenderFreePicture(d, picture);
  XFreePixmap(d, pixmap);
}

bool MAGWindow::compose() {
  Display* d = m_x.display();
  // The root background: the pixmap a desktop setter publishes, else black.
  std::vector<unsigned long> rootPixmap;
  unsigned long backgroundPixmap = 0;
  if (m_x.getLongs(m_x.root(), "_XROOTPMAP_ID", XA_PIXMAP, rootPixmap) && !rootPixmap.empty())
    backgroundPixmap = rootPixmap[0];
  if (backgroundChanged(backgroundPixmap)) m_full = true;

  std::vector<Shown> visible;
  if (!queryVisible(visible)) return false;

  // Which top-level windows are left out is asked of the server once per
  // window and list: each answer costs round trips.
  std::map<unsigned long, bool> leftOut;
  // Bottom to top, the windows composed.
  std::vector<Shown> shown;
  for (const Shown& w : visible) {
    auto known = m_leftOut.find(w.window);
    bool out = false;
    if (known != m_leftOut.end()) {
      out = known->second;
      leftOut.insert(*known);
    } else {
      bool settled = true;
      out = isLeftOut(w.window, settled);
      if (settled) leftOut[w.window] = out;
    }
    if (!out && formatOf(w.visual)) shown.push_back(w);
  }
  m_leftOut.swap(leftOut);
  // Another window, another place or order: every part of the monitor may
  // show something else.
  if (shown != m_lastShown) m_full = true;
  followWindows(shown);
  // Before the composition, so that what is drawn from now on is reported
  // for the next frame.
  const bool damaged = collectDamage(shown);

  m_lastComposed.clear();
  const CaptureRect monitor{m_sourceLeft, m_sourceTop, m_sourceLeft + m_sourceWidth, m_sourceTop + m_sourceHeight};
  bool clipped = false;
  if (!m_full) {
    // Nothing drawn: the last frame's pixels are the picture.
    if (!damaged) {
      m_lastShown.swap(shown);
      return true;
    }
    int count = 0;
    XRectangle* rects = XFixesFetchRegion(d, m_dirty, &count);
    for (int i = 0; i < count; ++i) {
      const CaptureRect r{std::max<int32_t>(rects[i].x, monitor.left), std::max<int32_t>(rects[i].y, monitor.top),
                          std::min<int32_t>(rects[i].x + rects[i].width, monitor.right),
                          std::min<int32_t>(rects[i].y + rects[i].height, monitor.bottom)};
      if (!r.empty()) m_lastComposed.push_back(r);
    }
    if (rects) XFree(rects);
    XFixesSetRegion(d, m_dirty, nullptr, 0);
    if (m_lastComposed.empty()) {
      m_lastShown.swap(shown);
      return true;
    }
    std::vector<XRectangle> clip;
    for (const CaptureRect& r : m_lastComposed)
      clip.push_back({static_cast<short>(r.left - m_sourceLeft), static_cast<short>(r.top - m_sourceTop),
                      static_cast<unsigned short>(r.right - r.left), static_cast<unsigned short>(r.bottom - r.top)});
    XRenderSetPictureClipRectangles(d, m_surfaces->picture, 0, 0, clip.data(), static_cast<int>(clip.size()));
    clipped = true;
  } else {
    if (m_damageEvent >= 0) XFixesSetRegion(d, m_dirty, nullptr, 0);
    m_lastComposed.push_back(monitor);
  }
  // Whether a window reaches into what is composed.
  auto touches = [&](const Shown& w) {
    if (!clipped) return true;
    for (const CaptureRect& r : m_lastComposed)
      if (w.x < r.right && w.y < r.bottom && w.x + w.width > r.left && w.y + w.height > r.top) return true;
    return false;
  };

  // The errors of the damage requests are in before the background's are
  // counted (a partial frame's region fetch was a round trip after them).
  if (!clipped && m_damageEvent >= 0) m_x.sync();
  const uint64_t errors = m_x.errorCount();
  paintBackground(backgroundPixmap, errors);
  for (const Shown& w : shown) {
    if (!touches(w)) continue;
    paintWindow(w);
  }
  if (clipped) {
    XRenderPictureAttributes noClip{};
    noClip.clip_mask = 0;
    XRenderChangePicture(d, m_surfaces->picture, CPClipMask, &noClip);
  }
  m_lastShown.swap(shown);
  m_full = false;
  // The round trip: once it is back the pixels are in our memory.
  m_x.sync();
  return true;
}

CaptureFrame* MAGWindow::MagCapture(const MonitorsList::Monitor& geometry, const CaptureSize& size,
                                    SharedItemsList& items, bool& unchanged) {
  unchanged = false;
  if (!ready) return nullptr;
  if (size.dstWidth != m_targetWidth || size.dstHeight != m_targetHeight || size.dpi != m_dpi ||
      geometry.left != m_sourceLeft || geometry.top != m_sourceTop ||
      geometry.right - geometry.left != m_sourceWidth || geometry.bottom - geometry.top != m_sourceHeight) {
    if (!setGeometry(size, geometry)) return nullptr;
  }
  if (!m_surfaces) return nullptr;
  // Our own windows over the shared area (the frame, the sharing window)
  // are left out like the windows that are not shared: they stand over the
  // picture, not in it.
  std::set<WindowHandle> leftOut = items.notSharedWindows;
  leftOut.insert(items.ignoredWindows.begin(), items.ignoredWindows.end());
  if (!applyFilter(leftOut)) return nullptr;
  if (!m_frame.data) m_full = true;
  if (!compose()) {
    LOG_FLT("MagCapture - image not transfered");
    return nullptr;
  }
  if (m_lastComposed.empty() && m_frame.data && m_handedOut && items.windowEntries == m_lastEntries) {
    unchanged = true;
    return &m_frame;
  }
  m_handedOut = false;
  if (m_scaler.active()) {
    m_scaler.scale(m_surfaces->data(), m_surfaces->stride);
    m_frame.data = m_scaler.target();
    m_frame.stride = m_scaler.targetStride();
  } else {
    // The composition stays as the server drew it; the clip works on a copy.
    const size_t stride = static_cast<size_t>(m_surfaces->stride);
    const size_t bytes = stride * static_cast<size_t>(m_sourceHeight);
    if (m_pixels.size() != bytes) {
      m_pixels.assign(bytes, 0);
      m_frameIsCopy = false;
    }
    if (m_frameIsCopy && m_frame.data == m_pixels.data()) {
      // The last frame is the composition untouched: only what was composed
      // again is copied.
      for (const CaptureRect& r : m_lastComposed)
        for (int32_t y = r.top; y < r.bottom; ++y) {
          const size_t at = static_cast<size_t>(y - m_sourceTop) * stride + static_cast<size_t>(r.left - m_sourceLeft) * 4;
          std::memcpy(m_pixels.data() + at, m_surfaces->data() + at, static_cast<size_t>(r.right - r.left) * 4);
        }
    } else {
      std::memcpy(m_pixels.data(), m_surfaces->data(), bytes);
    }
    m_frame.data = m_pixels.data();
    m_frame.stride = m_surfaces->stride;
  }
  m_frame.width = m_targetWidth;
  m_frame.height = m_targetHeight;
  return &m_frame;
}

void MAGWindow::clipped(const SharedItemsList& items, const CaptureFrame& frame) {
  // Shared, ignored and left-out windows are all the clip passes over
  // without drawing; with the whole frame in its box it drew nothing.
  m_frameIsCopy = !m_scaler.active() && frame.left == 0 && frame.top == 0 && frame.right == frame.width &&
                  frame.bottom == frame.height &&
                  std::all_of(items.windowEntries.begin(), items.windowEntries.end(),
                              [&](const SharedItemsList::WindowEntry& e) {
                                return e.shared || items.ignoredWindows.count(e.window) != 0 ||
                                       keptOut.count(e.window) != 0;
                              });
  m_lastEntries = items.windowEntries;
  m_handedOut = true;
}

// ---------------------------------------------------------------------------

MAGGNCapture::MAGGNCapture(bool scaleToDefaultDpi, const std::string& displayName)
    : IGNCaptureX11(MAG, scaleToDefaultDpi), m_x(std::make_unique<X11Display>(displayName)) {
  QRV_LOG(Log::MA1, "MAGGNCapture[%p]::MAGGNCapture()", static_cast<void*>(this));
  m_window = std::make_unique<MAGWindow>(*m_x);
}

MAGGNCapture::~MAGGNCapture() {
  QRV_LOG(Log::MA1, "MAGGNCapture[%p]::~MAGGNCapture()", static_cast<void*>(this));
  m_window.reset();
}

bool MAGGNCapture::start(const MonitorsList::Monitor& geometry) {
  ready = m_window->init(computeSize(geometry), geometry);
  return ready;
}

void MAGGNCapture::failed() {
  if (m_failureBudget > 0)
    --m_failureBudget;
  else
    ready = false;
}

CaptureFrame* MAGGNCapture::capture(SharedItemsList& items, SILConfig& config) {
  const MonitorsList::Monitor& monitor = config.monitor;
  const CaptureSize size = computeSize(monitor);
  const uint64_t t0 = nowNs();
  items.buildWindowLists(config);
  const uint64_t t1 = nowNs();
  bool unchanged = false;
  CaptureFrame* frame = m_window->MagCapture(monitor, size, items, unchanged);
  const uint64_t t2 = nowNs();
  if (!frame) {
    failed();
    return nullptr;
  }
  if (unchanged) {
    frame->addTimings(t0, t1, t2, nowNs());
    ready = true;
    m_failureBudget = kFailureBudget;
    return frame;
  }
  if (CaptureFrame::isBlank(*frame)) {
    if (m_blankSkips > 0) {
      LOG_EVT("Receive zero display buffer, skip it (%u remain)", static_cast<unsigned>(m_blankSkips));
      --m_blankSkips;
      failed();
      return nullptr;
    }
    LOG_EVT("Receive zero display buffer, but process it");
  }
  m_blankSkips = kBlankSkips;
  m_clip.setGeometry({monitor.left, monitor.top, monitor.right, monitor.bottom}, size.dpi);
  // The composition is opaque everywhere (the scaler keeps an alpha of 255
  // only approximately).
  m_clip.build(items, m_window->keptOut, *frame, m_window->opaque());
  m_window->clipped(items, *frame);
  frame->addTimings(t0, t1, t2, nowNs());
  ready = true;
  m_failureBudget = kFailureBudget;
  return frame;
}
