/*
 * Keeps one process-wide audio layer setting under a lock and builds an audio device module from a
 * copy of it. The PulseAudio layer is made elsewhere; the null and WAV layers are WebRTC's test
 * module inside a thin wrapper. The wrapper answers the device questions itself and passes the
 * rest on, apart from filtering the transport's registration. A module takes its layer when it is
 * created, so a later change of the setting affects only modules created after it.
 */
#include "adm/AudioDeviceFactory.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "adm/AudioLayer.h"
#include "api/make_ref_counted.h"
#include "api/task_queue/default_task_queue_factory.h"
#include "common/Logger.h"
#include "modules/audio_device/include/test_audio_device.h"
#include "voe/WebRtcSetup.h"

namespace gn {
namespace VoE {

namespace {

std::mutex g_lock;
AudioLayerSetting g_setting;  // guarded by g_lock

// The test modules keep a pointer to their task-queue factory, so it lives
// for the whole process.
webrtc::TaskQueueFactory* taskQueueFactory() {
  // Made on the first call, and only once even if several threads arrive together.
  static std::unique_ptr<webrtc::TaskQueueFactory> factory =
      webrtc::CreateDefaultTaskQueueFactory();
  return factory.get();
}

// Endless silence, 10 ms at a time.
class SilenceCapturer : public webrtc::TestAudioDeviceModule::Capturer {
 public:
  // Must agree with the rate given to SamplesPerFrame in Capture, or the blocks would not be 10 ms
  // long.
  int SamplingFrequency() const override { return 48000; }
  int NumChannels() const override { return 1; }
  bool Capture(rtc::BufferT<int16_t>* buffer) override {
    // At 48,000 Hz a 10 ms block is 480 samples, and with one channel that is 480 values. The
    // callback returns how many it filled, which becomes the buffer's size, so it must write them
    // all.
    buffer->SetData(webrtc::TestAudioDeviceModule::SamplesPerFrame(48000),
                    [](rtc::ArrayView<int16_t> data) {
                      std::fill(data.begin(), data.end(), 0);
                      return data.size();
                    });
    // True tells the test module that more data will follow; false would end the capture.
    return true;
  }
};

// The test layers over the engine's test module. It lists one playout and
// one recording device for the WAV layer ("WAV file", the file's path as the
// guid) and none for the null layer, and lets a transport be unregistered
// when none was registered (the engine's module aborts on that).
class TestLayerModule : public webrtc::AudioDeviceModule {
 public:
  // An empty guid means that the direction has no device. The two are independent, so one
  // direction can have a device while the other has none.
  TestLayerModule(rtc::scoped_refptr<webrtc::AudioDeviceModule> inner, std::string playGuid,
                  std::string recGuid)
      : m_inner(std::move(inner)), m_playGuid(std::move(playGuid)), m_recGuid(std::move(recGuid)) {}

  int32_t RegisterAudioCallback(webrtc::AudioTransport* transport) override {
    // Only an unregistration with nothing registered stops here and counts as success. After a
    // transport was set, the first null is passed on and a second null ends here.
    if (!transport && !m_registered) return 0;
    // Noted before the inner call and whatever that call returns.
    m_registered = transport != nullptr;
    return m_inner->RegisterAudioCallback(transport);
  }
  // The guid doubles as the sign that a device exists, so the count is 0 or 1.
  int16_t PlayoutDevices() override { return m_playGuid.empty() ? 0 : 1; }
  int16_t RecordingDevices() override { return m_recGuid.empty() ? 0 : 1; }
  int32_t PlayoutDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                            char guid[webrtc::kAdmMaxGuidSize]) override {
    return deviceName(m_playGuid, index, name, guid);
  }
  int32_t RecordingDeviceName(uint16_t index, char name[webrtc::kAdmMaxDeviceNameSize],
                              char guid[webrtc::kAdmMaxGuidSize]) override {
    return deviceName(m_recGuid, index, name, guid);
  }
  // Only checks the index. The inner module is not told, because its capturer and renderer were
  // fixed when it was created. With a WAV device, 0 and 0xFFFF succeed and 1 gives -1.
  int32_t SetPlayoutDevice(uint16_t index) override { return valid(m_playGuid, index) ? 0 : -1; }
  // The device type is not looked at: any value means the one device, if there is one.
  int32_t SetPlayoutDevice(WindowsDeviceType) override { return m_playGuid.empty() ? -1 : 0; }
  int32_t SetRecordingDevice(uint16_t index) override { return valid(m_recGuid, index) ? 0 : -1; }
  int32_t SetRecordingDevice(WindowsDeviceType) override { return m_recGuid.empty() ? -1 : 0; }

