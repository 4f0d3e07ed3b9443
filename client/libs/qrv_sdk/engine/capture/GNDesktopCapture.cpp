/*
 * Runs one capture method at a time and decides when to leave it for another. A capture call takes
 * the engine lock, frees the method retired earlier, settles the configuration's monitor, then
 * walks the method table until a method gives a frame or answers null while still ready. Scores
 * decide which earlier table entries are tried again later. Option and window setters change state
 * under the same lock and call the wake-up hook after letting go of it.
 */
#include "capture/GNDesktopCapture.h"

#include <cstdlib>
#include <cstring>

#include "capture/IGNCapture.h"
#include "common/Logger.h"

namespace {

constexpr int32_t kGoodCaptures = 50;
// The attempt counter advances by two per dropped method.
constexpr int32_t kAttemptLimit = 10;
// Lies past the table on purpose: the next capture adds one, finds 1000001 out of range and starts
// at forcedPosition().
constexpr int32_t kIndexAfterReset = 1000000;

// Lists nothing: an engine without a display server.
class EmptyItemsList : public SharedItemsList {
 public:
  using SharedItemsList::SharedItemsList;
  void enumerate() override {}
  void addPendingWindow(SharedItem&, SharedItem&) override {}
  bool isPointShared(int32_t, int32_t) override { return false; }
  bool isForegroundWindowShared(const MonitorsList::Monitor&) override { return false; }
};

class EmptyMonitorsList : public MonitorsList {
 public:
  void update() override {
    count = 0;
    monitors.clear();
  }
};

std::mutex g_platformLock;
std::shared_ptr<CapturePlatform> g_platform;  // guarded by g_platformLock
// g_platform is the fall-back made by installed(), not one installed.
bool g_platformIsFallback = false;  // guarded by g_platformLock

}  // namespace

SharedItemsList* CapturePlatform::createItemsList(GNDesktopCapture& owner) {
  return new EmptyItemsList(owner);
}

MonitorsList* CapturePlatform::createMonitorsList() { return new EmptyMonitorsList; }

IGNCapture* CapturePlatform::createMethod(int32_t type, const MonitorsList::Monitor& /*geometry*/,
                                          bool /*scaleToDefaultDpi*/) {
  // The methods come with the display-server platform; without one the
  // engine moves past these two and stops at the whole-screen method.
  if (type == IGNCapture::MAG || type == IGNCapture::DUP) return new UnavailableCapture(type);
  return nullptr;
}

// Engines already built keep the platform they hold. Installing null empties the slot, and the
// next installed() fills it with the fall-back.
void CapturePlatform::install(std::shared_ptr<CapturePlatform> platform) {
  std::lock_guard<std::mutex> guard(g_platformLock);
  g_platform = std::move(platform);
  g_platformIsFallback = false;
}

std::shared_ptr<CapturePlatform> CapturePlatform::installed() {
  std::lock_guard<std::mutex> guard(g_platformLock);
  if (!g_platform) {
    g_platform = std::make_shared<CapturePlatform>();
    g_platformIsFallback = true;
  }
  return g_platform;
}

// make() runs with g_platformLock held, so it must not call install(), installed() or
// installedOr(), which would lock the same mutex again. A platform made up by installed() is
// replaced here.
std::shared_ptr<CapturePlatform> CapturePlatform::installedOr(
    const std::function<std::shared_ptr<CapturePlatform>()>& make) {
  std::lock_guard<std::mutex> guard(g_platformLock);
  if (!g_platform || g_platformIsFallback) {
    g_platform = make();
    g_platformIsFallback = false;
  }
  return g_platform;
}

