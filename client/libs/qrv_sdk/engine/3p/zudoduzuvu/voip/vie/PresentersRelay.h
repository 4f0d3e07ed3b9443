// Which remote participants the user sees and in which receive stream: the
// participants of the user's own sub-conference, an ordered presenters stack
// of their session ids, the primary presenter, the user's pins per stream
// slot and the rewinding state. A view layout object (gallery or sidebar)
// turns the stack into a StreamsLayout for the owning video channel.
//
// The relay is a base of the video channel, which implements the abstract
// operations below, feeds it participants, settings, pins, rewinds and a
// one-second tick, and applies the layouts it gets back.
//
// Threads: the video engine's thread; requestUpdate is how other threads
// ask for work there. The stack has its own mutex, so presentersCount and
// snapshot may be called from any thread. The relay never holds that mutex
// while it calls the layout or the channel.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "voip/src/ParticipantInfo.h"
#include "voip/vie/PresentersStack.h"
#include "voip/vie/StreamsLayout.h"

namespace gn {
namespace ViE {

class PresentersRelay {
 public:
  // Session id to participant record.
  using Sessions = std::map<uint32_t, ParticipantInfo>;
  // Stream slot (0: the main stream) to the session pinned to it.
  using Selections = std::map<uint32_t, uint32_t>;
  // Wall-clock microseconds.
  using Clock = std::function<int64_t()>;

  // View layout flags: participants to leave out.
  static constexpr uint32_t kHideStrictSecondMute = 0x1;
  static constexpr uint32_t kHideStrictThirdMute = 0x2;
  static constexpr uint32_t kModeratorsOnly = 0x4;  // also subjects the user's own session to the filters
  static constexpr int32_t kRewindingMs = 3000;

  // How a view shows the stack. The relay is its only caller.
  class Layout {
   public:
    // A participant in a stream slot; an empty slot has session id 0. A
    // lower sequence number means an older slot.
    struct Slot {
      ParticipantInfo info;
      uint64_t sequence = 0;
    };

    Layout(PresentersRelay& relay, uint32_t streams) : m_relay(relay), m_streams(streams) {}
    virtual ~Layout() = default;
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    virtual bool configure(bool changed, uint32_t streamCount, bool discardPrimary, bool forceRefresh) = 0;
    virtual void onPrimaryPresenterChanged(uint32_t id) = 0;
    virtual void onSessionJoined(uint32_t id) = 0;
    virtual void onSessionLeft(uint32_t id) = 0;
    virtual void selectPresenter(uint32_t slot, uint32_t id) = 0;
    virtual bool accepts(uint32_t id) = 0;
    virtual bool onTimer(int32_t elapsedMs) = 0;
    virtual void rewind(bool forward, uint32_t positions) = 0;
    virtual void onRewindingStarted() = 0;
    virtual void onRewindingStopped() = 0;

    const StreamsLayout& lastLayout() const { return m_last; }
    uint32_t streamCount() const { return m_streams; }
    const std::vector<Slot>& slots() const { return m_slots; }

   protected:
    // The next value of the one process-wide counter.
    static uint64_t nextSequence();
    void setSlot(size_t slot, const ParticipantInfo& info) { m_slots[slot] = {info, nextSequence()}; }
    void clearSlot(size_t slot) { m_slots[slot] = Slot(); }

    PresentersRelay& m_relay;
    std::vector<Slot> m_slots;
    StreamsLayout m_last;
    uint32_t m_streams;
    bool m_primaryDiscarded = false;
    bool m_initialised = false;
  };

  // Starts with the sidebar view, no flags, no primary presenter and an
  // empty stack. The clock (the system clock unless a test gives one) times
  // the sidebar's speaker candidates.
  explicit PresentersRelay(Clock clock = {});
  virtual ~PresentersRelay();
  PresentersRelay(const PresentersRelay&) = delete;
  PresentersRelay& operator=(const PresentersRelay&) = delete;

