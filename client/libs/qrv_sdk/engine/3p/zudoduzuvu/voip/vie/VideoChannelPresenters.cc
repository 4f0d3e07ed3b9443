// The video channel's presenters relay: which presenters this session sees
// in which receive entry, and the layout of the streams the agent asks for.
#include "voip/vie/VideoChannel.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/Logger.h"
#include "voip/src/MediaDispatcher.h"
#include "voip/src/ParticipantInfo.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/ReceiveStream.h"
#include "voip/vie/Renderer.h"

namespace gn {
namespace ViE {

namespace {

// "   12[    5](    0)": each entry in a field of width 5, the first in
// square brackets and the others in parentheses.
std::string chainText(const std::vector<uint32_t>& chain) {
  std::string text;
  // The longest item is a ten-digit id with its two brackets, 12 characters and the terminator, so
  // 32 bytes hold it uncut.
  char item[32];
  for (size_t i = 0; i < chain.size(); ++i) {
    std::snprintf(item, sizeof item, i == 0 ? "[%5u]" : "(%5u)", chain[i]);
    text += item;
  }
  return text;
}

}  // namespace

void VideoChannel::getSessions(Sessions& sessions) {
  // Without a session the map stays as the caller gave it; requestUpdate then works on an empty
  // one and finds nobody active.
  auto owner = session();
  if (!owner) return;
  for (auto& [id, info] : owner->controller().getParticipants()) {
    ParticipantInfo copy = info;
    // The sync runs on the copy, so the controller's own record keeps its fields.
    copy.syncEngineFields();
    sessions[id] = copy;
  }
}

void VideoChannel::requestUpdate(uint32_t sessionId) {
  posted([this, sessionId] {
    const uint32_t self = m_applied.sessionId;
    if (m_applied.settings.conferenceModeChanged && !m_applied.receiveDisabled) {
      Sessions all;
      getSessions(all);
      std::set<uint32_t> active;
      for (const auto& [id, info] : all)
        if (!info.hidden) active.insert(id);
      // The shown presenter has gone or become hidden: the one chosen before it takes over. With
      // recent presenters {7, 5}, losing 7 leaves {5} and 5 is chosen.
      if (!active.count(sessionId) && !m_recentPresenters.empty() && m_recentPresenters.front() == sessionId) {
        m_recentPresenters.erase(m_recentPresenters.begin());
        if (!m_recentPresenters.empty()) {
          choosePresenter(m_recentPresenters.front());
        } else if (!active.empty()) {
          // With no history left the lowest active id other than this session's is taken, as the
          // set is ordered: of {3, 7, 9} with this session 3, it is 7. This session is the choice
          // only when nobody else is active.
          uint32_t chosen = self;
          for (uint32_t id : active)
            if (id != self) {
              chosen = id;
              break;
            }
          if (chosen != 0) choosePresenter(chosen);
        }
      } else if (active.count(sessionId) && active.count(self) && (sessionId != self || active.size() == 1) &&
                 (m_frontChain.empty() || m_frontChain.front() == self || m_frontChain.front() == 0)) {
        // A participant takes the main place only while that place is empty or shows this session;
        // this session takes it only when it is alone. A presenter already shown is therefore not
        // displaced by an arrival.
        choosePresenter(sessionId);
      }
    }
    // Reached in every case, also when conference mode is off or the presenter stays the same.
    PresentersRelay::updatePresenters(sessionId);
  });
}

void VideoChannel::choosePresenter(uint32_t sessionId) {
  if (m_applied.receiveDisabled) return;
  // Erasing before inserting keeps an id in the list once: choosing 7 in {5, 7, 9} gives {7, 5,
  // 9}. requestUpdate relies on it when it drops the front id and takes the next one.
  std::erase(m_recentPresenters, sessionId);
  m_recentPresenters.insert(m_recentPresenters.begin(), sessionId);
  m_presenterPasses = 0;
  setPrimaryPresenter(sessionId);
  m_currentPresenter = sessionId;
}

void VideoChannel::applyStreamsLayout(int32_t layoutKind, const StreamsLayout& given) {
  StreamsLayout layout = given;
  const uint32_t self = m_applied.sessionId;
  const bool primaryShown = layout.primarySessionId != 0 && !layout.primaryDiscarded;
  int32_t selfPosition = -1;
  for (size_t i = 0; i < layout.streams.size(); ++i) {
    // Position 0 stands for the primary presenter when one is shown, whatever the stream list
    // holds there. With primary 9, streams {0, 5, 7} and this session 5, the self position is 1
    // and the router gets {0, 0, 7}, while the front chain becomes {9, 5, 7}.
    const uint32_t id = i == 0 && primaryShown ? layout.primarySessionId : layout.streams[i];
    if (self != 0 && id == self) {
      selfPosition = static_cast<int32_t>(i);
      if (i != 0) layout.streams[i] = 0;
      break;
    }
  }

  std::vector<uint32_t> assignment;
  uint32_t mask = 0;
  std::vector<std::pair<uint32_t, int32_t>> receivePositions;  // front position -> receive position
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    m_router.route(layout);
    assignment = m_router.routedChain().streams;
    m_assignment = assignment;
    // Bit j stands for receive position j, so a routed chain {9, 0, 7} gives 5. Bit 0 is also set
    // for a shown primary that the chain does not name; the 25 positions fit the 32 bits.
    for (size_t j = 0; j < assignment.size() && j < kReceiveEntries; ++j)
      if (assignment[j] != 0 || (j == 0 && primaryShown)) mask |= 1u << j;
    // Read under the same lock as the routing, so the positions belong to this layout and not to a
    // later one.
    for (size_t u = 0; u < layout.streams.size(); ++u)
      receivePositions.emplace_back(static_cast<uint32_t>(u), m_router.slotForPosition(static_cast<int32_t>(u)));
  }
  LOG_EVT("Channel(id=%u): presenters back chain is %s", m_id, chainText(assignment).c_str());

