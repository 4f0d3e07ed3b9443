/*
 * Turns X DAMAGE reports into an up-to-date picture of one monitor in two stages. The lower class
 * gathers changed rectangles and copies them through one shared segment into a buffer its caller
 * owns; the upper class keeps that buffer untouched in m_screen and scales and clips in m_pixels,
 * which the frame points into. Each capture runs acquire, grabChanged, releaseFrame, in that
 * order, after a start that sized both buffers. Failure is handled by forgetting: dropping the
 * staging clears the device name, so the next capture no longer matches and sets everything up
 * again.
 */
#include "capture/DupGNCapture.h"

#include <algorithm>
#include <cstring>

// Our own headers first: the X11 headers define None, Status and Bool.
#include "capture/X11Display.h"
#include "capture/X11Shm.h"
#include "common/Clock.h"
#include "common/Logger.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

namespace {

uint64_t nowNs() { return Utils::getUptimeNs(); }

}  // namespace

// One shared-memory segment of the monitor's size that every grab goes
// through.
struct DXOutputDuplication::Segment : X11Shm {};

DXOutputDuplication::DXOutputDuplication(X11Display& x) : m_x(x) {}

DXOutputDuplication::~DXOutputDuplication() { close(); }

// Setting the ids to zero makes a second call harmless, so both setup and the destructor can call
// it in whatever state the object is.
void DXOutputDuplication::close() {
  Display* d = m_x.display();
  if (d && m_damage) XDamageDestroy(d, m_damage);
  if (d && m_region) XFixesDestroyRegion(d, m_region);
  m_damage = m_region = 0;
  if (m_segment) m_segment->free(m_x);
  m_segment.reset();
  m_changed.clear();
}

bool DXOutputDuplication::setup(const std::string& deviceName) {
  close();
  Display* d = m_x.display();
  if (!d) return false;
  int eventBase = 0, errorBase = 0, major = 0, minor = 0;
  // XFIXES regions came with version 2, hence the check on major. The DAMAGE event base kept here
  // is what acquire adds XDamageNotify to when it looks for reports.
  if (!XShmQueryExtension(d) || !XDamageQueryExtension(d, &m_damageEvent, &errorBase) ||
      !XFixesQueryExtension(d, &eventBase, &errorBase) || !XFixesQueryVersion(d, &major, &minor) || major < 2) {
    LOG_FLT("Can't start screen duplication: the display lacks MIT-SHM, DAMAGE or XFIXES 2");
    return false;
  }
  // The monitor by its name.
  bool found = false;
  int count = 0;
  if (XRRMonitorInfo* monitors = XRRGetMonitors(d, m_x.root(), True, &count)) {
    for (int i = 0; i < count && !found; ++i) {
      char* name = XGetAtomName(d, monitors[i].name);
      if (name && deviceName == name) {
        // Stored as edges, not sizes: a 1280x1024 monitor placed at 1920,0 becomes 1920, 0, 3200,
        // 1024.
        m_area = {monitors[i].x, monitors[i].y, monitors[i].x + monitors[i].width,
                  monitors[i].y + monitors[i].height};
        found = true;
      }
      if (name) XFree(name);
    }
    XRRFreeMonitors(monitors);
  }
  if (!found || m_area.empty()) {
    LOG_FLT("Can't get the output of display %s", deviceName.c_str());
    return false;
  }

  const int32_t w = m_area.right - m_area.left, h = m_area.bottom - m_area.top;
  auto segment = std::make_unique<Segment>();
  // Room for the whole monitor at 4 bytes a pixel, 8294400 bytes for 1920x1080, so a rectangle
  // clipped to the monitor always fits. The cast comes first so that the product is not computed
  // in 32 bits.
  if (!segment->create(m_x, static_cast<size_t>(w) * 4 * h)) {
    LOG_FLT("Can't start screen duplication of %s: no shared memory", deviceName.c_str());
    return false;
  }
  // X requests return before the server has judged them. The count is taken before the two
  // creations and compared after the sync, when their errors have come in.
  const uint64_t errors = m_x.errorCount();
  m_segment = std::move(segment);
  // NonEmpty sends one event when the damage stops being empty, not one per drawing operation; the
  // next comes only after a subtract has emptied it.
  m_damage = XDamageCreate(d, m_x.root(), XDamageReportNonEmpty);
  m_region = XFixesCreateRegion(d, nullptr, 0);
  m_x.sync();
  if (m_x.errorCount() != errors) {
    LOG_FLT("Can't start screen duplication of %s", deviceName.c_str());
    close();
    return false;
  }
  // The caller's copy holds nothing yet, so the next acquire must name the whole monitor whatever
  // the server reports.
  m_full = true;
  return true;
}

