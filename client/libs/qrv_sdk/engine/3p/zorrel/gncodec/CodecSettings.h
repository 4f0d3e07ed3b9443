// Process-wide settings shared by every screen encoder and decoder: the block
// compare mode, the last published bandwidth balance and dynamic compare type
// (for the debug console), and the decoder's clear-screen request.
//
// Threads: any; every value is an atomic of its own.
#pragma once

#include <atomic>
#include <cstdint>

namespace gn {

struct CodecSettings {
  // 1 to 6; 6 (dynamic) by default.
  std::atomic<int> compareMode{6};
  std::atomic<int> bandwidthBalance{0};
  std::atomic<int> dynamicType{4};
  std::atomic<uint32_t> clearColour{0};
  std::atomic<bool> clearRequested{false};

  // Takes a pending clear-screen request: true with its colour.
  bool takeClearRequest(uint32_t& colour) {
    if (!clearRequested.exchange(false)) return false;
    colour = clearColour.load();
    return true;
  }
  void requestClear(uint32_t colour) {
    clearColour.store(colour);
    clearRequested.store(true);
  }
};

CodecSettings& codecSettings();

}  // namespace gn