  // The agent's chain keeps this session at its place: the slot there shows
  // the self view (the renderer draws it at that position), while the router
  // above never asks the bridge for it.
  std::vector<uint32_t> front = given.streams;
  if (!front.empty() && primaryShown) front[0] = layout.primarySessionId;
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    m_mainPresenter = front.empty() ? 0 : front[0];
  }
  if (front != m_frontChain) {
    LOG_EVT("Channel(id=%u): presenters front chain is %s", m_id, chainText(front).c_str());
    if (auto d = dispatcher()) {
      // Recorded only when there is a dispatcher to tell. Without one the old chain stays, so the
      // next layout still counts as a change and is reported then.
      m_frontChain = front;
      {
        std::lock_guard<std::mutex> guard(m_frontLock);
        m_frontCopy = front;
      }
      const uint32_t count = static_cast<uint32_t>(presentersCount());
      onPresentersCountChanged(layoutKind, count);
      d->relayLayoutChanged(layoutKind, front, static_cast<int32_t>(count));
    }
  }

  std::vector<std::shared_ptr<ReceiveStream>> emptied;
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    m_layoutHeader = layout;
    m_layoutHeader.streams.clear();
  }
  onStreamsMaskChanged(mask);
  m_renderer->setSelfPeerId(selfPosition);
  closeSurplusReceiveStreams();
  {
    std::lock_guard<std::mutex> guard(m_receiveLock);
    // Starts at 1: the main entry is not emptied here even when nobody is assigned to it.
    for (size_t i = 1; i < kReceiveEntries; ++i) {
      if (!m_entries[i]) continue;
      if (i >= assignment.size() || assignment[i] == 0) {
        m_pendingSources.erase(m_entries[i]->info().ssrc);
        emptied.push_back(std::move(m_entries[i]));
      }
    }
  }
  for (auto& stream : emptied) stream->stop();
  if (layout.rewinding) notifyStreamsChanged();

  if (!m_applied.receiveDisabled) {
    for (const auto& [u, slot] : receivePositions) {
      const uint32_t s = u < front.size() ? front[u] : 0;
      // A position the router gave no slot keeps its own number as the receive position.
      const uint32_t r = slot >= 0 ? static_cast<uint32_t>(slot) : u;
      if (r >= kReceiveEntries) continue;
      // Nothing to receive of nobody, nor of this session itself.
      if (s == 0 || s == self) continue;
      // The byte swap puts the receive position in the top byte and the low byte of the id next to
      // it: id 5 at position 2 is 0x00000502 before the swap and 0x02050000 after.
      StreamInfo info(__builtin_bswap32((s << 8) | r), s | 0x80000000u, static_cast<int32_t>(r));
      // An entry already showing this presenter keeps its stream.
      if (hasEntry(r) && entryInfo(r).owner == s) continue;
      createReceiveStream(info);
    }
  }
  updateReceiveRequests();
}

void VideoChannel::onPresentersCountChanged(int32_t layoutKind, uint32_t count) {
  // Compared in 64 bits because the stored count starts at -1, which lets a first count of 0 be
  // reported too.
  if (static_cast<int64_t>(count) == m_presentersCount) return;
  LOG_EVT("Presenters stack changed: size=%u", count);
  if (auto d = dispatcher()) {
    d->relayPresentersStackChanged(layoutKind, static_cast<int32_t>(count));
    m_presentersCount = count;
  }
}

void VideoChannel::onRewindingFinished() {
  if (auto d = dispatcher()) d->relayRewindStopped();
}

std::vector<uint32_t> VideoChannel::getPresentersSnapshot(uint32_t offset, uint32_t limit) {
  return snapshot(static_cast<int32_t>(offset), limit);
}

int32_t VideoChannel::getCurrentPresenter(uint32_t& presenter) {
  presenter = m_currentPresenter.load();
  return presenter != 0 ? 1 : 0;
}

void VideoChannel::rewindPresenters(bool forward, uint32_t positions) {
  posted([this, forward, positions] { rewind(forward, positions); });
}

void VideoChannel::selectPresenter(uint32_t stream, uint32_t sessionId) {
  if (stream == 256) return;
  posted([this, stream, sessionId] {
    try {
      LOG_EVT("Channel(id=%u)'s requested presenter for stream(%u) is set to %u", m_id, stream, sessionId);
      // A rewind in progress ends before the choice is handed to the relay.
      forceStopRewinding();
      PresentersRelay::selectPresenter(stream, sessionId);
    } catch (const std::exception& error) {
      LOG_FLT("Channel(id=%u) failed to select a presenter: %s", m_id, error.what());
    }
  });
}

std::vector<uint32_t> VideoChannel::frontChain() {
  std::lock_guard<std::mutex> guard(m_frontLock);
  return m_frontCopy;
}

}  // namespace ViE
}  // namespace gn
