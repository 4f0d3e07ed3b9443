/*
 * Keeps one process-wide lookup behind a mutex; the setter replaces it, and each query copies it
 * and calls the copy.
 */
#include "devices/AudioFeature.h"

#include <mutex>
#include <utility>

namespace Devices {

namespace {
std::mutex& lookupLock() {
  static std::mutex m;
  return m;
}
AudioFeatureLookup& lookup() {
  static AudioFeatureLookup l;
  return l;
}
}  // namespace

std::shared_ptr<AudioFeature> currentAudioFeature() {
  AudioFeatureLookup l;
  {
    std::lock_guard<std::mutex> guard(lookupLock());
    // Copied so the call runs unlocked: a lookup may itself replace the lookup without
    // deadlocking.
    l = lookup();
  }
  return l ? l() : nullptr;
}

void setAudioFeatureLookup(AudioFeatureLookup l) {
  std::lock_guard<std::mutex> guard(lookupLock());
  lookup() = std::move(l);
}

}  // namespace Devices
