#include "capture/GDIGNCapture.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

// Our own headers first: the X11 headers define None, Status and Bool.
#include "capture/SharedItems.h"
#include "capture/X11Display.h"
#include "common/Clock.h"
#include "common/Logger.h"

#include "third_party/libyuv/include/libyuv/scale_argb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>

namespace {

uint64_t nowNs() { return Utils::getUptimeNs(); }

}  // namespace

// A shared-memory segment the server writes the grabs into: a depth-32
// pixmap drawn with RENDER, or an image for XShmGetImage.
struct GDIGNCapture::Target {
  Grab kind = Grab::ShmImage;
  XShmSegmentInfo info{};
  bool attached = false;
  XImage* image = nullptr;  // ShmImage
  Pixmap pixmap = 0;        // RenderPixmap: the segment as a pixmap,
  Picture picture = 0;      // as a picture
  Picture source = 0;       // and the root with what lies on it
  uint8_t* data = nullptr;
  int32_t stride = 0;

  void free(X11Display& x) {
    if (Display* d = x.display()) {
      if (source) XRenderFreePicture(d, source);
      if (picture) XRenderFreePicture(d, picture);
      if (pixmap) XFreePixmap(d, pixmap);
      if (attached) XShmDetach(d, &info);
      x.sync();
    }
    if (image) {
      image->data = nullptr;
      XDestroyImage(image);
    }
    if (info.shmaddr) shmdt(info.shmaddr);
  }
};

GDIGNCapture::GDIGNCapture(bool scaleToDefaultDpi, const std::string& displayName)
    : IGNCapture(GDI, scaleToDefaultDpi), m_x(std::make_unique<X11Display>(displayName)) {
  QRV_LOG(Log::MA1, "GDIGNCapture[%p]::GDIGNCapture()", static_cast<void*>(this));
  ready = true;
}

GDIGNCapture::~GDIGNCapture() {
  QRV_LOG(Log::MA1, "GDIGNCapture[%p]::~GDIGNCapture()", static_cast<void*>(this));
  releaseTarget();
}

void GDIGNCapture::limitGrab(Grab best) {
  m_best = best;
  releaseTarget();
  m_targetTried = false;
}

void GDIGNCapture::releaseTarget() {
  if (!m_target) return;
  m_target->free(*m_x);
  m_target.reset();
}

std::unique_ptr<GDIGNCapture::Target> GDIGNCapture::makeTarget(Grab kind, int32_t w, int32_t h) {
  Display* d = m_x->display();
  Visual* visual = DefaultVisual(d, m_x->screen());
  const int depth = DefaultDepth(d, m_x->screen());
  auto t = std::make_unique<Target>();
  t->kind = kind;
  XRenderPictFormat* argb = nullptr;
  XRenderPictFormat* rootFormat = nullptr;
  if (kind == Grab::RenderPixmap) {
    int eventBase = 0, errorBase = 0;
    if (XShmPixmapFormat(d) != ZPixmap || !XRenderQueryExtension(d, &eventBase, &errorBase)) return nullptr;
    argb = XRenderFindStandardFormat(d, PictStandardARGB32);
    rootFormat = XRenderFindVisualFormat(d, visual);
    if (!argb || !rootFormat) return nullptr;
    t->stride = w * 4;  // 32 bits a pixel, rows padded to 32 bits
  } else {
    t->image = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &t->info,
                               static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!t->image || t->image->bits_per_pixel != 32) {
      t->free(*m_x);
      return nullptr;
    }
    t->stride = t->image->bytes_per_line;
  }
  t->info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(t->stride) * h, IPC_CREAT | 0600);
  if (t->info.shmid < 0) {
    t->free(*m_x);
    return nullptr;
  }
  void* address = shmat(t->info.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(t->info.shmid, IPC_RMID, nullptr);
    t->free(*m_x);
    return nullptr;
  }
  t->info.shmaddr = static_cast<char*>(address);
  t->info.readOnly = False;
  t->data = static_cast<uint8_t*>(address);
  if (t->image) t->image->data = t->info.shmaddr;
  const uint64_t errors = m_x->errorCount();
  t->attached = XShmAttach(d, &t->info);
  if (t->attached && kind == Grab::RenderPixmap) {
    t->pixmap = XShmCreatePixmap(d, m_x->root(), t->info.shmaddr, &t->info, static_cast<unsigned>(w),
                                 static_cast<unsigned>(h), 32);
    t->picture = XRenderCreatePicture(d, t->pixmap, argb, 0, nullptr);
    XRenderPictureAttributes attributes{};
    attributes.subwindow_mode = IncludeInferiors;
    t->source = XRenderCreatePicture(d, m_x->root(), rootFormat, CPSubwindowMode, &attributes);
  }
  const bool ok = t->attached && m_x->errorCount() == errors;
  // The segment goes away with the last user.
  shmctl(t->info.shmid, IPC_RMID, nullptr);
  if (!ok) {
    t->free(*m_x);
    return nullptr;
  }
  return t;
}

void GDIGNCapture::setUpTarget(int32_t w, int32_t h) {
  releaseTarget();
  m_targetTried = true;
  m_lastWidth = w;
  m_lastHeight = h;
  Display* d = m_x->display();
  if (d && XShmQueryExtension(d)) {
    for (Grab kind : {Grab::RenderPixmap, Grab::ShmImage}) {
      if (kind < m_best) continue;
      m_target = makeTarget(kind, w, h);
      if (m_target) break;
    }
    if (!m_target && m_best != Grab::PlainImage)
      LOG_WRN("GDIGNCapture - MIT-SHM not usable, grabbing with XGetImage");
  }
  m_errors = m_x->errorCount();
}

