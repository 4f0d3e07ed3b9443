/*
 * Turns the owner's requests into notices, which carry a change of the call to the SIP engine.
 * Starting, ending and retaining go to the engine directly; other changes pass through the
 * implementation's sendNotice, which may queue them until the call is up, and are first refused if
 * the active call's line is retained. Starting a call either resumes a line with the same number
 * and tag or takes a new call id, and folds in media and hold changes queued beforehand. Muting
 * stays local and sends no notice. What the session reports back is handed to the implementation,
 * which decides what the owner's slots hear.
 */
#include "voip/src/VoIPClient.h"

#include "common/Logger.h"
#include "voip/src/AudioEngine.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/OLCManager.h"
#include "voip/src/SIPEngine.h"
#include "voip/src/VoIPClientImpl.h"
#include "voip/src/VoIPSession.h"
#include "voip/sse/ScreenSharingEngine.h"
#include "voip/videoengine/VideoEngine.h"
#include "voip/vie/VoIPException.h"

namespace gn {

VoIPClient::VoIPClient() {
  // The session must exist first, because the implementation's constructor attaches it and builds
  // its engines on it.
  std::shared_ptr<VoIPSession> first = OLCManager::instance().registerSession(this);
  m_impl = std::make_unique<VoIPClientImpl>(this, first);
  LOG_EVT(" VoIPClient::VoIPClient - %p", static_cast<void*>(this));
}

VoIPClient::~VoIPClient() {
  // The sessions may all have been unregistered already; the registry then
  // refuses, which must not escape a destructor.
  try {
    OLCManager::instance().unregisterSessions(this);
  } catch (const std::exception& e) {
    LOG_EVT(" VoIPClient::~VoIPClient - %s", e.what());
  }
  m_impl.reset();
  LOG_EVT(" VoIPClient::~VoIPClient - %p", static_cast<void*>(this));
}

std::shared_ptr<VoIPSession> VoIPClient::session() const { return m_impl->session; }
// Key text and receipt time are copied under one lock, so they belong together. That lock is
// released before the roster is read, so the lines can be slightly newer than the key.
VoIPClient::MediaSnapshot VoIPClient::mediaSnapshot(const std::shared_ptr<VoIPSession>& session) {
  MediaSnapshot out;
  if (!session) return out;
  if (auto info = session->sbcInfo()) {
    std::lock_guard<std::mutex> guard(info->lock);
    out.sessionKey = info->vqr;
    out.sessionStartMs = info->welcomeTime;
  }
  for (const auto& [id, participant] : session->controller().getParticipants())
    out.lines.push_back(MediaLine{id, !participant.mediaStates.empty(), participant.mediaStates});
  return out;
}

uint32_t VoIPClient::ownId() const { return m_impl->ownId; }
int32_t VoIPClient::gatewayMode() const { return m_impl->gatewayMode; }
// The engines are replaced whenever a session is attached, so a raw pointer obtained here should
// not be kept across startCall or the end of a call being retained.
AudioEngine* VoIPClient::getAudioEngine() const { return m_impl->audioEngine.get(); }
VideoEngine* VoIPClient::getVideoEngine() const { return m_impl->videoEngine.get(); }
ScreenSharingEngine* VoIPClient::getScreenSharingEngine() const { return m_impl->screenSharingEngine.get(); }
int32_t VoIPClient::nextRequestId() { return static_cast<int32_t>(m_impl->session->nextRequestId()); }

// A call that has no line passes the check. retainCall leaves currentCallId as it is, so requests
// stay refused until startCall takes over or the line is removed.
void VoIPClient::refuseWhenRetained(const char* message) const {
  auto line = m_impl->findLineByCallId(m_impl->currentCallId);
  if (line && line->retained) throw VoIPException(message);
}

int32_t VoIPClient::startCall(CallStartParams params, const std::string& tag) {
  VoIPClientImpl& d = *m_impl;
  if (params.sbcUrl.empty()) params.sbcUrl = d.defaultSbcUrl;
  if (params.userName.empty()) params.userName = d.defaultUserName;
  if (params.userEmail.empty()) params.userEmail = d.defaultUserEmail;
  // The number may carry the host PIN after its second '_'.
  LOG_EVT("Starting call(%s);tag=%s ...", maskedNumber(params.toNumber).c_str(), tag.c_str());

  // Number and tag must both match, so the same number called under another tag gets a call of its
  // own.
  std::shared_ptr<VoIPClientImpl::Line> found;
  for (const auto& [s, line] : d.lines)
    if (line->params.toNumber == params.toNumber && line->tag == tag) {
      found = line;
      break;
    }
  int32_t callId;
  if (found) {
    LOG_EVT("Using existing line session(%p)", static_cast<void*>(found->session.get()));
    // The id is copied before reset() touches the line, so a resumed call keeps the id its owner
    // knows.
    callId = found->callId;
    found->reset();
    // The session being left is marked retained before the resumed one takes its place;
    // attachSession rebuilds the engines. When the line already belongs to the current session
    // there is nothing to switch.
    if (found->session != d.session) {
      LOG_EVT("Switching to session(%p)", static_cast<void*>(found->session.get()));
      d.session->setRetained(true);
      d.attachSession(found->session);
    }
    if (callId < 0) callId = d.callCounter++;
  } else {
    // Lines are keyed by session, so a new call on this session cannot share it with an older
    // line.
    if (auto own = d.findLine(d.session)) {
      LOG_EVT("Session(%p) already has a line, need to remove it", static_cast<void*>(d.session.get()));
      d.removeLine(own);
    }
    callId = d.callCounter++;
  }
  LOG_EVT("Call got call_id=%i", callId);
  d.session->setRetained(false);

  // A resumed line changes the media of its existing session instead of starting a call;
  // "retained_start" below marks that case.
  Notice notice(found ? Notice::SetMedia : Notice::StartCall, d.session);
  notice.set("info", params.toJSON());
  d.currentCallId = callId;
  d.currentParams = params;
  d.currentTag = tag;

  // Media and hold changes requested before the start become part of it, in queue order, and leave
  // the queue. For example, a queued addition of audio and video followed by a removal of video
  // leaves only audio in the start notice. Other kinds, such as DTMF and messages, stay queued for
  // sendPending.
  for (auto it = d.pendingNotices.begin(); it != d.pendingNotices.end();) {
    const Notice& pending = *it;
    if (pending.kind() == Notice::SetMedia) {
      if (pending.get("set_media") == "0") {
        for (const auto& [type, options] : pending.media()) notice.media().erase(type);
      } else {
        if (pending.media().count(kMediaAudio) && pending.has("audio_codec"))
          notice.set("audio_codec", pending.get("audio_codec"));
        for (const auto& entry : pending.media()) notice.media().insert(entry);
      }
      if (pending.has("br_force")) notice.set("br_force", pending.get("br_force"));
      it = d.pendingNotices.erase(it);
    } else if (pending.kind() == Notice::Hold) {
      if (pending.get("enable") != "0") notice.set("hold", "1");
      it = d.pendingNotices.erase(it);
    } else {
      ++it;
    }
  }
  notice.setValue("secure_media", d.secureMedia);
  notice.setValue("set_media", true);
  notice.setValue("welcome_prompt", d.audioEngine->welcomePrompt());
  notice.setValue("all_prompts", d.audioEngine->allPrompts());
  if (found) notice.set("retained_start", "1");
  // The start bypasses sendNotice, which would queue it until the call state is 3 or 4, a state
  // that this very notice has to bring about.
  SIPEngine::instance()->notify(notice);
  return callId;
}

int32_t VoIPClient::startCall(const std::string& number, uint32_t sessionId, uint32_t sessionKey, bool chat,
                              const std::string& tag) {
  // Fields not set here keep their defaults from CallStartParams; a URL, name or e-mail that is
  // still empty is filled in by the other overload.
  CallStartParams params;
  params.toNumber = number;
  params.sessionId = sessionId;
  params.sessionKey = sessionKey;
  params.chatMode = chat ? 3 : 1;
  return startCall(params, tag);
}

void VoIPClient::addMedia(const MediaMap& media) {
  refuseWhenRetained("Skip adding media request: call is retained");
  VoIPClientImpl& d = *m_impl;
  Notice notice(Notice::SetMedia, d.session);
  notice.setValue("set_media", true);
  notice.setMedia(media);
  auto audio = media.find(kMediaAudio);
  if (audio != media.end()) {
    // A codec already agreed in this call wins over the requested one: with 5 agreed and 3
    // requested, 5 is sent; with -1, meaning none agreed yet, 3 is sent.
    notice.setValue("audio_codec", d.agreedAudioCodec >= 0 ? d.agreedAudioCodec : audio->second.audioCodec);
    notice.setValue("welcome_prompt", d.audioEngine->welcomePrompt());
    notice.setValue("all_prompts", d.audioEngine->allPrompts());
  }
  d.sendNotice(notice);
}

void VoIPClient::removeMedia(const MediaMap& media) {
  refuseWhenRetained("Skip removing media request: call is retained");
  VoIPClientImpl& d = *m_impl;
  // Screen sharing stops at once instead of waiting for the gateway. Clearing the flag keeps a
  // late state 4 report from starting it again.
  if (media.count(kMediaScreen)) {
    d.screenStartPending = false;
    d.screenSharingEngine->stop();
  }
  Notice notice(Notice::SetMedia, d.session);
  notice.setValue("set_media", false);
  notice.setMedia(media);
  d.sendNotice(notice);
}

void VoIPClient::setBroadcast(int32_t mediaType, bool enable, bool presenter, bool force) {
  refuseWhenRetained("Skip broadcast changing request: call is retained");
  if (mediaType != kMediaScreen && mediaType != kMediaVideo)
    throw VoIPException("Wrong media type to enable broadcasting");
  LOG_EVT("Enabling broadcasting: media=%i, enable=%i, presenter=%i, force=%i", mediaType, enable ? 1 : 0,
          presenter ? 1 : 0, force ? 1 : 0);
  Notice notice(Notice::SetMedia, m_impl->session);
  // The first option is 2 only when enabling for a non-presenter; enabling as presenter and
  // disabling both give 0.
  notice.setMedia({{mediaType, MediaOptions{enable && !presenter ? 2 : 0, -1}}});
  notice.setValue("set_media", enable);
  notice.setValue("br_force", force);
  m_impl->sendNotice(notice);
}

// A negative id means the active call. The end notice skips the queue, so nothing waiting there
// delays it. A retained line is not removed here but in onCallInfo, once its session reports state
// 7.
void VoIPClient::terminateCall(int32_t callId) {
  VoIPClientImpl& d = *m_impl;
  if (callId < 0) callId = d.currentCallId;
  if (callId == d.currentCallId) {
    LOG_EVT("Terminating active call for session(%p) with call_id=%i", static_cast<void*>(d.session.get()), callId);
    SIPEngine::instance()->notify(Notice(Notice::EndCall, d.session));
    return;
  }
  auto line = d.findLineByCallId(callId);
  if (!line) {
    LOG_FLT("Retained call with call_id=%i isn't found to be terminated", callId);
    return;
  }
  LOG_EVT("Terminating retained call for session(%p) with call_id=%i", static_cast<void*>(line->session.get()),
          callId);
  SIPEngine::instance()->notify(Notice(Notice::EndCall, line->session));
}

// This does not touch the held flag; callHeld sets it when the session reports code 1, and the
// gateway's RT lines can change it too.
void VoIPClient::holdCall(bool hold) {
  refuseWhenRetained("Skip hold request: call is retained");
  Notice notice(Notice::Hold, m_impl->session);
  notice.setValue("enable", hold);
  m_impl->sendNotice(notice);
}

void VoIPClient::muteCall(bool mute) {
  refuseWhenRetained("Skip mute request: call is retained");
  auto dispatcher = OLCManager::instance().findDispatcher(m_impl->session);
  if (dispatcher) dispatcher->setLocalMute(mute);
  // The owner hears 1 when a dispatcher took the mute and 4 when the session has none.
  m_impl->session->notifyCallMuted(dispatcher ? 1 : 4);
}

void VoIPClient::retainCall(int32_t callId) {
  VoIPClientImpl& d = *m_impl;
  LOG_EVT("Retaining call with call_id=%i", callId);
  if (callId != d.currentCallId) throw VoIPException("Only active call can be retained");
  auto line = d.findLineByCallId(d.currentCallId);
  if (line) {
    LOG_EVT("Using existing line for session(%p)", static_cast<void*>(d.session.get()));
    line->reset();
  } else {
    line = std::make_shared<VoIPClientImpl::Line>();
    line->session = d.session;
    d.lines[d.session.get()] = line;
    LOG_EVT("Created retain line for session(%p)", static_cast<void*>(d.session.get()));
  }
  line->callId = d.currentCallId;
  line->params = d.currentParams;
  line->tag = d.currentTag;
  line->retained = true;
  // At most one line carries the mark, which getRetainedCallIds uses to put the latest retained
  // call last.
  for (auto& [s, other] : d.lines) other->lastRetained = false;
  line->lastRetained = true;

  d.videoEngine->setCaptureDevice(ViE::Device(), ViE::VideoFormat());
  d.videoEngine->applySettings();
  d.screenStartPending = false;
  d.screenSharingEngine->stop();
  LOG_EVT("Clearing %zu pending notices", d.pendingNotices.size());
  // The queued changes were meant for this call; left in place, they could be folded into the next
  // startCall.
  d.resetNotices();
  Notice notice(Notice::EndCall, d.session);
  // The client keeps its current session for now. The switch to another one happens in onCallInfo,
  // when this session reports state 7.
  notice.set("retain", "1");
  SIPEngine::instance()->notify(notice);
}

std::vector<int32_t> VoIPClient::getRetainedCallIds() const {
  std::vector<int32_t> ids;
  int32_t last = -1;
  bool hasLast = false;
  for (const auto& [s, line] : m_impl->lines) {
    if (!line->retained) continue;
    if (line->lastRetained) {
      last = line->callId;
      hasLast = true;
    } else {
      ids.push_back(line->callId);
    }
  }
  if (hasLast) ids.push_back(last);
  return ids;
}

void VoIPClient::sendDTMF(const std::string& symbols) {
  refuseWhenRetained("Skip DTMF sending request: call is retained");
  Notice notice(Notice::DTMF, m_impl->session);
  notice.set("dtmf", symbols);
  m_impl->sendNotice(notice);
}

void VoIPClient::sendMessage(const std::string& text) {
  refuseWhenRetained("Skip message sending request: call is retained");
  VoIPClientImpl& d = *m_impl;
  for (const auto& line : RTParser::splitLines(text)) {
    auto tokens = RTParser::splitTokens(line);
    // A four-token request for the own id takes effect before the gateway answers: with own id 77,
    // "MUTE-SELF 12 True 77" mutes at once. The five-token form is skipped here and handled in
    // onResponse.
    if (tokens.size() != 4 || tokens[0] != "MUTE-SELF" || tokens[3] != std::to_string(d.ownId)) continue;
    if (auto dispatcher = OLCManager::instance().findDispatcher(d.session))
      dispatcher->setServerMute(tokens[2] != "False");
  }
  Notice notice(Notice::Message, d.session);
  notice.set("msg", text);
  d.sendNotice(notice);
  d.registerRTRequests(text);
}

void VoIPClient::setSbcUrl(const std::string& url) {
  m_impl->defaultSbcUrl = url;
  // An empty URL stays empty, so that it does not turn into a lone "/".
  if (!url.empty() && url.back() != '/') {
    LOG_EVT("Append '/' to SBC URL [%s]", url.c_str());
    m_impl->defaultSbcUrl += '/';
  }
}

void VoIPClient::setDefaultUserName(const std::string& name) { m_impl->defaultUserName = name; }
void VoIPClient::setDefaultUserEmail(const std::string& email) { m_impl->defaultUserEmail = email; }

void VoIPClient::callHeld(int32_t code, bool held) {
  // Only code 1 changes the flag, while the owner's slot is told of whatever code arrived.
  if (code == 1) m_impl->held = held;
  onTransportCallHeld(code);
}

void VoIPClient::onCallInfo(const NoticeAttributes& attributes, const std::shared_ptr<VoIPSession>& session) {
  m_impl->onCallInfo(attributes, session);
}
void VoIPClient::onMediaEndpoints(const NoticeAttributes& attributes) { m_impl->onMediaEndpoints(attributes); }
void VoIPClient::onMediaState(const NoticeAttributes& attributes) { m_impl->onMediaState(attributes); }
void VoIPClient::onRTMessage(const std::string& text) { m_impl->onRTMessage(text); }

}  // namespace gn
