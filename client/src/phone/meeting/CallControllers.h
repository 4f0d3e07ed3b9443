// Hold, mute and recording of the running softphone call. The call's sound
// is carried by a meeting session, and these act on the own attendee of
// that session: each keeps the state the call window shows, sends the
// user's toggle and changes its state only when the session confirms it.
// The softphone-call meeting makes one of each, binds them when its session
// has started and lets them go when it ends.
//
// Thread: UI thread only. Made and held through shared pointers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "meetingclient/Notifications.h"
#include "ui/WithStateChangedSignal.h"

namespace Phone {

struct CallAttendee;

class HoldController : public Controllers::WithStateChangedSignal,
                       public tb::BundledAttendeeNotificationsNullDelegate,
                       public std::enable_shared_from_this<HoldController> {
 public:
  explicit HoldController(std::string eventName);
  ~HoldController() override;

  void attach(uint32_t attendee);
  void detach();
  void start(uint32_t attendee) { attach(attendee); }
  void stop() { detach(); }
  void toggleHold();
  // The own attendee in the active session; none without one.
  static std::optional<CallAttendee> findSelf(uint32_t attendee);

  void onAttendeeHoldChanged(const tb::types::SessionId& attendee, bool self, bool group, bool moderator) override;

  uint32_t attendeeId = 0;
  bool hold = false;
  bool progress = false;
};

class MuteController : public Controllers::WithStateChangedSignal,
                       public tb::BundledAttendeeNotificationsNullDelegate,
                       public std::enable_shared_from_this<MuteController> {
 public:
  explicit MuteController(std::string eventName);
  ~MuteController() override;

  // attendeeId is set and the controller registered by the meeting first;
  // the caller notifies afterwards.
  void attach();
  void detach();
  void refresh() { attach(); }
  void stop() { detach(); }
  void subscribe();
  void toggleMute();

  void onAttendeeMediaChanged(const tb::types::SessionId& attendee, unsigned media) override;
  void onAttendeeMuteChanged(const tb::types::SessionId& attendee, tb::types::MutePolicy, tb::types::MutePolicy,
                             tb::types::MutePolicy, bool muted) override;

  uint32_t attendeeId = 0;
  bool muted = false;
  bool progress = false;
  bool enabled = false;
  bool audioEnabled = false;
  bool hasAudio = false;
};

class RecordingController : public Controllers::WithStateChangedSignal,
                            public tb::SessionNotificationsNullDelegate,
                            public std::enable_shared_from_this<RecordingController> {
 public:
  explicit RecordingController(std::string eventName);
  ~RecordingController() override;

  void attach(uint32_t attendee);
  void detach();
  void start(uint32_t attendee) { attach(attendee); }
  void stop() { detach(); }
  void toggleRecording();
  // A desktop notification without title.
  static void showNotice(const std::string& text);

  void onSpcRecordingStarted(const tb::types::SessionId& attendee) override;
  void onSpcRecordingStartFailed(unsigned code, const std::string& text) override;
  void onSpcRecordingStopped(const tb::types::SessionId& attendee) override;
  void onSpcRecordingStopFailed(unsigned code, const std::string& text) override;
  void onSpcRecordingQuotaWarning(const std::string& text) override;

  uint32_t attendeeId = 0;
  bool enabled = false;
  bool on = false;
  bool progress = false;
};

}  // namespace Phone
