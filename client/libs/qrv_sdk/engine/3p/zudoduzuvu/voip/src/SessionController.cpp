#include "voip/src/SessionController.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "common/Logger.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/Notice.h"
#include "voip/src/OLCManager.h"
#include "voip/src/VoIPClient.h"
#include "voip/src/VoIPSession.h"

namespace gn {

namespace {

constexpr int32_t kSessionEstablished = 4;
constexpr int32_t kSessionEnded = 7;
constexpr int32_t kScreen = 2;
constexpr int32_t kVideo = 4;
constexpr size_t kRingSize = 80;
constexpr size_t kMaxRecentSpeakers = 25;
constexpr int64_t kSpeakerUpdateMicros = 2000000;
constexpr int64_t kRankWindowMs = 2000;
// Numbers from here up are not participants (the bridge's own sources).
constexpr uint32_t kParticipantLimit = 0x0FFFFFFF;
constexpr int64_t kNotATime = -1;

const std::string& token(const RTParser::Tokens& t, size_t i) {
  if (i >= t.size()) throw std::runtime_error("missing RT token " + std::to_string(i));
  return t[i];
}

uint32_t toUInt(const std::string& text) {
  uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty())
    throw std::runtime_error("bad RT number [" + text + "]");
  return value;
}

int64_t toInt64(const std::string& text) {
  const char* begin = text.data();
  const char* last = text.data() + text.size();
  if (begin != last && *begin == '+') ++begin;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(begin, last, value);
  if (ec != std::errc() || end != last || begin == last) throw std::runtime_error("bad RT number [" + text + "]");
  return value;
}

int32_t roleOf(const std::string& word) {
  if (word == "Moderator") return 0;
  if (word == "Speaker") return 1;
  if (word == "Listener") return 2;
  LOG_FLT("Unknown RT role: %s", word.c_str());
  return 2;
}

int32_t muteOf(const std::string& word) {
  if (word == "Strict") return 1;
  if (word == "Relaxed") return 2;
  if (word == "False") return 0;
  LOG_FLT("Unknown RT mute state: %s", word.c_str());
  return 0;
}

int64_t steadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

class SessionControllerImpl : public RTParser {
 public:
  using Participants = SessionController::Participants;

  explicit SessionControllerImpl(VoIPSession* session) : m_session(session) { reset(); }

  void onLine(const Tokens& t) override;

  void processText(const std::string& text, bool fromSignalling);
  void setCallState(int32_t state);
  void setLocalMediaState(int32_t medium, int32_t mode, int32_t state);
  void updateAudioLevels(const SessionController::Levels& levels);
  void addForbidden(uint32_t id);
  Participants copy(bool rt);
  bool findSignalled(uint32_t id, ParticipantInfo& info);
  bool isForbidden(uint32_t id) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_forbidden.count(id) != 0;
  }
  void setClock(SessionController::Clock clock) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_clock = std::move(clock);
  }

 private:
  struct RTSession {
    uint32_t ownId = 0;
    std::map<int32_t, bool> media;
    std::map<int32_t, bool> broadcast;
  };
  struct LocalMedia {
    int32_t mode = 0;
    int32_t state = 0;
  };
  struct Report {
    bool active = false;
    bool broadcast = false;
    bool operator==(const Report&) const = default;
  };
  struct LevelEntry {
    uint32_t id = 0;
    uint32_t level = 0;
    int64_t time = kNotATime;
  };

  void reset();
  void rosterStep(const Tokens& t);
  void localStep(const Tokens& t);
  void localMediaReport();
  // Under m_lock.
  void notify(const ParticipantInfo& info, bool associationChange);
  void rebuildAssociations();
  void updateRecentSpeakers(int64_t now);
  std::vector<uint32_t> rankSpeakers(int64_t now, int64_t windowMs) const;
  std::shared_ptr<VoIPSession> sessionPtr() const {
    return m_session ? m_session->weak_from_this().lock() : nullptr;
  }
  VoIPClient* client() const {
    auto session = sessionPtr();
    return session ? OLCManager::instance().findClient(session) : nullptr;
  }

  VoIPSession* const m_session;
  // The steps the session runs one at a time; recursive because the client's
  // broadcast slot may hand the controller more work.
  std::recursive_mutex m_stepLock;
  // Step state (under m_stepLock).
  int32_t m_callState = 0;
  uint32_t m_ownId = 0;
  std::map<int32_t, LocalMedia> m_localMedia;
  std::map<int32_t, Report> m_ownMediaReport;
  std::shared_ptr<RTSession> m_rtSession;
  bool m_fromSignalling = false;

  // Roster state (under m_lock).
  mutable std::mutex m_lock;
  std::shared_ptr<MediaDispatcher> m_dispatcher;
  std::array<LevelEntry, kRingSize> m_ring{};
  size_t m_writeIndex = 0;
  std::list<uint32_t> m_recentSpeakers;
  int64_t m_lastSpeakerUpdate = kNotATime;
  Participants m_rtRoster;
  Participants m_signallingRoster;
  bool m_endOfJoining = false;
  std::map<uint32_t, std::vector<uint32_t>> m_associations;
  std::set<uint32_t> m_forbidden;
  SessionController::Clock m_clock = steadyMicros;
};

