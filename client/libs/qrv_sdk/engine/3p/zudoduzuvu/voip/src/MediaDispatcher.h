// The per-session switchboard between the call signalling and the media
// engines: engines by media key (1 audio or echo, 2 no-voice placeholder,
// 4 screen data, 8 video), driven by the call state, mute, hold, server mute
// and DTMF; the video engine made while the call is established or video
// settings ask for it; participant changes and video events passed on; and
// the audio levels polled every 250 ms.
//
// Threads: callers are the SDK thread, the VoIP service's loop (posted
// handlers, which hold a shared pointer to the dispatcher) and the engines'
// threads. m_lock guards the engine map, the call state and the video
// engine's creation; engine operations other than close are called after it
// is released. The session controller calls onParticipantChanged under its
// own lock, so the order is controller, registry, dispatcher.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "voip/videoengine/VideoEngine.h"

namespace gn {

class MediaEngine;
class ParticipantInfo;
class VoIPSession;
namespace VoE {
class Channel;
}
namespace ViE {
class Channel;
}

class MediaDispatcher : public std::enable_shared_from_this<MediaDispatcher> {
 public:
  using Endpoint = boost::asio::ip::udp::endpoint;

  // The level poll's period.
  static constexpr std::chrono::milliseconds kLevelPeriod{250};

  explicit MediaDispatcher(std::shared_ptr<VoIPSession> session = nullptr);
  // Without a shutdown the engines are closed here.
  virtual ~MediaDispatcher();
  MediaDispatcher(const MediaDispatcher&) = delete;
  MediaDispatcher& operator=(const MediaDispatcher&) = delete;

  // Posted: a different engine under the key replaces (and closes) the old.
  void addEngine(int32_t key, std::shared_ptr<MediaEngine> engine);
  // Posted: the video engine stays while the call is established.
  void removeEngine(int32_t key);
  std::shared_ptr<MediaEngine> getMediaEngine(int32_t key) const;
  // Posted: closes and drops every engine; the dispatcher stays usable.
  void closeAllEngines();
  // Once: marks closed, closes the engines on the loop, stops the poll and
  // lets the session go.
  void shutdown();
  bool isClosed() const { return m_closed.load(); }

  virtual void setCallState(int32_t state);
  void setMute(bool on);
  void setHold(bool on);  // posted
  virtual void setServerMute(bool on);
  void sendDTMF(const std::string& text);  // posted
  // Plays the mute or unmute tone on the voice channel.
  virtual void setSelfMutePlayout(bool mute);
  virtual void setLocalMute(bool mute) { setMute(mute); }

  void onParticipantChanged(const ParticipantInfo& info, bool associationChange);
  // Posted.
  void startAudioMedia(const Endpoint& endpoint, uint64_t key, int32_t stream, int32_t mediaOptions, bool hold);
  void startOtherMedia(const Endpoint& endpoint, uint64_t key, int32_t stream);
  void startVideoMedia(const Endpoint& endpoint, uint64_t key, int32_t stream);
  // 0 while closing (nothing is applied), else 1: the settings are stored
  // and pushed to the video channel, made first when there is none and a
  // capture device is set.
  int32_t applyVideoSettings(const VideoEngine::Settings& settings);

  // Relays of the engines' events to the client's agents (posted).
  void relayAudioEvent(int32_t value);
  void relayStreamsChanged();
  void relayFlowChanged(int32_t enabled);
  void relayLayoutChanged(int32_t layout, const std::vector<uint32_t>& presenters, int32_t count);
  void relayPresentersStackChanged(int32_t layout, int32_t size);
  void relayRewindStopped();
  void relayOveruseChanged(int32_t level);
  void relayCaptureStatus(const ViE::Device& device, const ViE::DevCapability& format, int32_t success);

  bool isMuted() const { return m_muted.load(); }
  bool isHeld() const { return m_held.load(); }
  bool isServerMuted() const { return m_serverMuted.load(); }
  int32_t callState() const;
  bool hasLevelTimer() const;
  VideoEngine::Settings videoSettings() const;
  // Whether the call's negotiated media hold video.
  bool videoFromMedia() const;

 private:
  template <class Fn>
  void post(Fn fn);
  void closeEngines();
  std::shared_ptr<VoE::Channel> voiceChannel() const;
  std::shared_ptr<ViE::Channel> videoChannel() const;
  // Under m_lock: a new video channel under key 8; false when none was made.
  bool createVideoLocked();
  // Under m_lock: closes and drops the key's engine; answers it.
  std::shared_ptr<MediaEngine> dropLocked(int32_t key);
  void startLevelTimer();
  void stopLevelTimer();
  void onLevelTimer();
  // The session, copied under m_lock; null once it is released.
  std::shared_ptr<VoIPSession> currentSession() const;
  std::string sessionId() const;
  // The client's video agent when key 8 holds a video channel.
  template <class Fn>
  void relayVideo(bool needChannel, Fn fn);

  std::shared_ptr<VoIPSession> m_session;            // under m_lock; released at shutdown
  std::map<int32_t, std::shared_ptr<MediaEngine>> m_engines;  // under m_lock
  std::unique_ptr<boost::asio::steady_timer> m_levelTimer;    // under m_timerLock
  std::atomic<bool> m_muted{false};
  std::atomic<bool> m_held{false};
  std::atomic<bool> m_serverMuted{false};
  VideoEngine::Settings m_videoSettings;  // under m_settingsLock
  bool m_videoFromMedia = false;          // under m_settingsLock
  bool m_videoSettingsPending = false;    // under m_settingsLock
  int32_t m_callState = 7;                // under m_lock
  std::atomic<bool> m_closed{false};
  mutable std::mutex m_lock;
  mutable std::mutex m_timerLock;
  mutable std::mutex m_settingsLock;  // never held while taking m_lock
};

}  // namespace gn