GNDesktopCapture::GNDesktopCapture(std::shared_ptr<CapturePlatform> platform)
    : m_platform(platform ? std::move(platform) : std::make_shared<CapturePlatform>()),
      m_methodTable{{IGNCapture::MAG, 0}, {IGNCapture::DUP, 0}, {IGNCapture::GDI, 0}} {
  QRV_LOG(Log::MA1, "GNDesktopCapture::GNDesktopCapture(%p)", static_cast<void*>(this));
  if (const char* value = std::getenv("ZV_GNCAPTURE_METHOD")) {
    LOG_INF("Found ZV_GNCAPTURE_METHOD: [%s]", value);
    int32_t type = IGNCapture::None;
    if (std::strcmp(value, "GDI") == 0)
      type = IGNCapture::GDI;
    else if (std::strcmp(value, "MAG") == 0)
      type = IGNCapture::MAG;
    else if (std::strcmp(value, "DUP") == 0)
      type = IGNCapture::DUP;
    else
      LOG_FLT("Unknown ZV_GNCAPTURE_METHOD [%s]. (supported values MAG,GDI,DUP)", value);
    bool known = false;
    for (const MethodEntry& entry : m_methodTable) known = known || entry.type == type;
    if (known)
      m_forcedMethod = type;
    else
      LOG_FLT("Screen capture engine %u not supported by this platform", static_cast<unsigned>(type));
  }
  m_items = m_platform->createItemsList(*this);
  m_monitors = m_platform->createMonitorsList();
  m_mainConfig = new SILConfig(*this, true);
  m_configs.push_back(m_mainConfig);
}

GNDesktopCapture::~GNDesktopCapture() {
  QRV_LOG(Log::MA1, "GNDesktopCapture::~GNDesktopCapture(%p)", static_cast<void*>(this));
  {
    std::lock_guard<std::mutex> guard(m_lock);
    resetMethodsLocked();
    if (m_retiredMethod) std::exchange(m_retiredMethod, nullptr)->release();
  }
  // Secondary configurations hold a reference, so none is left here.
  m_mainConfig->release();
  m_mainConfig = nullptr;
  m_configs.clear();
  m_items->release();
  m_monitors->release();
}

// The table index where the search starts, 0 when nothing is forced or the type is not in the
// table. Forcing sets a lower bound, not a single choice: with DUP forced the start is 1, and if
// DUP fails the search goes on to GDI at 2.
int32_t GNDesktopCapture::forcedPosition() const {
  if (m_forcedMethod == 0) return 0;
  for (size_t i = 0; i < m_methodTable.size(); ++i)
    if (m_methodTable[i].type == m_forcedMethod) return static_cast<int32_t>(i);
  return 0;
}

// Leaves m_currentIndex alone, because captureFrame still needs it to mark down the entry that
// failed. At most one retired method is kept: when a call drops two, the first is released here.
void GNDesktopCapture::retireCurrentLocked() {
  if (!m_currentMethod) return;
  // Released at the start of the next capture, so the frame handed out in
  // this one stays intact for the rest of the tick.
  if (m_retiredMethod) m_retiredMethod->release();
  m_retiredMethod = std::exchange(m_currentMethod, nullptr);
}

void GNDesktopCapture::resetMethodsLocked() {
  retireCurrentLocked();
  for (MethodEntry& entry : m_methodTable) entry.score = 0;
  m_currentType = IGNCapture::None;
  m_currentIndex = kIndexAfterReset;
  m_goodCountdown = -1;
}

void GNDesktopCapture::setActiveGeometry(const MonitorsList::Monitor& monitor) {
  std::lock_guard<std::mutex> guard(m_geometryLock);
  m_activeGeometry = {monitor.left, monitor.top, monitor.right, monitor.bottom, monitor.dpiX};
}