  // From here to the end of the public part the calls go to the inner module unchanged, so whether
  // the module is initialised, playing or recording is kept there and not in the wrapper.
  int32_t ActiveAudioLayer(AudioLayer* audioLayer) const override {
    return m_inner->ActiveAudioLayer(audioLayer);
  }
  int32_t Init() override { return m_inner->Init(); }
  int32_t Terminate() override { return m_inner->Terminate(); }
  bool Initialized() const override { return m_inner->Initialized(); }
  // Availability is the inner module's answer and does not look at the guids, so it is separate
  // from the device count above.
  int32_t PlayoutIsAvailable(bool* available) override {
    return m_inner->PlayoutIsAvailable(available);
  }
  int32_t InitPlayout() override { return m_inner->InitPlayout(); }
  bool PlayoutIsInitialized() const override { return m_inner->PlayoutIsInitialized(); }
  int32_t RecordingIsAvailable(bool* available) override {
    return m_inner->RecordingIsAvailable(available);
  }
  int32_t InitRecording() override { return m_inner->InitRecording(); }
  bool RecordingIsInitialized() const override { return m_inner->RecordingIsInitialized(); }
  int32_t StartPlayout() override { return m_inner->StartPlayout(); }
  int32_t StopPlayout() override { return m_inner->StopPlayout(); }
  bool Playing() const override { return m_inner->Playing(); }
  int32_t StartRecording() override { return m_inner->StartRecording(); }
  int32_t StopRecording() override { return m_inner->StopRecording(); }
  bool Recording() const override { return m_inner->Recording(); }
  int32_t InitSpeaker() override { return m_inner->InitSpeaker(); }
  bool SpeakerIsInitialized() const override { return m_inner->SpeakerIsInitialized(); }
  int32_t InitMicrophone() override { return m_inner->InitMicrophone(); }
  bool MicrophoneIsInitialized() const override { return m_inner->MicrophoneIsInitialized(); }
  int32_t SpeakerVolumeIsAvailable(bool* available) override {
    return m_inner->SpeakerVolumeIsAvailable(available);
  }
  int32_t SetSpeakerVolume(uint32_t volume) override { return m_inner->SetSpeakerVolume(volume); }
  int32_t SpeakerVolume(uint32_t* volume) const override { return m_inner->SpeakerVolume(volume); }
  int32_t MaxSpeakerVolume(uint32_t* maxVolume) const override {
    return m_inner->MaxSpeakerVolume(maxVolume);
  }
  int32_t MinSpeakerVolume(uint32_t* minVolume) const override {
    return m_inner->MinSpeakerVolume(minVolume);
  }
  int32_t MicrophoneVolumeIsAvailable(bool* available) override {
    return m_inner->MicrophoneVolumeIsAvailable(available);
  }
  int32_t SetMicrophoneVolume(uint32_t volume) override {
    return m_inner->SetMicrophoneVolume(volume);
  }
  int32_t MicrophoneVolume(uint32_t* volume) const override {
    return m_inner->MicrophoneVolume(volume);
  }
  int32_t MaxMicrophoneVolume(uint32_t* maxVolume) const override {
    return m_inner->MaxMicrophoneVolume(maxVolume);
  }
  int32_t MinMicrophoneVolume(uint32_t* minVolume) const override {
    return m_inner->MinMicrophoneVolume(minVolume);
  }
  int32_t SpeakerMuteIsAvailable(bool* available) override {
    return m_inner->SpeakerMuteIsAvailable(available);
  }
  int32_t SetSpeakerMute(bool enable) override { return m_inner->SetSpeakerMute(enable); }
  int32_t SpeakerMute(bool* enabled) const override { return m_inner->SpeakerMute(enabled); }
  int32_t MicrophoneMuteIsAvailable(bool* available) override {
    return m_inner->MicrophoneMuteIsAvailable(available);
  }
  int32_t SetMicrophoneMute(bool enable) override { return m_inner->SetMicrophoneMute(enable); }
  int32_t MicrophoneMute(bool* enabled) const override { return m_inner->MicrophoneMute(enabled); }
  int32_t StereoPlayoutIsAvailable(bool* available) const override {
    return m_inner->StereoPlayoutIsAvailable(available);
  }
  int32_t SetStereoPlayout(bool enable) override { return m_inner->SetStereoPlayout(enable); }
  int32_t StereoPlayout(bool* enabled) const override { return m_inner->StereoPlayout(enabled); }
  int32_t StereoRecordingIsAvailable(bool* available) const override {
    return m_inner->StereoRecordingIsAvailable(available);
  }
  int32_t SetStereoRecording(bool enable) override { return m_inner->SetStereoRecording(enable); }
  int32_t StereoRecording(bool* enabled) const override {
    return m_inner->StereoRecording(enabled);
  }
  int32_t PlayoutDelay(uint16_t* delayMS) const override { return m_inner->PlayoutDelay(delayMS); }
  bool BuiltInAECIsAvailable() const override { return m_inner->BuiltInAECIsAvailable(); }
  bool BuiltInAGCIsAvailable() const override { return m_inner->BuiltInAGCIsAvailable(); }
  bool BuiltInNSIsAvailable() const override { return m_inner->BuiltInNSIsAvailable(); }
  int32_t EnableBuiltInAEC(bool enable) override { return m_inner->EnableBuiltInAEC(enable); }
  int32_t EnableBuiltInAGC(bool enable) override { return m_inner->EnableBuiltInAGC(enable); }
  int32_t EnableBuiltInNS(bool enable) override { return m_inner->EnableBuiltInNS(enable); }
  int32_t GetPlayoutUnderrunCount() const override { return m_inner->GetPlayoutUnderrunCount(); }

