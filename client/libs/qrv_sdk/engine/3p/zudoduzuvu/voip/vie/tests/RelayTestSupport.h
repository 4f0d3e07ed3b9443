// A presenters relay whose channel side is plain state a test sets and
// reads: the conference's participants, the layouts applied, the stack sizes
// reported, and a clock the test moves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "voip/src/ParticipantInfo.h"
#include "voip/vie/PresentersRelay.h"

namespace qrv_test {

// Drives a relay entirely from plain fields, so a test sets the input, makes the relay run and
// compares what came back. Participants go into a map that the relay copies on request;
// updatePresenters or the timer then sets it working, and its callbacks append to vectors in call
// order. Time stands still unless the test assigns nowUs.
inline gn::ParticipantInfo participant(uint32_t id, bool video = false, uint32_t activity = 0, uint32_t score = 0,
                                       int64_t subconference = 0) {
  gn::ParticipantInfo p;
  p.id = id;
  p.activityLevel = activity;
  p.activityScore = score;
  p.subconference = subconference;
  // Without video the entry is left as the default constructor made it, not written as 0.
  if (video) p.mediaStates[4] = 1;
  return p;
}

// "[1][2][0]".
inline std::string ids(const std::vector<uint32_t>& list) {
  std::string text;
  for (uint32_t id : list) text += "[" + std::to_string(id) + "]";
  return text;
}

class TestRelay : public gn::ViE::PresentersRelay {
 public:
  // The clock reads nowUs through this at each call, so assigning the field is enough to move
  // time. The own id is set in the body, when the fields below already exist and can take
  // callbacks.
  explicit TestRelay(uint32_t self = 0) : PresentersRelay([this] { return nowUs; }) { setSelfSessionId(self); }

  void requestUpdate(uint32_t sessionId) override { requested.push_back(sessionId); }
  void getSessions(Sessions& sessions) override { sessions = participants; }
  void applyStreamsLayout(int32_t viewLayout, const gn::ViE::StreamsLayout& layout) override {
    appliedViews.push_back(viewLayout);
    applied.push_back(layout);
  }
  void onPresentersCountChanged(int32_t, uint32_t count) override { counts.push_back(count); }
  void onRewindingFinished() override { ++rewindsFinished; }
  bool isOwnVideoShown() override { return ownVideo; }

  // Participants 1..n, no video, no activity.
  void populate(uint32_t first, uint32_t last) {
    // Entries with the same id are replaced and others stay: populate(3, 5) writes 3, 4 and 5 and
    // then updates the relay once.
    for (uint32_t id = first; id <= last; ++id) participants[id] = participant(id);
    updatePresenters(0);
  }
  // "none" means that no layout was applied at all; an applied layout without streams gives an
  // empty string.
  std::string streams() const { return applied.empty() ? "none" : ids(applied.back().streams); }
  std::string stackText() const { return stack().toString(); }
  // Needs at least one applied layout, since back() on an empty vector is undefined.
  const gn::ViE::StreamsLayout& last() const { return applied.back(); }
  void tick(int times = 1) {
    // A tick does not move nowUs; a test that needs both must change the clock itself.
    for (int i = 0; i < times; ++i) onTimer(1000);
  }

  Sessions participants;
  std::vector<gn::ViE::StreamsLayout> applied;
  std::vector<int32_t> appliedViews;
  std::vector<uint32_t> counts;
  std::vector<uint32_t> requested;
  int rewindsFinished = 0;
  bool ownVideo = false;
  int64_t nowUs = 0;
};

}  // namespace qrv_test
