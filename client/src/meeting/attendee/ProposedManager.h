// The attendee proposed as the next screen-sharing presenter: marked while
// the proposal stands, so that the lists can show it.
//
// Thread: UI thread only. A member of the attendee manager, which outlives
// it; registered with the screen-sharing notification adaptor from
// construction to destruction.
#pragma once

#include <functional>
#include <memory>

#include "meetingclient/Notifications.h"

namespace Meeting::Attendee {

class ConferenceAttendee;
class ConferenceAttendeeCacheManager;

class ProposedManager : public tb::ScreenSharingNotificationsNullDelegate {
 public:
  // Finds the attendee of a connection, making it when needed; without one
  // only cached attendees are found.
  using Lookup = std::function<std::shared_ptr<ConferenceAttendee>(tb::types::SessionId)>;

  explicit ProposedManager(ConferenceAttendeeCacheManager* cache, Lookup lookup = {});
  ~ProposedManager() override;
  ProposedManager(const ProposedManager&) = delete;
  ProposedManager& operator=(const ProposedManager&) = delete;

  // A proposal is made; every end of it (denied, timed out, cancelled,
  // ended, the proposed attendee dropping out, sharing media starting on
  // either side) clears the mark.
  void onPresenterProposed(const tb::types::SessionId& id) override { propose(id); }
  void onPresenterProposalFailed(unsigned) override { clear(); }
  void onPresenterProposalTimeout(const tb::types::SessionId&) override { clear(); }
  void onOwnProposalTimeout() override { clear(); }
  void onPresenterProposalCancelled(const tb::types::SessionId&) override { clear(); }
  void onPresenterProposalEnded(const tb::types::SessionId&) override { clear(); }
  void onProposedPresenterDropped(const tb::types::SessionId&) override { clear(); }
  void onPresentingStarted() override { clear(); }
  void onScreenSharingMediaStarted() override { clear(); }

  // Replaces the proposal: the previous attendee is cleared (and reported)
  // first, then the attendee of that connection is marked and reported. An
  // unknown attendee is logged and leaves no proposal.
  void propose(tb::types::SessionId id);
  // Drops the proposal and reports the change for its attendee; nothing
  // when nobody is proposed.
  void clear();
  // 0 when nobody is proposed.
  tb::types::SessionId proposedId() const { return proposedId_; }

 private:
  ConferenceAttendeeCacheManager* cache_;  // not owned
  Lookup lookup_;
  tb::types::SessionId proposedId_;
  std::shared_ptr<ConferenceAttendee> proposed_;
};

}  // namespace Meeting::Attendee
