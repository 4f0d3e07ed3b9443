// The voice engine's player: a small local call of its own (device manager,
// mixer, audio processing, audio state) that plays a WAV file through a
// receive stream kept running and a file source in its mixer, or encodes a
// microphone with PCMU into a transport that drops every packet, only to read
// the send stream's level.
//
// Threads: the public operations run on any thread but the engine's and wait
// until their work has run on the voice engine's loop, the only thread that
// touches the player's media objects. The waited work holds a shared
// reference, so the player is always owned by a shared pointer; the last
// owner may drop it on any thread (the media objects still go on the engine's
// loop, and an armed poll is cancelled).
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "api/call/transport.h"
#include "voe/VoEPlayer.h"
#include "voe/WebRtcGuard.h"

namespace gn {
namespace VoE {

class VoiceEngine;

struct EnginePlayerOptions {
  // How often a playing file is checked for its end.
  std::chrono::milliseconds pollPeriod{100};
};

class EnginePlayer : public Player, public webrtc::Transport, public std::enable_shared_from_this<EnginePlayer> {
 public:
  using Options = EnginePlayerOptions;

  static std::shared_ptr<EnginePlayer> make(std::shared_ptr<VoiceEngine> engine, Options options = {});
  // Makes Player::make give engine players of the running voice engine (the
  // base player while none runs).
  static void install(Options options = {});

  ~EnginePlayer() override;

  void startPlaying(const std::string& path, bool loop, float volumeScaling) override;
  void startRecording() override;
  bool isPlaying() const override;
  int32_t getRecordingLevel() const override;
  int32_t getPlayoutLevel() const override;
  void stop() override;

  // The packets of the level measurement go nowhere.
  bool SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions& options) override;
  bool SendRtcp(const uint8_t* packet, size_t length) override;

 private:
  struct Stack;
  EnginePlayer(std::shared_ptr<VoiceEngine> engine, Options options);

  // Runs `work` on the engine's loop under m_lock while the caller waits; a
  // text the work leaves in its argument is thrown as VoIPException. False,
  // with nothing run, when the engine is deactivated or not running.
  bool waited(const std::function<void(std::string& error)>& work) const;

  // Engine loop, under m_lock.
  void createCall();
  void doStartPlaying(const std::string& path, bool loop, float volumeScaling);
  void doStartRecording();
  void startSendStream();
  void releaseCall();
  void armPoll();
  void onPoll();

  std::shared_ptr<VoiceEngine> m_engine;
  Options m_options;
  std::unique_ptr<Stack> m_stack;  // null: no call
  mutable std::mutex m_lock;
  mutable std::condition_variable m_done;
  boost::asio::steady_timer m_timer;
};

}  // namespace VoE
}  // namespace gn
