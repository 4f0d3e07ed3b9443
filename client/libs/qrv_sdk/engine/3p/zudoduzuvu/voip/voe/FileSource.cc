#include "voe/FileSource.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "common/Logger.h"
#include "voe/VoiceEngine.h"

namespace gn {
namespace VoE {

FileSource::FileSource(int32_t ownerChannelId, const std::string& path, bool loop, EndedHook ended)
    : m_owner(ownerChannelId), m_path(path), m_loop(loop), m_ended(std::move(ended)) {
  if (!m_ended) {
    m_ended = [](int32_t owner, std::shared_ptr<FileSource> source) {
      if (auto engine = std::dynamic_pointer_cast<VoiceEngine>(Engine::instance()))
        engine->onFileSourceEnded(owner, std::move(source));
    };
  }
  open();
}

FileSource::~FileSource() = default;

void FileSource::open() {
  m_resampler.reset();
  m_resamplerRate = -1;
  m_reader.reset();
  auto reader = std::make_unique<WavFileReader>();
  std::string error;
  if (!reader->open(m_path, error)) {
    LOG_WRN("[VoE] Sound file %s is not played: %s", m_path.c_str(), error.c_str());
    m_broken = true;
    m_finished = true;
    return;
  }
  const WavInfo& info = reader->info();
  if (info.cutShort())
    LOG_WRN("[VoE] Sound file %s is cut short: %u of its %u data bytes are played", m_path.c_str(), info.dataBytes,
            info.declaredDataBytes);
  m_fileRate = info.sampleRate;
  m_channels = static_cast<size_t>(info.channels);
  m_samplesPer10ms = static_cast<size_t>(m_fileRate / 100);
  m_reader = std::move(reader);
  m_finished = false;
}

int FileSource::PreferredSampleRate() const { return m_fileRate > 0 ? m_fileRate : 48000; }

int FileSource::level() const {
  std::lock_guard<std::mutex> guard(m_levelLock);
  return m_level.LevelFullRange();
}

bool FileSource::isFinished() const { return !m_loop ? m_finished.load() : m_broken.load(); }

webrtc::AudioMixer::Source::AudioFrameInfo FileSource::muted(webrtc::AudioFrame* frame) {
  frame->Mute();
  return AudioFrameInfo::kMuted;
}

void FileSource::reachedEnd() {
  if (m_broken) {
    // A file that cannot be played is removed by its owner, looping or not.
    if (!m_endReported) {
      m_endReported = true;
      m_ended(m_owner, shared_from_this());
    }
    return;
  }
  if (!m_finished.exchange(true) && !m_loop) m_ended(m_owner, shared_from_this());
}

webrtc::AudioMixer::Source::AudioFrameInfo FileSource::GetAudioFrameWithInfo(int rate, webrtc::AudioFrame* frame) {
  if (m_broken || !m_reader) {
    frame->sample_rate_hz_ = rate;
    frame->samples_per_channel_ = static_cast<size_t>(rate / 100);
    frame->num_channels_ = 1;
    reachedEnd();
    std::lock_guard<std::mutex> guard(m_levelLock);
    m_level.Reset();
    return muted(frame);
  }

  if (rate == m_fileRate) {
    m_resampler.reset();
    m_resamplerRate = -1;
  } else if (m_resampler && m_resamplerRate != rate) {
    m_resampler.reset();
    m_resamplerRate = -1;
  } else if (!m_resampler) {
    auto resampler = std::make_shared<WebRTCResampler>();
    try {
      resampler->configure(m_fileRate, static_cast<int>(m_channels), rate, 1);
      m_resampler = std::move(resampler);
      m_resamplerRate = rate;
    } catch (const std::exception& e) {
      // Nothing may throw on the mixer's thread: the file cannot be played
      // at this rate, so it ends here.
      LOG_WRN("[VoE] Sound file %s cannot be converted to %d Hz: %s", m_path.c_str(), rate, e.what());
      m_broken = true;
      m_finished = true;
      return GetAudioFrameWithInfo(rate, frame);
    }
  }

  frame->samples_per_channel_ = m_samplesPer10ms;
  frame->num_channels_ = m_channels;
  frame->sample_rate_hz_ = rate;
  const size_t wanted = m_samplesPer10ms * m_channels;
  int16_t* out = frame->mutable_data();
  const size_t got = m_reader->readSamples(wanted, out);
  // A short last read is padded with silence.
  if (got < wanted) std::fill(out + got, out + wanted, int16_t{0});
  const bool end = got == 0;

  AudioFrameInfo info = AudioFrameInfo::kNormal;
  if (end) {
    info = muted(frame);
  } else if (m_resampler) {
    m_resampler->push(out, static_cast<uint32_t>(m_samplesPer10ms));
    if (m_resampler->process()) {
      std::memcpy(frame->mutable_data(), m_resampler->output(), m_resampler->outputBytes());
      frame->samples_per_channel_ = static_cast<size_t>(rate / 100);
      frame->num_channels_ = 1;
    } else {
      info = muted(frame);
    }
  }

  {
    std::lock_guard<std::mutex> guard(m_levelLock);
    if (end) {
      m_level.Reset();
    } else {
      m_level.ComputeLevel(*frame, 0.01);
    }
  }

  if (end) {
    reachedEnd();
    // The next call plays the file from its start.
    if (m_loop && !m_reader->rewind()) {
      LOG_WRN("[VoE] Sound file %s is not played: cannot be read", m_path.c_str());
      m_broken = true;
    }
  }
  return info;
}

}  // namespace VoE
}  // namespace gn
