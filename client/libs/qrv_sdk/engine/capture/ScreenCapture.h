// The SDK's screen-capture module.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace tb::capture {

// A shared-items configuration: what a screen share shows. Owned by the
// capture module that handed it out.
struct SILConfig {
  int monitor = -1;  // -1: no monitor selected
  static void selectMonitor(SILConfig* config, int monitor);
};

// Thread: configurations and the capture method on the UI thread.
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