CaptureFrame* GNDesktopCapture::captureFrame(SILConfig* config) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!config) config = m_mainConfig;
  if (m_retiredMethod) std::exchange(m_retiredMethod, nullptr)->release();
  if (!config->fixSelectedMonitor()) {
    LOG_WRN("GNC:: fail fix selected monitor");
    return nullptr;
  }
  if (config->monitor.number != m_lastMonitorNumber) {
    if (m_forcedMethod == 0) resetMethodsLocked();
    m_lastMonitorNumber = config->monitor.number;
  }
  // toCapturePoint answers for the main configuration, so captures for secondary ones must not
  // overwrite its geometry.
  if (config == m_mainConfig) setActiveGeometry(config->monitor);

  CaptureFrame* frame = nullptr;
  const int32_t tableSize = static_cast<int32_t>(m_methodTable.size());
  // A drop adds one in the body and one here, so attempts runs 0, 2, 4, 6, 8. The fifth drop turns
  // 8 into 9, and 9 + 1 reaches the limit of 10.
  for (int32_t attempts = 0; attempts < kAttemptLimit; ++attempts) {
    if (!m_currentMethod) {
      int32_t index = m_currentIndex + 1;
      if (index >= tableSize || index < forcedPosition()) index = forcedPosition();
      m_currentIndex = index;
      m_currentType = m_methodTable[index].type;
      LOG_EVT("Create GN Capture engine %i (%i) ...", m_currentType, index);
      m_currentMethod = m_platform->createMethod(m_currentType, config->monitor, m_scaleToDefaultDpi);
      m_goodCountdown = kGoodCaptures;
      m_monitors->update();
      if (!m_currentMethod) break;
    }
    frame = m_currentMethod->capture(*m_items, *config);
    // Null with ready set means no picture this time, and the method is kept. Null with ready
    // clear means it has failed and is dropped below.
    if (frame || m_currentMethod->ready) break;

    const int32_t type = m_currentMethod->type;
    LOG_WRN("Capture engine %u failed, drop it ...", static_cast<unsigned>(type));
    retireCurrentLocked();
    MethodEntry& entry = m_methodTable[m_currentIndex];
    --entry.score;
    LOG_EVT("Mark capture engine %u as bad (%i)", static_cast<unsigned>(type), entry.score);
    ++attempts;
    if (attempts + 1 >= kAttemptLimit) {
      LOG_FLT("Can't capture screen in %i attempts!", attempts + 2);
      break;
    }
  }

  // Counts calls that got this far, with or without a frame; only the frame of the fiftieth
  // decides whether the score rises.
  if (--m_goodCountdown == 0) {
    m_goodCountdown = kGoodCaptures;
    if (frame && m_currentMethod) {
      MethodEntry& current = m_methodTable[m_currentIndex];
      ++current.score;
      LOG_EVT("Mark capture engine %u as good (%i)", static_cast<unsigned>(current.type),
              current.score);
      // A method further down the table is working, so an earlier one may get another chance. DUP
      // with one good mark and one failure stands at 0 and is retried, while MAG at -1 is passed
      // over.
      if (m_currentIndex > forcedPosition()) {
        for (int32_t i = 0; i < m_currentIndex; ++i) {
          if (m_methodTable[i].score < 0) continue;
          LOG_INF("Retry engine %u (%i) on next capture", static_cast<unsigned>(m_methodTable[i].type),
                  m_methodTable[i].score);
          retireCurrentLocked();
          // The next capture adds one before it picks, so i - 1 leads to entry i.
          m_currentIndex = i - 1;
          break;
        }
      }
    }
  }
  return frame;
}

SILConfig* GNDesktopCapture::newConfig() {
  SILConfig* config;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    config = new SILConfig(*this, false);
    config->copyFrom(*m_mainConfig);
    // The list stores a plain pointer and takes no reference, so the entry must be removed before
    // the configuration is destroyed.
    m_configs.push_back(config);
  }
  wakeUp();
  return config;
}

// Only unlists the configuration and does not release it; one that is not listed changes nothing.
void GNDesktopCapture::removeConfig(SILConfig* config) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto it = m_configs.begin(); it != m_configs.end(); ++it) {
    if (*it != config) continue;
    m_configs.erase(it);
    return;
  }
}

