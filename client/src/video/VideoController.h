// The video layout of one running conference: which attendee video or the
// shared screen is in the main slot, the grid and the preview overlay; the
// conference mode and view-layout flags the SDK must apply; the presenter
// lock. It tells the pages with "meeting-video-change" (the layout) and
// "meeting-slot-change" (one slot's stream number; 0 for the lock
// countdown).
//
// Made by the conference on first use and held by a shared pointer; init
// starts it, stop ends its listening. Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "meetingclient/Notifications.h"
#include "ui/WithStateChangedSignal.h"
#include "video/LayoutState.h"
#include "video/LayoutServices.h"
#include "video/LockManager.h"
#include "video/SlotsManager.h"

namespace Video {

// The flags the conference computes for init.
struct VideoOptions {
  bool videoPolicyBit = false;  // bit 1 of "conference_video_policy"
  bool selfModerator = false;
  bool qaMode = false;
  bool lectureMode = false;
  bool inSubConference = false;
};

class IPendingAttendees {
 public:
  virtual void addPending(tb::types::SessionId id) = 0;
  virtual bool hasPending() const = 0;
  virtual void onAttendeeJoined(tb::types::SessionId id) = 0;

 protected:
  ~IPendingAttendees() = default;
};

class ILayoutChangeEvents {
 public:
  virtual void changeMode(ViewMode mode) = 0;
  virtual void screenSharingChanged(bool active) = 0;
  virtual void setRequestedSlots(uint32_t n) = 0;
  virtual bool setSidebarClosed(bool closed) = 0;
  virtual bool setSelfVideo(bool on) = 0;
  virtual void refresh() = 0;

 protected:
  ~ILayoutChangeEvents() = default;
};

class VideoController : public std::enable_shared_from_this<VideoController>,
                        public Controllers::WithStateChangedSignal,
                        public IPendingAttendees,
                        public ILayoutChangeEvents {
 public:
  explicit VideoController(bool layoutReceived);
  ~VideoController() override;

  void init(const VideoOptions& options);
  void stop();

  const LayoutState& state() const { return state_; }
  const tb::types::ConferenceMode& conferenceMode() const { return conferenceMode_; }
  int32_t viewLayoutFlags() const { return flags_; }
  SlotsManager* slots() { return slots_.get(); }
  LockManager* locks() { return locks_.get(); }
  // The lock indicator of a slot: 0, 100 for a permanent lock, else the
  // countdown's progress.
  int32_t lockIndicator(const Slot* slot) const;

  // --- ILayoutChangeEvents ---
  void changeMode(ViewMode mode) override;
  void screenSharingChanged(bool active) override;
  void setRequestedSlots(uint32_t n) override;
  bool setSidebarClosed(bool closed) override;
  bool setSelfVideo(bool on) override;
  void refresh() override;

  // --- IPendingAttendees ---
  void addPending(tb::types::SessionId id) override;
  bool hasPending() const override { return !pending_.empty(); }
  void onAttendeeJoined(tb::types::SessionId id) override;

  // --- what the scripts reach ---
  // mode 0 with requestedSlots: the view reports its capacity.
  void changeView(ViewMode mode, uint32_t requestedSlots);
  void setSlotSize(uint32_t minW, uint32_t minH, uint32_t maxW, uint32_t maxH);
  // Pages the grid; answers the steps asked of the SDK (0 when none).
  int32_t rewind(bool forward);
  void onSlotDoubleClick(Slot* slot);
  void onSlotLockClick(Slot* slot);
  void refreshConferenceLayout();
  void toggleLockedPresenter(tb::types::SessionId id);
  void unlockPresenter();

  // --- the SDK's notifications ---
  void onVideoStopped(tb::types::SessionId id);
  void onVideoStarted(tb::types::SessionId id, bool flag);
  void onVideoStreamsCountChanged(int32_t kind, uint32_t count);
  void onVideoPresentersChanged(int32_t kind, const std::vector<tb::types::SessionId>& chain, uint32_t count);
  void onScreenSharingStarted();
  void onScreenSharingStopped();
  void onScreenSharingPaused();
  void onScreenSharingResumed();
  void onQAModeChanged(bool on);
  void onGroupStateChanged(int32_t group, int32_t state);
  void onConferenceAttributeChanged(int32_t id, int32_t value);
  void onSelfRoleChanged(int32_t role);
  void onSubConferenceEnter(int32_t room);
  void onSubConferenceLeave();

  // --- application signals ---
  void onAttendeeChanged(tb::types::SessionId id, int32_t kind);
  void onStreamingStarted(int32_t number);
  void onBlackScreenChanged(int32_t number, bool on);
  void onLocalSharingStarted(int32_t kind);
  void onLobbyShownChanged(bool shown);
  void onBroadcasterChanged(tb::types::SessionId id, int32_t kind, bool present);

  // Whether something was sent to the SDK.
  bool applyConferenceMode(bool force);
  void setMode(ViewMode mode, bool byUser);
  // Connections init made to other components; stop breaks them.
  void keepConnection(boost::signals2::connection c) { connections_.push_back(c); }

 private:
  struct Listeners;

  void notify() { notifyStateChanged(); }
  void postSlotChange(int32_t stream);
  void rebuildPlaceholderSlots(int32_t kind, uint32_t count);
  void updateSlots(const std::vector<tb::types::SessionId>& chain, uint32_t count, bool fill);
  bool setTotalStreams(uint32_t n);
  void refreshSlotsOfAttendee(tb::types::SessionId id, bool reload);
  tb::types::SessionId selfId();
  void stopListening();
  void subscribe(bool on);

  tb::types::ConferenceMode conferenceMode_;
  int32_t flags_ = 0;
  LayoutState state_;
  std::vector<boost::signals2::connection> connections_;
  std::unique_ptr<SlotsManager> slots_;
  std::unique_ptr<LockManager> locks_;
  std::set<tb::types::SessionId> pending_;
  std::unique_ptr<Listeners> listeners_;
  bool subscribed_ = false;
  bool bundledSubscribed_ = false;
};

}  // namespace Video
