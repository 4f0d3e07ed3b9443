/*
 * Compares each fresh participant list with the last one and turns the difference into joined and
 * left calls on the current layout. Settings, a new primary presenter and a first join all lead to
 * updatePresenters, which can therefore run nested inside itself. Layouts read and reorder the
 * shared stack through the relay, and setStreamsLayout passes their result on to the channel. The
 * stored result also serves the next view change, which uses it to keep the people on screen near
 * the front.
 */
#include "voip/vie/PresentersRelay.h"

#include <atomic>
#include <chrono>
#include <set>
#include <utility>

#include "common/Logger.h"
#include "voip/vie/GalleryLayout.h"
#include "voip/vie/PresentersLog.h"
#include "voip/vie/SidebarLayout.h"
#include "voip/vie/ViETypes.h"

namespace gn {
namespace ViE {

namespace {
constexpr int32_t kMediaVideo = 4;

bool broadcastsVideo(const ParticipantInfo& info) { return info.hasMedia(kMediaVideo, int32_t{1}); }
}  // namespace

// The first value is 1, so the 0 of an empty slot counts as older than any filled one. The counter
// is atomic because all relays in the process share it.
uint64_t PresentersRelay::Layout::nextSequence() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

// Creates the sidebar layout at once, because the other methods use m_layout without a null check.
PresentersRelay::PresentersRelay(Clock clock) : m_clock(std::move(clock)) { setViewLayout(0); }

PresentersRelay::~PresentersRelay() = default;

int64_t PresentersRelay::nowUs() const {
  if (m_clock) return m_clock();
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Callers take the size before they start. Calls nest, so the channel can hear the same count
// twice: when updatePresenters grows the stack from 3 to 5 inside updateSettings, both report 5.
void PresentersRelay::reportCount(size_t before) {
  const size_t after = m_stack.size();
  if (after != before) onPresentersCountChanged(m_viewLayout, static_cast<uint32_t>(after));
}

bool PresentersRelay::updateSettings(int32_t viewLayout, uint32_t flags, uint32_t streamCount, bool discardPrimary,
                                     bool forceRefresh) {
  const size_t before = m_stack.size();
  bool changed = false;
  if (viewLayout != m_viewLayout || forceRefresh) {
    changed = m_layout != nullptr;
    refreshSessions();
    if (viewLayout != m_viewLayout) {
      // Set before updatePresenters, whose rule for hiding the user's own session depends on the
      // view. The joined and left calls made there still go to the old layout, as setViewLayout
      // replaces it only afterwards.
      m_viewLayout = viewLayout;
      updatePresenters(0);
      setViewLayout(viewLayout);
    }
  }
  if (flags != m_flags) {
    m_flags = flags;
    updatePresenters(0);
  }
  const bool result = m_layout->configure(changed, streamCount, discardPrimary, forceRefresh);
  reportCount(before);
  return result;
}

void PresentersRelay::setViewLayout(int32_t kind) {
  QRV_RELAY_LOG(Log::EVT, "Set %s view layout", viewLayoutName(static_cast<ViewLayout>(kind)));
  m_selections.clear();
  if (isRewinding()) {
    QRV_RELAY_LOG(Log::EVT, "Forcing stop of rewinding");
    // Must come before the new layout is made, so that the layout that was rewinding is the one
    // told to stop.
    stopRewinding();
  }
  QRV_RELAY_LOG(Log::EVT, "Presenters stack before view layout change: %s", m_stack.toString().c_str());
  // Who was on screen stays first in the stack.
  std::vector<uint32_t> shown;
  for (uint32_t id : m_lastLayout.streams)
    if (id != 0 && m_sessions.count(id)) shown.push_back(id);
  // Streams 7, 0, 9 put 7 and then 9 at the front; empty slots and sessions that have gone are
  // skipped.
  if (!shown.empty()) m_stack.pushFrontAll(shown, true);
  // Any other kind keeps the layout there is.
  if (kind == 1)
    m_layout = std::make_shared<GalleryLayout>(*this);
  else if (kind == 0)
    m_layout = std::make_shared<SidebarLayout>(*this);
  for (const auto& entry : m_sessions) {
    const uint32_t id = entry.first;
    if (m_layout->accepts(id)) {
      // Sessions come in ascending order and each goes to the very front, so if 3 and 5 were both
      // absent, 5 ends up before 3.
      if (!m_stack.contains(id)) m_stack.pushFront(id);
    } else {
      m_stack.remove(id);
    }
  }
  QRV_RELAY_LOG(Log::EVT, "Presenters stack after view layout change: %s", m_stack.toString().c_str());
  m_layout->onPrimaryPresenterChanged(m_primaryPresenter);
}

void PresentersRelay::updatePresenters(uint32_t forcedSessionId) {
  const size_t before = m_stack.size();
  Sessions candidates;
  getSessions(candidates);

  // Read before the filters below, which may drop the user's own session. If that session is not
  // listed, the last known sub-conference stays in force.
  auto self = candidates.find(m_selfSessionId);
  if (self != candidates.end() && self->second.subconference != m_subConferenceId) {
    m_subConferenceId = self->second.subconference;
    QRV_RELAY_LOG(Log::EVT, "SubConferenceID is changed to %lld", static_cast<long long>(m_subConferenceId));
  }

  std::erase_if(candidates, [this](const auto& entry) {
    const ParticipantInfo& p = entry.second;
    return (p.isASD && !broadcastsVideo(p)) || (entry.first != m_selfSessionId && p.hidden);
  });
  if (m_flags != 0) {
    std::erase_if(candidates, [this](const auto& entry) {
      const ParticipantInfo& p = entry.second;
      // The user's own session escapes the flag filters unless kModeratorsOnly is set; then the
      // mute filters apply to it too.
      if (entry.first == m_selfSessionId && !(m_flags & kModeratorsOnly)) return false;
      return ((m_flags & kHideStrictSecondMute) && p.muteStates[1] == 1) ||
             ((m_flags & kHideStrictThirdMute) && p.muteStates[2] == 1) ||
             ((m_flags & kModeratorsOnly) && p.role != 0);
    });
  }
  // Alone with one other person in the sidebar, a user without video is not
  // shown to himself.
  if (m_viewLayout == 0 && (m_flags & kModeratorsOnly)) {
    auto own = candidates.find(m_selfSessionId);
    if (own != candidates.end() && !broadcastsVideo(own->second)) {
      // A primary presenter missing from the candidates is counted as one more person. The user
      // with the primary gives 2, and so does the user alone with the primary filtered out; in
      // both cases the own entry goes. With two others listed, one of them the primary, the count
      // is 3 and it stays.
      const size_t others = candidates.size() + (candidates.count(m_primaryPresenter) ? 0 : 1);
      if (others == 2) candidates.erase(own);
    }
  }

  std::vector<uint32_t> left;
  std::set<uint32_t> listed;
  for (const auto& [id, p] : candidates)
    if (p.subconference != m_subConferenceId && m_sessions.count(id) && listed.insert(id).second) left.push_back(id);
  for (const auto& entry : m_sessions)
    if (!candidates.count(entry.first) && listed.insert(entry.first).second) left.push_back(entry.first);
  std::vector<uint32_t> joined;
  // A forced session that is already known is reported joined without being reported left first.
  for (const auto& [id, p] : candidates)
    if (p.subconference == m_subConferenceId && (id == forcedSessionId || !m_sessions.count(id))) joined.push_back(id);

  Sessions current;
  for (const auto& [id, p] : candidates)
    if (p.subconference == m_subConferenceId) current.emplace(id, p);
  // Replaced before anyone is told, so layouts look up the new state, where a session that left is
  // no longer found. It also matters for nesting: onSessionJoined may call updatePresenters again,
  // which would otherwise see the same sessions as new and report them twice.
  m_sessions = std::move(current);

  for (uint32_t id : left) onSessionLeft(id);
  for (uint32_t id : joined) onSessionJoined(id);
  reportCount(before);
}

void PresentersRelay::setPrimaryPresenter(uint32_t sessionId) {
  const size_t before = m_stack.size();
  // Set first, since updatePresenters counts with it and a join picks a primary presenter itself
  // while this is 0.
  m_primaryPresenter = sessionId;
  updatePresenters(0);
  m_layout->onPrimaryPresenterChanged(sessionId);
  reportCount(before);
}

void PresentersRelay::onSessionJoined(uint32_t id) {
  // With no primary presenter, the first session to join takes the role, provided the user's own
  // id is known. The layout hears of the role before it hears of the join.
  if (m_primaryPresenter == 0 && m_selfSessionId != 0) {
    const size_t before = m_stack.size();
    m_primaryPresenter = id;
    updatePresenters(0);
    m_layout->onPrimaryPresenterChanged(id);
    reportCount(before);
  }
  QRV_RELAY_LOG(Log::EVT, "Presenters stack before session(%u) joined: %s", id, m_stack.toString().c_str());
  m_layout->onSessionJoined(id);
  QRV_RELAY_LOG(Log::EVT, "Presenters stack after session(%u) joined: %s", id, m_stack.toString().c_str());
}

void PresentersRelay::onSessionLeft(uint32_t id) {
  for (auto it = m_selections.begin(); it != m_selections.end(); ++it) {
    if (it->second == id) {
      m_selections.erase(it);
      break;
    }
  }
  QRV_RELAY_LOG(Log::EVT, "Presenters stack before session(%u) left: %s", id, m_stack.toString().c_str());
  m_layout->onSessionLeft(id);
  QRV_RELAY_LOG(Log::EVT, "Presenters stack after session(%u) left: %s", id, m_stack.toString().c_str());
  // Cleared last, so the layout can still see that the leaving session was the primary one. The
  // next join may then fill the role.
  if (id == m_primaryPresenter) m_primaryPresenter = 0;
}

void PresentersRelay::selectPresenter(uint32_t slot, uint32_t sessionId) {
  if (isRewinding()) {
    QRV_RELAY_LOG(Log::WRN, "Skip presenter(%u) selection because of rewinding", sessionId);
    return;
  }
  if (m_viewLayout == 1) {
    QRV_RELAY_LOG(Log::WRN, "Skip presenter(%u) selection because of gallery view layout", sessionId);
    return;
  }
  auto it = m_selections.find(slot);
  if (it != m_selections.end() && it->second == sessionId) return;
  // The pin is recorded before the layout is called, so isSelected already gives the new answer
  // there.
  if (sessionId != 0)
    m_selections[slot] = sessionId;
  else if (it != m_selections.end())
    m_selections.erase(it);
  m_layout->selectPresenter(slot, sessionId);
}

void PresentersRelay::rewind(bool forward, uint32_t positions) {
  QRV_RELAY_LOG(Log::EVT, "Rewinding %s for %u positions", forward ? "forward" : "back", positions);
  if (!isRewinding()) {
    QRV_RELAY_LOG(Log::EVT, "Rewinding is started");
    // Set before the call so that isRewinding is true inside onRewindingStarted. The assignment
    // below restarts the time on later rewinds as well: with ticks of 1000 the third one without a
    // new rewind ends it.
    m_rewindingLeftMs = kRewindingMs;
    m_layout->onRewindingStarted();
  }
  m_rewindingLeftMs = kRewindingMs;
  QRV_RELAY_LOG(Log::EVT, "Presenters stack before rewinding: %s", m_stack.toString().c_str());
  m_layout->rewind(forward, positions);
  QRV_RELAY_LOG(Log::EVT, "Presenters stack after rewinding: %s", m_stack.toString().c_str());
}

bool PresentersRelay::onTimer(int32_t elapsedMs) {
  if (m_rewindingLeftMs > 0) {
    m_rewindingLeftMs -= elapsedMs;
    // Stops before the layout's own tick, which then runs with rewinding over.
    if (m_rewindingLeftMs <= 0) stopRewinding();
  }
  return m_layout->onTimer(elapsedMs);
}

void PresentersRelay::stopRewinding() {
  QRV_RELAY_LOG(Log::EVT, "Rewinding is stopped");
  // Zeroed first so that both callbacks see rewinding as ended. The user's pins are dropped too,
  // and the layout is told before the channel.
  m_rewindingLeftMs = 0;
  m_selections.clear();
  m_layout->onRewindingStopped();
  onRewindingFinished();
}

void PresentersRelay::forceStopRewinding() {
  if (!isRewinding()) return;
  QRV_RELAY_LOG(Log::EVT, "Forcing stop of rewinding");
  stopRewinding();
}

// The pointer leads into m_sessions and dangles once updatePresenters replaces the map;
// refreshSessions changes records in place and leaves it valid.
const ParticipantInfo* PresentersRelay::findSession(uint32_t id) const {
  auto it = m_sessions.find(id);
  return it == m_sessions.end() ? nullptr : &it->second;
}

bool PresentersRelay::isSelected(uint32_t slot, uint32_t id) const {
  auto it = m_selections.find(slot);
  return it != m_selections.end() && it->second == id;
}

bool PresentersRelay::isSelectedAnywhere(uint32_t id) const {
  for (const auto& entry : m_selections)
    if (entry.second == id) return true;
  return false;
}

std::optional<uint32_t> PresentersRelay::mainSelection() const {
  auto it = m_selections.find(0);
  if (it == m_selections.end()) return std::nullopt;
  return it->second;
}

void PresentersRelay::refreshSessions() {
  Sessions all;
  getSessions(all);
  for (auto& [id, p] : m_sessions) {
    auto it = all.find(id);
    // A participant missing from the fresh list keeps its old values; removing it is left to
    // updatePresenters.
    if (it == all.end()) continue;
    p.activityLevel = it->second.activityLevel;
    p.activityScore = it->second.activityScore;
  }
}

void PresentersRelay::setStreamsLayout(const StreamsLayout& layout) {
  // Stored before it is applied, so lastStreamsLayout is already current while the channel works
  // on it.
  m_lastLayout = layout;
  applyStreamsLayout(m_viewLayout, layout);
}

}  // namespace ViE
}  // namespace gn
