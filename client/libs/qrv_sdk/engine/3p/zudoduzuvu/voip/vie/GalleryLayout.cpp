/*
 * Chooses which sessions the gallery shows and in what order, and hands the result to the relay as
 * a streams layout. The order lives in the relay's presenters stack; this class keeps the offset
 * of the visible window and the number of streams in it. Configuring, joining, leaving and
 * rewinding each adjust the stack or the offset and then end in apply, which cuts the window out
 * of the stack.
 */
#include "voip/vie/GalleryLayout.h"

#include <algorithm>
#include <vector>

#include "common/Logger.h"

// The arguments are evaluated only when a logger is published and its mask has the level, so they
// must have no side effects.
#define QRV_GALLERY_LOG(level, ...)                                                                \
  do {                                                                                             \
    ::Log::Logger* qrv_log_ = ::Log::published();                                                  \
    if (qrv_log_ && (qrv_log_->mask() & (level)))                                                  \
      ::Log::printf((level), "qrv_sdk/engine/3p/zudoduzuvu/voip/src/vie/gallerylayout", __LINE__,  \
                    __VA_ARGS__);                                                                  \
  } while (0)

namespace gn {
namespace ViE {

bool GalleryLayout::accepts(uint32_t id) { return m_relay.findSession(id) != nullptr; }

bool GalleryLayout::broadcasts(uint32_t id) const {
  const ParticipantInfo* p = m_relay.findSession(id);
  return p && p->hasMedia(4, int32_t{1});
}

// A stream count of 0 counts as 1 to avoid dividing by zero. With 4 streams, index 5 is on page 1.
uint32_t GalleryLayout::pageOf(int32_t index) const {
  return static_cast<uint32_t>(index) / std::max<uint32_t>(m_streams, 1);
}

void GalleryLayout::apply() {
  StreamsLayout layout;
  layout.viewLayout = m_relay.viewLayout();
  layout.selfSessionId = m_relay.selfSessionId();
  layout.rewinding = m_relay.isRewinding();
  PresentersStack& stack = m_relay.stack();
  const std::vector<uint32_t> ids = stack.snapshot(0, static_cast<uint32_t>(stack.size()));
  const int64_t count = static_cast<int64_t>(ids.size());
  const int64_t page = m_streams;

  if (pageMode()) {
    int64_t start = m_offset;
    // The last page is always full.
    if (count < m_offset + page && page < count) start = count - page;
    for (int64_t i = std::max<int64_t>(start, 0); i < count && static_cast<int64_t>(layout.streams.size()) < page; ++i)
      layout.append(ids[static_cast<size_t>(i)]);
  } else if (count > 0) {
    // The window wraps round: 5 sessions, offset 3 and 4 streams give indexes 3, 4, 0, 1. Counting
    // what was taken keeps a session from appearing twice when there are fewer sessions than
    // streams.
    int64_t position = ((m_offset % count) + count) % count;
    for (int64_t taken = 0; taken < count && static_cast<int64_t>(layout.streams.size()) < page; ++taken) {
      layout.append(ids[static_cast<size_t>(position)]);
      position = (position + 1) % count;
    }
  }
  while (static_cast<int64_t>(layout.streams.size()) < page) layout.append(0);
  m_last = layout;
  m_relay.setStreamsLayout(layout);
}

bool GalleryLayout::configure(bool, uint32_t streamCount, bool, bool forceRefresh) {
  PresentersStack& stack = m_relay.stack();
  if (!m_initialised || forceRefresh) {
    // By activity: the smallest score is taken first, so the highest
    // positive score ends up in front and the rest keep their order behind.
    std::vector<uint32_t> copy = stack.items();
    while (!copy.empty()) {
      auto taken = copy.end();
      for (auto it = copy.begin(); it != copy.end(); ++it) {
        const ParticipantInfo* p = m_relay.findSession(*it);
        if (!p) continue;
        // Only known sessions become `taken`, so the second lookup finds one. The strict
        // comparison leaves the earlier of two equal scores in front.
        if (taken == copy.end() || p->activityScore < m_relay.findSession(*taken)->activityScore) taken = it;
      }
      // Only ids unknown to the relay are left; they go behind all the others.
      if (taken == copy.end()) taken = copy.begin();
      const ParticipantInfo* p = m_relay.findSession(*taken);
      if (p && p->activityScore > 0)
        stack.pushFront(*taken);
      else
        stack.moveToBack(*taken);
      copy.erase(taken);
    }
    // Video first, in stack order.
    const std::vector<uint32_t> fresh = stack.items();
    // Walked backwards because each push lands in front of the one before: A, V1, B, V2 becomes
    // V1, V2, A, B.
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it)
      if (broadcasts(*it)) stack.pushFront(*it);
    // The user's own video on the first page.
    if (m_relay.isOwnVideoShown()) {
      const int32_t own = stack.indexOf(m_relay.selfSessionId());
      if (own >= 0 && static_cast<uint32_t>(own) >= streamCount) stack.pushFront(m_relay.selfSessionId());
    }
  }
  m_initialised = true;
  // The same count without a forced refresh keeps the user's place in the gallery.
  if (streamCount != m_streams || forceRefresh) {
    m_streams = streamCount;
    m_offset = 0;
    m_step = 0;
  }
  apply();
  return true;
}

void GalleryLayout::onSessionJoined(uint32_t id) {
  PresentersStack& stack = m_relay.stack();
  if (accepts(id)) {
    if (!stack.contains(id)) stack.moveToBack(id);
    if (broadcasts(id)) {
      const uint32_t page = pageOf(stack.indexOf(id));
      for (uint32_t other : stack.items()) {
        if (!m_relay.findSession(other) || broadcasts(other)) continue;
        // Pages are compared, not indexes, so a newcomer with video moves only if that brings it
        // to an earlier page. It takes the place of the first known session without video there.
        if (pageOf(stack.indexOf(other)) < page) {
          stack.swap(id, other);
          break;
        }
      }
    }
  } else if (stack.contains(id)) {
    stack.remove(id);
  }
  apply();
}

void GalleryLayout::onSessionLeft(uint32_t id) {
  PresentersStack& stack = m_relay.stack();
  const size_t size = stack.size();
  const size_t page = std::max<uint32_t>(m_streams, 1);
  // The page count is rounded up: 9 sessions at 4 per page make 3. With several pages the last
  // other session is put in the leaver's place, so that the sessions between them need not shift.
  if ((size + page - 1) / page > 1) {
    bool replaced = false;
    const std::vector<uint32_t> ids = stack.items();
    auto other = std::find_if(ids.rbegin(), ids.rend(), [id](uint32_t candidate) { return candidate != id; });
    if (other != ids.rend()) {
      QRV_GALLERY_LOG(Log::EVT, "Replacing session(%u) with session(%u)", id, *other);
      replaced = stack.replace(id, *other);
    } else {
      QRV_GALLERY_LOG(Log::EVT, "There's no candidate to replace session(%u)", id);
    }
    if (!replaced) stack.remove(id);
  } else {
    stack.remove(id);
  }
  // With 4 streams at offset 8, going from 9 sessions to 8 leaves that page empty, so the view
  // returns to the start.
  if (m_offset >= static_cast<int32_t>(stack.size())) m_offset = 0;
  apply();
}

void GalleryLayout::rewind(bool forward, uint32_t positions) {
  m_step = positions;
  const int32_t size = static_cast<int32_t>(m_relay.stack().size());
  if (pageMode()) {
    const int32_t page = static_cast<int32_t>(std::max<uint32_t>(m_streams, 1));
    const int32_t current = m_offset / page;
    const int32_t pages = (size + page - 1) / page;
    QRV_GALLERY_LOG(Log::EVT, "Current page is %d out of %d", current, pages);
    // Page mode moves one page whatever `positions` says, and wraps at both ends: with 3 pages,
    // forward from page 2 gives 0.
    int32_t next = forward ? current + 1 : current - 1;
    if (next >= pages) next = 0;
    // An empty stack has no last page to wrap to: it stays on the first.
    if (next < 0) next = pages > 0 ? pages - 1 : 0;
    QRV_GALLERY_LOG(Log::EVT, "Rewinded page is %d", next);
    m_offset = next * page;
  } else if (size > 0) {
    // The remainder keeps the shift below the size, so one addition is enough to wrap backwards:
    // size 5, offset 1, shift 3 gives -2, then 3.
    const int32_t shift = static_cast<int32_t>(positions % static_cast<uint32_t>(size));
    if (forward) {
      m_offset = (shift + m_offset) % size;
    } else {
      m_offset -= shift;
      if (m_offset < 0) m_offset += size;
    }
  }
  apply();
}

}  // namespace ViE
}  // namespace gn
