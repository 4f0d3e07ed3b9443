/*
 * Keeps the slots of the sidebar view in step with the relay's sessions and turns them into the
 * StreamsLayout handed back to the relay. Session and presenter events go through update(), which
 * refreshes the sessions, picks the main one, ranks the others, repairs the slots and sends a new
 * layout; applyOnly() sends one without the refill. The relay's PresentersStack carries the order
 * from one layout to the next: buildStreamsLayout() pushes the visible sessions to its front,
 * while reseedChain() and rewind() fill slots from it. Sequence numbers on the slots decide which
 * one gives way first.
 */
#include "voip/vie/SidebarLayout.h"

#include <algorithm>
#include <string>

#include "common/Logger.h"

// The arguments are evaluated only when a logger is published and its mask has the level, so
// building a stack or snapshot string costs nothing otherwise. The do/while makes the macro a
// single statement.
#define QRV_SIDEBAR_LOG(level, ...)                                                                \
  do {                                                                                             \
    ::Log::Logger* qrv_log_ = ::Log::published();                                                  \
    if (qrv_log_ && (qrv_log_->mask() & (level)))                                                  \
      ::Log::printf((level), "qrv_sdk/engine/3p/zudoduzuvu/voip/src/vie/sidebarlayout", __LINE__,  \
                    __VA_ARGS__);                                                                  \
  } while (0)

