#include "common/FrameTrace.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace Utils {

namespace {

struct Trace {
  std::mutex lock;
  FILE* file = nullptr;  // owned for the process's life
};

Trace& trace() {
  static Trace* t = [] {
    auto* made = new Trace;
    const char* path = std::getenv("QRV_FRAME_TRACE");
    if (path && *path) made->file = std::fopen(path, "a");
    return made;
  }();
  return *t;
}

int64_t nowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

bool frameTraceOn() { return trace().file != nullptr; }

void frameTrace(const char* stage, uint32_t key, uint32_t a, uint32_t b) {
  Trace& t = trace();
  if (!t.file) return;
  const int64_t us = nowUs();
  std::lock_guard<std::mutex> guard(t.lock);
  // Flushed at once: the program may be ended by a signal.
  std::fprintf(t.file, "%s %u %u %u %lld\n", stage, key, a, b, static_cast<long long>(us));
  std::fflush(t.file);
}

void frameTracePacket(const char* stage, const uint8_t* data, size_t length) {
  if (!frameTraceOn() || length < 12) return;
  const uint32_t ts = uint32_t(data[4]) << 24 | uint32_t(data[5]) << 16 | uint32_t(data[6]) << 8 | data[7];
  const uint32_t ssrc = uint32_t(data[8]) << 24 | uint32_t(data[9]) << 16 | uint32_t(data[10]) << 8 | data[11];
  if (data[1] & 0x80)
    frameTrace((std::string(stage) + "-last").c_str(), ts, ssrc, static_cast<uint32_t>(length));
  else
    frameTrace(stage, ts, ssrc, static_cast<uint32_t>(length));
}

}  // namespace Utils
