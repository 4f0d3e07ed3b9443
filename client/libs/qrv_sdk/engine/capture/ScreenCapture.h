// The SDK's screen-capture module "screen_capture": the application's
// access to the desktop capture outside any meeting (monitors, shared
// windows, capture method, cursor). One process-wide object over the
// process-wide capture thread "GNDCT" that meetings use too.
//
// Threads: start and stop from one thread (the UI thread); the listener
// changes are posted to the capture thread; every other operation runs on
// the caller's thread under the capture engine's lock, and each write wakes
// the capture thread.
#pragma once

#include <cstdint>
#include <memory>

#include "capture/CaptureTypes.h"
#include "capture/CursorCaptureX11.h"
#include "capture/DesktopCaptureThread.h"

class MonitorsList;
class SharedItemsList;
class SILConfig;

namespace tb::capture {

using ScreenCaptureListener = GNDesktopCaptureThread::Listener;
using SILConfig = ::SILConfig;

class ScreenCapture {
 public:
  // The one module, made on the first call (the application's, on its UI
  // thread at start-up) and registered with the SDK.
  static std::shared_ptr<ScreenCapture> instance();

  virtual ~ScreenCapture() = default;
  // Each once until the other runs.
  virtual void start() = 0;
  virtual void stop() = 0;
  // The pointer in frame coordinates of the main configuration.
  virtual void getCursorPosition(CursorPosition& position) = 0;
  virtual bool getCursorShape(CursorShape& shape) = 0;
  // The listener is added (removed) on the capture thread, which then tells
  // it so; a removed listener must live until then.
  virtual void addListener(ScreenCaptureListener* listener) = 0;
  virtual void removeListener(ScreenCaptureListener* listener) = 0;
  // The main configuration's two switches: the whole desktop is shared;
  // windows it does not list count as shared.
  virtual void setDesktopShared(bool shared) = 0;
  virtual void setShareNewItems(bool share) = 0;
  virtual int32_t selectMonitor(int32_t index) = 0;
  virtual int32_t getSelectedMonitor() = 0;
  virtual void setScaleToDefaultDpi(bool scale) = 0;
  // A copy of the main configuration that the engine keeps.
  virtual SILConfig* newConfig() = 0;
  virtual SILConfig* getConfig() = 0;
  virtual MonitorsList* getMonitors() = 0;
  virtual SharedItemsList* getSharedItems() = 0;
  // As addIgnoredWindow and removeIgnoredWindow.
  virtual void addSharedItem(WindowHandle id) = 0;
  virtual void removeSharedItem(WindowHandle id) = 0;
  virtual void addIgnoredWindow(WindowHandle id) = 0;
  virtual void removeIgnoredWindow(WindowHandle id) = 0;
  virtual bool isForegroundWindowShared() = 0;
  virtual void setOwnWindow(WindowHandle window) = 0;
  // False outside the main configuration's monitor.
  virtual bool isPointShared(int32_t x, int32_t y) = 0;
  // 0 the engine's choice; a change rebuilds the capture method.
  virtual void setCaptureMethod(int32_t method) = 0;
  // 65536 while no method is built.
  virtual int32_t getCaptureMethod() = 0;
  // Re-reads the shared items and the monitors.
  virtual void refresh() = 0;

  // The same operations under the names the meeting SDK's callers use.
  void setConfigOption(bool flag) { setDesktopShared(flag); }
  void setShareByDefault(bool flag) { setShareNewItems(flag); }
  void setEngineOption(int32_t value) { setScaleToDefaultDpi(value != 0); }
  SILConfig* createConfig() { return newConfig(); }
  void addItem(WindowHandle id) { addIgnoredWindow(id); }
  void removeItem(WindowHandle id) { removeIgnoredWindow(id); }
  void setSharedItemsOwner(WindowHandle value) { setOwnWindow(value); }
  void reset() { refresh(); }
  void captureFrame(CursorPosition& frame) { getCursorPosition(frame); }
  bool captureCursor(CursorShape& cursor) { return getCursorShape(cursor); }
  // The lists are re-read in place; nothing here fails.
  bool refreshSharedItems() {
    refresh();
    return true;
  }
};

}  // namespace tb::capture
