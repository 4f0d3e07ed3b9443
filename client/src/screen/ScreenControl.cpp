#include "screen/ScreenControl.h"

#include <atomic>

namespace Screen {

namespace {

std::atomic<ScreenControlSource> source{nullptr};

}  // namespace

void setScreenControlSource(ScreenControlSource given) { source.store(given); }

std::shared_ptr<ScreenControl> screenControl() {
  ScreenControlSource current = source.load();
  return current ? current() : nullptr;
}

}  // namespace Screen