void SessionControllerImpl::reset() {
  m_callState = 0;
  m_ownId = 0;
  m_rtSession.reset();
  m_localMedia.clear();
  m_ownMediaReport = {{kScreen, Report{}}, {kVideo, Report{}}};
  std::lock_guard<std::mutex> guard(m_lock);
  m_writeIndex = 0;
  m_rtRoster.clear();
  m_associations.clear();
  m_endOfJoining = false;
  m_fromSignalling = false;
}

void SessionControllerImpl::processText(const std::string& text, bool fromSignalling) {
  std::lock_guard<std::recursive_mutex> step(m_stepLock);
  m_fromSignalling = fromSignalling;
  try {
    parse(text);
  } catch (const std::exception& e) {
    LOG_FLT("RT parsing error: %s", e.what());
  }
}

void SessionControllerImpl::onLine(const Tokens& t) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    rosterStep(t);
  }
  localStep(t);
}

void SessionControllerImpl::rosterStep(const Tokens& t) {
  const std::string& name = t[0];
  Participants& roster = m_fromSignalling ? m_signallingRoster : m_rtRoster;
  const bool rt = !m_fromSignalling;

  if (name == "NOTIFY-JOIN" || name == "NOTIFY-SET_MEDIA") {
    const bool join = name == "NOTIFY-JOIN";
    const uint32_t id = toUInt(token(t, 1));
    if (rt && m_forbidden.count(id)) return;
    ParticipantInfo info;
    info.id = id;
    if (join) {
      const std::string& kind = token(t, 3);
      if (kind == "Private" || kind == "Foreign" || kind == "Private-ASD") {
        info.isPrivate = kind != "Foreign";
        info.isASD = kind == "Private-ASD";
        info.associatedId = toUInt(token(t, 4));
      }
      if (t.size() >= 22) info.inLobby = t[21] == "True";
      info.role = roleOf(token(t, 5));
      for (int i = 0; i < 3; ++i) info.muteStates[i] = muteOf(token(t, 6 + i));
    }
    info.media = parseMediaList(token(t, 2));
    info.syncEngineFields();
    auto it = roster.find(id);
    if (it == roster.end()) {
      if (!join) return;
      roster[id] = info;
      rebuildAssociations();
      notify(info, false);
      return;
    }
    if (it->second.media != info.media) {
      it->second.media = info.media;
      it->second.syncEngineFields();
      notify(it->second, false);
    }
    return;
  }
  if (name == "NOTIFY-DROP") {
    const uint32_t id = toUInt(token(t, 1));
    auto it = roster.find(id);
    if (it != roster.end()) {
      ParticipantInfo copy = it->second;
      roster.erase(it);
      m_recentSpeakers.remove(id);
      for (auto& entry : m_ring)
        if (entry.id == id) entry = LevelEntry{};
      rebuildAssociations();
      notify(copy, false);
    }
    m_forbidden.erase(id);
    return;
  }
  if (name == "NOTIFY-ASSOCIATE") {
    const uint32_t id = toUInt(token(t, 1));
    const uint32_t value = toUInt(token(t, 2));
    auto it = roster.find(id);
    if (it == roster.end() || it->second.associatedId == value) return;
    it->second.associatedId = value;
    rebuildAssociations();
    notify(it->second, true);
    return;
  }
  ParticipantInfo* info = nullptr;
  auto find = [&](const std::string& text) {
    auto it = roster.find(toUInt(text));
    info = it == roster.end() ? nullptr : &it->second;
    return info != nullptr;
  };
  if (name == "NOTIFY-SUBCONFERENCE-ENTER") {
    const int64_t sub = toInt64(token(t, 3));
    if (!find(token(t, 1))) return;
    info->subconference = sub;
  } else if (name == "NOTIFY-SUBCONFERENCE-LEAVE") {
    if (!find(token(t, 1))) return;
    info->subconference = 0;
  } else if (name == "NOTIFY-MUTE") {
    if (!find(token(t, 5))) return;
    for (int i = 0; i < 3; ++i) info->muteStates[i] = muteOf(token(t, 1 + i));
  } else if (name == "NOTIFY-LOBBY-ADMIT") {
    if (!find(token(t, 1))) return;
    info->inLobby = false;
  } else if (name == "NOTIFY-SET_ROLE") {
    if (!find(token(t, 1))) return;
    info->role = roleOf(token(t, 2));
  } else {
    return;
  }
  info->syncEngineFields();
  notify(*info, false);
}

