/*
 * Holds the state behind the client and moves it on as requests go out and session reports come
 * in. Outgoing notices go to the SIP engine in call state 3 or 4 and are otherwise queued; media
 * additions also wait for a short timer so that several become one. Incoming call states flush or
 * clear that queue and, when a call being retained ends, move the client to another session with
 * new engines. Media reports and RT text both end in reportMedia or the engines, with the hold
 * flag deciding which state the owner sees. There are no locks, so it all has to run on the
 * service loop.
 */
#include "voip/src/VoIPClientImpl.h"

#include <cstdlib>
#include <cstring>

#include <boost/asio/ip/address.hpp>
#include <boost/lexical_cast.hpp>

#include "common/EventLoop.h"
#include "common/Logger.h"
#include "voip/src/AudioEngine.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/OLCManager.h"
#include "voip/src/SIPEngine.h"
#include "voip/src/VoIPClient.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"
#include "voip/sse/ScreenSharingEngine.h"
#include "voip/videoengine/VideoEngine.h"
#include "voip/vie/VoIPException.h"

namespace gn {

namespace {

// Throws on text that is not a number. parseRT and registerRTRequests catch this, which abandons
// the rest of the text they were reading.
uint32_t toUInt(const std::string& text) { return boost::lexical_cast<uint32_t>(text); }

ASIO::EventLoop& serviceLoop() {
  ASIO::EventLoop* loop = VoIPService::instance().loop();
  if (!loop) throw VoIPException("VoIPService isn't running");
  return *loop;
}

}  // namespace

// --- NoticeTimer ---

VoIPClientImpl::NoticeTimer::NoticeTimer(VoIPClientImpl* owner, ASIO::EventLoop& loop)
    : m_owner(owner), m_timer(loop.m_ioService) {}

// The handler holds a shared pointer, so the timer object outlives the client's own pointer to it
// until the wait has completed or been cancelled.
void VoIPClientImpl::NoticeTimer::arm(std::chrono::steady_clock::duration delay) {
  m_timer.expires_after(delay);
  m_timer.async_wait(
      [self = shared_from_this()](const boost::system::error_code& error) { self->onTimer(error); });
}

void VoIPClientImpl::NoticeTimer::cancel() {
  // A handler already due to run is not stopped by cancelling and arrives without an error; the
  // null owner is what makes onTimer ignore it.
  m_owner = nullptr;
  m_timer.cancel();
}

void VoIPClientImpl::NoticeTimer::onTimer(const boost::system::error_code& error) {
  if (error || !m_owner) return;
  VoIPClientImpl* owner = m_owner;
  m_owner = nullptr;
  owner->onNoticeTimer(shared_from_this());
}

// --- construction ---

VoIPClientImpl::VoIPClientImpl(VoIPClient* owner, std::shared_ptr<VoIPSession> s) : client(owner) {
  // This must come first: the session is null until it is attached, and its attributes are set
  // right after.
  attachSession(s);
  agreedAudioCodec = -1;
  session->setAttr("SESSION_ID", 0);
  const char* secure = std::getenv("ZV_SECURE_MEDIA");
  // Only the exact text "NO" turns secure media off; an unset variable or "no" leaves the setting
  // alone.
  if (secure && std::strcmp(secure, "NO") == 0) {
    secureMedia = false;
    LOG_INF("Unsecured RTP media by ZV_SECURE_MEDIA setting");
  }
  resetNotices();
}

// A waiting timer can outlive this object, so it has to be detached before the object goes.
VoIPClientImpl::~VoIPClientImpl() { resetNotices(); }

// Gives the client a new session and new engines for it. The audio and video agents are taken off
// the old engine before the new one gets them, so an agent does not serve two engines at once; the
// screen-sharing agent is only detached. On the first call there are no engines and the agents are
// null.
void VoIPClientImpl::attachSession(const std::shared_ptr<VoIPSession>& s) {
  session = s;
  AudioEngine::Agent* audioAgent = audioEngine ? audioEngine->agent() : nullptr;
  if (audioEngine) audioEngine->setAgent(nullptr);
  audioEngine = std::make_shared<AudioEngine>(s);
  audioEngine->setAgent(audioAgent);
  if (screenSharingEngine) screenSharingEngine->setAgent(nullptr, 0);
  screenSharingEngine = ScreenSharingEngine::make(s);
  // The agent moves as it was installed (shared or not).
  auto videoAgent = videoEngine ? videoEngine->agentRef() : nullptr;
  if (videoEngine) videoEngine->setAgent(nullptr);
  videoEngine = std::make_shared<VideoEngine>(s);
  videoEngine->setAgent(videoAgent);
}

// Drops what belongs to one call: queue, timer, unanswered RT requests and the hold flag. The
// media records are not touched; applyCallState clears them at state 7.
void VoIPClientImpl::resetNotices() {
  if (noticeTimer) noticeTimer->cancel();
  noticeTimer.reset();
  pendingNotices.clear();
  pendingRTRequests.clear();
  held = false;
  screenStartPending = false;
}

// --- notices ---

void VoIPClientImpl::sendNotice(const Notice& notice) {
  // Gathers media additions made close together: the first is queued and starts the delay, later
  // ones are merged into it. Adding audio and then video within the delay sends one notice with
  // both. For a type given twice, the later options win.
  if (notice.kind() == Notice::SetMedia && notice.getBool("set_media")) {
    for (auto& pending : pendingNotices) {
      if (pending.kind() != Notice::SetMedia || !pending.getBool("set_media")) continue;
      for (const auto& [type, options] : notice.media()) pending.media()[type] = options;
      if (!notice.media().empty()) {
        if (notice.has("audio_codec")) pending.set("audio_codec", notice.get("audio_codec"));
        if (notice.has("br_force")) pending.set("br_force", notice.get("br_force"));
      }
      // The timer is not restarted, so the delay counts from the first addition and a stream of
      // requests cannot put it off.
      return;
    }
    if (noticeTimer) noticeTimer->cancel();
    noticeTimer = std::make_shared<NoticeTimer>(this, serviceLoop());
    noticeTimer->arm(m_noticeDelay);
  }
  // While the timer runs, other notices queue too, so a hold or DTMF request does not overtake the
  // media addition before it.
  if ((callState == 3 || callState == 4) && !noticeTimer) {
    SIPEngine::instance()->notify(notice);
    return;
  }
  pendingNotices.push_back(notice);
}

// A running timer is left alone. Until it fires, sendNotice keeps queueing, and its firing then
// sends what has gathered.
void VoIPClientImpl::sendPending() {
  while (!pendingNotices.empty()) {
    Notice next = pendingNotices.front();
    pendingNotices.pop_front();
    SIPEngine::instance()->notify(next);
  }
}

void VoIPClientImpl::onNoticeTimer(const std::shared_ptr<NoticeTimer>& timer) {
  // A timer that has since been replaced must not flush the queue early. If the call is not up
  // yet, the notices stay until state 4.
  if (timer != noticeTimer) return;
  noticeTimer->cancel();
  noticeTimer.reset();
  if (callState == 3 || callState == 4) sendPending();
}

// --- lines ---

std::shared_ptr<VoIPClientImpl::Line> VoIPClientImpl::findLineByCallId(int32_t callId) const {
  for (const auto& [s, line] : lines)
    if (line->callId == callId) return line;
  return nullptr;
}

std::shared_ptr<VoIPClientImpl::Line> VoIPClientImpl::findLine(const std::shared_ptr<VoIPSession>& s) const {
  // The line holds a shared pointer to its session, so the address used as key cannot be reused
  // while the line is in the map.
  auto it = lines.find(s.get());
  return it == lines.end() ? nullptr : it->second;
}

// The callers pass a shared pointer of their own, which keeps the line alive through the erase.
void VoIPClientImpl::removeLine(const std::shared_ptr<Line>& line) {
  void* address = line->session.get();
  auto it = lines.find(line->session.get());
  if (it != lines.end()) {
    LOG_FLT("Line for session(%p) is removed", address);
    lines.erase(it);
  } else {
    LOG_FLT("Line for session(%p) isn't found", address);
  }
}

// --- reports from the session ---

void VoIPClientImpl::onCallInfo(const NoticeAttributes& attributes, const std::shared_ptr<VoIPSession>& reporting) {
  // Kept because attachSession below replaces the member, while the final report must still go to
  // the session whose call changed.
  std::shared_ptr<VoIPSession> current = session;
  auto line = findLine(reporting);
  // A call already set aside reports under its own call id and leaves the active call's state
  // untouched. Its line goes when it reaches state 7.
  if (line && line->retained && line->switched) {
    int32_t state = attributes.getInt("call_state");
    LOG_EVT("Retained line(call_id=%i) state is changed to %i", line->callId, state);
    reporting->notifyCallState(state, true, line->callId);
    if (state == 7) {
      reporting->setRetained(false);
      removeLine(line);
    }
    return;
  }
  // A session that is neither set aside nor current has no say in the active call.
  if (reporting != current) return;
  applyCallState(attributes);
  LOG_EVT("Active line(call_id=%i) state is changed to %i", currentCallId, callState);
  if (callState == 7) {
    audioEngine->clearCurrentAudioCodec();
    auto own = findLine(current);
    // Completes retainCall: its end notice brings state 7 here, the client moves to another
    // session, and "switched" sends later reports of the old session to the branch above. Without
    // a retained line, state 7 simply ends the call and the session stays.
    if (own && own->retained && !own->switched) {
      LOG_EVT("Call for session(%p) with call_id=%i is retained", static_cast<void*>(current.get()), own->callId);
      std::shared_ptr<VoIPSession> next;
      auto sessions = OLCManager::instance().findSessions(client);
      if (sessions.size() >= 2)
        for (auto& s : sessions)
          if (s != current) {
            next = s;
            break;
          }
      if (!next) next = OLCManager::instance().registerSession(client);
      own->switched = true;
      current->setRetained(true);
      attachSession(next);
      LOG_EVT("Switched from session(%p) to session(%p)", static_cast<void*>(current.get()),
              static_cast<void*>(next.get()));
    }
  }
  current->notifyCallState(callState, false, 0);
}

void VoIPClientImpl::applyCallState(const NoticeAttributes& attributes) {
  callState = attributes.getInt("call_state");
  if (attributes.has("session_id")) {
    ownId = toUInt(attributes.get("session_id"));
    session->setAttr("SESSION_ID", ownId);
  }
  if (callState == 4) {
    // The presence of the attribute decides, not its value.
    gatewayMode = attributes.has("use_gateway") ? 2 : 1;
    sendPending();
  } else if (callState == 7) {
    // The records are dropped without a state 7 report for each medium. Resetting the codec to -1
    // lets addMedia in the next call use the requested one.
    media.clear();
    agreedAudioCodec = -1;
    resetNotices();
    screenSharingEngine->stop();
  }
}

void VoIPClientImpl::onMediaEndpoints(const NoticeAttributes& attributes) {
  if (attributes.getInt("media_type") != kMediaScreen) return;
  auto endpoint = [&](const char* address, const char* port) {
    return Endpoint(boost::asio::ip::make_address(attributes.get(address)),
                    boost::lexical_cast<uint16_t>(attributes.get(port)));
  };
  // Both endpoints are parsed before anything is stored, so a malformed address or port throws
  // with the old pair intact. A repeat of the same pair is not passed on.
  Endpoint data = endpoint("endpoint_address", "endpoint_port");
  Endpoint internal = endpoint("internal_address", "internal_port");
  if (data == dataEndpoint && internal == internalEndpoint) return;
  dataEndpoint = data;
  internalEndpoint = internal;
  certFingerprint = attributes.get("crt_fingerprint");
  certName = attributes.get("crt_cname");
  if (screenSharingEngine)
    screenSharingEngine->onEndpointChanged(dataEndpoint, internalEndpoint, certFingerprint, certName);
}

void VoIPClientImpl::onMediaState(const NoticeAttributes& attributes) {
  int32_t type = attributes.getInt("media_type");
  int32_t state = attributes.getInt("media_state");
  if (type == kMediaAudio) {
    if (state == 4)
      audioEngine->setCurrentAudioCodec(attributes.getInt("audio_codec"));
    else if (state == 7)
      audioEngine->clearCurrentAudioCodec();
  }
  trackMediaState(attributes);
}

void VoIPClientImpl::trackMediaState(const NoticeAttributes& attributes) {
  int32_t type = attributes.getInt("media_type");
  int32_t mode = attributes.getInt("media_mode");
  int32_t state = attributes.getInt("media_state");
  if (!media.count(type)) {
    // The zero state and mode make the first real report count as a change in reportMedia.
    media[type] = MediaRecord{type, 0, 0};
    if (type == kMediaScreen) screenStartPending = true;
    // A medium that first appears during a hold is reported in its real state and then as held: an
    // arriving 4 reaches the owner as 4, then 3.
    if (held) {
      reportMedia(type, mode, state);
      state = 3;
    }
  }
  // State 3 is passed on only while the call is held; otherwise it is ignored.
  if (!(state == 3 && !held)) {
    // The endpoint has to be stored before reportMedia, which may start screen sharing with it.
    if (type == kMediaScreen && state == 4)
      dataEndpoint = Endpoint(boost::asio::ip::make_address(attributes.get("endpoint_address")),
                              boost::lexical_cast<uint16_t>(attributes.get("endpoint_port")));
    reportMedia(type, mode, state);
  }
  // Remembered so that audio added later in the call is requested with the same codec.
  if (type == kMediaAudio && state == 4 && attributes.has("audio_codec"))
    agreedAudioCodec = attributes.getInt("audio_codec");
}

// Records a medium's new state and mode and notifies the session; a repeat of both, or an unknown
// medium, does nothing. A change of mode alone is still notified, with the last argument true.
// Returns whether a state change was told.
bool VoIPClientImpl::reportMedia(int32_t type, int32_t mode, int32_t state) {
  auto it = media.find(type);
  if (it == media.end()) return false;
  MediaRecord& record = it->second;
  if (record.state == state && record.mode == mode) return false;
  bool tell = record.state != state;
  if (tell && type == kMediaScreen) {
    if (state == 4) {
      // The flag lets sharing start once per activation, so a repeated state 4 does not start it
      // again. If the engine refuses, the medium is removed: with the mode unchanged nothing is
      // recorded, otherwise the report goes out marked as no state change.
      if (screenStartPending && !session->isTestSession()) {
        screenStartPending = false;
        if (!screenSharingEngine->OnStart(ownId, dataEndpoint, internalEndpoint, certFingerprint, certName)) {
          if (mode == record.mode) {
            client->removeMedia({{kMediaScreen, MediaOptions{0, -1}}});
            return false;
          }
          client->removeMedia({{kMediaScreen, MediaOptions{0, -1}}});
          tell = false;
        }
      }
    } else if (state == 3 || state == 7) {
      screenSharingEngine->stop();
      // Arms the next start, so that sharing resumes when state 4 returns after a hold.
      screenStartPending = true;
    }
  }
  record.state = state;
  record.mode = mode;
  session->notifyMediaStateChanged(record.type, mode, state, !tell);
  // This comes last because record refers into the map entry being erased.
  if (state == 7) media.erase(it);
  return tell;
}

void VoIPClientImpl::reportAllMedia() {
  // The walk uses a copy, so nothing a report sets off can disturb it. The media become 3 on hold
  // and 4 when it ends; those already there are skipped by reportMedia.
  std::vector<std::pair<int32_t, int32_t>> all;
  for (const auto& [type, record] : media) all.emplace_back(type, record.mode);
  for (const auto& [type, mode] : all) reportMedia(type, mode, held ? 3 : 4);
}

// --- RT text ---

void VoIPClientImpl::onRTMessage(const std::string& text) {
  auto line = findLine(session);
  if (!line || line->refreshed) {
    parseRT(text);
    return;
  }
  // A line not yet refreshed swallows its first "RESPONSE" and takes it as the sign of being
  // refreshed. Of a join notice followed by two responses, the notice and the second response are
  // parsed. Later texts go through whole.
  std::string kept;
  for (const auto& rtLine : splitLines(text)) {
    Tokens tokens = splitTokens(rtLine);
    if (!line->refreshed && !tokens.empty() && tokens[0] == "RESPONSE") {
      LOG_EVT("Retained line for session(%p) is refreshed", static_cast<void*>(session.get()));
      line->refreshed = true;
      continue;
    }
    kept += rtLine + "\n";
  }
  if (!kept.empty()) parseRT(kept);
}

void VoIPClientImpl::parseRT(const std::string& text) {
  // onLine fills this list for the current text only. If parsing fails midway, the session still
  // gets the raw text with the participants found so far.
  joinedParticipants.clear();
  try {
    parse(text);
  } catch (const std::exception& e) {
    LOG_FLT("RT parsing error: %s", e.what());
  }
  session->notifyRTNotification(text, joinedParticipants);
}

void VoIPClientImpl::mediaStep(uint32_t id, const std::string& mediaList) {
  auto list = parseMediaList(mediaList);
  auto screen = list.find(kMediaScreen);
  // Only a list with the screen switched on matters, and only from a participant in the own
  // subconference; one without a known subconference is ignored.
  if (screen == list.end() || !screen->second) return;
  auto sub = session->controller().participantSubconference(id);
  if (sub && *sub == subconference) screenSharingEngine->onBroadcasterChanged(id, subconference);
}

void VoIPClientImpl::onLine(const Tokens& t) {
  // Needs at least one token. Lines with too few tokens, or for some kinds a wrong number of them,
  // are ignored.
  const std::string& name = t[0];
  auto dispatcher = [this] { return OLCManager::instance().findDispatcher(session); };
  if (name == "NOTIFY-JOIN") {
    if (t.size() < 13) return;
    uint32_t id = toUInt(t[1]);
    joinedParticipants.push_back(id);
    bool own = id == ownId;
    // The hold flag must be read before reportAllMedia below, which derives the reported states
    // from it. Here only "True" mutes, whereas NOTIFY-MUTE mutes on anything but "False".
    if (own) {
      if (auto d = dispatcher()) d->setServerMute(t[9] == "True");
      held = t[12] == "True";
    }
    mediaStep(id, t[2]);
    if (own) reportAllMedia();
  } else if (name == "NOTIFY-SET_MEDIA") {
    if (t.size() < 3) return;
    mediaStep(toUInt(t[1]), t[2]);
  } else if (name == "NOTIFY-SUBCONFERENCE-ENTER") {
    if (t.size() < 4) return;
    int64_t sub = boost::lexical_cast<int64_t>(t[3]);
    if (toUInt(t[1]) == ownId && sub != subconference) onSubconferenceChanged(sub);
  } else if (name == "NOTIFY-SUBCONFERENCE-LEAVE") {
    if (t.size() < 2) return;
    // Leaving means returning to subconference 0, so a leave while already there changes nothing.
    if (toUInt(t[1]) == ownId && subconference != 0) onSubconferenceChanged(0);
  } else if (name == "NOTIFY-HOLD") {
    if (t.size() != 5) return;
    if (toUInt(t[4]) != ownId) return;
    held = t[3] == "True";
    reportAllMedia();
  } else if (name == "NOTIFY-BROADCAST-START") {
    if (t.size() != 3) return;
    uint32_t id = toUInt(t[1]);
    auto sub = session->controller().participantSubconference(id);
    if (sub && *sub == subconference) screenSharingEngine->onBroadcasterChanged(id, subconference);
  } else if (name == "NOTIFY-MUTE") {
    if (t.size() != 6) return;
    if (toUInt(t[5]) != ownId) return;
    if (auto d = dispatcher()) d->setServerMute(t[4] != "False");
  } else if (name == "RESPONSE") {
    if (t.size() < 3) return;
    onResponse(t);
  }
}

void VoIPClientImpl::onSubconferenceChanged(int64_t sub) {
  LOG_EVT("Subconference is changed from %lld to %lld", static_cast<long long>(subconference),
          static_cast<long long>(sub));
  // From here on, broadcast notices are compared with the new subconference, and the engine is
  // pointed at whoever shares a screen there.
  subconference = sub;
  screenSharingEngine->onBroadcasterChanged(session->controller().screenBroadcaster(sub), sub);
}

void VoIPClientImpl::registerRTRequests(const std::string& text) {
  try {
    for (const auto& line : splitLines(text)) {
      Tokens tokens = splitTokens(line);
      if (tokens.size() < 2) throw VoIPException("malformed RT request format (" + line + ")");
      // Only a MUTE-SELF line is kept as text, since onResponse acts on it; for others the number
      // is enough. A malformed line ends the loop, leaving the earlier ones registered.
      pendingRTRequests.emplace_back(toUInt(tokens[1]), tokens[0] == "MUTE-SELF" ? line : std::string());
    }
  } catch (const std::exception& e) {
    LOG_FLT("RT parsing error: %s", e.what());
  }
}

// Matches the answer to its request by number; an unknown number is ignored. With own id 77,
// "MUTE-SELF 12 True 77 novoice" mutes only once "RESPONSE 12 0" arrives. Any other code just
// drops the request.
void VoIPClientImpl::onResponse(const Tokens& t) {
  uint32_t number = toUInt(t[1]);
  const std::string& code = t[2];
  for (auto it = pendingRTRequests.begin(); it != pendingRTRequests.end(); ++it) {
    if (it->first != number) continue;
    if (!it->second.empty()) {
      Tokens request = splitTokens(it->second);
      if (request.size() == 5 && request[0] == "MUTE-SELF" && toUInt(request[3]) == ownId &&
          request[4] == "novoice" && code == "0") {
        if (auto d = OLCManager::instance().findDispatcher(session)) {
          bool mute = request[2] != "False";
          // It is enough that the variable is set; its value is not looked at.
          if (std::getenv("ZV_VOE_ENABLE_SELF_MUTE_PLAYOUT")) d->setSelfMutePlayout(mute);
          d->setServerMute(mute);
        }
      }
    }
    pendingRTRequests.erase(it);
    return;
  }
}

}  // namespace gn