int32_t GNDesktopCapture::getCaptureMethod() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_currentMethod ? m_currentMethod->type : static_cast<int32_t>(IGNCapture::None);
}

void GNDesktopCapture::setCaptureMethod(int32_t type) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (type == m_forcedMethod) return;
    m_forcedMethod = type;
    if (type != m_currentType) resetMethodsLocked();
  }
  wakeUp();
}

void GNDesktopCapture::setScaleToDefaultDpi(bool scale) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_scaleToDefaultDpi = scale;
    // The running method is told directly; later ones get the value through createMethod.
    if (m_currentMethod) m_currentMethod->scaleToDefaultDpi = scale;
  }
  wakeUp();
}

void GNDesktopCapture::setOwnWindow(WindowHandle window, bool listOwnWindowFirst,
                                    bool hideOtherOwnWindows) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_items->ownWindow = window;
    m_items->listOwnWindowFirst = listOwnWindowFirst;
    m_items->hideOtherOwnWindows = hideOtherOwnWindows;
  }
  wakeUp();
}

void GNDesktopCapture::addIgnoredWindow(WindowHandle window) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_items->ignoredWindows.insert(window);
  }
  wakeUp();
}

void GNDesktopCapture::removeIgnoredWindow(WindowHandle window) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_items->ignoredWindows.erase(window);
  }
  wakeUp();
}

bool GNDesktopCapture::isForegroundWindowShared() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_mainConfig->fixSelectedMonitor();
  return m_items->isForegroundWindowShared(m_mainConfig->monitor);
}

bool GNDesktopCapture::isPointShared(int32_t x, int32_t y) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_mainConfig->fixSelectedMonitor();
  const MonitorsList::Monitor& m = m_mainConfig->monitor;
  if (x < m.left || x > m.right || y < m.top || y > m.bottom) return false;
  return m_items->isPointShared(x, y);
}

void GNDesktopCapture::refresh() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_items->refresh();
    m_monitors->update();
    for (SILConfig* config : m_configs) config->fixSelectedMonitor();
  }
  wakeUp();
}

// Frees the current method at once instead of at the next capture, so a frame handed out earlier
// must not be used after this call.
void GNDesktopCapture::releaseMethods() {
  std::lock_guard<std::mutex> guard(m_lock);
  resetMethodsLocked();
  if (m_items) m_items->stopWalking();
  if (m_retiredMethod) std::exchange(m_retiredMethod, nullptr)->release();
}

// Shifts to the monitor's origin first, then scales, with a 64-bit product so that times 96 cannot
// overflow. With left 1920 and 144 DPI, x = 2220 becomes 300 and then 200. Nothing is clipped: a
// point left of the monitor comes out negative. Before the first capture the geometry is all zero,
// which changes nothing.
void GNDesktopCapture::toCapturePoint(CapturePoint& point) {
  std::lock_guard<std::mutex> guard(m_geometryLock);
  point.x -= m_activeGeometry.left;
  point.y -= m_activeGeometry.top;
  const uint32_t dpi = m_activeGeometry.dpi;
  if (m_scaleToDefaultDpi && dpi != 0 && dpi != 96) {
    point.x = static_cast<int32_t>(static_cast<int64_t>(point.x) * 96 / static_cast<int64_t>(dpi));
    point.y = static_cast<int32_t>(static_cast<int64_t>(point.y) * 96 / static_cast<int64_t>(dpi));
  }
}

void GNDesktopCapture::setWakeUpHook(std::function<void()> hook) {
  std::lock_guard<std::mutex> guard(m_hookLock);
  m_wakeUpHook = std::move(hook);
}

void GNDesktopCapture::wakeUp() {
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> guard(m_hookLock);
    hook = m_wakeUpHook;
  }
  // Runs on a copy with the hook lock released, so the hook may itself call setWakeUpHook. A hook
  // replaced in the meantime can still run once.
  if (hook) hook();
}