 private:
  // Index 0 is the only device and 0xFFFF stands for the default, which is that same device. With
  // an empty guid no index is valid.
  static bool valid(const std::string& guid, uint16_t index) {
    return !guid.empty() && (index == 0 || index == 0xFFFF);
  }
  // Serves both directions. The name buffer is required, while the guid buffer may be null. Both
  // are taken to have WebRTC's full sizes, since the pointers carry no length.
  static int32_t deviceName(const std::string& device, uint16_t index, char* name, char* guid) {
    if (!valid(device, index) || !name) return -1;
    std::snprintf(name, webrtc::kAdmMaxDeviceNameSize, "%s", "WAV file");
    // Printed through "%s", so a percent sign in the path is copied as it is. A path longer than
    // the buffer is cut and still terminated, so the guid can be shorter than the real path.
    if (guid) std::snprintf(guid, webrtc::kAdmMaxGuidSize, "%s", device.c_str());
    return 0;
  }

  // The counted reference keeps the inner module alive for as long as the wrapper.
  rtc::scoped_refptr<webrtc::AudioDeviceModule> m_inner;
  std::string m_playGuid;
  std::string m_recGuid;
  // True while the last registration passed on carried a transport; only RegisterAudioCallback
  // uses it.
  bool m_registered = false;
};

}  // namespace

// Replaces the whole setting in one step, so a reader never sees the kind of one setting with the
// paths of another.
void setAudioLayer(const AudioLayerSetting& setting) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_setting = setting;
}

// Returns a copy, so the caller can go on using it without the lock.
AudioLayerSetting audioLayer() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_setting;
}

rtc::scoped_refptr<webrtc::AudioDeviceModule> createAudioDeviceModule() {
  // Runs before any layer is built, whichever one is chosen.
  initWebRtc();
  // One copy serves the whole call: the file that is checked below is the file that is opened,
  // even if another thread changes the setting meanwhile.
  AudioLayerSetting setting = audioLayer();
  using Test = webrtc::TestAudioDeviceModule;
  switch (setting.kind) {
    case AudioLayerSetting::kPulseAudio:
      return createPulseAudioDeviceModule();
    case AudioLayerSetting::kNull:
      // Silence comes in as one channel and playout is taken as two channels at 48,000 Hz and
      // thrown away. The two empty guids make the wrapper list no devices.
      return rtc::make_ref_counted<TestLayerModule>(
          Test::Create(taskQueueFactory(), std::make_unique<SilenceCapturer>(),
                       Test::CreateDiscardRenderer(48000, 2)),
          "", "");
    case AudioLayerSetting::kWavFile:
      // The engine's WAV reader and writer abort on a file they cannot open.
      if (::access(setting.wavInput.c_str(), R_OK) != 0) {
        LOG_FLT("Cannot read the microphone's WAV file '%s'", setting.wavInput.c_str());
        return nullptr;
      }
      // The input is played once, not repeated, and playout is written as one channel at the
      // chosen rate. The guids follow the direction of the sound: the output file is the playout
      // device and the input file the recording device.
      return rtc::make_ref_counted<TestLayerModule>(
          Test::Create(taskQueueFactory(), Test::CreateWavFileReader(setting.wavInput, false),
                       Test::CreateWavFileWriter(setting.wavOutput, setting.wavOutputRate, 1)),
          setting.wavOutput, setting.wavInput);
  }
  // Reached only when the kind is none of the listed values.
  return nullptr;
}

}  // namespace VoE
}  // namespace gn
