// The screen-capture module: forwards every operation to the process-wide
// capture thread or to the capture engine inside it. It holds a counted
// reference to that thread for its whole life, so the thread outlives the
// module whoever made it; it made the thread only when none existed, and
// then clears the process-wide slot when it goes. The configurations it
// hands out are its own: callers use them while the module lives.
//
// Threads: as tb::capture::ScreenCapture.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "apigate/SdkModule.h"
#include "capture/ScreenCapture.h"

namespace tb {

class ScreenCaptureProxy : public capture::ScreenCapture, public SdkModule {
 public:
  static constexpr uint32_t kCapturePeriodMs = 40;

  // Takes the process-wide thread, or makes (not yet running) and publishes
  // one.
  ScreenCaptureProxy();
  ~ScreenCaptureProxy() override;

  void start() override;
  void stop() override;
  void getCursorPosition(CursorPosition& position) override;
  bool getCursorShape(CursorShape& shape) override;
  void addListener(capture::ScreenCaptureListener* listener) override;
  void removeListener(capture::ScreenCaptureListener* listener) override;
  void setDesktopShared(bool shared) override;
  void setShareNewItems(bool share) override;
  int32_t selectMonitor(int32_t index) override;
  int32_t getSelectedMonitor() override;
  void setScaleToDefaultDpi(bool scale) override;
  SILConfig* newConfig() override;
  SILConfig* getConfig() override;
  MonitorsList* getMonitors() override;
  SharedItemsList* getSharedItems() override;
  void addSharedItem(WindowHandle id) override { addItem(id); }
  void removeSharedItem(WindowHandle id) override { removeItem(id); }
  void addIgnoredWindow(WindowHandle id) override;
  void removeIgnoredWindow(WindowHandle id) override;
  bool isForegroundWindowShared() override;
  void setOwnWindow(WindowHandle window) override;
  bool isPointShared(int32_t x, int32_t y) override;
  void setCaptureMethod(int32_t method) override;
  int32_t getCaptureMethod() override;
  void refresh() override;

  // The SDK module "screen_capture"; the SDK's release stops the thread.
  const char* name() const override { return "screen_capture"; }
  void onSdkTerminate() override { stop(); }
  void registerVersion(Utils::AppVersion&) override {}

  GNDesktopCaptureThread* thread() const { return m_thread.get(); }
  bool ownsThread() const { return m_ownsThread; }

 private:
  GNDesktopCapture& engine() { return m_thread->engine(); }

  GNDesktopCaptureThread::Ref m_thread;  // never empty
  // The configurations handed out, one reference each, released with the
  // module (each holds the engine).
  std::vector<SILConfig*> m_configs;  // guarded by m_configsLock
  std::mutex m_configsLock;
  bool m_ownsThread = false;
  bool m_started = false;
  bool m_stopped = false;
};

}  // namespace tb