  // Implemented by the owning channel.
  // Schedules updatePresenters(sessionId) on the video engine's thread.
  virtual void requestUpdate(uint32_t sessionId) = 0;
  // Every participant of the conference.
  virtual void getSessions(Sessions& sessions) = 0;
  virtual void applyStreamsLayout(int32_t viewLayout, const StreamsLayout& layout) = 0;
  virtual void onPresentersCountChanged(int32_t viewLayout, uint32_t count) = 0;
  virtual void onRewindingFinished() = 0;
  // Whether the user's own session is placed among the tiles.
  virtual bool isOwnVideoShown() = 0;

  // Applies the view settings; answers the layout's configure. The channel
  // passes the smaller of the wanted streams and its own limit.
  bool updateSettings(int32_t viewLayout, uint32_t flags, uint32_t streamCount, bool discardPrimary,
                      bool forceRefresh);
  // Recomputes the participants; a forced session (0: none) still present
  // is reported joined again.
  void updatePresenters(uint32_t forcedSessionId);
  void setPrimaryPresenter(uint32_t sessionId);
  // Pins a session to a stream slot; 0 clears the slot. Dropped while
  // rewinding and in the gallery view.
  void selectPresenter(uint32_t slot, uint32_t sessionId);
  // Pages or scrolls; rewinding lasts until 3,000 ms pass without another
  // rewind.
  void rewind(bool forward, uint32_t positions);
  // The one-second tick (1000); answers the layout's.
  bool onTimer(int32_t elapsedMs);
  void forceStopRewinding();
  void stopRewinding();
  void setSelfSessionId(uint32_t id) { m_selfSessionId = id; }
  int32_t viewLayout() const { return m_viewLayout; }
  size_t presentersCount() const { return m_stack.size(); }
  std::vector<uint32_t> snapshot(int32_t offset, uint32_t limit) const { return m_stack.snapshot(offset, limit); }

  // For the layouts.
  const ParticipantInfo* findSession(uint32_t id) const;
  bool isSelected(uint32_t slot, uint32_t id) const;
  bool isSelectedAnywhere(uint32_t id) const;
  std::optional<uint32_t> mainSelection() const;
  bool isRewinding() const { return m_rewindingLeftMs > 0; }
  uint32_t selfSessionId() const { return m_selfSessionId; }
  PresentersStack& stack() { return m_stack; }
  const PresentersStack& stack() const { return m_stack; }
  const Sessions& sessions() const { return m_sessions; }
  Selections& selections() { return m_selections; }
  // Copies the activity level and score of every known participant from
  // getSessions; nothing else changes.
  void refreshSessions();
  // Keeps the layout as the last one and hands it to the channel.
  void setStreamsLayout(const StreamsLayout& layout);
  int64_t nowUs() const;

  uint32_t primaryPresenter() const { return m_primaryPresenter; }
  int64_t subConferenceId() const { return m_subConferenceId; }
  const StreamsLayout& lastStreamsLayout() const { return m_lastLayout; }
  Layout& layout() { return *m_layout; }

 private:
  void setViewLayout(int32_t kind);
  void onSessionJoined(uint32_t id);
  void onSessionLeft(uint32_t id);
  // Tells the channel when the stack's size differs from `before`.
  void reportCount(size_t before);

  Clock m_clock;
  uint32_t m_selfSessionId = 0;
  int64_t m_subConferenceId = 0;
  int32_t m_viewLayout = 0;
  uint32_t m_flags = 0;
  std::shared_ptr<Layout> m_layout;
  Sessions m_sessions;  // the current sub-conference only
  Selections m_selections;
  PresentersStack m_stack;
  StreamsLayout m_lastLayout;
  uint32_t m_primaryPresenter = 0;
  int32_t m_rewindingLeftMs = 0;
};

}  // namespace ViE
}  // namespace gn
