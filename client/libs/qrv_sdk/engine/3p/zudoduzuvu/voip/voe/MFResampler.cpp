#include "voe/MFResampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "vie/VoIPException.h"

namespace gn {
namespace VoE {

namespace {

// The best quality: the counterpart of the longest filter.
constexpr int kQuality = SPEEX_RESAMPLER_QUALITY_MAX;

[[noreturn]] void fail(const char* text, uint32_t code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08x", code);
  throw VoIPException(std::string(text) + hex + ")");
}

bool supported(const MFResampler::Format& f) {
  return f.sampleRate > 0 && f.bitsPerSample == 16 && (f.channels == 1 || f.channels == 2);
}

// Mixes stereo down to mono (the mean) or copies mono up to stereo.
void convertChannels(const int16_t* in, uint32_t frames, uint32_t from, uint32_t to,
                     std::vector<int16_t>& out) {
  out.resize(size_t(frames) * to);
  for (uint32_t i = 0; i < frames; ++i) {
    if (from == to) {
      for (uint32_t c = 0; c < to; ++c) out[size_t(i) * to + c] = in[size_t(i) * from + c];
    } else if (from == 2) {
      out[i] = static_cast<int16_t>((int32_t(in[2 * i]) + in[2 * i + 1]) / 2);
    } else {
      out[2 * size_t(i)] = out[2 * size_t(i) + 1] = in[i];
    }
  }
}

}  // namespace

MFResampler::~MFResampler() { reset(); }

void MFResampler::init(const Format& input, const Format& output) {
  reset();
  if (!supported(input))
    fail("failed to set MFResampler input format (", RESAMPLER_ERR_INVALID_ARG);
  if (!supported(output))
    fail("failed to set MFResampler output format (", RESAMPLER_ERR_INVALID_ARG);
  // Resample the smaller channel count: mix down before, copy up after.
  uint32_t channels = std::min(input.channels, output.channels);
  int err = RESAMPLER_ERR_SUCCESS;
  m_state = speex_resampler_init(channels, input.sampleRate, output.sampleRate, kQuality, &err);
  if (!m_state || err != RESAMPLER_ERR_SUCCESS) {
    reset();
    fail("failed to create MFResampler media object (", static_cast<uint32_t>(err));
  }
  // Without this the first output is delayed by half the filter of zeros.
  speex_resampler_skip_zeros(m_state);
  m_inputChannels = input.channels;
  m_outputChannels = output.channels;
  m_inputFrameBytes = input.channels * (input.bitsPerSample / 8u);
  m_outputFrameBytes = output.channels * (output.bitsPerSample / 8u);
}

void MFResampler::reset() {
  if (m_state) speex_resampler_destroy(m_state);
  m_state = nullptr;
  m_pending.clear();
  m_output.clear();
}

void MFResampler::push(const void* data, uint32_t frames) {
  if (!m_state || frames == 0) return;
  uint32_t channels = std::min(m_inputChannels, m_outputChannels);
  convertChannels(static_cast<const int16_t*>(data), frames, m_inputChannels, channels, m_mixed);

  spx_uint32_t inRate = 0, outRate = 0;
  speex_resampler_get_rate(m_state, &inRate, &outRate);
  // Room for every output frame this input can give, plus the filter's slack;
  // the loop covers a resampler that still leaves input unread.
  size_t room = size_t(uint64_t(frames) * outRate / inRate) + 16;
  std::vector<int16_t> resampled;
  const int16_t* in = m_mixed.data();
  uint32_t left = frames;
  while (left > 0) {
    size_t done = resampled.size();
    resampled.resize(done + room * channels);
    spx_uint32_t inLen = left;
    spx_uint32_t outLen = static_cast<spx_uint32_t>(room);
    speex_resampler_process_interleaved_int(m_state, in, &inLen, resampled.data() + done, &outLen);
    resampled.resize(done + size_t(outLen) * channels);
    if (inLen == 0 && outLen == 0) break;  // no progress: drop the rest
    in += size_t(inLen) * channels;
    left -= inLen;
  }

  std::vector<int16_t> converted;
  convertChannels(resampled.data(), static_cast<uint32_t>(resampled.size() / channels), channels,
                  m_outputChannels, converted);
  m_pending.insert(m_pending.end(), converted.begin(), converted.end());
}

bool MFResampler::process() {
  m_output.clear();
  if (!m_state || m_pending.empty()) return false;
  size_t frameSamples = m_outputChannels;
  size_t maxSamples = (kBlockBytes / m_outputFrameBytes) * frameSamples;
  size_t take = std::min(maxSamples, m_pending.size());
  m_output.assign(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(take));
  m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<ptrdiff_t>(take));
  return !m_output.empty();
}

}  // namespace VoE
}  // namespace gn
