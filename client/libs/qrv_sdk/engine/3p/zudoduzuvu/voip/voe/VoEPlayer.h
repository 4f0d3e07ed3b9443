// The voice engine's file and prompt player as the VoIP layer sees it: plays
// a sound file on a playout device or records from a record device, and
// reports the current levels.
//
// Until the player of the media engine is built, `make` gives this base,
// which plays nothing: `playFile` answers false with a log line. Tests
// install a factory of their own.
//
// Threads: the caller's; the engine's player posts its work to the engine.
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

  virtual void setPlayoutDevice(int32_t index) { m_playoutDevice = index; }
  virtual void setRecordDevice(int32_t index) { m_recordDevice = index; }
  // Starts playing; false when it did not start.
  virtual bool playFile(const std::string& path, bool loop, float volumeScaling);
  virtual void startRecording() {}
  virtual void stop() {}
  virtual bool isPlaying() const { return false; }
  virtual int32_t inputLevel() const { return 0; }
  virtual int32_t outputLevel() const { return 0; }

  int32_t playoutDevice() const { return m_playoutDevice; }
  int32_t recordDevice() const { return m_recordDevice; }

 protected:
  int32_t m_playoutDevice = -1;
  int32_t m_recordDevice = -1;
};

}  // namespace VoE
}  // namespace gn
