// The desktop capture engine: owns the shareable items, the monitors, the
// main and secondary configurations and one capture method at a time; picks,
// drops and scores methods; answers whether a point or the foreground window
// is shared.
//
// Threads: captureFrame and releaseMethods run on the capture thread; the
// other operations come from any thread. All of them take the engine lock
// (not recursive), except toCapturePoint, which takes only the geometry lock.
// The engine lock may be held while the geometry lock is taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/CaptureTypes.h"
#include "capture/IGNCapture.h"
#include "capture/MonitorsList.h"
#include "capture/SharedItems.h"
#include "common/RefObj.h"

class GNDesktopCapture;

// Where the engine's platform parts come from: the shareable items, the
// monitors and the capture methods. The default one lists nothing and has
// only the skeleton methods; the display-server platform replaces it.
class CapturePlatform {
 public:
  virtual ~CapturePlatform() = default;
  virtual SharedItemsList* createItemsList(GNDesktopCapture& owner);
  virtual MonitorsList* createMonitorsList();
  // Types 2 and 3 are initialised with the geometry and returned even when
  // that failed (ready clear); null when no method can be made.
  virtual IGNCapture* createMethod(int32_t type, const MonitorsList::Monitor& geometry,
                                   bool scaleToDefaultDpi);

  // The platform new engines use.
  static void install(std::shared_ptr<CapturePlatform> platform);
  static std::shared_ptr<CapturePlatform> installed();
  // The installed platform; when none was installed, make()'s, installed.
  static std::shared_ptr<CapturePlatform> installedOr(
      const std::function<std::shared_ptr<CapturePlatform>()>& make);
};

class GNDesktopCapture : public RefObj {
 public:
  struct MethodEntry {
    int32_t type = 0;
    int32_t score = 0;
  };
  struct Geometry {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    uint32_t dpi = 0;
  };

  explicit GNDesktopCapture(std::shared_ptr<CapturePlatform> platform = CapturePlatform::installed());
  ~GNDesktopCapture() override;

  // config null: the main configuration. The frame belongs to the method and
  // stays valid until the next capture call.
  CaptureFrame* captureFrame(SILConfig* config = nullptr);
  // A secondary configuration copied from the main one; the caller owns its
  // one reference.
  SILConfig* newConfig();
  void removeConfig(SILConfig* config);
  int32_t getCaptureMethod();
  // 0: automatic.
  void setCaptureMethod(int32_t type);
  void setScaleToDefaultDpi(bool scale);
  void setOwnWindow(WindowHandle window, bool listOwnWindowFirst, bool hideOtherOwnWindows);
  void addIgnoredWindow(WindowHandle window);
  void removeIgnoredWindow(WindowHandle window);
  bool isForegroundWindowShared();
  bool isPointShared(int32_t x, int32_t y);
  void refresh();
  void releaseMethods();
  // Virtual-screen point to frame coordinates of the main configuration.
  void toCapturePoint(CapturePoint& point);

  // The names the SDK's capture thread uses for the same operations.
  void addItem(WindowHandle window) { addIgnoredWindow(window); }
  void removeItem(WindowHandle window) { removeIgnoredWindow(window); }
  void setSharedItemsOwner(WindowHandle window) { setOwnWindow(window, true, true); }
  void setEngineOption(bool scale) { setScaleToDefaultDpi(scale); }
  SILConfig* createConfig() { return newConfig(); }
  void reset() { refresh(); }
  bool refreshSharedItems() {
    refresh();
    return true;
  }

  // Called after every configuration change made through the engine or a
  // configuration; the capture thread sets it to capture at once. It must
  // not take the engine lock.
  void setWakeUpHook(std::function<void()> hook);
  void wakeUp();

  SharedItemsList& items() { return *m_items; }
  MonitorsList& monitors() { return *m_monitors; }
  SILConfig& mainConfig() { return *m_mainConfig; }
  std::mutex& lock() { return m_lock; }
  // Caller holds the engine lock.
  const std::vector<SILConfig*>& configs() const { return m_configs; }
  const std::vector<MethodEntry>& methodTable() const { return m_methodTable; }
  bool scaleToDefaultDpi() const { return m_scaleToDefaultDpi; }
  void setActiveGeometry(const MonitorsList::Monitor& monitor);

 private:
  int32_t forcedPosition() const;
  void retireCurrentLocked();
  void resetMethodsLocked();

  std::shared_ptr<CapturePlatform> m_platform;
  std::vector<MethodEntry> m_methodTable;
  int32_t m_forcedMethod = 0;
  int32_t m_currentType = IGNCapture::None;
  int32_t m_currentIndex = -1;
  // Read without the engine lock by toCapturePoint.
  std::atomic<bool> m_scaleToDefaultDpi{true};
  int32_t m_goodCountdown = -1;
  SharedItemsList* m_items = nullptr;
  MonitorsList* m_monitors = nullptr;
  SILConfig* m_mainConfig = nullptr;
  std::vector<SILConfig*> m_configs;
  int32_t m_lastMonitorNumber = 0;
  IGNCapture* m_currentMethod = nullptr;
  IGNCapture* m_retiredMethod = nullptr;
  std::mutex m_lock;

  std::mutex m_geometryLock;
  Geometry m_activeGeometry;  // guarded by m_geometryLock

  std::mutex m_hookLock;
  std::function<void()> m_wakeUpHook;  // guarded by m_hookLock
};
