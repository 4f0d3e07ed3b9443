// A source of the media engine's audio mixer that plays a WAV file, once or
// in a loop, converted to the rate the mixer asks for. The prompt player and
// a voice channel's tones add one to their mixers.
//
// Threads: GetAudioFrameWithInfo runs on the mixer's audio thread; level and
// isFinished are read from any thread. Always owned by a shared pointer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "api/audio/audio_mixer.h"
#include "audio/audio_level.h"
#include "voe/WavFileReader.h"
#include "voe/WebRTCResampler.h"
#include "voe/WebRtcGuard.h"

namespace gn {
namespace VoE {

class FileSource : public webrtc::AudioMixer::Source, public std::enable_shared_from_this<FileSource> {
 public:
  // Told (owner channel id, source) once when a file that does not loop has
  // ended; by default the running voice engine.
  using EndedHook = std::function<void(int32_t, std::shared_ptr<FileSource>)>;

  // `ownerChannelId` is 0 when the owner is not a channel. A file that is
  // missing, damaged or not 16-bit PCM is logged and the source is finished
  // from the start (muted frames, reported ended on the first frame). A file
  // cut short inside its samples is logged and plays what it holds.
  FileSource(int32_t ownerChannelId, const std::string& path, bool loop, EndedHook ended = {});
  ~FileSource() override;

  AudioFrameInfo GetAudioFrameWithInfo(int sampleRate, webrtc::AudioFrame* frame) override;
  int Ssrc() const override { return 0; }
  int PreferredSampleRate() const override;

  // Full-range level, 0 to 32767.
  int level() const;
  bool isFinished() const;

 private:
  void open();
  AudioFrameInfo muted(webrtc::AudioFrame* frame);
  void reachedEnd();

  int32_t m_owner;
  std::string m_path;
  bool m_loop;
  EndedHook m_ended;
  mutable std::mutex m_levelLock;
  webrtc::voe::AudioLevel m_level;  // guarded by m_levelLock
  std::unique_ptr<WavFileReader> m_reader;  // null: the file cannot be played
  int m_fileRate = 0;
  size_t m_samplesPer10ms = 0;
  size_t m_channels = 0;
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_broken{false};  // unreadable file or rate; written by the audio thread
  bool m_endReported = false;
  std::shared_ptr<WebRTCResampler> m_resampler;
  int m_resamplerRate = -1;
};

}  // namespace VoE
}  // namespace gn
