/*
 * Turns pushed 16-bit frames into 10 ms blocks of another rate and channel count. push() stores
 * input in the ring, and each process() takes one block out of it and leaves the converted block
 * in m_output until the next one, so callers repeat process() until it returns false. Until
 * configure() has succeeded, both do nothing.
 */
#include "voe/WebRTCResampler.h"

#include <string>

#include "audio/remix_resample.h"
#include "vie/VoIPException.h"
#include "voe/WebRtcSetup.h"

namespace gn {
namespace VoE {

namespace {

bool supportedRate(int rate) {
  switch (rate) {
    case 8000:
    case 16000:
    case 32000:
    case 44100:
    case 48000:
    case 96000:
      return true;
  }
  return false;
}

bool supportedChannels(int channels) { return channels == 1 || channels == 2 || channels == 4; }

// Muted, no samples, nothing known about speech or voice activity.
void resetFrame(webrtc::AudioFrame& frame, int rate, int channels) {
  frame.Reset();
  frame.sample_rate_hz_ = rate;
  frame.num_channels_ = static_cast<size_t>(channels);
  frame.samples_per_channel_ = 0;
  frame.speech_type_ = webrtc::AudioFrame::kUndefined;
  frame.vad_activity_ = webrtc::AudioFrame::kVadUnknown;
}

}  // namespace

void WebRTCResampler::configure(int inputRate, int inputChannels, int outputRate,
                                int outputChannels) {
  initWebRtc();
  // Cleared before the checks: a throw below leaves the resampler idle even if an earlier
  // configuration had worked.
  m_ready = false;
  // The texts are kept as callers and logs know them ("unsopported" included).
  if (!supportedRate(inputRate))
    throw VoIPException("unsupported input frame rate " + std::to_string(inputRate));
  if (!supportedRate(outputRate))
    throw VoIPException("unsopported output frame rate " + std::to_string(outputRate));
  if (!supportedChannels(inputChannels))
    throw VoIPException("unsupported input channels " + std::to_string(inputChannels));
  if (!supportedChannels(outputChannels))
    throw VoIPException("unsupported output channels " + std::to_string(outputChannels));

  // RemixAndResample takes the wanted rate and channel count from this frame, so both must be set
  // before the first process().
  resetFrame(m_output, outputRate, outputChannels);
  m_inputFrames = size_t(inputRate) * 10 / 1000;
  // Room for two blocks of 16-bit frames: stereo at 48,000 Hz gives 480 frames per block and a
  // ring of 960 frames of 4 bytes.
  m_ring.init(static_cast<uint32_t>(2 * m_inputFrames), static_cast<uint32_t>(inputChannels) * 2);
  m_outputFrames = size_t(outputRate) * 10 / 1000;
  m_inputRate = inputRate;
  m_inputChannels = static_cast<size_t>(inputChannels);
  m_outputChannels = static_cast<size_t>(outputChannels);
  m_ready = true;
}

void WebRTCResampler::push(const void* data, uint32_t frames) {
  if (!m_ready) return;
  m_ring.write(data, frames);
}

bool WebRTCResampler::process() {
  if (!m_ready || m_ring.readable() < m_inputFrames) return false;
  // With no destination given, the ring copies the block to its scratch storage, from where it is
  // converted.
  if (!m_ring.read(nullptr, static_cast<uint32_t>(m_inputFrames))) return false;
  webrtc::voe::RemixAndResample(reinterpret_cast<const int16_t*>(m_ring.scratch()), m_inputFrames,
                                m_inputChannels, m_inputRate, &m_resampler, &m_output);
  return true;
}

}  // namespace VoE
}  // namespace gn
