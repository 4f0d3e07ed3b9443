// The voice engine's file and prompt player as the VoIP layer sees it: plays
// a sound file on a playout device, or opens a record device and measures its
// level, without any network peer. The audio check and the audio player of
// prompts make one per playback (create, set the device, start, poll, stop,
// drop).
//
// The engine's player (EnginePlayer.h) is installed as the factory when the
// voice engine is installed; without it `make` gives this base, which plays
// nothing and refuses to start. Tests install a factory of their own.
//
// Threads: the caller's; the engine's player does its work on the engine's
// loop while the caller waits.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace gn {
namespace VoE {

class Player {
 public:
  using Factory = std::function<std::shared_ptr<Player>()>;

  virtual ~Player() = default;

  // A new player from the installed factory, else the base one.
  static std::shared_ptr<Player> make();
  static void setFactory(Factory factory);

  // Stored for the next start.
  virtual void setPlayoutDevice(int32_t index) { m_playoutDevice = index; }
  virtual void setRecordingDevice(int32_t index) { m_recordDevice = index; }
  // Throw gn::VoIPException when nothing was started. The scaling is only
  // logged: playback keeps the file's own level.
  virtual void startPlaying(const std::string& path, bool loop, float volumeScaling);
  virtual void startRecording();
  virtual bool isPlaying() const { return false; }
  // 0..9 (audioLevelStep of the full-range level).
  virtual int32_t getRecordingLevel() const { return 0; }
  virtual int32_t getPlayoutLevel() const { return 0; }
  virtual void stop() {}

  // The names the VoIP layer uses. playFile answers false, with the reason
  // logged, where startPlaying throws.
  void setRecordDevice(int32_t index) { setRecordingDevice(index); }
  bool playFile(const std::string& path, bool loop, float volumeScaling);
  int32_t inputLevel() const { return getRecordingLevel(); }
  int32_t outputLevel() const { return getPlayoutLevel(); }

  int32_t playoutDevice() const { return m_playoutDevice; }
  int32_t recordDevice() const { return m_recordDevice; }

 protected:
  int32_t m_playoutDevice = -1;
  int32_t m_recordDevice = -1;
};

}  // namespace VoE
}  // namespace gn
