// The object through which a call owner places and controls calls and
// receives their events. The facade checks preconditions and builds
// notices; its implementation keeps the lines and the notice queue.
//
// Threads: every operation and every slot runs on the VoIP service's loop;
// the client takes no locks.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "voip/src/CallStartParams.h"
#include "voip/src/Notice.h"

namespace gn {

class AudioEngine;
class ScreenSharingEngine;
class VideoEngine;
class VoIPClientImpl;
class VoIPSession;
struct RTMessage;

// Proxy address and proxy authorisation for the client's connections, under
// its lock.
struct NetworkSettings {
  std::mutex lock;
  std::string proxyAddress;
  std::string proxyAuthorization;
};

class VoIPClient {
 public:
  // One line of the call as a voice channel's presence sees it: a
  // participant of the conference roster.
  struct MediaLine {
    uint32_t ssrc = 0;        // the participant's id, which its media carry as SSRC
    bool mediaCheck = false;  // the roster knows its media
    std::map<int32_t, int32_t> mediaStates;  // medium to state
  };
  // What a voice channel reads of its call, taken in one go.
  struct MediaSnapshot {
    std::string sessionKey;       // the quality-report key text ("key-seconds")
    uint32_t sessionStartMs = 0;  // monotonic ms at which that text was received
    std::vector<MediaLine> lines;
  };

  VoIPClient();
  virtual ~VoIPClient();
  VoIPClient(const VoIPClient&) = delete;
  VoIPClient& operator=(const VoIPClient&) = delete;

  // Slots, raised on the service loop.
  virtual void onTransportCallStarted(int32_t code) = 0;
  virtual void onTransportCallHungUp(int32_t code) = 0;
  virtual void onTransportCallMuted(int32_t code) { (void)code; }
  virtual void onTransportCallHeld(int32_t code) { (void)code; }
  virtual void onTransportDTMFSent(int32_t code) { (void)code; }
  virtual void onTransportMessageSent(int32_t code) { (void)code; }
  virtual void onTransportChatSent(uint32_t code) { (void)code; }
  virtual void onTransportCallStateChanged(int32_t state) = 0;
  virtual void onTransportRetainedCallStateChanged(int32_t callId, int32_t state) {
    (void)callId, (void)state;
  }
  virtual void onTransportMediaStateChanged(int32_t media, int32_t state) = 0;
  // The call's signalling connection dropped and is being reconnected
  // (lost), or a reconnect has brought it back.
  virtual void onTransportConnectionChanged(bool lost) { (void)lost; }
  virtual void onRTNotification(const RTMessage* message) { (void)message; }
  virtual void onChatMessage(const ChatMessage* message) { (void)message; }
  virtual void onTransportMediaBroadcastChanged(uint32_t media, uint32_t enabled, uint32_t presenter) {
    (void)media, (void)enabled, (void)presenter;
  }

  // Operations; refusals throw VoIPException and send nothing.
  int32_t startCall(CallStartParams params, const std::string& tag);
  int32_t startCall(const std::string& number, uint32_t sessionId, uint32_t sessionKey, bool chat,
                    const std::string& tag);
  void addMedia(const MediaMap& media);
  void removeMedia(const MediaMap& media);
  void setBroadcast(int32_t mediaType, bool enable, bool presenter, bool force);
  void terminateCall(int32_t callId);
  void holdCall(bool hold);
  void muteCall(bool mute);
  void retainCall(int32_t callId);
  std::vector<int32_t> getRetainedCallIds() const;
  void sendDTMF(const std::string& symbols);
  void sendMessage(const std::string& text);
  void setSbcUrl(const std::string& url);
  void setDefaultUserName(const std::string& name);
  void setDefaultUserEmail(const std::string& email);
  int32_t nextRequestId();
  AudioEngine* getAudioEngine() const;
  VideoEngine* getVideoEngine() const;
  ScreenSharingEngine* getScreenSharingEngine() const;
  int32_t gatewayMode() const;

  // The own participant id in the current call ("session_id" of call state 4).
  uint32_t ownId() const;
  NetworkSettings& networkSettings() { return m_network; }
  std::shared_ptr<VoIPSession> session() const;
  // The snapshot of the current session (service loop: the session pointer
  // changes there).
  MediaSnapshot mediaSnapshot() const { return mediaSnapshot(session()); }
  // The snapshot of a session, from any thread: the key under the session
  // info's lock, the lines under the roster's lock. Empty without a session.
  static MediaSnapshot mediaSnapshot(const std::shared_ptr<VoIPSession>& session);
  VoIPClientImpl& impl() { return *m_impl; }

  // From the session, on the loop.
  void callStarted(int32_t code) { onTransportCallStarted(code); }
  void callHeld(int32_t code, bool held);
  void onCallInfo(const NoticeAttributes& attributes, const std::shared_ptr<VoIPSession>& session);
  void onMediaEndpoints(const NoticeAttributes& attributes);
  void onMediaState(const NoticeAttributes& attributes);
  void onRTMessage(const std::string& text);

 private:
  // Throws the message when the active call's line is retained.
  void refuseWhenRetained(const char* message) const;

  NetworkSettings m_network;
  std::unique_ptr<VoIPClientImpl> m_impl;
};

}  // namespace gn
