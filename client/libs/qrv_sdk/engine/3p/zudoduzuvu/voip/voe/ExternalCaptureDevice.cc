#include "voe/ExternalCaptureDevice.h"

namespace gn {
namespace VoE {

ExternalCaptureDevice::ExternalCaptureDevice() { setFormat(48000, 1); }

void ExternalCaptureDevice::setFormat(int sampleRate, size_t channels) {
  m_frame.Reset();
  m_frame.sample_rate_hz_ = sampleRate;
  m_frame.num_channels_ = channels;
  m_frame.samples_per_channel_ = 0;
  m_frame.speech_type_ = webrtc::AudioFrame::kUndefined;
  m_frame.vad_activity_ = webrtc::AudioFrame::kVadUnknown;
}

webrtc::AudioFrame* ExternalCaptureDevice::getFrame(size_t samplesPerChannel) {
  size_t channels = m_frame.num_channels_ ? m_frame.num_channels_ : 1;
  if (samplesPerChannel > m_frame.max_16bit_samples() / channels) return nullptr;
  m_frame.samples_per_channel_ = samplesPerChannel;
  return &m_frame;
}

}  // namespace VoE
}  // namespace gn