void SessionControllerImpl::localStep(const Tokens& t) {
  const std::string& name = t[0];
  if (name == "NOTIFY-ENDOFJOINING") {
    std::lock_guard<std::mutex> guard(m_lock);
    m_endOfJoining = true;
    if (!m_rtRoster.empty()) notify(m_rtRoster.begin()->second, false);
    return;
  }
  const bool update = name == "NOTIFY-JOIN" || name == "NOTIFY-SET_MEDIA";
  if (!update && name != "NOTIFY-BROADCAST-REJECT") return;
  if (!m_rtSession || t.size() < 3 || toUInt(t[1]) != m_ownId) return;
  const auto list = parseMediaList(t[2]);
  if (update) {
    m_rtSession->media.clear();
    for (const auto& [medium, flag] : list) {
      m_rtSession->media[medium] = flag;
      if (flag && !m_rtSession->broadcast.count(medium)) m_rtSession->broadcast[medium] = flag;
    }
  } else {
    for (const auto& [medium, flag] : list) m_rtSession->broadcast.erase(medium);
  }
  localMediaReport();
}

void SessionControllerImpl::notify(const ParticipantInfo& info, bool associationChange) {
  if (!m_endOfJoining || m_fromSignalling) return;
  if (!m_dispatcher) {
    if (auto session = sessionPtr()) m_dispatcher = OLCManager::instance().findDispatcher(session);
    if (!m_dispatcher) return;
  }
  m_dispatcher->onParticipantChanged(info, associationChange);
}

void SessionControllerImpl::rebuildAssociations() {
  m_associations.clear();
  for (const auto& [id, info] : m_signallingRoster)
    if (info.associatedId != 0) m_associations[info.associatedId].push_back(id);
  std::erase_if(m_associations, [](const auto& group) { return group.second.size() < 2; });
}

