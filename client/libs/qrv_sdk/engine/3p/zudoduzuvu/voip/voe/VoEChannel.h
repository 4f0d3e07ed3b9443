// One voice channel of the voice engine: the media engine of a call's audio.
//
// Threads: each operation runs on the engine's thread while the caller
// waits; a failure comes back as a standard exception for the caller to log.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include <boost/asio/ip/udp.hpp>

namespace gn {

class ParticipantInfo;

namespace VoE {

// What a voice channel starts with: the negotiated endpoint, the session's
// "SESSION_ID", the audio facade's switches and the dispatcher's states.
struct AudioStartParams {
  boost::asio::ip::udp::endpoint endpoint{boost::asio::ip::address_v4(), 0};
  uint64_t key = 0;
  int32_t stream = 0;
  std::string sessionId;
  int32_t playoutDevice = -1;
  int32_t recordDevice = -1;
  bool ringingEnabled = false;
  int32_t ringingTimeout = 0;  // seconds
  bool busyEnabled = false;
  int32_t busyTimeout = 0;  // seconds
  bool playoutEnabled = true;
  bool recordingEnabled = true;
  bool serverMuted = false;
  int32_t mediaOptions = 0;
  bool hold = false;
};

class Channel {
 public:
  virtual ~Channel() = default;
  virtual int32_t id() const = 0;
  virtual void setMute(bool mute) = 0;
  virtual void setHold(bool hold) = 0;
  virtual void setServerMute(bool mute) = 0;
  // code 0 to 11 ("0" to "9", "*", "#"); last marks a text's final symbol.
  virtual void sendDTMF(int32_t code, bool last) = 0;
  virtual void updateParticipant(const ParticipantInfo& info) = 0;
  virtual void setPlayoutEnabled(bool enabled) = 0;
  virtual void setRecordingEnabled(bool enabled) = 0;
  // Plays the mute tone (true) or the unmute tone (false).
  virtual void setSelfMutePlayout(bool mute) = 0;
  virtual void startAudio(const AudioStartParams& params) { (void)params; }
  // The current send and receive speech levels, read by the level poll.
  virtual std::pair<int32_t, int32_t> speechLevels() const { return {0, 0}; }
  // The media parameters read it; voice channels have no port of their own.
  virtual int32_t endpointPortHint() const { return -1; }
};

}  // namespace VoE
}  // namespace gn
