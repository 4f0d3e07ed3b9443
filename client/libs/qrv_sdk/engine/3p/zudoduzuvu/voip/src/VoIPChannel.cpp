#include "voip/src/VoIPChannel.h"

#include <sstream>

#include "common/Exception.h"
#include "common/Logger.h"
#include "voip/src/CallStartParams.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/MediaParams.h"
#include "voip/src/OLCManager.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/VoIPException.h"

namespace gn {

namespace {

std::shared_ptr<MediaDispatcher> dispatcherOf(const std::shared_ptr<VoIPSession>& session) {
  return session ? OLCManager::instance().findDispatcher(session) : nullptr;
}

// Media types of the media parameters and their numbers in reports.
constexpr std::pair<int32_t, int32_t> kReportedMedia[] = {
    {MediaParams::kAudio, kMediaAudio}, {MediaParams::kGlintor, kMediaScreen}, {MediaParams::kVideo, kMediaVideo}};

std::string hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace

VoIPChannel::VoIPChannel(const Notice& start) : m_session(start.session()) {
  m_active = std::make_shared<MediaParams>(m_session);
  m_active->setConnectionAddress("127.0.0.2");
  if (start.getInt("secure_media") != 0) m_active->setSecureMedia(true);
  m_active->addMediaType(MediaParams::kNoVoice);
}

VoIPChannel::~VoIPChannel() = default;

std::string VoIPChannel::self() const {
  std::ostringstream out;
  out << static_cast<const void*>(this);
  return out.str();
}

void VoIPChannel::start(const Notice& notice) {
  m_queue.push_back(notice);
  processIfIdle();
}

void VoIPChannel::processIfIdle() {
  if (m_connected && !m_queue.empty() && !m_busy) processNextNotice();
}

void VoIPChannel::setConnected(bool connected) {
  if (connected == m_connected) return;
  m_connected = connected;
  if (connected) processIfIdle();
}

void VoIPChannel::doNotify(const Notice& notice) {
  if (m_callState >= kEnding) {
    LOG_WRN("SIPChannel(%s): skipping notice with type=%i", self().c_str(), notice.kind());
    notice.complete(4);
    return;
  }
  LOG_EVT("VoIPChannel(%s): pending notice with type=%i", self().c_str(), notice.kind());
  switch (notice.kind()) {
    case Notice::EndCall:
    case Notice::SetMedia:
    case Notice::Chat:
      m_queue.push_back(notice);
      break;
    case Notice::Hold:
      setHold(!notice.has("enable") || notice.get("enable") != "0");
      break;
    case Notice::Message:
      for (const std::string& line : RTParser::splitLines(notice.has("msg") ? notice.get("msg") : std::string())) {
        const auto tokens = RTParser::splitTokens(line);
        if (tokens.size() < 2) {
          LOG_FLT("Skipping malformed RT request: %s", line.c_str());
          continue;
        }
        Notice request(Notice::Message, notice.session());
        request.set("msg", line);
        request.set("request_id", tokens[1]);
        m_queue.push_back(request);
      }
      break;
    default:
      LOG_PNC("VoIPChannel::doNotify(%p) - unknown notify %i", static_cast<void*>(this), notice.kind());
      return;
  }
  processIfIdle();
}

void VoIPChannel::processNextNotice() {
  if (m_queue.empty()) return;
  const Notice head = m_queue.front();
  LOG_EVT("VoIPChannel(%s): processing notice with type=%i", self().c_str(), head.kind());
  m_busy = true;
  switch (head.kind()) {
    case Notice::StartCall:
    case Notice::SetMedia:
      if (head.has("retained_start")) {
        setRetained(false);
        if (m_session) m_session->notifyCallStarted(1);
        setCallState(kEstablished);
      }
      startSetMedia(head);
      break;
    case Notice::EndCall:
      setRetained(true);
      break;
    case Notice::Message:
      sendMessage(head.get("msg"));
      break;
    case Notice::Chat:
      sendChat(ChatMessage::fromJSON(head.get("msg")));
      finishNotice();
      break;
    default:
      LOG_PNC("VoIPChannel::processNextNotice() - unknown notice %i", head.kind());
      break;
  }
}

void VoIPChannel::finishNotice() {
  if (!m_queue.empty()) {
    const Notice& head = m_queue.front();
    if (head.kind() == Notice::EndCall && head.has("retain")) reportEnded();
    LOG_EVT("SIPChannel(%s): notice with type=%i was processed", self().c_str(), head.kind());
    m_queue.pop_front();
  }
  m_busy = false;
  m_pending.reset();
  processIfIdle();
}

void VoIPChannel::startSetMedia(const Notice& notice) {
  m_pending = std::make_shared<MediaParams>(*m_active, notice);
  if (m_remote && m_pending->sameMedia(*m_remote, true)) {
    LOG_EVT("Skipping set media request: no changes have been found");
    finishNotice();
    return;
  }
  if (m_pending->isOnHold()) {
    auto dispatcher = dispatcherOf(m_session);
    if (!dispatcher) throw Exception("MediaDispatcher is NULL");
    dispatcher->setHold(true);
  }
  sendOffer(m_pending);
}

void VoIPChannel::onAnswer(const std::shared_ptr<MediaParams>& remote) {
  int32_t forced = 0;
  if (m_pending && remote->mask() != m_pending->mask()) {
    const int32_t differ = remote->mask() ^ m_pending->mask();
    for (int32_t type : {MediaParams::kAudio, MediaParams::kGlintor, MediaParams::kVideo})
      if (differ & type) m_pending->removeMediaType(type);
    forced = differ;
  }
  if (m_pending) m_active->applyAnswer(*m_pending, *remote);
  if (m_active->mask() != remote->mask())
    throw Exception("Failed to establish call with media type " + std::to_string(m_active->mask()));
  if (!m_remote) {
    m_sessionNumber = remote->connectionId();
    setCallState(kEstablished);
  }
  applyMediaState(remote, forced);
  finishNotice();
}

void VoIPChannel::onAnswerText(const std::string& sdp) {
  try {
    onAnswer(MediaParams::paramsFromSDPOffer(sdp, *currentParams()));
  } catch (const std::exception& e) {
    // Left at the head, the offer's notice would hold every later request
    // (keep-alive answers included) for the rest of the call.
    LOG_FLT("SIPChannel(%s): SDP answer refused: %s [%s]", self().c_str(), e.what(),
            MediaParams::maskSecrets(sdp).c_str());
    finishNotice();
  }
}

void VoIPChannel::onRemoteOffer(const std::shared_ptr<MediaParams>& remote) {
  for (int32_t type : {MediaParams::kAudio, MediaParams::kGlintor, MediaParams::kVideo}) {
    if (remote->hasMedia(type)) {
      const int32_t mirrored = MediaParams::mirrorDirection(remote->direction(type));
      if (m_active->direction(type) != mirrored) m_active->setDirection(type, mirrored);
    } else {
      m_active->removeMediaType(type);
    }
  }
  if (m_active->isEmpty()) throw Exception("Remote party rejects all media types");
  applyMediaState(remote, 0);
  sendAnswer(m_active);
}

void VoIPChannel::applyMediaState(const std::shared_ptr<MediaParams>& remote, int32_t forced) {
  std::vector<NoticeAttributes> reports;
  for (const auto& [type, reported] : kReportedMedia) {
    const int32_t kind = remote->endpointKind(type);
    const int32_t dir = remote->direction(type);
    const int32_t oldKind = m_remote ? m_remote->endpointKind(type) : 0;
    const int32_t oldDir = m_remote ? m_remote->direction(type) : 0;
    if (kind == oldKind && dir == oldDir && !(forced & type)) continue;
    const int32_t state = kind == 0 ? 7 : kind;
    if (type == MediaParams::kAudio && kind == 4) m_active->setPreferredCodec(remote->preferredCodec(), true);
    NoticeAttributes report;
    report.setValue("media_type", reported);
    report.setValue("media_state", state);
    report.setValue("media_mode", dir);
    if (state == 4) {
      const auto ep = remote->endpoint(type);
      report.set("endpoint_address", ep.address().to_string());
      report.setValue("endpoint_port", ep.port());
      if (type == MediaParams::kAudio) report.setValue("audio_codec", remote->preferredCodec());
    }
    LOG_EVT("SIPChannel(%s): media(%i) has state [%i] and mode [%i]", self().c_str(), reported, state, dir);
    reports.push_back(report);
  }
  m_remote = remote;
  connectMedia();
  if (m_session)
    for (const auto& report : reports) m_session->notifyMediaState(report);
}

void VoIPChannel::connectMedia() {
  auto dispatcher = dispatcherOf(m_session);
  if (!m_remote || !dispatcher) return;
  if (m_active->hasMedia(MediaParams::kAudio)) {
    dispatcher->startAudioMedia(m_remote->endpoint(MediaParams::kAudio), 0, 0, m_remote->preferredCodec(), false);
  } else if (m_active->hasMedia(MediaParams::kNoVoice)) {
    dispatcher->startOtherMedia(m_remote->endpoint(MediaParams::kNoVoice), 0, 0);
  }
  if (m_active->hasMedia(MediaParams::kGlintor) && m_remote->endpointKind(MediaParams::kGlintor) == 4 && m_session) {
    const auto ep = m_remote->endpoint(MediaParams::kGlintor);
    const auto internal = m_remote->internalAddress(MediaParams::kGlintor);
    const CryptoSuites keys = m_remote->cryptoSuites(MediaParams::kGlintor);
    NoticeAttributes report;
    report.setValue("media_type", int32_t{kMediaScreen});
    report.set("endpoint_address", ep.address().to_string());
    report.setValue("endpoint_port", ep.port());
    report.set("internal_address", internal.address().to_string());
    report.setValue("internal_port", internal.port());
    const auto fingerprint = keys.keyOf(CryptoSuites::CS_SSL_CRT_SHA1);
    report.set("crt_fingerprint", fingerprint ? hex(*fingerprint) : std::string());
    const auto cname = keys.keyOf(CryptoSuites::CS_SSL_CRT_CNAME);
    report.set("crt_cname", cname ? std::string(cname->begin(), cname->end()) : std::string());
    m_session->notifyMediaEndpoints(report);
  }
  if (m_active->hasMedia(MediaParams::kVideo)) dispatcher->startVideoMedia(m_remote->endpoint(MediaParams::kVideo), 0, 0);
}

void VoIPChannel::onRTText(const std::string& text) {
  std::string passed;
  for (const std::string& line : RTParser::splitLines(text)) {
    const auto tokens = RTParser::splitTokens(line);
    if (tokens.empty()) continue;
    const bool messageAtHead = !m_queue.empty() && m_queue.front().kind() == Notice::Message;
    if (messageAtHead && tokens.size() >= 3 && tokens[0] == "RESPONSE") {
      if (tokens[1] == m_queue.front().get("request_id")) {
        if (tokens[2] == "6") {
          LOG_EVT("SIPChannel(%s): have to retransmit the last message", self().c_str());
          std::weak_ptr<VoIPChannel> weak = weak_from_this();
          startRetryTimer(kRetransmitDelay, [weak] {
            if (auto channel = weak.lock()) {
              channel->m_busy = false;
              channel->processIfIdle();
            }
          });
          continue;
        }
        finishNotice();
      } else {
        LOG_FLT("SIPChannel(%s): received unknown RT response [id=%s]", self().c_str(), tokens[1].c_str());
      }
    } else if (tokens[0] == "PING") {
      Notice pong(Notice::Message, m_session);
      pong.set("msg", "PONG 1");
      doNotify(pong);
      continue;
    }
    passed += line + "\n";
  }
  if (!passed.empty() && m_session) {
    NoticeAttributes report;
    report.set("message", passed);
    m_session->notifyRTMessage(report);
  }
}

void VoIPChannel::onChatMessage(const ChatMessage& message) {
  if (!m_session) {
    LOG_PNC("VoIPChannel[%p]::onChatMessage() - session is NULL", static_cast<void*>(this));
    return;
  }
  NoticeAttributes report;
  report.set("message", message.toJSON());
  m_session->notifyChatMessage(report);
}

void VoIPChannel::setHold(bool enable) {
  if (!m_session) return;
  if (m_callState != kEstablished) {
    // Hold is never queued: a notice in flight at the head keeps its place,
    // its busy mark and its proposal, so it is neither sent twice nor lost.
    m_session->notifyCallHeld(4, false);
    processIfIdle();
    return;
  }
  try {
    if (m_active->hasMedia(MediaParams::kAudio)) {
      auto dispatcher = dispatcherOf(m_session);
      if (!dispatcher) throw VoIPException("MediaDispatcher is NULL");
      dispatcher->setHold(enable);
    }
    m_active->setHold(enable);
    sendOffer(m_active);
    m_session->notifyCallHeld(1, enable);
  } catch (const std::exception& e) {
    LOG_FLT("SIPChannel(%s): hold failed: %s", self().c_str(), e.what());
    m_session->notifyCallHeld(7, false);
    processIfIdle();
  }
}

void VoIPChannel::setRetained(bool retained) {
  if (retained == m_retained) return;
  m_retained = retained;
  LOG_EVT("VoIPChannel(%s) is %s", self().c_str(), retained ? "retained" : "resumed");
  if (!m_session || !retained) return;
  Notice removal(Notice::SetMedia, m_session);
  removal.set("set_media", "0");
  removal.setMedia({{kMediaAudio, {0, -1}}, {kMediaVideo, {0, -1}}, {kMediaScreen, {0, -1}}});
  m_pending = std::make_shared<MediaParams>(*m_active, removal);
  if (m_remote && m_pending->sameMedia(*m_remote, true))
    finishNotice();
  else
    sendOffer(m_pending);
}

void VoIPChannel::sendDTMF(const std::string& digits) {
  if (!m_session) return;
  LOG_EVT("Sending DTMF '%s' to channel [%s] ...", digits.c_str(), self().c_str());
  int32_t status = 1;
  if (!m_active->hasMedia(MediaParams::kAudio)) {
    status = 9;
  } else if (m_callState != kEstablished) {
    status = 4;
  } else {
    for (char c : digits) {
      if ((c >= '0' && c <= '9') || c == '*' || c == '#') continue;
      LOG_FLT(" * ERROR: found invalid code in DTMF sequence: %c", c);
      status = 8;
      break;
    }
    if (status == 1)
      if (auto dispatcher = dispatcherOf(m_session)) dispatcher->sendDTMF(digits);
  }
  m_session->notifyDTMFSent(status);
}

void VoIPChannel::setCallState(int32_t state) {
  LOG_EVT("VoIPChannel(%s): set call state [%i]", self().c_str(), state);
  m_callState = state;
  if (!m_session) return;
  NoticeAttributes info;
  info.setValue("call_state", state);
  info.setValue("session_id", m_sessionNumber);
  m_session->notifyCallInfo(info);
}

void VoIPChannel::reportEnded() {
  if (!m_session) return;
  for (int32_t state : {kEnding, kEnded}) {
    NoticeAttributes info;
    info.setValue("session_id", m_sessionNumber);
    info.setValue("call_state", state);
    m_session->notifyCallInfo(info);
  }
}

void VoIPChannel::hangUp() {
  setCallState(kEnding);
  close();
}

void VoIPChannel::onClosed() { setCallState(kEnded); }

std::shared_ptr<MediaParams> VoIPChannel::currentParams() const { return m_pending ? m_pending : m_active; }

}  // namespace gn
