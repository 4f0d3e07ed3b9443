// The process-wide video engine and the video records the VoIP layer passes
// around. The engine is made through an installed factory, like the voice
// engine.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gn {

class MediaEngine;

namespace ViE {

struct Device {
  std::string name;
  std::string uniqueId;
  std::string deviceId;
  int32_t type = 0;

  // Same name; else, with both device ids empty, same unique id; else same
  // unique id and device id.
  bool operator==(const Device& o) const {
    if (name == o.name) return true;
    if (deviceId.empty() && o.deviceId.empty()) return uniqueId == o.uniqueId;
    return uniqueId == o.uniqueId && deviceId == o.deviceId;
  }
  bool operator!=(const Device& o) const { return !(*this == o); }
};

struct VideoFormat {
  int32_t width = 0;
  int32_t height = 0;
  int32_t fps = 0;
  bool operator==(const VideoFormat&) const = default;
};

// One rendered frame of a stream; the video engine defines it.
struct Frame;
// The render summary of a call's streams, by stream key.
using Streams = std::map<int32_t, std::shared_ptr<Frame>>;

struct VideoCodec {
  int32_t kind = 0;  // 0 VP8, 1 VP9, 2 H264
};

inline const char* videoCodecName(const VideoCodec& c) {
  switch (c.kind) {
    case 0: return "VP8";
    case 1: return "VP9";
    case 2: return "H264";
    default: return "UNKNOWN";
  }
}

inline int32_t videoCodecPayloadType(const VideoCodec& c) {
  return c.kind >= 0 && c.kind <= 2 ? 120 + c.kind : -1;
}

class Engine {
 public:
  using Factory = std::function<std::shared_ptr<Engine>(const std::vector<std::string>& excluded)>;

  virtual ~Engine() = default;

  static std::shared_ptr<Engine> instance();
  // Makes the engine through the installed factory when there is none,
  // telling it which capture devices to ignore.
  static void create(const std::vector<std::string>& excludedDevices);
  static void destroy();
  static void setFactory(Factory factory);

  virtual void stop() {}
  // A new video channel (a media engine of key 8 that is also a
  // ViE::Channel), or null when the engine cannot make one.
  virtual std::shared_ptr<MediaEngine> createChannel() { return nullptr; }
};

}  // namespace ViE
}  // namespace gn
