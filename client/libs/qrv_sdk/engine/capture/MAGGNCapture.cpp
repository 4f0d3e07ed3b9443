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

bool MAGWindow::compose() {
  Display* d = m_x.display();
  const uint64_t errors = m_x.errorCount();
  // The root background: the pixmap a desktop setter publishes, else black.
  std::vector<unsigned long> rootPixmap;
  bool background = false;
  if (m_x.getLongs(m_x.root(), "_XROOTPMAP_ID", XA_PIXMAP, rootPixmap) && !rootPixmap.empty() && rootPixmap[0]) {
    XRenderPictFormat* format =
        XRenderFindVisualFormat(d, DefaultVisual(d, m_x.screen()));
    if (format) {
      XRenderPictureAttributes attributes{};
      attributes.repeat = RepeatNormal;
      Picture picture = XRenderCreatePicture(d, rootPixmap[0], format, CPRepeat, &attributes);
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
  struct Shown {
    ::Window window;
    int32_t x, y, width, height;
    unsigned long visual;
  };
  std::vector<Shown> shown;
  for (unsigned int i = 0; i < n; ++i) {
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(c, attributeCookies[i], nullptr);
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, geometryCookies[i], nullptr);
    if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
      const Shown w{children[i], g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width,
                    a->visual};
      if (w.x < m_sourceLeft + m_sourceWidth && w.y < m_sourceTop + m_sourceHeight && w.x + w.width > m_sourceLeft &&
          w.y + w.height > m_sourceTop)
        shown.push_back(w);
    }
    std::free(a);
    std::free(g);
  }
  if (children) XFree(children);

  // Which top-level windows are left out is asked of the server once per
  // window and list: each answer costs round trips.
  std::map<unsigned long, bool> leftOut;
  // Bottom to top.
  for (const Shown& w : shown) {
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
    if (out) continue;
    auto* format = static_cast<XRenderPictFormat*>(formatOf(w.visual));
    if (!format) continue;
    // The window's own pixels, whatever covers it; a window that goes away
    // meanwhile only costs an error of this connection.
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
  m_leftOut.swap(leftOut);
  // The round trip: once it is back the pixels are in our memory.
  m_x.sync();
  return true;
}

CaptureFrame* MAGWindow::MagCapture(const MonitorsList::Monitor& geometry, const CaptureSize& size,
                                    SharedItemsList& items) {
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
  if (!compose()) {
    LOG_FLT("MagCapture - image not transfered");
    return nullptr;
  }
  if (m_scaler.active()) {
    m_scaler.scale(m_surfaces->data(), m_surfaces->stride);
    m_frame.data = m_scaler.target();
    m_frame.stride = m_scaler.targetStride();
  } else {
    m_frame.data = m_surfaces->data();
    m_frame.stride = m_surfaces->stride;
  }
  m_frame.width = m_targetWidth;
  m_frame.height = m_targetHeight;
  return &m_frame;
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
  CaptureFrame* frame = m_window->MagCapture(monitor, size, items);
  const uint64_t t2 = nowNs();
  if (!frame) {
    failed();
    return nullptr;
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
  frame->addTimings(t0, t1, t2, nowNs());
  ready = true;
  m_failureBudget = kFailureBudget;
  return frame;
}
