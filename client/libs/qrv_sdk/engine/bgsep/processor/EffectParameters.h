// The records the application hands to video processing: the effect to
// apply, and how long a frame waits for the helper.
#pragma once

#include <chrono>
#include <string>

namespace ipc {

// How long a frame waits for the helper: a first pause, then a number of
// polls a step apart.
struct ExchangeTiming {
  std::chrono::milliseconds firstWait{10};
  std::chrono::milliseconds step{2};
  int tries = 50;
};

}  // namespace ipc

namespace tb::VideoProcessing {

struct EffectParameters {
  int option = 0;  // only the low byte reaches the helper
  int effect = 0;  // 0: none
  int reserved = 0;
  std::string background;
  std::string extra;
};

}  // namespace tb::VideoProcessing
