// The process-wide voice engine as the VoIP layer sees it. The engine itself
// is built elsewhere; what creates it is installed as a factory, so the VoIP
// service can bring it up and down without knowing its kind.
//
// Threads: create and destroy run on the VoIP service's loop; the queries may
// come from any thread (each engine answers on its own thread while the
// caller waits).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "voe/VQEConfig.h"
#include "voe/VoETypes.h"

namespace gn {
namespace VoE {

class Channel;

struct AudioCodec {
  int32_t payloadType = 0;
  int32_t clockRate = 0;  // Hz
  std::string name;
  int32_t channels = 1;
};

using VoiceQualityOptions = VQEConfig;

class Engine {
 public:
  using Factory = std::function<std::shared_ptr<Engine>()>;

  virtual ~Engine() = default;

  // The running engine, or null before create and after destroy.
  static std::shared_ptr<Engine> instance();
  // Makes the engine through the installed factory when there is none; with
  // no factory installed there is no voice engine.
  static void create();
  // Stops and releases the engine when there is one.
  static void destroy();
  static void setFactory(Factory factory);

  virtual std::vector<AudioCodec> getCodecs() const = 0;
  virtual std::vector<Device> getPlayoutDevices() const = 0;
  virtual std::vector<Device> getRecordDevices() const = 0;
  // Negative when none is selected or the engine is not running.
  virtual int32_t currentPlayoutDevice() const = 0;
  virtual int32_t currentRecordDevice() const = 0;
  virtual void selectPlayoutDevice(int32_t index, int32_t notify, bool isDefault) = 0;
  virtual void selectRecordDevice(int32_t index, int32_t notify, bool isDefault) = 0;
  virtual VQEConfig getVQEConfig() const = 0;
  virtual void setVQEConfig(const VQEConfig& config) = 0;
  virtual void setActivated(bool activated) = 0;
  virtual bool isActivated() const { return true; }
  // Null when the engine is not running.
  virtual std::shared_ptr<Channel> createChannel() = 0;
  // Device volumes, 0 to 255; read by the media dispatcher's level poll.
  virtual int32_t playoutVolume() const { return static_cast<int32_t>(getSpeakerVolume()); }
  virtual int32_t recordVolume() const { return static_cast<int32_t>(getMicVolume()); }
  // Called once by destroy before the engine is released.
  virtual void stop() {}

  // Devices and volumes (volumes on the 0..255 scale). An engine that has
  // none answers as a stopped one: -1, 0, nothing done.
  virtual int32_t getDefaultPlayoutDeviceIndex() const { return -1; }
  virtual int32_t getDefaultRecordDeviceIndex() const { return -1; }
  virtual uint32_t getSpeakerVolume() const { return 0; }
  virtual uint32_t getMicVolume() const { return 0; }
  virtual void setSpeakerVolume(uint32_t volume) { (void)volume; }
  virtual void setMicVolume(uint32_t volume) { (void)volume; }
  // The start-up completed and the engine was not stopped since.
  virtual bool isStarted() const { return false; }
  // A text of the audio facade that the engine keeps.
  virtual void setFacadeText(const std::string& text) { (void)text; }

  // The names other parts of the layer use.
  std::vector<AudioCodec> audioCodecs() const { return getCodecs(); }
  std::vector<Device> playoutDevices() const { return getPlayoutDevices(); }
  std::vector<Device> recordDevices() const { return getRecordDevices(); }
  VoiceQualityOptions voiceQualityOptions() const { return getVQEConfig(); }
  void setVoiceQualityOptions(const VoiceQualityOptions& o) { setVQEConfig(o); }
  void setPlayoutVolume(uint32_t volume) { setSpeakerVolume(volume); }
  void setRecordVolume(uint32_t volume) { setMicVolume(volume); }
  bool stateFlag() const { return isStarted(); }
  void forward(const std::string& text) { setFacadeText(text); }
};

}  // namespace VoE
}  // namespace gn
