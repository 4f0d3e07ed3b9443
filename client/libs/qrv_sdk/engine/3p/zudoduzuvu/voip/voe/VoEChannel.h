// One voice channel of the voice engine: the media engine of a call's audio.
//
// Threads: each operation runs on the engine's thread while the caller
// waits; a failure comes back as a standard exception for the caller to log.
#pragma once

#include <cstdint>
#include <boost/asio/ip/udp.hpp>
#include <memory>
#include <string>
#include <utility>

#include "voe/VQEConfig.h"
#include "voe/VoETypes.h"

namespace gn {

class ParticipantInfo;

namespace VoE {

class FileSource;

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

// What the media dispatcher gives a voice channel's setup; the channel keeps
// a copy and applies only what a later setup changes.
struct ChannelParams {
  boost::asio::ip::udp::endpoint endpoint{boost::asio::ip::address_v4(), 0};
  uint32_t localSsrc = 0;     // the call's "SESSION_ID"
  int32_t codecIndex = -1;    // into the engine's codec list; -1: none given
  int32_t playoutDeviceIndex = -1;
  int32_t recordDeviceIndex = -1;
  bool ringingEnabled = false;
  uint32_t ringingTimeout = 0;  // seconds
  bool busyEnabled = false;
  uint32_t busyTimeout = 0;  // seconds
  bool sendMuted = false;    // the user's mute
  bool paramsFlag = false;   // the dispatcher's; only stored
  bool serverMuted = false;
  bool playoutEnabled = true;
  bool recordingEnabled = true;

  bool operator==(const ChannelParams&) const = default;
};

class Channel {
 public:
  virtual ~Channel() = default;

  // The voice channel's own operations. Waited ones block until the engine's
  // loop has run them (never call them on that loop); posted ones return at
  // once. A channel kind without media answers with defaults.
  virtual void setup(const ChannelParams& params) { (void)params; }  // waited
  virtual void onStart() {}                                          // waited
  virtual void onStop() {}                                           // waited
  virtual void setSendMute(bool muted) { (void)muted; }              // posted
  virtual void setParamsFlag(bool flag) { (void)flag; }              // posted
  virtual void playLineTone(bool muted) { (void)muted; }             // posted
  virtual void updatePresence() {}                                   // posted
  virtual void sendDTMF(int32_t event) { (void)event; }              // posted
  virtual int32_t sendAudioLevel() { return 0; }                     // waited, 0..9
  virtual int32_t receiveAudioLevel() { return 0; }                  // waited, 0..9
  // Engine loop only.
  virtual void enableNoiseCancellation(bool enabled) { (void)enabled; }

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

  // What the voice engine tells its registered channels, on the engine's
  // thread under the engine's lock. A throw is logged by the engine.
  // A new current device (list index) of the direction.
  virtual void onPlayoutDeviceChanged(int32_t index) { (void)index; }
  virtual void onRecordDeviceChanged(int32_t index) { (void)index; }
  // The engine's 1 s housekeeping tick.
  virtual void onTimer() {}
  // New voice-quality settings, for a channel with an audio processing module.
  virtual bool hasAudioProcessing() const { return false; }
  virtual void applyVQEConfig(const VQEConfig& settings) { (void)settings; }
  // The noise-cancellation activity (speech, noise); both false without one.
  virtual NcIndicators noiseActivity() { return {}; }

  // Sound sharing and the capture mix, as the audio facade passes them on;
  // a setter answers whether the channel took the value.
  virtual bool setSoundSharing(int32_t value) { return (void)value, false; }
  virtual bool isSoundSharing() { return false; }
  virtual bool setCaptureMixMode(int32_t mode) { return (void)mode, false; }
  virtual int32_t captureMixMode() { return 0; }
  virtual bool setCaptureMixFlag(int32_t flag) { return (void)flag, false; }
  virtual int32_t captureMixFlag() { return 0; }
  // Reopens the channel's devices.
  virtual void restartDevices() {}
  // A file source of the channel's mixer played to its end.
  virtual void detachFileSource(const std::shared_ptr<FileSource>& source) { (void)source; }
};

}  // namespace VoE
}  // namespace gn
