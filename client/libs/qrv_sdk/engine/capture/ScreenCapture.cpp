#include "capture/ScreenCapture.h"

namespace tb::capture {

void SILConfig::selectMonitor(SILConfig* config, int monitor) {
  if (config) config->monitor = monitor;
}

std::shared_ptr<ScreenCapture> ScreenCapture::instance() {
  static const std::shared_ptr<ScreenCapture> module = std::make_shared<ScreenCapture>();
  return module;
}

void ScreenCapture::start() {
  std::lock_guard guard(lock_);
  started_ = true;
}

SILConfig* ScreenCapture::currentConfiguration() { return &current_; }

SILConfig* ScreenCapture::newConfiguration() {
  std::lock_guard guard(lock_);
  configurations_.push_back(std::make_unique<SILConfig>());
  return configurations_.back().get();
}

void ScreenCapture::setCaptureMethod(int method) {
  std::lock_guard guard(lock_);
  method_ = method;
}

bool ScreenCapture::started() const {
  std::lock_guard guard(lock_);
  return started_;
}

int ScreenCapture::captureMethod() const {
  std::lock_guard guard(lock_);
  return method_;
}

void ScreenCapture::queryCursorPosition(CursorPosition& position) { (void)position; }

void ScreenCapture::queryCursorImage(std::vector<uint8_t>& image, int& hotSpotX, int& hotSpotY) {
  (void)image;
  (void)hotSpotX;
  (void)hotSpotY;
}

}  // namespace tb::capture
