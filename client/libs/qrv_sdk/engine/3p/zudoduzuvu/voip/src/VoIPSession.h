// One conference session of a VoIP client: the key of its signalling
// channel, its attributes and signalling parameters, and the one road by
// which results and events reach the client.
//
// Threads: notifications may be raised from any thread; each binds its
// arguments with a shared pointer to the session and posts the delivery to
// the VoIP service's loop, where the owning client is looked up. Fields read
// and written on different threads are atomics or under a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "voip/src/Notice.h"
#include "voip/src/RTFilter.h"
#include "voip/src/SessionController.h"

namespace gn {

class VoIPClient;

// The RT text delivered to the client with the participants it joined.
struct RTMessage {
  std::string text;
  std::vector<uint32_t> participants;
};

// Signalling parameters learned from the gateway, shared with the media
// transports. Counted: the session and each of its channels hold one.
class SBCInfo {
 public:
  virtual ~SBCInfo() = default;
  std::mutex lock;
  uint32_t sid = 0;
  uint32_t key = 0;
  uint32_t rtpKey = 0;
  uint32_t version = 0;
  std::string gwUrl;
  std::string vqr;
  uint32_t welcomeTime = 0;  // monotonic ms of the last welcome
  std::string stun;
  std::string localIPv6;
  std::string localIPv4Hex;

  // Back to what a session that never reached the gateway has. The caller
  // holds `lock`.
  void clear() {
    sid = key = rtpKey = version = welcomeTime = 0;
    gwUrl.clear();
    vqr.clear();
    stun.clear();
    localIPv6.clear();
    localIPv4Hex.clear();
  }
};

class VoIPSession : public std::enable_shared_from_this<VoIPSession> {
 public:
  using Attributes = NoticeAttributes;
  using Levels = std::map<uint32_t, uint32_t>;

  VoIPSession();
  virtual ~VoIPSession();
  VoIPSession(const VoIPSession&) = delete;
  VoIPSession& operator=(const VoIPSession&) = delete;

  // Empty (with a PNC log line) when missing.
  std::string attr(const std::string& key) const;
  // Throws boost::bad_lexical_cast on a missing or malformed value.
  int32_t attrAsInt(const std::string& key) const;
  void setAttr(const std::string& key, const std::string& value);
  void setAttr(const std::string& key, int64_t value);
  void setAttr(const std::string& key, uint64_t value);
  void setAttr(const std::string& key, int32_t value) { setAttr(key, static_cast<int64_t>(value)); }
  void setAttr(const std::string& key, uint32_t value) { setAttr(key, static_cast<uint64_t>(value)); }

  std::shared_ptr<SBCInfo> sbcInfo() const { return m_sbcInfo; }
  SessionController& controller() { return m_state.controller; }
  RTFilter& rtFilter() { return m_state.rtFilter; }

  void setRetained(bool retained);
  bool isRetained() const { return m_state.retained.load(); }
  void setTestSession() { m_state.testSession.store(true); }
  bool isTestSession() const { return m_state.testSession.load(); }
  void setQualityRatio(double ratio) { m_state.qualityRatio.store(ratio); }
  double qualityRatio() const { return m_state.qualityRatio.load(); }
  std::string mediaEndpoint(int32_t mediaType) const;
  void setSpeakersReport(bool on) { m_state.speakersReport.store(on); }
  // The RT request counter; the new value.
  uint32_t nextRequestId() { return ++m_requestCounter; }

  VoIPClient* client();
  // Ends the session's call through the SIP engine.
  void terminate();

  // Notifications (see the class comment). The call's reports are virtual so
  // a test can stand in for the client behind them.
  virtual void notifyCallStarted(int32_t status);
  virtual void notifyCallHungUp(int32_t status);
  void notifyCallMuted(int32_t muted);
  virtual void notifyCallHeld(int32_t status, bool held);
  virtual void notifyDTMFSent(int32_t status);
  virtual void notifyMessageSent(int32_t status);
  virtual void notifyChatSent(int32_t status);
  virtual void notifyCallInfo(const Attributes& attributes);
  virtual void notifyChatMessage(const Attributes& attributes);
  virtual void notifyMediaEndpoints(const Attributes& attributes);
  virtual void notifyMediaState(const Attributes& attributes);
  virtual void notifyRTMessage(const Attributes& attributes);
  void notifyRTNotification(const std::string& text, const std::vector<uint32_t>& participants);
  void notifyCallState(int32_t state, bool retainedLine, int32_t value);
  // The signalling connection was lost (reconnects running) or is back.
  virtual void notifyConnectionChanged(bool lost);
  void notifyMediaStateChanged(int32_t media, int32_t mode, int32_t state, bool silent);
  void reportSpeakers(const Levels& levels);
  void relaySpeechLevels(int32_t a, int32_t b);
  void relayDeviceVolumes(int32_t a, int32_t b);

 private:
  struct State {
    explicit State(VoIPSession* session) : controller(session) {}
    SessionController controller;
    RTFilter rtFilter;
    std::atomic<bool> speakersReport{false};
    Levels lastSpeakers;  // the service loop only
    std::atomic<double> qualityRatio{0};
    std::map<int32_t, std::string> mediaEndpoints;  // under endpointsLock
    mutable std::mutex endpointsLock;
    std::atomic<bool> testSession{false};
    std::atomic<bool> retained{false};
  };

  // Posts fn(client) to the service loop; gated deliveries are dropped
  // while the session is retained.
  template <class Fn>
  void deliver(bool gated, Fn fn);

  State m_state;
  std::map<std::string, std::string> m_attributes;  // under m_attributesLock
  std::shared_ptr<SBCInfo> m_sbcInfo;
  mutable std::mutex m_attributesLock;
  std::atomic<uint32_t> m_requestCounter{0};
};

}  // namespace gn