bool GDIGNCapture::grab(const CaptureRect& source, int32_t dx, int32_t dy) {
  Display* d = m_x->display();
  if (!d) return false;
  const int32_t w = source.right - source.left, h = source.bottom - source.top;
  if (m_target && m_target->kind == Grab::RenderPixmap) {
    // The server copies the pixels into our memory with alpha 255: no pass
    // over them here.
    XRenderComposite(d, PictOpSrc, m_target->source, 0, m_target->picture, source.left, source.top, 0, 0, dx, dy,
                     static_cast<unsigned>(w), static_cast<unsigned>(h));
    // The round trip: once it is back the pixels are there.
    const uint64_t errors = m_x->errorCount();
    const uint64_t failed = errors - m_errors;
    m_errors = errors;
    if (failed) {
      LOG_FLT("BitBlt error: 0x%08X", static_cast<unsigned>(failed));
      return false;
    }
    m_grabData = m_target->data;
    m_grabStride = m_target->stride;
    m_opaque = true;
    m_kind = Grab::RenderPixmap;
    return true;
  }
  if (m_target) {
    if (!XShmGetImage(d, m_x->root(), m_target->image, source.left, source.top, AllPlanes)) {
      LOG_FLT("BitBlt error: 0x%08X", 1u);
      return false;
    }
    // X leaves the padding byte undefined: the clip sets the alpha.
    m_grabData = m_target->data;
    m_grabStride = m_target->stride;
    m_opaque = false;
    m_kind = Grab::ShmImage;
    return true;
  }
  const uint64_t errors = m_x->errorCount();
  XImage* image = XGetImage(d, m_x->root(), source.left, source.top, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image || image->bits_per_pixel != 32) {
    LOG_FLT("BitBlt error: 0x%08X", static_cast<unsigned>(m_x->errorCount() - errors));
    if (image) XDestroyImage(image);
    m_errors = m_x->errorCount();
    return false;
  }
  // The one copy sets the alpha the server left undefined.
  m_plain.resize(static_cast<size_t>(w) * 4 * h);
  for (int32_t y = 0; y < h; ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
    auto* out = reinterpret_cast<uint32_t*>(m_plain.data() + static_cast<size_t>(y) * w * 4);
    for (int32_t x = 0; x < w; ++x) out[x] = in[x] | 0xFF000000u;
  }
  XDestroyImage(image);
  m_grabData = m_plain.data();
  m_grabStride = w * 4;
  m_opaque = true;
  m_kind = Grab::PlainImage;
  return true;
}

CaptureFrame* GDIGNCapture::capture(SharedItemsList& items, SILConfig& config) {
  const MonitorsList::Monitor& monitor = config.monitor;
  const CaptureSize size = computeSize(monitor);
  const CaptureRect monitorRect{monitor.left, monitor.top, monitor.right, monitor.bottom};
  m_windowRegion.setGeometry(monitorRect, size.dpi);
  m_windowRegion.reset();
  if (size.srcWidth <= 0 || size.srcHeight <= 0 || size.dstWidth <= 0 || size.dstHeight <= 0) return nullptr;

  const uint64_t t0 = nowNs();
  items.buildWindowLists(config);
  // No layered windows here: every window is in the grabbed image, so the
  // regions alone decide what is shared.
  for (const SharedItemsList::WindowEntry& entry : items.windowEntries) {
    if (items.ignoredWindows.count(entry.window)) continue;
    m_windowRegion.addWindow(entry, entry.shared);
  }
  const uint64_t t1 = nowNs();
  const int32_t w = monitorRect.right - monitorRect.left, h = monitorRect.bottom - monitorRect.top;
  if (!m_targetTried || w != m_lastWidth || h != m_lastHeight) setUpTarget(w, h);

  if (size.dpi == 96 && m_target && m_target->kind == Grab::RenderPixmap) {
    // The frame is the pixmap's memory. The clip blanks everything outside
    // the shared parts' box, so only the box is grabbed; nothing when
    // nothing is shared.
    const CaptureRect box = m_windowRegion.includeBounds();
    if (box.empty()) {
      m_grabData = m_target->data;
      m_grabStride = m_target->stride;
      m_opaque = true;
    } else if (!grab({monitorRect.left + box.left, monitorRect.top + box.top, monitorRect.left + box.right,
                      monitorRect.top + box.bottom},
                     box.left, box.top)) {
      return nullptr;
    }
    m_frame.data = m_grabData;
    m_frame.stride = m_grabStride;
  } else {
    if (!grab(monitorRect, 0, 0)) return nullptr;
    if (size.dpi == 96) {
      // Shared memory or the plain copy is the frame: no copy.
      m_frame.data = m_grabData;
      m_frame.stride = m_grabStride;
    } else {
      m_pixels.resize(static_cast<size_t>(size.dstWidth) * 4 * size.dstHeight);
      libyuv::ARGBScale(m_grabData, m_grabStride, size.srcWidth, size.srcHeight, m_pixels.data(),
                        size.dstWidth * 4, size.dstWidth, size.dstHeight, libyuv::kFilterBox);
      m_frame.data = m_pixels.data();
      m_frame.stride = size.dstWidth * 4;
      // The box filter rounds an alpha of 255 down: the clip sets it again.
      m_opaque = false;
    }
  }
  m_frame.width = size.dstWidth;
  m_frame.height = size.dstHeight;
  const uint64_t t2 = nowNs();
  m_windowRegion.excludeRest();
  GNClipTool::applyToFrame(m_frame, m_windowRegion, m_opaque);
  const uint64_t t3 = nowNs();
  m_frame.addTimings(t0, t1, t2, t3);
  return &m_frame;
}
