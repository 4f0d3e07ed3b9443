// Companions of the audio facade. AudioCheckChannel tests a device outside a
// call: a playout check plays "welcome.wav" on a playout device and reports
// its output level until the file ends; a record check records from a record
// device and reports its input level until stopped. Levels are sampled every
// 100 ms and reported when they change. AudioPlayer plays a file on a
// playout device and, when stopped, switches the voice engine back to the
// playout device it found.
//
// Threads: the VoIP service's loop (the sampling timer runs there too).
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "voip/src/AudioEngine.h"

namespace ASIO {
class EventLoop;
}

namespace gn {

namespace VoE {
class Player;
}

class AudioCheckChannel : public std::enable_shared_from_this<AudioCheckChannel> {
 public:
  // The loop of the sampling timer; the VoIP service's loop by default.
  explicit AudioCheckChannel(ASIO::EventLoop* loop = nullptr);
  ~AudioCheckChannel();

  void setAgent(AudioEngine::Agent* agent) { m_agent = agent; }
  void startPlayoutCheck(int32_t device);
  void startRecordCheck(int32_t device);
  void pauseRecordCheck();
  void resumeRecordCheck();
  void stop();

  int32_t playoutDevice() const { return m_playoutDevice; }
  int32_t recordDevice() const { return m_recordDevice; }

 private:
  void stopCheck(bool keepAgent);
  void sample();

  AudioEngine::Agent* m_agent = nullptr;
  std::shared_ptr<VoE::Player> m_player;
  boost::asio::steady_timer m_pollTimer;
  int32_t m_playoutDevice = -1;
  int32_t m_recordDevice = -1;
  int32_t m_lastPlayoutLevel = 100;
  int32_t m_lastRecordLevel = 100;
  bool m_stopped = true;
};

class AudioPlayer : public std::enable_shared_from_this<AudioPlayer> {
 public:
  AudioPlayer();
  ~AudioPlayer();

  // `file` is a path when `isPath`, else a sound resource name.
  bool play(int32_t device, const std::string& file, bool loop, float volumeScaling, bool isPath);
  void stop();

  int32_t playoutDevice() const { return m_playoutDevice; }
  int32_t savedPlayoutDevice() const { return m_savedPlayoutDevice; }

 private:
  std::shared_ptr<VoE::Player> m_player;
  int32_t m_playoutDevice = -1;
  int32_t m_savedPlayoutDevice = 0;
};

}  // namespace gn
