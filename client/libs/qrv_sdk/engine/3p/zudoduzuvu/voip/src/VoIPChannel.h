// The call logic of one call: start, set-media, hold, retain, DTMF, message
// and chat notices become SDP offers, RT requests and media-dispatcher calls;
// the gateway's answers, offers and RT text become call and media states
// reported to the call's session. The signalling channel derives from it and
// does the sending.
//
// Queue: start, set-media, retain-end, message and chat notices wait in a
// queue whose head is the one in progress (busy). An offer's notice stays at
// the head until its answer is applied or skipped, a message's until the
// gateway's "RESPONSE" to it.
//
// Threads: everything runs on the SIP engine's thread; no lock. Owned through
// a shared pointer by the SIP engine's channel map.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "voip/src/Notice.h"

namespace gn {

struct ChatMessage;
class MediaParams;
class VoIPSession;

class VoIPChannel : public std::enable_shared_from_this<VoIPChannel> {
 public:
  enum CallState : int32_t { kCalling = 1, kRinging = 2, kEstablished = 4, kEnding = 6, kEnded = 7 };
  // The delay before a message the gateway asked to retransmit leaves again.
  static constexpr std::chrono::milliseconds kRetransmitDelay{300};

  // Throws VoIPException when the notice has no "secure_media".
  explicit VoIPChannel(const Notice& start);
  virtual ~VoIPChannel();
  VoIPChannel(const VoIPChannel&) = delete;
  VoIPChannel& operator=(const VoIPChannel&) = delete;

  virtual void sendOffer(const std::shared_ptr<MediaParams>& params) = 0;
  virtual void sendAnswer(const std::shared_ptr<MediaParams>& params) = 0;
  virtual void sendMessage(const std::string& text) = 0;
  virtual void sendChat(const ChatMessage& message) = 0;
  virtual void close() = 0;
  // A voice-quality report frame; nothing without a signalling connection.
  virtual void sendReport(const std::string& text) { (void)text; }
  // Queues the start notice.
  virtual void start(const Notice& notice);

  // From the SIP engine.
  void doNotify(const Notice& notice);
  void sendDTMF(const std::string& digits);
  void hangUp();

  // From the signalling channel.
  void setConnected(bool connected);
  void setCallState(int32_t state);
  // The far side's answer to the offer in progress. Throws on a refused
  // answer; the notice stays at the head.
  void onAnswer(const std::shared_ptr<MediaParams>& remote);
  // The answer's SDP text read and applied; a text that cannot be read or
  // applied is logged and finishes the offer's notice.
  void onAnswerText(const std::string& sdp);
  void onRemoteOffer(const std::shared_ptr<MediaParams>& remote);
  void onRTText(const std::string& text);
  void onChatMessage(const ChatMessage& message);
  void onClosed();
  // The set an incoming SDP is read against: the proposal in progress, else
  // the active set.
  std::shared_ptr<MediaParams> currentParams() const;
  bool isBusy() const { return m_busy; }
  void setBusy(bool busy) { m_busy = busy; }
  void processIfIdle();

  int32_t callState() const { return m_callState; }
  bool isConnected() const { return m_connected; }
  bool isRetained() const { return m_retained; }
  uint32_t sessionNumber() const { return m_sessionNumber; }
  std::shared_ptr<VoIPSession> session() const { return m_session; }
  std::shared_ptr<MediaParams> activeParams() const { return m_active; }
  std::shared_ptr<MediaParams> pendingParams() const { return m_pending; }
  std::shared_ptr<MediaParams> remoteParams() const { return m_remote; }
  size_t queueSize() const { return m_queue.size(); }

 protected:
  // Runs fn on the channel's thread after the delay; the signalling channel
  // owns the timer.
  virtual void startRetryTimer(std::chrono::milliseconds delay, std::function<void()> fn) = 0;

 private:
  void processNextNotice();
  void finishNotice();
  void startSetMedia(const Notice& notice);
  void setHold(bool enable);
  void setRetained(bool retained);
  void reportEnded();
  void applyMediaState(const std::shared_ptr<MediaParams>& remote, int32_t forced);
  void connectMedia();
  std::string self() const;

  bool m_connected = false;
  uint32_t m_sessionNumber = 0;
  int32_t m_callState = 0;
  std::shared_ptr<VoIPSession> m_session;
  bool m_busy = false;
  std::shared_ptr<MediaParams> m_active;
  std::shared_ptr<MediaParams> m_remote;
  std::shared_ptr<MediaParams> m_pending;
  std::list<Notice> m_queue;
  bool m_retained = false;
};

}  // namespace gn
