#include "voe/SoundSharingDeviceLinux.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "common/Logger.h"
#include "vie/VoIPException.h"
#include "voe/PulseSoundSharingSource.h"

namespace gn {
namespace VoE {

namespace {

// Reads per window over which audio must stand before it is drained: a
// second of 10 ms blocks.
constexpr int kWindowReads = 100;
// Left in the ring when draining, against jitter beyond the window's worst
// (a sound server hands over a few ms at a time); draining starts only above
// twice that, so slow drift between the two clocks drops seldom.
constexpr uint32_t kMarginMs = 2;

}  // namespace

SoundSharingDeviceLinux::SoundSharingDeviceLinux(SourceFactory factory) : m_factory(std::move(factory)) {
  if (!m_factory) m_factory = [] { return std::make_unique<PulseSoundSharingSource>(); };
}

SoundSharingDeviceLinux::~SoundSharingDeviceLinux() { stopRecording(); }

bool SoundSharingDeviceLinux::init() {
  std::lock_guard<std::mutex> guard(m_stateLock);
  m_initialised = true;
  return true;
}

bool SoundSharingDeviceLinux::startRecording() {
  std::lock_guard<std::mutex> guard(m_stateLock);
  if (!m_initialised) {
    LOG_PNC("SoundSharingDeviceLinux::startRecording() not initialized yet");
    return false;
  }
  if (m_capturing.load()) return true;
  if (m_thread.joinable()) m_thread.join();  // a capture that ended on an error
  {
    std::lock_guard<std::mutex> start(m_startLock);
    m_started = false;
  }
  m_thread = std::thread([this] { run(); });
  {
    std::unique_lock<std::mutex> start(m_startLock);
    m_startDone.wait(start, [this] { return m_started; });
  }
  if (m_capturing.load()) return true;
  LOG_PNC("SoundSharingDeviceLinux::startRecording() failed to start recording");
  m_thread.join();
  return false;
}

void SoundSharingDeviceLinux::stopRecording() {
  std::lock_guard<std::mutex> guard(m_stateLock);
  if (!m_thread.joinable()) return;
  m_capturing.store(false);
  {
    std::lock_guard<std::mutex> ring(m_ring.mutex());
    if (m_source) m_source->wake();
  }
  m_thread.join();
}

bool SoundSharingDeviceLinux::isRecording() {
  std::lock_guard<std::mutex> guard(m_stateLock);
  return m_capturing.load();
}

void SoundSharingDeviceLinux::setFormat(int sampleRate, size_t channels) {
  std::lock_guard<std::mutex> ring(m_ring.mutex());
  if (sampleRate == m_targetRate && channels == m_targetChannels) return;
  m_targetRate = sampleRate;
  m_targetChannels = channels;
  m_reformat.store(true);
  if (m_source) m_source->wake();
}

webrtc::AudioFrame* SoundSharingDeviceLinux::getFrame(size_t samplesPerChannel) {
  std::lock_guard<std::mutex> guard(m_stateLock);
  if (!m_initialised || !m_capturing.load() || m_reformat.load()) return nullptr;
  std::lock_guard<std::mutex> ring(m_ring.mutex());
  if (samplesPerChannel * m_targetChannels > webrtc::AudioFrame::kMaxDataSizeSamples) return nullptr;
  m_blockFrames = static_cast<uint32_t>(samplesPerChannel);
  if (!m_ring.read(m_frame.mutable_data(), static_cast<uint32_t>(samplesPerChannel))) {
    if (samplesPerChannel <= m_ring.capacity()) dropLateBlock();
    return nullptr;
  }
  drainStanding();
  m_frame.timestamp_ = 0;
  m_frame.samples_per_channel_ = samplesPerChannel;
  m_frame.sample_rate_hz_ = m_targetRate;
  m_frame.num_channels_ = m_targetChannels;
  m_frame.speech_type_ = webrtc::AudioFrame::kUndefined;
  m_frame.vad_activity_ = webrtc::AudioFrame::kVadUnknown;
  return &m_frame;
}

// ---- capture thread ------------------------------------------------------------

void SoundSharingDeviceLinux::run() {
  pthread_setname_np(pthread_self(), "SNDSHR");
  LOG_INF("Starting...\n");
  try {
    openCapture();
    m_capturing.store(true);
    {
      std::lock_guard<std::mutex> start(m_startLock);
      m_started = true;
    }
    m_startDone.notify_all();
    while (m_capturing.load()) {
      if (m_reformat.load()) {
        std::lock_guard<std::mutex> ring(m_ring.mutex());
        chooseConverter();
        sizeRing();
        m_reformat.store(false);
      }
      const bool changed = m_source->read([this](const void* data, size_t frames) { deliver(data, frames); });
      if (changed && m_capturing.load()) {
        LOG_INF("default multimedia device changed, restart sound sharing");
        closeCapture();
        openCapture();
      }
    }
  } catch (const std::exception& e) {
    LOG_PNC("%s", e.what());
    // Whoever reads isRecording learns that nothing is shared any more.
    m_capturing.store(false);
    {
      std::lock_guard<std::mutex> start(m_startLock);
      m_started = true;
    }
    m_startDone.notify_all();
  }
  closeCapture();
}

void SoundSharingDeviceLinux::openCapture() {
  auto source = m_factory();
  if (!source) throw VoIPException("no sound-sharing source");
  const SoundSharingSource::Format format = source->open();
  LOG_INF("Default audio device format, tag: 0x%04x, sps: %d, bps: %d, ch: %d", format.isFloat ? 3 : 1, format.rate,
          format.isFloat ? 32 : 16, format.channels);
  std::lock_guard<std::mutex> ring(m_ring.mutex());
  m_source = std::move(source);
  m_device = format;
  m_ring.frameMs = static_cast<uint32_t>(2 * m_source->period().count());
  chooseConverter();
  sizeRing();
}

void SoundSharingDeviceLinux::closeCapture() {
  std::unique_ptr<SoundSharingSource> source;
  {
    std::lock_guard<std::mutex> ring(m_ring.mutex());
    source = std::move(m_source);
  }
  if (source) source->close();
}

void SoundSharingDeviceLinux::chooseConverter() {
  m_resample = m_device.rate != m_targetRate || static_cast<size_t>(m_device.channels) != m_targetChannels;
  if (m_resample) m_resampler.configure(m_device.rate, m_device.channels, m_targetRate, int(m_targetChannels));
  m_converting.store(m_resample || m_device.isFloat);
}

void SoundSharingDeviceLinux::sizeRing() {
  const uint32_t frames = static_cast<uint32_t>(m_ring.frameMs * static_cast<uint32_t>(m_targetRate) / 1000) * 4;
  m_ring.init(frames, static_cast<uint32_t>(m_targetChannels * 2));
  m_ring.flush();
  m_blockFrames = 0;  // the next read tells it at the new rate
  m_windowReads = 0;
}

uint32_t SoundSharingDeviceLinux::framesFor(uint32_t ms) const {
  return ms * static_cast<uint32_t>(m_targetRate) / 1000;
}

void SoundSharingDeviceLinux::keepWithinBound() {
  const uint32_t block = m_blockFrames ? m_blockFrames : framesFor(10);
  const uint32_t bound = framesFor(m_ring.frameMs) + block;
  if (m_ring.readable() > bound) m_ring.dropOldest(m_ring.readable() - bound);
}

void SoundSharingDeviceLinux::dropLateBlock() {
  // This block goes out without the shared sound, and what of it had come
  // goes with it: kept, it and all after it would stand a block longer, for
  // a lateness that was only the part still missing.
  m_ring.dropOldest(m_ring.readable());
  // The reads before measured a fill that is gone.
  m_windowReads = 0;
}

void SoundSharingDeviceLinux::drainStanding() {
  const uint32_t left = m_ring.readable();
  if (m_windowReads == 0 || left < m_leastLeft) m_leastLeft = left;
  if (++m_windowReads < kWindowReads) return;
  m_windowReads = 0;
  const uint32_t margin = framesFor(kMarginMs);
  if (m_leastLeft > 2 * margin) m_ring.dropOldest(m_leastLeft - margin);
}

void SoundSharingDeviceLinux::deliver(const void* data, size_t frames) {
  const void* pcm = data;
  if (m_device.isFloat) {
    // The sound server's float samples, to the 16-bit ones the ring keeps.
    const auto* in = static_cast<const float*>(data);
    m_converted.resize(frames * static_cast<size_t>(m_device.channels));
    for (size_t i = 0; i < m_converted.size(); ++i)
      m_converted[i] = static_cast<int16_t>(std::lround(std::clamp(in[i], -1.0f, 1.0f) * 32767.0f));
    pcm = m_converted.data();
  }
  std::lock_guard<std::mutex> ring(m_ring.mutex());
  if (m_reformat.load()) return;  // the next round re-chooses first
  if (!m_resample) {
    m_ring.write(pcm, static_cast<uint32_t>(frames));
  } else {
    m_resampler.push(pcm, static_cast<uint32_t>(frames));
    while (m_resampler.process())
      m_ring.write(m_resampler.output(), static_cast<uint32_t>(m_resampler.outputFrames()));
  }
  keepWithinBound();
}

}  // namespace VoE
}  // namespace gn
