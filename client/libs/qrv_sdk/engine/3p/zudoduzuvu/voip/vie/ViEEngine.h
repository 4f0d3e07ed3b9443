// The process-wide video engine. The engine is made through an installed
// factory, like the voice engine.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "voip/vie/Device.h"
#include "voip/vie/Frame.h"

namespace gn {

class MediaEngine;

namespace ViE {

// The render summary of a call's streams, by stream key.
using Streams = std::map<int32_t, std::shared_ptr<Frame>>;

class Engine {
 public:
  using Factory = std::function<std::shared_ptr<Engine>(const std::vector<std::string>& excluded)>;

  virtual ~Engine() = default;

  static std::shared_ptr<Engine> instance();
  // Makes the engine through the installed factory when there is none and
  // keeps a copy of the capture-device names to ignore in it.
  static void create(const std::vector<std::string>& excludedDevices);
  static void destroy();
  static void setFactory(Factory factory);

  virtual void stop() {}
  // A new video channel (a media engine of key 8 that is also a
  // ViE::Channel), or null when the engine cannot make one.
  virtual std::shared_ptr<MediaEngine> createChannel() { return nullptr; }

  // True when `name` (UTF-8) is, byte for byte, one of the excluded names.
  bool isDeviceExcluded(const std::string& name) const;
  // Capture fell back from one capture engine to another (an EVT line).
  void onCaptureEngineFailback(int32_t sourceEngine, int32_t targetEngine, bool success);

 private:
  // Set once by create, before anyone else can reach the engine.
  std::vector<std::string> m_excludedDevices;
};

}  // namespace ViE
}  // namespace gn