// True with an empty changed() means that nothing changed; false means that the state can't be
// relied on and the caller has to set up again.
bool DXOutputDuplication::acquire(uint32_t /*timeoutMs*/) {
  Display* d = m_x.display();
  if (!d || !m_damage) return false;
  m_changed.clear();
  // The server reports damage once it is there again after a subtract: no
  // report, nothing changed, and no round trip.
  XEvent event;
  bool reported = m_full;
  XEventsQueued(d, QueuedAfterReading);
  while (XCheckTypedEvent(d, m_damageEvent + XDamageNotify, &event)) reported = true;
  if (!reported) return true;
  const uint64_t errors = m_x.errorCount();
  // Moves the accumulated damage into m_region and empties it, which also arms the next report.
  // This is done for a full grab too, although its rectangles are then not used.
  XDamageSubtract(d, m_damage, 0, m_region);
  int count = 0;
  XRectangle* rects = XFixesFetchRegion(d, m_region, &count);
  // Reports that came meanwhile are for damage the region already holds.
  while (XCheckTypedEvent(d, m_damageEvent + XDamageNotify, &event)) {
  }
  // The fetch waited for a reply, so an error from the subtract before it has been counted by now;
  // no extra sync is needed.
  if (m_x.errorCount() != errors) {
    if (rects) XFree(rects);
    LOG_FLT("Acquire Next Frame failed: 0x%08X", static_cast<unsigned>(m_x.errorCount() - errors));
    return false;
  }
  if (m_full) {
    m_changed.push_back(m_area);
    m_full = false;
  } else {
    for (int i = 0; i < count; ++i) {
      // Damage is tracked on the root window, which spans all monitors. With the monitor at
      // 1920..3840, a rectangle at x 1900 of width 100 is cut to 1920..2000; one at x 0 of width
      // 100 ends left of its own start and is dropped.
      CaptureRect r{std::max<int32_t>(rects[i].x, m_area.left), std::max<int32_t>(rects[i].y, m_area.top),
                    std::min<int32_t>(rects[i].x + rects[i].width, m_area.right),
                    std::min<int32_t>(rects[i].y + rects[i].height, m_area.bottom)};
      if (!r.empty()) m_changed.push_back(r);
    }
  }
  if (rects) XFree(rects);
  return true;
}

// Needs an acquire before it, and a buffer covering the whole monitor. A failure midway leaves
// some rectangles updated and others not, so the buffer must then be discarded.
bool DXOutputDuplication::grabChanged(uint8_t* pixels, int32_t stride) {
  Display* d = m_x.display();
  if (!d || !m_segment) return false;
  Visual* visual = DefaultVisual(d, m_x.screen());
  const int depth = DefaultDepth(d, m_x.screen());
  const uint64_t errors = m_x.errorCount();
  for (const CaptureRect& r : m_changed) {
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    // Every rectangle is placed at the start of the same segment, so its pixels have to be copied
    // out before the next one is grabbed.
    XImage* image = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, m_segment->info.shmaddr,
                                    &m_segment->info, static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!image) return false;
    // The copy below reads whole 32-bit words, so other pixel layouts count as failure.
    const bool ok = image->bits_per_pixel == 32 && XShmGetImage(d, m_x.root(), image, r.left, r.top, AllPlanes);
    if (ok) {
      for (int32_t y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
        auto* out = reinterpret_cast<uint32_t*>(pixels + static_cast<size_t>(r.top - m_area.top + y) * stride) +
                    (r.left - m_area.left);
        // X leaves the padding byte undefined.
        for (int32_t x = 0; x < w; ++x) out[x] = in[x] | 0xFF000000u;
      }
    }
    // The pixels belong to the segment, which outlives this image; only the image's own structure
    // goes.
    image->data = nullptr;
    XDestroyImage(image);
    if (!ok || m_x.errorCount() != errors) {
      LOG_FLT("Acquire Next Frame failed: 0x%08X", static_cast<unsigned>(m_x.errorCount() - errors));
      return false;
    }
  }
  return true;
}

