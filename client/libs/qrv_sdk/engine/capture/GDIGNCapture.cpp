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

namespace {

uint64_t nowNs() { return Utils::getUptimeNs(); }

}  // namespace

struct GDIGNCapture::ShmImage {
  XShmSegmentInfo info{};
  XImage* image = nullptr;
  int32_t width = 0, height = 0;
};

GDIGNCapture::GDIGNCapture(bool scaleToDefaultDpi, const std::string& displayName)
    : IGNCapture(GDI, scaleToDefaultDpi), m_x(std::make_unique<X11Display>(displayName)) {
  QRV_LOG(Log::MA1, "GDIGNCapture[%p]::GDIGNCapture()", static_cast<void*>(this));
  ready = true;
}

GDIGNCapture::~GDIGNCapture() {
  QRV_LOG(Log::MA1, "GDIGNCapture[%p]::~GDIGNCapture()", static_cast<void*>(this));
  releaseShm();
}

void GDIGNCapture::releaseShm() {
  if (!m_shm) return;
  if (m_x->display()) {
    XShmDetach(m_x->display(), &m_shm->info);
    m_x->sync();
  }
  if (m_shm->image) {
    m_shm->image->data = nullptr;
    XDestroyImage(m_shm->image);
  }
  if (m_shm->info.shmaddr) shmdt(m_shm->info.shmaddr);
  m_shm.reset();
}

bool GDIGNCapture::grab(const CaptureRect& source) {
  Display* d = m_x->display();
  if (!d) return false;
  const int32_t w = source.right - source.left, h = source.bottom - source.top;
  if (w != m_lastWidth || h != m_lastHeight) {
    // A new size: a new segment, or another try at one.
    releaseShm();
    m_shmTried = false;
    m_lastWidth = w;
    m_lastHeight = h;
  }
  if (!m_shm && !m_shmTried) {
    m_shmTried = true;
    if (XShmQueryExtension(d)) {
      auto shm = std::make_unique<ShmImage>();
      Visual* visual = DefaultVisual(d, m_x->screen());
      const int depth = DefaultDepth(d, m_x->screen());
      shm->image = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm->info,
                                   static_cast<unsigned>(w), static_cast<unsigned>(h));
      if (shm->image && shm->image->bits_per_pixel == 32) {
        shm->info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(shm->image->bytes_per_line) * h, IPC_CREAT | 0600);
        if (shm->info.shmid >= 0) {
          void* address = shmat(shm->info.shmid, nullptr, 0);
          if (address != reinterpret_cast<void*>(-1)) {
            shm->info.shmaddr = shm->image->data = static_cast<char*>(address);
            shm->info.readOnly = False;
            const uint64_t errors = m_x->errorCount();
            const bool attached = XShmAttach(d, &shm->info) && m_x->errorCount() == errors;
            // The segment goes away with the last user.
            shmctl(shm->info.shmid, IPC_RMID, nullptr);
            if (attached) {
              shm->width = w;
              shm->height = h;
              m_shm = std::move(shm);
            } else {
              shmdt(address);
              shm->info.shmaddr = nullptr;
            }
          } else {
            shmctl(shm->info.shmid, IPC_RMID, nullptr);
          }
        }
      }
      if (shm && shm->image) {
        shm->image->data = nullptr;
        XDestroyImage(shm->image);
      }
      if (!m_shm) LOG_WRN("GDIGNCapture - MIT-SHM not usable, grabbing with XGetImage");
    }
  }
  if (m_shm) {
    if (!XShmGetImage(d, m_x->root(), m_shm->image, source.left, source.top, AllPlanes)) {
      LOG_FLT("BitBlt error: 0x%08X", 1u);
      return false;
    }
    m_grabData = reinterpret_cast<uint8_t*>(m_shm->image->data);
    m_grabStride = m_shm->image->bytes_per_line;
    return true;
  }
  const uint64_t errors = m_x->errorCount();
  XImage* image = XGetImage(d, m_x->root(), source.left, source.top, static_cast<unsigned>(w),
                            static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!image || image->bits_per_pixel != 32) {
    LOG_FLT("BitBlt error: 0x%08X", static_cast<unsigned>(m_x->errorCount() - errors));
    if (image) XDestroyImage(image);
    return false;
  }
  m_plain.resize(static_cast<size_t>(w) * 4 * h);
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(m_plain.data() + static_cast<size_t>(y) * w * 4, image->data + static_cast<size_t>(y) * image->bytes_per_line,
                static_cast<size_t>(w) * 4);
  XDestroyImage(image);
  m_grabData = m_plain.data();
  m_grabStride = w * 4;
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
  if (!grab(monitorRect)) return nullptr;

  // X leaves the padding byte undefined; the clip below writes the alpha of
  // every pixel (shared, covered or blanked), so it is not cleared here.
  if (size.dpi == 96 && m_grabData != m_plain.data()) {
    // Shared memory is the frame: no copy.
    m_frame.data = m_grabData;
    m_frame.stride = m_grabStride;
  } else if (size.dpi == 96) {
    m_frame.data = m_plain.data();
    m_frame.stride = m_grabStride;
  } else {
    m_pixels.resize(static_cast<size_t>(size.dstWidth) * 4 * size.dstHeight);
    libyuv::ARGBScale(m_grabData, m_grabStride, size.srcWidth, size.srcHeight, m_pixels.data(),
                      size.dstWidth * 4, size.dstWidth, size.dstHeight, libyuv::kFilterBox);
    m_frame.data = m_pixels.data();
    m_frame.stride = size.dstWidth * 4;
  }
  m_frame.width = size.dstWidth;
  m_frame.height = size.dstHeight;
  const uint64_t t2 = nowNs();
  m_windowRegion.excludeRest();
  GNClipTool::applyToFrame(m_frame, m_windowRegion);
  const uint64_t t3 = nowNs();
  m_frame.addTimings(t0, t1, t2, t3);
  return &m_frame;
}