void SessionControllerImpl::updateAudioLevels(const SessionController::Levels& levels) {
  std::lock_guard<std::recursive_mutex> step(m_stepLock);
  std::lock_guard<std::mutex> guard(m_lock);
  const int64_t now = m_clock();
  for (const auto& [id, level] : levels) {
    if (id >= kParticipantLimit) continue;
    m_ring[m_writeIndex] = LevelEntry{id, level, now};
    m_writeIndex = (m_writeIndex + 1) % kRingSize;
  }
  updateRecentSpeakers(now);
  for (const auto& [id, level] : levels) {
    if (id >= kParticipantLimit) continue;
    auto it = m_rtRoster.find(id);
    if (it == m_rtRoster.end()) continue;
    it->second.audioLevel += static_cast<int32_t>(level);
    it->second.syncEngineFields();
    const int32_t total = it->second.audioLevel;
    auto group = it->second.associatedId ? m_associations.find(it->second.associatedId) : m_associations.end();
    if (group == m_associations.end()) continue;
    for (uint32_t member : group->second) {
      auto other = m_rtRoster.find(member);
      if (member == id || other == m_rtRoster.end()) continue;
      other->second.audioLevel = total;
      other->second.syncEngineFields();
    }
  }
}

void SessionControllerImpl::updateRecentSpeakers(int64_t now) {
  if (m_lastSpeakerUpdate != kNotATime && now - m_lastSpeakerUpdate < kSpeakerUpdateMicros) return;
  const auto ranked = rankSpeakers(now, kRankWindowMs);
  if (ranked.empty()) return;
  m_lastSpeakerUpdate = now;
  m_recentSpeakers.remove(ranked.front());
  m_recentSpeakers.push_front(ranked.front());
  while (m_recentSpeakers.size() > kMaxRecentSpeakers) m_recentSpeakers.pop_back();
}

std::vector<uint32_t> SessionControllerImpl::rankSpeakers(int64_t now, int64_t windowMs) const {
  std::map<uint32_t, std::vector<uint32_t>> levels;
  size_t index = m_writeIndex;
  for (size_t visited = 0; visited < kRingSize; ++visited) {
    index = (index + kRingSize - 1) % kRingSize;
    const LevelEntry& entry = m_ring[index];
    if (entry.id == 0 || entry.time == kNotATime || (now - entry.time) / 1000 > windowMs) break;
    if (entry.level > 0) levels[entry.id].push_back(entry.level);
  }
  std::vector<std::pair<uint64_t, uint32_t>> scored;  // score, participant
  for (const auto& [id, list] : levels) {
    uint64_t sum = 0;
    uint32_t least = list.front();
    for (uint32_t level : list) {
      sum += level;
      least = std::min(least, level);
    }
    const uint64_t score = sum - static_cast<uint64_t>(list.size()) * least;
    if (score >= 1) scored.emplace_back(score, id);
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<uint32_t> out;
  for (const auto& s : scored) out.push_back(s.second);
  return out;
}

SessionControllerImpl::Participants SessionControllerImpl::copy(bool rt) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_endOfJoining) return {};
  Participants out = rt ? m_rtRoster : m_signallingRoster;
  if (rt) {
    updateRecentSpeakers(m_clock());
    int32_t counter = static_cast<int32_t>(m_recentSpeakers.size());
    for (uint32_t id : m_recentSpeakers) {
      auto it = out.find(id);
      if (it == out.end()) continue;
      it->second.speakerRank = counter--;
      auto group = it->second.associatedId ? m_associations.find(it->second.associatedId) : m_associations.end();
      if (group == m_associations.end()) continue;
      for (uint32_t member : group->second) {
        auto other = out.find(member);
        if (member != id && other != out.end()) other->second.speakerRank = counter;
      }
    }
  }
  for (const auto& [associated, members] : m_associations)
    for (uint32_t member : members) {
      auto it = out.find(member);
      if (it != out.end() && !it->second.isPrivate) out.erase(it);
    }
  for (auto& [id, info] : out) info.syncEngineFields();
  return out;
}

bool SessionControllerImpl::findSignalled(uint32_t id, ParticipantInfo& info) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_signallingRoster.find(id);
  if (it == m_signallingRoster.end()) return false;
  info = it->second;
  return true;
}