namespace gn {
namespace ViE {

namespace {

bool sidebarBroadcasts(const ParticipantInfo& p) { return p.hasMedia(4, int32_t{1}); }

std::string bracketed(const std::vector<uint32_t>& ids) {
  std::string text;
  for (uint32_t id : ids) text += "[" + std::to_string(id) + "]";
  return text;
}

}  // namespace

// Slots and streams must agree in number, since slot indexes are checked against m_slots.size()
// alone; configure() resizes both together.
SidebarLayout::SidebarLayout(PresentersRelay& relay) : Layout(relay, kInitialStreams) { m_slots.resize(m_streams); }

// A pin on the main stream wins over the primary presenter, but only while the pinned session is
// known. With neither known the result is a default record, so callers test its id against 0.
ParticipantInfo SidebarLayout::mainSession() const {
  if (auto selected = m_relay.mainSelection())
    if (const ParticipantInfo* p = m_relay.findSession(*selected)) return *p;
  if (const ParticipantInfo* p = m_relay.findSession(m_primaryPresenter)) return *p;
  return ParticipantInfo();
}

bool SidebarLayout::accepts(uint32_t id) {
  return m_relay.findSession(id) && (m_primaryDiscarded || id != mainSession().id);
}

// Ranks the candidates in three groups: broadcasters, then active speakers, then the rest. A
// silent broadcaster therefore still comes before a loud session without video. Only the primary
// is left out here; a session pinned to the main stream stays in and update() passes over it.
SidebarLayout::Chain SidebarLayout::buildChain() const {
  Chain video, active, rest;
  for (const auto& [id, p] : m_relay.sessions()) {
    if (id == m_primaryPresenter && !m_primaryDiscarded) continue;
    if (sidebarBroadcasts(p))
      video.push_back(p);
    else if (p.activityLevel != 0)
      active.push_back(p);
    else
      rest.push_back(p);
  }
  auto byActivity = [](const ParticipantInfo& a, const ParticipantInfo& b) { return a.activityLevel > b.activityLevel; };
  // Stable sorting keeps the relay's order among equal activity levels, so equals don't swap
  // places between two updates.
  std::stable_sort(video.begin(), video.end(), byActivity);
  std::stable_sort(active.begin(), active.end(), byActivity);
  Chain chain = std::move(video);
  chain.insert(chain.end(), active.begin(), active.end());
  chain.insert(chain.end(), rest.begin(), rest.end());
  // The limit is m_streams, one more than there are chain slots. With 6 streams, 6 candidates
  // remain for 5 slots, which still fills them when one candidate is the pinned main session.
  if (chain.size() > m_streams) chain.resize(m_streams);
  return chain;
}

size_t SidebarLayout::chainSlotOf(uint32_t id) const {
  // Id 0 marks an empty slot, so without this check a search for 0 would report the first empty
  // slot as a match.
  if (id == 0) return 0;
  for (size_t s = 1; s < m_slots.size(); ++s)
    if (m_slots[s].info.id == id) return s;
  return 0;
}

bool SidebarLayout::hasEmptyChainSlot() const {
  for (size_t s = 1; s < m_slots.size(); ++s)
    if (m_slots[s].info.id == 0) return true;
  return false;
}

// Slot 0 is never a candidate, which leaves 0 free to mean that every chain slot is empty or
// pinned.
size_t SidebarLayout::oldestUnpinnedSlot() const {
  size_t oldest = 0;
  for (size_t s = 1; s < m_slots.size(); ++s) {
    const Slot& slot = m_slots[s];
    if (slot.info.id == 0 || m_relay.isSelected(static_cast<uint32_t>(s), slot.info.id)) continue;
    if (oldest == 0 || slot.sequence < m_slots[oldest].sequence) oldest = s;
  }
  return oldest;
}

void SidebarLayout::resetSpeakerCheck() {
  m_speakerCheckMs = kSpeakerCheckMs;
  m_candidate = ParticipantInfo();
  m_candidateSinceUs = 0;
}

// The first-seen time restarts only when the speaker's id changes, while the stored record is
// replaced on each call.
bool SidebarLayout::passesCandidateTest(const ParticipantInfo& speaker) {
  if (speaker.id != m_candidate.id) m_candidateSinceUs = m_relay.nowUs();
  m_candidate = speaker;
  return sidebarBroadcasts(speaker);
}

void SidebarLayout::publish(const StreamsLayout& layout) {
  m_last = layout;
  m_relay.setStreamsLayout(layout);
}

// Refills the chain from the front of the presenters stack instead of from the ranking in
// buildChain(). With 7 streams and the primary discarded, count goes from 6 to 5, so the last
// chain slot is left over and gets cleared.
void SidebarLayout::reseedChain() {
  const bool shown = m_relay.isOwnVideoShown();
  const bool turnedOn = shown && shown != m_ownVideoShown;
  m_ownVideoShown = shown;
  uint32_t count = m_streams > 1 ? m_streams - 1 : m_streams;
  if (m_primaryDiscarded && count > 1) --count;

  PresentersStack& stack = m_relay.stack();
  const uint32_t self = m_relay.selfSessionId();
  // The user's video just appeared: it takes the first place of the stack.
  if (turnedOn && count > 0 && !isInChain(self) && stack.size() > 0 && stack.contains(self)) {
    // The session at the front goes to the back to make room, so the user's own session takes over
    // that place instead of pushing a neighbour out of view.
    stack.moveToBack(stack.snapshot(0, 1).front());
    stack.pushFront(self);
  }
  const std::vector<uint32_t> ids = count > 0 ? stack.snapshot(0, count) : std::vector<uint32_t>();
  size_t next = 0;
  for (size_t s = 1; s < m_slots.size(); ++s) {
    if (next < ids.size()) {
      if (const ParticipantInfo* p = m_relay.findSession(ids[next++])) setSlot(s, *p);
    } else {
      clearSlot(s);
    }
  }
  // A fresh sequence number makes the user's own slot the newest, so it isn't the next one to be
  // replaced.
  if (turnedOn)
    if (size_t s = chainSlotOf(self)) m_slots[s].sequence = nextSequence();
}

// Only ever replaces a session in a full chain. An empty slot makes it refuse, as does a session
// that is already in the chain, pinned anywhere or on the main stream. False means no slot was
// changed.
bool SidebarLayout::placeInChain(const ParticipantInfo& record, bool apply) {
  if (hasEmptyChainSlot() || isInChain(record.id) || m_relay.isSelectedAnywhere(record.id) ||
      record.id == mainSession().id)
    return false;
  const Chain chain = buildChain();
  const size_t victim = oldestUnpinnedSlot();
  if (victim == 0) return false;
  setSlot(victim, record);
  // Callers inside update() pass apply as false, because update() sends its own layout once all
  // slots are settled.
  if (apply) publish(buildStreamsLayout(mainSession(), chain));
  return true;
}

// Gives the main session a chain slot as well, for use when the primary stream is discarded. A
// slot it already holds is refreshed; otherwise the first empty slot is taken, then the oldest
// unpinned one. The user's own session isn't added this way.
void SidebarLayout::placeMain(const ParticipantInfo& record, const Chain& chain, bool apply) {
  if (size_t s = chainSlotOf(record.id)) {
    setSlot(s, record);
  } else if (record.id != m_relay.selfSessionId()) {
    size_t target = 0;
    for (size_t s = 1; s < m_slots.size() && target == 0; ++s)
      if (m_slots[s].info.id == 0) target = s;
    if (target == 0) target = oldestUnpinnedSlot();
    if (target != 0) setSlot(target, record);
  }
  if (apply) publish(buildStreamsLayout(record, chain));
}

// Slots hold copies of the session records, so they are refreshed from the relay here and slots of
// departed sessions are emptied. Pins are applied afterwards, so that they have the last word on
// who sits where.
void SidebarLayout::syncSlots() {
  for (size_t s = 1; s < m_slots.size(); ++s) {
    if (m_slots[s].info.id == 0) continue;
    if (const ParticipantInfo* p = m_relay.findSession(m_slots[s].info.id))
      m_slots[s].info = *p;
    else
      clearSlot(s);
  }
  const PresentersRelay::Selections selections = m_relay.selections();
  for (const auto& [slot, id] : selections) {
    const ParticipantInfo* p = m_relay.findSession(id);
    // A pin can name a session that has left or a slot beyond the current stream count; neither
    // may touch m_slots.
    if (!p || slot >= m_slots.size()) continue;
    // A pinned session sitting elsewhere trades places with the pinned slot.
    if (size_t s = chainSlotOf(id)) m_slots[s] = m_slots[slot];
    setSlot(slot, *p);
  }
}

// Besides building the layout this changes state: it may clear or rewrite chain slots for a
// substitute, and it reorders the presenters stack. The caller has to store the result in m_last,
// from which the next call takes the substitute.
StreamsLayout SidebarLayout::buildStreamsLayout(const ParticipantInfo& main, const Chain& chain) {
  StreamsLayout layout;
  const uint32_t self = m_relay.selfSessionId();
  layout.viewLayout = m_relay.viewLayout();
  layout.selfSessionId = self;
  layout.rewinding = m_relay.isRewinding();
  layout.primarySessionId = m_primaryPresenter;
  if (auto selected = m_relay.mainSelection())
    if (m_relay.findSession(*selected)) layout.primarySessionId = *selected;
  layout.primaryDiscarded = m_primaryDiscarded;

  // While the user presents himself the main stream shows someone else: the
  // first chain participant that has no video entry at all.
  uint32_t substitute = m_last.substituteSessionId;
  // A substitute already in use is carried over, and a new one is chosen only while it is 0.
  // onSessionLeft() resets it when that session goes.
  if (self != 0 && self == m_primaryPresenter && !m_relay.isSelected(0, self) && !chain.empty() &&
      !chain.front().hasMedia(4, int32_t{0}) && substitute == 0)
    substitute = chain.front().id;
  layout.substituteSessionId = substitute;
  // With fewer than two chain participants the substitute is the only one to show. It moves to the
  // main stream, so the chain is cleared to keep it from appearing twice; with the primary
  // discarded it takes slot 1 instead.
  if (substitute != 0 && chain.size() < 2) {
    if (m_primaryDiscarded) {
      if (m_slots.size() > 1) m_slots[1].info.id = substitute;
    } else {
      for (size_t s = 1; s < m_slots.size(); ++s) clearSlot(s);
    }
  }

  // Stream 0 names a session only when that session is pinned there. In the other cases it stays 0
  // and primarySessionId tells who the main presenter is.
  layout.append(main.id != 0 && m_relay.isSelected(0, main.id) && !m_primaryDiscarded ? main.id : 0);
  for (size_t s = 1; s < m_slots.size(); ++s) {
    const bool showMain = s == 1 && substitute == 0 && chain.empty() && m_primaryDiscarded;
    layout.append(showMain ? main.id : m_slots[s].info.id);
  }

  // Who is visible comes first in the stack; during a rewind sequence in the
  // order the rewind wrote them.
  std::vector<uint32_t> visible;
  for (size_t i = 1; i < layout.streams.size(); ++i) {
    const uint32_t id = layout.streams[i];
    if (id != 0 && accepts(id)) visible.push_back(id);
  }
  // Starts at the head and walks once round in the rewind's direction. With visible sessions A, B,
  // C, D and head 1, forward gives B, C, D, A and back gives B, A, D, C.
  if (m_rewindHead >= 0 && m_rewindDirection >= 0 && !visible.empty()) {
    const int32_t size = static_cast<int32_t>(visible.size());
    // Empty and refused streams were skipped above, so the list can be shorter than the chain and
    // the head has to be capped to its last index.
    int32_t position = std::min(m_rewindHead, size - 1);
    std::vector<uint32_t> rotated;
    for (int32_t i = 0; i < size; ++i) {
      rotated.push_back(visible[static_cast<size_t>(position)]);
      position = m_rewindDirection == 1 ? (position + 1) % size : (position + size - 1) % size;
    }
    visible = std::move(rotated);
  }
  PresentersStack& stack = m_relay.stack();
  QRV_SIDEBAR_LOG(Log::EVT, "Presenters stack before chain update: %s", stack.toString().c_str());
  stack.pushFrontAll(visible, m_rewindDirection != 0);
  QRV_SIDEBAR_LOG(Log::EVT, "Presenters stack after chain update: %s", stack.toString().c_str());
  return layout;
}

// The order matters: sessions are refreshed before the main session and the ranking are copied
// from them, known slots are synced next, then the former primary gets its place, and only then
// are empty slots filled from the ranking.
void SidebarLayout::update() {
  m_relay.refreshSessions();
  const ParticipantInfo main = mainSession();
  const Chain chain = buildChain();
  setSlot(0, main);
  if (chain.empty()) {
    for (size_t s = 1; s < m_slots.size(); ++s) clearSlot(s);
  } else {
    syncSlots();
    const uint32_t self = m_relay.selfSessionId();
    const ParticipantInfo* previous = m_relay.findSession(m_previousPrimary);
    // The user's own session doesn't return to the chain while its video is hidden.
    if (previous && previous->id == self && !m_relay.isOwnVideoShown()) previous = nullptr;

    // When session 20 in slot 3 takes over from primary 10, slot 3 still holds 20 at this point.
    // Session 10 goes straight into slot 3, so the other chain streams don't move.
    if (size_t mainSlot = chainSlotOf(main.id)) {
      // The main session left the chain; the primary it replaced may come
      // back in its place.
      if (previous && !isInChain(previous->id)) {
        setSlot(mainSlot, *previous);
        if (previous->id == self) m_slots[mainSlot].sequence = nextSequence();
      } else {
        clearSlot(mainSlot);
        if (previous) placeInChain(*previous, false);
      }
    } else if (previous) {
      placeInChain(*previous, false);
    }

    for (const ParticipantInfo& p : chain) {
      if (isInChain(p.id)) continue;
      // Without a discarded primary stream the main session is already on stream 0, and a chain
      // slot would show it a second time.
      if (p.id == main.id && !m_primaryDiscarded) continue;
      size_t empty = 0;
      for (size_t s = 1; s < m_slots.size() && empty == 0; ++s)
        if (m_slots[s].info.id == 0) empty = s;
      if (empty != 0) setSlot(empty, p);
    }
    // A main session that does sit in the chain becomes its newest entry and so the last to be
    // replaced.
    if (size_t s = chainSlotOf(main.id)) m_slots[s].sequence = nextSequence();
  }
  m_last = buildStreamsLayout(main, chain);
  resetSpeakerCheck();
  m_relay.setStreamsLayout(m_last);
}

// Leaves out the syncing and refilling that update() does, so the slots just written by rewind()
// aren't overwritten by the ranking.
void SidebarLayout::applyOnly() {
  m_relay.refreshSessions();
  const ParticipantInfo main = mainSession();
  const Chain chain = buildChain();
  m_last = buildStreamsLayout(main, chain);
  resetSpeakerCheck();
  m_relay.setStreamsLayout(m_last);
}

// Returns false when nothing had to be done. A discarded primary, current or requested, rules out
// that shortcut.
bool SidebarLayout::configure(bool changed, uint32_t streamCount, bool discardPrimary, bool forceRefresh) {
  if (m_initialised && !forceRefresh && streamCount == m_streams && !m_primaryDiscarded && !discardPrimary)
    return false;
  m_relay.forceStopRewinding();
  m_rewindHead = -1;
  m_rewindDirection = -1;

  PresentersStack& stack = m_relay.stack();
  if (discardPrimary != m_primaryDiscarded) {
    // Set before accepts() and placeMain() run, because accepts() refuses the main session as long
    // as the primary stream isn't discarded.
    m_primaryDiscarded = discardPrimary;
    if (!discardPrimary) {
      stack.remove(m_primaryPresenter);
    } else if (accepts(m_primaryPresenter)) {
      stack.pushFront(m_primaryPresenter);
      placeMain(*m_relay.findSession(m_primaryPresenter), buildChain(), false);
    }
  }
  bool resized = false;
  if (streamCount != m_streams || m_primaryDiscarded) {
    // The discarded primary stream still takes a stream of its own.
    const uint32_t streams = streamCount + (m_primaryDiscarded && streamCount < 25 ? 1 : 0);
    resized = streams != m_streams;
    m_streams = streams;
    m_slots.resize(m_streams);
  }
  if (changed || !m_initialised) reseedChain();

  // Both update() and applyOnly() restart the speaker check; the saved value is put back so that a
  // reconfiguration doesn't delay it.
  const int32_t speakerCheck = m_speakerCheckMs;
  if (!m_primaryDiscarded || resized)
    update();
  else
    applyOnly();
  m_initialised = true;
  m_speakerCheckMs = speakerCheck;
  return true;
}

void SidebarLayout::onPrimaryPresenterChanged(uint32_t id) {
  if (id == m_primaryPresenter) return;
  const uint32_t previous = m_primaryPresenter;
  m_previousPrimary = previous;
  // The new primary has to be in place before accepts(previous) is asked, or the old one would
  // still count as the main session and be kept off the stack.
  m_primaryPresenter = id;
  PresentersStack& stack = m_relay.stack();
  if (accepts(previous)) stack.pushFront(previous);
  if (!m_primaryDiscarded) stack.remove(id);
  QRV_SIDEBAR_LOG(Log::EVT, "Presenters stack after primary presenter change(%u -> %u): %s", previous, id,
                  stack.toString().c_str());
  update();
}

void SidebarLayout::onSessionJoined(uint32_t id) {
  PresentersStack& stack = m_relay.stack();
  if (accepts(id)) {
    if (!stack.contains(id)) stack.moveToBack(id);
    if (id == m_relay.selfSessionId()) reseedChain();
  } else if (stack.contains(id)) {
    stack.remove(id);
  }
  update();
}

void SidebarLayout::onSessionLeft(uint32_t id) {
  // Forgetting the former primary keeps update() from giving it a chain slot again.
  if (id == m_primaryPresenter || id == m_previousPrimary) m_previousPrimary = 0;
  // Must happen before update(), since buildStreamsLayout() carries the substitute over from
  // m_last.
  if (m_last.substituteSessionId == id) m_last.substituteSessionId = 0;
  m_relay.stack().remove(id);
  if (size_t s = chainSlotOf(id)) {
    QRV_SIDEBAR_LOG(Log::EVT, "Removing session(%u) from chain items", id);
    clearSlot(s);
  }
  update();
}

void SidebarLayout::selectPresenter(uint32_t slot, uint32_t id) {
  // Pinning someone to the main stream displaces the primary, which buildChain() leaves out.
  // Recording it as the previous primary lets update() bring it into the chain.
  if (slot == 0 && id != 0) m_previousPrimary = m_primaryPresenter;
  update();
}

// Counts down to the next check. After a speaker was placed the next one is due in 3000 ms; after
// a check that placed nobody, or one that fell into a rewind, in 2000 ms.
bool SidebarLayout::onTimer(int32_t elapsedMs) {
  m_speakerCheckMs -= elapsedMs;
  if (m_speakerCheckMs > 0) return false;
  if (!m_relay.isRewinding()) {
    m_relay.refreshSessions();
    const ParticipantInfo* loudest = nullptr;
    for (const auto& entry : m_relay.sessions()) {
      const ParticipantInfo& p = entry.second;
      // The strict comparison keeps the first session found when two are equally loud.
      if (p.activityLevel != 0 && (!loudest || p.activityLevel > loudest->activityLevel)) loudest = &p;
    }
    if (loudest) {
      const ParticipantInfo speaker = *loudest;
      const bool pinned = m_relay.mainSelection().has_value();
      // With the primary stream shown and no pin, only the user's own session can be placed here.
      if ((m_primaryDiscarded || pinned || speaker.id == m_relay.selfSessionId()) && passesCandidateTest(speaker)) {
        bool placed = false;
        const ParticipantInfo main = mainSession();
        if (speaker.id != main.id) {
          placed = placeInChain(speaker, true);
        } else if (!pinned && !isInChain(main.id)) {
          placeMain(main, buildChain(), true);
          placed = true;
        }
        if (placed) {
          resetSpeakerCheck();
          return true;
        }
      }
    }
  }
  m_speakerCheckMs = kSpeakerRetryMs;
  m_candidate = ParticipantInfo();
  m_candidateSinceUs = 0;
  return false;
}

void SidebarLayout::shiftHead(bool forward) {
  // The head counts chain positions from 0, so 6 streams give 0 to 4 and it wraps between those
  // two ends. With one stream there is no chain and the head stays put.
  const int32_t last = static_cast<int32_t>(m_streams) - 2;
  if (last < 0) return;
  if (forward)
    m_rewindHead = m_rewindHead + 1 > last ? 0 : m_rewindHead + 1;
  else
    m_rewindHead = m_rewindHead - 1 < 0 ? last : m_rewindHead - 1;
  QRV_SIDEBAR_LOG(Log::EVT, "Shifted head to %d", m_rewindHead);
}

// Treats the chain as a ring: only slots whose session changes are written, and the head marks the
// next one. With 6 streams, a first forward rewind by 2 keeps the last 2 of 5 snapshot entries,
// writes slots 1 and 2 and leaves the head at 2.
void SidebarLayout::rewind(bool forward, uint32_t positions) {
  PresentersStack& stack = m_relay.stack();
  const int32_t steps = static_cast<int32_t>(positions);
  stack.rotate(forward ? steps : -steps);
  const uint32_t chainItems = m_streams > 1 ? m_streams - 1 : 0;
  std::vector<uint32_t> snap = chainItems > 0 ? stack.snapshot(0, chainItems) : std::vector<uint32_t>();
  QRV_SIDEBAR_LOG(Log::EVT, "Full snapshot: %s", bracketed(snap).c_str());
  // Only the sessions that came into view are written.
  while (snap.size() > positions) {
    if (forward)
      snap.erase(snap.begin());
    else
      snap.pop_back();
  }
  QRV_SIDEBAR_LOG(Log::EVT, "Remained snapshot: %s", bracketed(snap).c_str());

  if (m_rewindHead < 0 && m_rewindDirection < 0) {
    m_rewindHead = forward ? 0 : static_cast<int32_t>(m_streams) - 2;
    QRV_SIDEBAR_LOG(Log::EVT, "Rewind head is set to source#%d", m_rewindHead);
  } else if ((forward ? 1 : 0) != m_rewindDirection) {
    // On a change of direction the head points one past the last slot written, so it steps back
    // first. With the head at 2 after a forward rewind, going back starts at position 1.
    shiftHead(forward);
  }
  // A rewind by more positions than there are sessions wraps round. With 5 sessions and 7
  // positions the head moves on by 2 before writing.
  if (!snap.empty() && snap.size() < positions) {
    const uint32_t offset = positions % static_cast<uint32_t>(snap.size());
    QRV_SIDEBAR_LOG(Log::EVT, "Updating rewind head with offset of %u", offset);
    for (uint32_t i = 0; i < offset; ++i) shiftHead(forward);
  }
  for (size_t h = 0; h < snap.size(); ++h) {
    // Going back, the snapshot is written from its end, because the head moves towards lower
    // positions too.
    const uint32_t id = forward ? snap[h] : snap[snap.size() - 1 - h];
    QRV_SIDEBAR_LOG(Log::EVT, "Updating source#%d with session=%u", m_rewindHead, id);
    const size_t slot = static_cast<size_t>(m_rewindHead) + 1;
    if (const ParticipantInfo* p = m_relay.findSession(id))
      if (m_rewindHead >= 0 && slot < m_slots.size()) setSlot(slot, *p);
    shiftHead(forward);
  }
  m_rewindDirection = forward ? 1 : 0;
  m_slots[0].sequence = nextSequence();
  applyOnly();
}

void SidebarLayout::onRewindingStarted() {
  // Read before the selections are cleared, because mainSession() depends on the pin stored there.
  const ParticipantInfo main = mainSession();
  const auto selected = m_relay.mainSelection();
  m_savedMainSelection = selected ? *selected : 0;
  PresentersRelay::Selections& selections = m_relay.selections();
  selections.clear();
  // The main stream stays on its session while rewinding.
  if (main.id != 0) selections[0] = main.id;
}

void SidebarLayout::onRewindingStopped() {
  m_previousPrimary = 0;
  // Only the pin on the main stream is restored; pins on chain slots were dropped when the rewind
  // began.
  if (m_savedMainSelection != 0) {
    m_relay.selections()[0] = m_savedMainSelection;
    m_savedMainSelection = 0;
  }
  update();
}

}  // namespace ViE
}  // namespace gn
