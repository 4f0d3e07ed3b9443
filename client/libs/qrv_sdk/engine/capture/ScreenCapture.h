// The SDK's screen-capture module.
#pragma once

#include <memory>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tb::capture {

// A shared-items configuration: what a screen share shows. Owned by the
// capture module that handed it out.
struct SILConfig {
  int monitor = -1;  // -1: no monitor selected
  static void selectMonitor(SILConfig* config, int monitor);
};

// The local cursor as the capture thread last saw it.
struct CursorPosition {
  int x = 0;
  int y = 0;
  bool changed = false;
};

// Thread: configurations and the capture method on the UI thread; the cursor
// questions on any thread.
class ScreenCapture {
 public:
  static std::shared_ptr<ScreenCapture> instance();

  virtual ~ScreenCapture() = default;
  virtual void start();
  // The configuration of the running share.
  virtual SILConfig* currentConfiguration();
  // A fresh configuration the caller may change; kept by the module.
  virtual SILConfig* newConfiguration();
  // 0 default, 1 GDI, 3 desktop duplication.
  virtual void setCaptureMethod(int method);
  // Until the cursor capture is built these leave their arguments as given.
  virtual void queryCursorPosition(CursorPosition& position);
  virtual void queryCursorImage(std::vector<uint8_t>& image, int& hotSpotX, int& hotSpotY);

  bool started() const;
  int captureMethod() const;

 private:
  mutable std::mutex lock_;
  bool started_ = false;
  int method_ = 0;
  SILConfig current_;
  std::vector<std::unique_ptr<SILConfig>> configurations_;
};

}  // namespace tb::capture
