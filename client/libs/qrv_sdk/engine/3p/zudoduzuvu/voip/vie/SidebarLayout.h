// The sidebar view: one main stream with the primary presenter (or the
// session the user pinned to it) and a chain of smaller streams beside it,
// refilled as people join, leave, start video or speak most, and rotated when
// the user rewinds. Slot 0 is the main stream; chain position k is slot k+1.
//
// Threads: the relay's (the video engine's thread).
#pragma once

#include <cstdint>
#include <vector>

#include "voip/vie/PresentersRelay.h"

namespace gn {
namespace ViE {

class SidebarLayout : public PresentersRelay::Layout {
 public:
  static constexpr uint32_t kInitialStreams = 6;
  static constexpr int32_t kSpeakerCheckMs = 3000;
  static constexpr int32_t kSpeakerRetryMs = 2000;

  explicit SidebarLayout(PresentersRelay& relay);

  bool configure(bool changed, uint32_t streamCount, bool discardPrimary, bool forceRefresh) override;
  void onPrimaryPresenterChanged(uint32_t id) override;
  void onSessionJoined(uint32_t id) override;
  void onSessionLeft(uint32_t id) override;
  void selectPresenter(uint32_t slot, uint32_t id) override;
  // Known, and not the main session unless the primary stream is discarded.
  bool accepts(uint32_t id) override;
  // The speaker check: true when it placed the most active speaker.
  bool onTimer(int32_t elapsedMs) override;
  void rewind(bool forward, uint32_t positions) override;
  void onRewindingStarted() override;
  void onRewindingStopped() override;

  int32_t rewindHead() const { return m_rewindHead; }
  int32_t rewindDirection() const { return m_rewindDirection; }
  int32_t speakerCheckMs() const { return m_speakerCheckMs; }
  uint32_t previousPrimary() const { return m_previousPrimary; }

 private:
  using Chain = std::vector<ParticipantInfo>;

  ParticipantInfo mainSession() const;
  Chain buildChain() const;
  // The chain slot (1 to N-1) holding the session, or 0 when none does.
  size_t chainSlotOf(uint32_t id) const;
  bool isInChain(uint32_t id) const { return id != 0 && chainSlotOf(id) != 0; }
  bool hasEmptyChainSlot() const;
  // The oldest non-empty chain slot not pinned to its session; 0 when none.
  size_t oldestUnpinnedSlot() const;
  void reseedChain();
  bool placeInChain(const ParticipantInfo& record, bool apply);
  void placeMain(const ParticipantInfo& record, const Chain& chain, bool apply);
  void syncSlots();
  StreamsLayout buildStreamsLayout(const ParticipantInfo& main, const Chain& chain);
  void update();
  void applyOnly();
  void shiftHead(bool forward);
  void resetSpeakerCheck();
  // Remembers the speaker and when it was first seen; passes when it
  // broadcasts video.
  bool passesCandidateTest(const ParticipantInfo& speaker);
  void publish(const StreamsLayout& layout);

  uint32_t m_primaryPresenter = 0;
  uint32_t m_previousPrimary = 0;
  uint32_t m_savedMainSelection = 0;
  int32_t m_rewindHead = -1;
  int32_t m_rewindDirection = -1;  // 1 forward, 0 back
  int32_t m_speakerCheckMs = kSpeakerCheckMs;
  ParticipantInfo m_candidate;
  int64_t m_candidateSinceUs = 0;
  bool m_ownVideoShown = false;
};

}  // namespace ViE
}  // namespace gn