void DXOutputDuplication::releaseFrame() { m_changed.clear(); }

// ---------------------------------------------------------------------------

DupGNCapture::DupGNCapture(bool scaleToDefaultDpi, const std::string& displayName)
    : IGNCaptureX11(DUP, scaleToDefaultDpi), m_x(std::make_unique<X11Display>(displayName)) {
  QRV_LOG(Log::MA1, "DupGNCapture[%p]::DupGNCapture()", static_cast<void*>(this));
  m_duplication = std::make_unique<DXOutputDuplication>(*m_x);
}

DupGNCapture::~DupGNCapture() {
  QRV_LOG(Log::MA1, "DupGNCapture[%p]::~DupGNCapture()", static_cast<void*>(this));
  releaseStaging();
  // Closing the duplication uses the display connection, so it has to happen while m_x still
  // exists.
  m_duplication.reset();
}

bool DupGNCapture::start(const MonitorsList::Monitor& geometry) {
  ready = false;
  if (!m_duplication->setup(geometry.deviceName)) return false;
  const CaptureSize size = computeSize(geometry);
  const CaptureRect& area = m_duplication->area();
  // The buffers are sized from the configuration but the grabs follow the area XRandR gave. If the
  // two differed, rows would land in the wrong place or beyond the end of m_screen.
  if (area.right - area.left != size.srcWidth || area.bottom - area.top != size.srcHeight) {
    LOG_FLT("DupGNCapture - output %s is %ix%i, the monitor %ix%i", geometry.deviceName.c_str(),
            area.right - area.left, area.bottom - area.top, size.srcWidth, size.srcHeight);
    return false;
  }
  ready = createStaging(size);
  // An empty name after a failed staging makes the next capture try again.
  m_deviceName = ready ? geometry.deviceName : std::string();
  m_acquireTimeoutMs = kFirstAcquireMs;
  m_blankSkips = kBlankSkips;
  return ready;
}

bool DupGNCapture::createStaging(const CaptureSize& size) {
  releaseStaging();
  // Without a set-up the scaler stays reset, and capture then takes the plain copy paths, where
  // source and frame have the same size.
  if (size.dpi != 96 && !m_scaler.setup(size.srcWidth, size.srcHeight, size.dstWidth, size.dstHeight))
    return false;
  m_screen.assign(static_cast<size_t>(size.srcWidth) * 4 * size.srcHeight, 0);
  m_pixels.assign(static_cast<size_t>(size.dstWidth) * 4 * size.dstHeight, 0);
  m_size = size;
  m_frame.data = nullptr;
  m_frame.width = size.dstWidth;
  m_frame.height = size.dstHeight;
  m_frame.stride = size.dstWidth * 4;
  m_haveImage = false;
  m_frameIsCopy = false;
  m_lastEntries.clear();
  return true;
}

void DupGNCapture::releaseStaging() {
  m_scaler.reset();
  m_screen.clear();
  m_pixels.clear();
  m_frame.data = nullptr;
  m_frame.width = m_frame.height = m_frame.stride = 0;
  m_size = {};
  m_haveImage = false;
  m_frameIsCopy = false;
  // The next capture restarts the duplication.
  m_deviceName.clear();
}

bool DupGNCapture::grabFrame(const CaptureSize& size, bool& changed) {
  changed = false;
  if (!ready) return false;
  if (!m_duplication->acquire(m_acquireTimeoutMs) || !m_duplication->grabChanged(m_screen.data(), size.srcWidth * 4)) {
    // The budget bridges passing errors: ten failures in a row leave ready set, the eleventh
    // clears it, and one success refills it. The staging is dropped in each case, so even the
    // first failure leads to a restart.
    if (m_failureBudget > 0)
      --m_failureBudget;
    else
      ready = false;
    releaseStaging();
    return false;
  }
  m_failureBudget = kFailureBudget;
  // Copied before releaseFrame empties the duplication's list; capture still needs the rectangles
  // for its partial copy.
  m_lastGrabbed = m_duplication->changed();
  changed = !m_lastGrabbed.empty();
  m_duplication->releaseFrame();
  m_haveImage = true;
  return true;
}

