#include "voe/CustomAudioTransport.h"

#include <algorithm>

#include "audio/utility/audio_frame_operations.h"
#include "modules/audio_processing/include/audio_processing.h"

namespace gn {
namespace VoE {

CustomAudioTransport::CustomAudioTransport(webrtc::AudioMixer* mixer, webrtc::AudioProcessing* apm,
                                           webrtc::AudioTransport* downstream)
    : webrtc::AudioTransportImpl(mixer, apm, nullptr), m_apm(apm), m_downstream(downstream) {}

int32_t CustomAudioTransport::NeedMorePlayData(size_t samplesPerChannel, size_t bytesPerSample, size_t channels,
                                               uint32_t sampleRate, void* samples, size_t& samplesOut,
                                               int64_t* elapsedMs, int64_t* ntpMs) {
  m_playoutFormat.store(sampleRate << 8 | static_cast<uint32_t>(channels & 0xFF));
  ++m_playoutBlocks;
  return webrtc::AudioTransportImpl::NeedMorePlayData(samplesPerChannel, bytesPerSample, channels, sampleRate,
                                                      samples, samplesOut, elapsedMs, ntpMs);
}

// A playout that stands still while the microphone goes on left the
// canceller short of its reference for every microphone block meanwhile: a
// restarted playout device on a sound server asks for its first blocks only
// after up to a couple of seconds, and a process that was stopped gets its
// microphone's backlog far faster than it plays. The canceller came out of
// such a stretch holding the microphone down to near silence for tens of
// seconds, whether the far end talked or not.
void CustomAudioTransport::keepEchoReference() {
  const uint64_t played = m_playoutBlocks.load();
  if (played != m_playoutSeen) {
    m_playoutSeen = played;
    m_blocksWithoutPlayout = 0;
    return;
  }
  const uint32_t format = m_playoutFormat.load();
  if (!m_apm || format == 0 || ++m_blocksWithoutPlayout <= kPlayoutStallBlocks) return;
  const int rate = static_cast<int>(format >> 8);
  const size_t channels = format & 0xFF;
  // A block of the playout's own format (10 ms at its rate), whatever the
  // microphone's is: another format would make the module start anew.
  m_reference.assign(static_cast<size_t>(rate / 100) * channels, 0);
  const webrtc::StreamConfig config(rate, channels);
  m_apm->ProcessReverseStream(m_reference.data(), config, config, m_reference.data());
}

int32_t CustomAudioTransport::RecordedDataIsAvailable(const void* samples, size_t samplesPerChannel,
                                                      size_t bytesPerSample, size_t channels, uint32_t sampleRate,
                                                      uint32_t totalDelayMs, int32_t clockDrift,
                                                      uint32_t currentMicLevel, bool keyPressed,
                                                      uint32_t& newMicLevel) {
  std::lock_guard<std::mutex> guard(m_lock);
  keepEchoReference();
  std::vector<webrtc::AudioFrame*> deviceFrames;
  for (auto& entry : m_devices) {
    if (entry.startOnFirstUse) {
      entry.startOnFirstUse = false;
      entry.device->startRecording();
    }
    if (!entry.device->isRecording()) continue;
    entry.device->setFormat(static_cast<int>(sampleRate), channels);
    webrtc::AudioFrame* frame = entry.device->getFrame(samplesPerChannel);
    if (frame && !frame->muted()) deviceFrames.push_back(frame);
  }

  std::vector<webrtc::AudioFrame*> mixList;
  if (!(m_mixMode & kNoMicrophone)) {
    m_microphone.UpdateFrame(0, static_cast<const int16_t*>(samples), samplesPerChannel,
                             static_cast<int>(sampleRate), webrtc::AudioFrame::kUndefined,
                             webrtc::AudioFrame::kVadUnknown, channels);
    mixList.push_back(&m_microphone);
  }
  if (!(m_mixMode & kNoDevices) && !m_mixFlag)
    for (webrtc::AudioFrame* frame : deviceFrames) mixList.push_back(frame);

  const webrtc::AudioFrame* chosen = nullptr;
  size_t outChannels = channels;
  if (mixList.size() == 1) {
    chosen = mixList.front();
    outChannels = chosen->num_channels_;
  } else if (mixList.empty()) {
    m_silent.sample_rate_hz_ = static_cast<int>(sampleRate);
    m_silent.samples_per_channel_ = samplesPerChannel;
    m_silent.num_channels_ = channels;
    m_silent.Mute();
    chosen = &m_silent;
  } else {
    outChannels = std::min<size_t>(channels, 2);
    for (webrtc::AudioFrame* frame : mixList) {
      if (frame->num_channels_ > outChannels) webrtc::AudioFrameOperations::DownmixChannels(outChannels, frame);
    }
    m_combiner.Combine(mixList, outChannels, static_cast<int>(sampleRate), mixList.size(), &m_mix);
    chosen = &m_mix;
  }
  return m_downstream->RecordedDataIsAvailable(chosen->data(), samplesPerChannel, bytesPerSample, outChannels,
                                               sampleRate, totalDelayMs, clockDrift, currentMicLevel, keyPressed,
                                               newMicLevel);
}

void CustomAudioTransport::addDevice(const std::shared_ptr<ExternalCaptureDevice>& device, bool startOnFirstUse) {
  std::lock_guard<std::mutex> guard(m_lock);
  for (const auto& entry : m_devices) {
    if (entry.device == device) return;
  }
  m_devices.push_back({device, startOnFirstUse});
}

void CustomAudioTransport::removeDevice(const std::shared_ptr<ExternalCaptureDevice>& device) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_devices.erase(std::remove_if(m_devices.begin(), m_devices.end(),
                                 [&](const Entry& entry) { return entry.device == device; }),
                  m_devices.end());
}

void CustomAudioTransport::setMixMode(int mode) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_mixMode = mode;
}

int CustomAudioTransport::mixMode() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_mixMode;
}

void CustomAudioTransport::setMixFlag(bool flag) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_mixFlag = flag;
}

bool CustomAudioTransport::mixFlag() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_mixFlag;
}

}  // namespace VoE
}  // namespace gn
