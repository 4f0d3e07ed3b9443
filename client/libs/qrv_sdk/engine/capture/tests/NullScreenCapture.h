// The screen-capture module for tests that reach only a few of its
// operations: every operation does nothing and answers a neutral value;
// a test overrides what it looks at.
#pragma once

#include "capture/ScreenCapture.h"

namespace capture_test {

class NullScreenCapture : public tb::capture::ScreenCapture {
 public:
  void start() override {}
  void stop() override {}
  void getCursorPosition(CursorPosition&) override {}
  bool getCursorShape(CursorShape&) override { return false; }
  void addListener(tb::capture::ScreenCaptureListener*) override {}
  void removeListener(tb::capture::ScreenCaptureListener*) override {}
  void setDesktopShared(bool) override {}
  void setShareNewItems(bool) override {}
  int32_t selectMonitor(int32_t index) override { return index; }
  int32_t getSelectedMonitor() override { return 0; }
  void setScaleToDefaultDpi(bool) override {}
  SILConfig* newConfig() override { return nullptr; }
  SILConfig* getConfig() override { return nullptr; }
  MonitorsList* getMonitors() override { return nullptr; }
  SharedItemsList* getSharedItems() override { return nullptr; }
  void addSharedItem(WindowHandle) override {}
  void removeSharedItem(WindowHandle) override {}
  void addIgnoredWindow(WindowHandle) override {}
  void removeIgnoredWindow(WindowHandle) override {}
  bool isForegroundWindowShared() override { return false; }
  void setOwnWindow(WindowHandle) override {}
  bool isPointShared(int32_t, int32_t) override { return false; }
  void setCaptureMethod(int32_t) override {}
  // As a module with no method built yet.
  int32_t getCaptureMethod() override { return 0x10000; }
  void refresh() override {}
};

}  // namespace capture_test