// Returns the member frame, whose pixels the next capture may overwrite, or null when there is no
// picture this time.
CaptureFrame* DupGNCapture::capture(SharedItemsList& items, SILConfig& config) {
  const MonitorsList::Monitor& monitor = config.monitor;
  const CaptureSize size = computeSize(monitor);
  // Cleared first, so that lastGrabbed() doesn't show old rectangles when this capture ends early.
  m_lastGrabbed.clear();
  if (size.dstWidth != m_size.dstWidth || size.dstHeight != m_size.dstHeight || monitor.deviceName != m_deviceName)
    start(monitor);
  if (!ready) return nullptr;

  const uint64_t t0 = nowNs();
  items.buildWindowLists(config);
  const uint64_t t1 = nowNs();
  bool changed = false;
  if (!grabFrame(size, changed)) return nullptr;
  const uint64_t t2 = nowNs();
  if (!m_haveImage) return nullptr;
  // Nothing on the screen and nothing of the selection changed: the frame
  // handed out last is still right.
  if (!changed && m_frame.data && items.windowEntries == m_lastEntries) {
    m_frame.addTimings(t0, t1, t2, nowNs());
    return &m_frame;
  }

  if (m_scaler.active()) {
    m_scaler.scale(m_screen.data(), size.srcWidth * 4);
    // The clip writes into the frame, so it gets its own copy of the scaled image.
    std::memcpy(m_pixels.data(), m_scaler.target(), m_pixels.size());
  } else if (m_frameIsCopy && m_frame.data) {
    // The last frame is the copy untouched by the clip: only what changed
    // is copied again.
    const CaptureRect& area = m_duplication->area();
    const size_t stride = static_cast<size_t>(size.srcWidth) * 4;
    for (const CaptureRect& r : m_lastGrabbed)
      for (int32_t y = r.top; y < r.bottom; ++y) {
        // Root coordinates become a byte offset in the copy: with the monitor at 1920,0 and 1920
        // wide, a row starting at 2020,10 lies at 10 * 7680 + 100 * 4 = 77200.
        const size_t at = static_cast<size_t>(y - area.top) * stride + static_cast<size_t>(r.left - area.left) * 4;
        std::memcpy(m_pixels.data() + at, m_screen.data() + at, static_cast<size_t>(r.right - r.left) * 4);
      }
  } else {
    std::memcpy(m_pixels.data(), m_screen.data(), m_pixels.size());
  }
  m_frame.data = m_pixels.data();
  m_frame.width = size.dstWidth;
  m_frame.height = size.dstHeight;
  m_frame.stride = size.dstWidth * 4;
  // A nonzero timeout marks that no frame has been accepted since the start. Up to five blank
  // frames are then withheld and the sixth goes out as it is. Clearing the data pointer keeps the
  // unchanged-screen shortcut from handing out the withheld frame.
  while (m_acquireTimeoutMs != 0 && CaptureFrame::isBlank(m_frame)) {
    if (m_blankSkips <= 0) break;
    --m_blankSkips;
    m_frame.data = nullptr;
    m_frameIsCopy = false;
    return nullptr;
  }
  // Ends the blank check until the next start, so a screen that turns blank later is delivered.
  m_acquireTimeoutMs = 0;

  m_clip.setGeometry({monitor.left, monitor.top, monitor.right, monitor.bottom}, size.dpi);
  m_clip.build(items, m_keptOut, m_frame, !m_scaler.active());
  // Every window shared and the whole frame in the box: the clip changed no
  // pixel of the opaque copy.
  m_frameIsCopy = !m_scaler.active() && m_frame.left == 0 && m_frame.top == 0 && m_frame.right == m_frame.width &&
                  m_frame.bottom == m_frame.height &&
                  std::all_of(items.windowEntries.begin(), items.windowEntries.end(),
                              [&](const SharedItemsList::WindowEntry& e) {
                                return e.shared || items.ignoredWindows.count(e.window) != 0;
                              });
  // Kept for the shortcut above: a window entry that differs next time forces a new clip even if
  // no pixel changed.
  m_lastEntries = items.windowEntries;
  const uint64_t t3 = nowNs();
  m_frame.addTimings(t0, t1, t2, t3);
  return &m_frame;
}