void SessionControllerImpl::setCallState(int32_t state) {
  std::lock_guard<std::recursive_mutex> step(m_stepLock);
  if (state == m_callState) return;
  m_callState = state;
  if (state == kSessionEstablished) {
    if (VoIPClient* c = client()) m_ownId = c->ownId();
    if (!m_rtSession) {
      m_rtSession = std::make_shared<RTSession>();
      m_rtSession->ownId = m_ownId;
    }
  } else if (state == kSessionEnded) {
    reset();
  }
}

void SessionControllerImpl::setLocalMediaState(int32_t medium, int32_t mode, int32_t state) {
  std::lock_guard<std::recursive_mutex> step(m_stepLock);
  m_localMedia.erase(medium);
  if (state != kSessionEnded) m_localMedia[medium] = LocalMedia{mode, state};
  localMediaReport();
}

void SessionControllerImpl::localMediaReport() {
  if (!m_session || !m_rtSession) return;
  for (int32_t medium : {kScreen, kVideo}) {
    auto l = m_localMedia.find(medium);
    auto s = m_rtSession->media.find(medium);
    const bool local = l != m_localMedia.end() && l->second.state != kSessionEnded;
    const bool server = s != m_rtSession->media.end();
    std::optional<Report> result;
    if (local && server) {
      const bool flag = s->second;
      if (l->second.mode != 0 && !flag) result = Report{true, false};
      if (l->second.mode == 0 && flag) result = Report{true, true};
    } else if (!local && !server && !m_rtSession->broadcast.count(medium)) {
      result = Report{false, false};
    }
    if (!result || *result == m_ownMediaReport[medium]) continue;
    m_ownMediaReport[medium] = *result;
    if (VoIPClient* c = client())
      c->onTransportMediaBroadcastChanged(static_cast<uint32_t>(medium), result->active, result->broadcast);
  }
}

void SessionControllerImpl::addForbidden(uint32_t id) {
  std::lock_guard<std::recursive_mutex> step(m_stepLock);
  LOG_EVT("Session(%u) is added to forbidden", id);
  std::lock_guard<std::mutex> guard(m_lock);
  m_forbidden.insert(id);
}

SessionController::SessionController(VoIPSession* session)
    : m_impl(std::make_unique<SessionControllerImpl>(session)) {}

SessionController::~SessionController() = default;

void SessionController::processText(const std::string& text, bool fromSignalling) {
  m_impl->processText(text, fromSignalling);
}
void SessionController::setCallState(int32_t state) { m_impl->setCallState(state); }
void SessionController::setLocalMediaState(int32_t medium, int32_t mode, int32_t state) {
  m_impl->setLocalMediaState(medium, mode, state);
}
void SessionController::updateAudioLevels(const Levels& levels) { m_impl->updateAudioLevels(levels); }
void SessionController::addForbidden(uint32_t id) { m_impl->addForbidden(id); }
SessionController::Participants SessionController::getParticipants() { return m_impl->copy(true); }
SessionController::Participants SessionController::getSignalledParticipants() { return m_impl->copy(false); }
bool SessionController::findSignalledParticipant(uint32_t id, ParticipantInfo& info) {
  return m_impl->findSignalled(id, info);
}

std::optional<int64_t> SessionController::participantSubconference(uint32_t id) {
  ParticipantInfo info;
  if (!findSignalledParticipant(id, info)) return std::nullopt;
  return info.subconference;
}

uint32_t SessionController::screenBroadcaster(int64_t subconference) {
  for (const auto& [id, info] : getSignalledParticipants())
    if (info.subconference == subconference && info.hasMedia(kScreen, true)) return id;
  return 0;
}

bool SessionController::isForbidden(uint32_t id) const { return m_impl->isForbidden(id); }
void SessionController::setClock(Clock clock) { m_impl->setClock(std::move(clock)); }

}  // namespace gn
