// What stands behind the VoIP client: the active call, the lines that keep
// retained calls, the queue of notices waiting until the call can take them,
// the media of the call, and the RT lines that concern the own participant.
//
// Threads: the VoIP service's loop only; no locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "voip/src/CallStartParams.h"
#include "voip/src/Notice.h"

namespace ASIO {
class EventLoop;
}

namespace gn {

class AudioEngine;
class ScreenSharingEngine;
class VideoEngine;
class VoIPClient;
class VoIPSession;

class VoIPClientImpl : public RTParser {
 public:
  using Endpoint = boost::asio::ip::tcp::endpoint;
  static constexpr std::chrono::milliseconds kNoticeDelay{100};

  struct MediaRecord {
    int32_t type = 0;
    int32_t mode = 0;
    int32_t state = 0;
  };

  struct Line {
    std::shared_ptr<VoIPSession> session;
    int32_t callId = -1;
    CallStartParams params;
    std::string tag;
    bool switched = false;
    bool refreshed = false;
    bool retained = false;
    bool lastRetained = false;
    void reset() {
      params = CallStartParams();
      tag.clear();
      switched = refreshed = retained = lastRetained = false;
    }
  };

  // Batches media requests: one wait on the steady clock, cancelled by its
  // owner. Holds only a plain pointer to the owner, cleared by cancel.
  class NoticeTimer : public std::enable_shared_from_this<NoticeTimer> {
   public:
    NoticeTimer(VoIPClientImpl* owner, ASIO::EventLoop& loop);
    void arm(std::chrono::steady_clock::duration delay);
    void cancel();

   private:
    void onTimer(const boost::system::error_code& error);
    VoIPClientImpl* m_owner;
    boost::asio::steady_timer m_timer;
  };

  VoIPClientImpl(VoIPClient* client, std::shared_ptr<VoIPSession> session);
  ~VoIPClientImpl() override;

  void sendNotice(const Notice& notice);
  void attachSession(const std::shared_ptr<VoIPSession>& session);
  void resetNotices();
  std::shared_ptr<Line> findLineByCallId(int32_t callId) const;
  std::shared_ptr<Line> findLine(const std::shared_ptr<VoIPSession>& session) const;
  void removeLine(const std::shared_ptr<Line>& line);
  void registerRTRequests(const std::string& text);

  void onCallInfo(const NoticeAttributes& attributes, const std::shared_ptr<VoIPSession>& session);
  void onMediaEndpoints(const NoticeAttributes& attributes);
  void onMediaState(const NoticeAttributes& attributes);
  void onRTMessage(const std::string& text);
  void onLine(const Tokens& tokens) override;

  void onNoticeTimer(const std::shared_ptr<NoticeTimer>& timer);
  // Tests shorten or lengthen the batching window.
  void setNoticeDelay(std::chrono::steady_clock::duration delay) { m_noticeDelay = delay; }

  // State the facade reads and writes.
  int32_t currentCallId = -1;
  int32_t callCounter = 0;
  int32_t callState = 0;
  uint32_t ownId = 0;
  int64_t subconference = 0;
  std::string defaultSbcUrl;
  bool secureMedia = true;
  std::string defaultUserEmail;
  std::string defaultUserName;
  CallStartParams currentParams;
  std::string currentTag;
  int32_t gatewayMode = 1;
  VoIPClient* client;
  std::shared_ptr<VoIPSession> session;
  std::shared_ptr<AudioEngine> audioEngine;
  std::shared_ptr<ScreenSharingEngine> screenSharingEngine;
  std::shared_ptr<VideoEngine> videoEngine;
  Endpoint dataEndpoint;
  Endpoint internalEndpoint;
  std::string certFingerprint;
  std::string certName;
  std::list<Notice> pendingNotices;
  std::map<int32_t, MediaRecord> media;
  std::list<std::pair<uint32_t, std::string>> pendingRTRequests;
  std::shared_ptr<NoticeTimer> noticeTimer;
  std::map<VoIPSession*, std::shared_ptr<Line>> lines;
  int32_t agreedAudioCodec = -1;
  bool held = false;
  bool screenStartPending = false;
  std::vector<uint32_t> joinedParticipants;

 private:
  void applyCallState(const NoticeAttributes& attributes);
  void trackMediaState(const NoticeAttributes& attributes);
  bool reportMedia(int32_t type, int32_t mode, int32_t state);
  void reportAllMedia();
  void mediaStep(uint32_t id, const std::string& mediaList);
  void onSubconferenceChanged(int64_t subconference);
  void onResponse(const Tokens& tokens);
  void parseRT(const std::string& text);
  void sendPending();

  std::chrono::steady_clock::duration m_noticeDelay = kNoticeDelay;
};

}  // namespace gn
