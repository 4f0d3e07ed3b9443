// What the client and the video-effects helper share: the version record of
// the information segment and the frame exchange record of the exchange
// segment, byte-packed and little-endian.
//
// The one-byte flags are polled across the process boundary: every access
// goes through std::atomic_ref (acquire on loads, release on stores), so the
// pixels written before a flag is raised are seen by the side that reads it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ipc {

inline constexpr const char* kVersionObject = "ipc.version";
inline constexpr const char* kExchangeObject = "ipc.exchange";

inline std::string infoSegmentName(const std::string& channel) { return channel + "_info_shm"; }
inline std::string exchangeSegmentName(const std::string& channel) { return channel + "_shm"; }

#pragma pack(push, 1)
// Major in bits 31-24, minor in bits 23-16, build in bits 15-0.
struct IPCInformation {
  uint32_t version = 0;
};

template <int Width, int Height, int Channels, class T>
struct BitmapBuffer {
  static constexpr size_t kSize = static_cast<size_t>(Width) * Height * Channels * sizeof(T);
  T data[static_cast<size_t>(Width) * Height * Channels];
};

template <class In, class Out>
struct ExchangeBuffer_t {
  uint8_t result_filled;
  uint8_t frame_filled;
  int32_t original_width;
  int32_t original_height;
  uint8_t effect_changed;
  int32_t effect;
  uint8_t effect_option;
  int64_t timestamp;
  char bg_url[256];
  In frame;
  Out result;
};
#pragma pack(pop)

using FrameArea = BitmapBuffer<1920, 1080, 3, unsigned char>;
using ExchangeBuffer = ExchangeBuffer_t<FrameArea, FrameArea>;

static_assert(sizeof(IPCInformation) == 4);
static_assert(sizeof(ExchangeBuffer) == 12441880);
static_assert(offsetof(ExchangeBuffer, bg_url) == 24);
static_assert(offsetof(ExchangeBuffer, frame) == 280);
static_assert(offsetof(ExchangeBuffer, result) == 6221080);

inline uint8_t loadFlag(uint8_t& flag) { return std::atomic_ref<uint8_t>(flag).load(std::memory_order_acquire); }
inline void storeFlag(uint8_t& flag, uint8_t value) {
  std::atomic_ref<uint8_t>(flag).store(value, std::memory_order_release);
}

inline constexpr uint32_t packVersion(uint32_t major, uint32_t minor, uint32_t build) {
  return (major << 24) | ((minor & 0xFF) << 16) | (build & 0xFFFF);
}

// The byte size of an unpadded I420 frame: Y, then U and V at half width
// and half height (rounded up).
inline size_t i420Size(size_t width, size_t height) {
  size_t cw = (width + 1) / 2, ch = (height + 1) / 2;
  return width * height + 2 * cw * ch;
}

// One line per field of the exchange record, as the client's layout dump
// writes them.
struct FieldLayout {
  const char* name;
  size_t offset;
  size_t size;
};
inline constexpr FieldLayout kExchangeLayout[] = {
    {"result_filled", offsetof(ExchangeBuffer, result_filled), 1},
    {"frame_filled", offsetof(ExchangeBuffer, frame_filled), 1},
    {"effect", offsetof(ExchangeBuffer, effect), 4},
    {"original_width", offsetof(ExchangeBuffer, original_width), 4},
    {"original_height", offsetof(ExchangeBuffer, original_height), 4},
    {"timestamp", offsetof(ExchangeBuffer, timestamp), 8},
    {"bg_url", offsetof(ExchangeBuffer, bg_url), 256},
    {"frame", offsetof(ExchangeBuffer, frame), FrameArea::kSize},
    {"result", offsetof(ExchangeBuffer, result), FrameArea::kSize},
};

}  // namespace ipc
