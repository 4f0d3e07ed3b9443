// The voice engine over the packaged media engine: one event loop served by a
// primary thread (and by a backup thread only while start-up is slow), the
// factories from which every channel and player makes its own call, the codec
// list, the device manager and monitor, the registry of live channels and the
// process-wide voice-quality settings.
//
// Threads: start and stop on the caller's thread; the queries are posted to
// the loop while the caller waits (never call them from an engine thread:
// they then answer their default at once, logged); the setters are posted.
// Everything that touches a call runs on the primary thread.
//
// The media engine's types appear here only as declarations: the code that
// calls createCall or the format lookups includes their headers itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "voe/VoEChannel.h"
#include "voe/VoEEngine.h"
#include "voe/VoETypes.h"

namespace rtc {
template <class T>
class scoped_refptr;
}
namespace ASIO {
class EventLoop;
}
namespace webrtc {
class AudioDecoderFactory;
class AudioEncoderFactory;
class AudioProcessing;
class AudioState;
class Call;
struct SdpAudioFormat;
}  // namespace webrtc

namespace gn {
namespace VoE {

class FileSource;
class NcSwitch;

struct VoiceEngineOptions {
  // How long start waits for the start-up before the backup thread takes
  // the loop over.
  std::chrono::milliseconds startupLimit{10000};
  // Period of the housekeeping tick (the channels' periodic task); tests
  // lengthen it and tick the channels themselves.
  std::chrono::milliseconds housekeepingPeriod{1000};
  // Runs first in the start-up handler, on the primary thread.
  std::function<void()> startupHook;
  // The media folders (the noise-cancellation kit reads modelFolder).
  std::function<MediaResources()> resources;
  // Makes the channel with a new id; the engine's own skeleton by default.
  std::function<std::shared_ptr<Channel>(class VoiceEngine& engine, int32_t id)> channelFactory;
};

class VoiceEngine : public Engine, public std::enable_shared_from_this<VoiceEngine> {
 public:
  using Options = VoiceEngineOptions;

  // A new engine, not started.
  static std::shared_ptr<VoiceEngine> make(Options options = {});
  // Installs the factory through which Engine::create makes and starts this
  // engine (the VoIP service's start); without options.resources the engine
  // reads the VoIP service's media folders. The SDK calls it once, before it
  // starts the VoIP service. It also installs the engine's player.
  static void install(Options options = {});

  // Process-wide switches.
  static void setProcessActivated(bool activated);
  static bool activatedInProcess();
  static bool isNoiseCancellationReady();

  ~VoiceEngine() override;

  void start();
  void stop() override;
  bool isStarted() const override;
  void setFacadeText(const std::string& text) override;
  void setActivated(bool activated) override { setProcessActivated(activated); }
  bool isActivated() const override { return activatedInProcess(); }

  // Devices and volumes.
  int32_t getDefaultPlayoutDeviceIndex() const override;
  int32_t getDefaultRecordDeviceIndex() const override;
  int32_t currentPlayoutDevice() const override;
  int32_t currentRecordDevice() const override;
  // The devices last selected through selectPlayoutDevice/selectRecordDevice
  // (-1: none yet); read from any thread without waiting for the engine.
  int32_t selectedPlayoutDevice() const;
  int32_t selectedRecordDevice() const;
  std::vector<Device> getPlayoutDevices() const override;
  std::vector<Device> getRecordDevices() const override;
  uint32_t getSpeakerVolume() const override;
  uint32_t getMicVolume() const override;
  void setSpeakerVolume(uint32_t volume) override;
  void setMicVolume(uint32_t volume) override;
  void selectPlayoutDevice(int32_t index, int32_t notify, bool isDefault) override;
  void selectRecordDevice(int32_t index, int32_t notify, bool isDefault) override;
  // Engine thread only.
  void setDevice(int32_t index, bool notify, bool playout, bool isDefault);
  // Posted by the device monitor when the system's endpoints change.
  void onDevicesChanged();

  // Channels, settings and codecs.
  std::shared_ptr<Channel> createChannel() override;
  void destroyChannel(int32_t id);
  VQEConfig getVQEConfig() const override;
  void setVQEConfig(const VQEConfig& config) override;
  std::vector<AudioCodec> getCodecs() const override;
  std::vector<CodecInfo> codecInfos() const;
  // Engine loop only (the loop alone writes them): the current settings and
  // the codec factories every channel's streams use.
  const VQEConfig& loopVQEConfig() const;
  rtc::scoped_refptr<webrtc::AudioEncoderFactory> encoderFactory() const;
  rtc::scoped_refptr<webrtc::AudioDecoderFactory> decoderFactory() const;
  // The media folders (tones are resolved through them).
  MediaResources resources() const;
  // The engine's event loop (the channels' media transports run on it).
  ASIO::EventLoop* eventLoop() const;
  webrtc::SdpAudioFormat findEncoderFormat(const CodecInfo& codec) const;
  webrtc::SdpAudioFormat findDecoderFormat(const CodecInfo& codec) const;
  // A new call with the current settings applied to `apm`; owned by the
  // caller, destroyed on the primary thread. Throws off the primary thread.
  webrtc::Call* createCall(NcSwitch* channel, webrtc::AudioProcessing* apm,
                           const rtc::scoped_refptr<webrtc::AudioState>& state);

  // Posted in every state: the channel with that id, if any, detaches the
  // source from its mixer.
  void onFileSourceEnded(int32_t channelId, std::shared_ptr<FileSource> source);

  // Runs `work` on the engine's loop (a throw is logged).
  void post(std::function<void()> work);
  // True on the primary engine thread.
  bool onPrimaryThread() const;

  // The codec list rule: the entry of one supported format, or false when
  // the format is left out.
  static bool codecFor(const std::string& name, int32_t clockRate, int32_t channels,
                       CodecInfo& out);

 private:
  struct Impl;
  explicit VoiceEngine(Options options);
  // The engine's own parts of the start-up and stop jobs (on its loop), and
  // of a start-up that a stop overtook.
  void onPrimaryStarted();
  void onStop();
  void dropMediaObjects();
  void armHousekeeping();
  void armPump();
  // Arms the pump from any thread unless it is armed already.
  void wakePump();
  // The same for the housekeeping timer.
  void wakeHousekeeping();

  std::unique_ptr<Impl> m;
};

}  // namespace VoE
}  // namespace gn
