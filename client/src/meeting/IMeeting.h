// The running meeting as the meeting controller hands it out.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "meeting/MeetingTypes.h"
#include "meetingclient/Types.h"
#include "ui/WithStateChangedSignal.h"

namespace Video {
class VideoController;
}

namespace Meeting {

class AudioController;
class InMeetingInvite;
class ScreenSharingController;
class SoundSharingController;
class VideoCallController;
class InMeetingBubbleController;
class StatisticController;
class RecordingController;
namespace Attendee {
class AttendeeManager;
class AttendeeListController;
class ConferenceLobbyController;
class RoomsController;
}  // namespace Attendee

// The conference's screen spaces, made when the conference is entered: its
// state-changed signal (no UI event) fires when the shared views change,
// after which the proxy window may have to open or close; `changed` is the
// second signal it hands out.
class ScreenSpacesController : public std::enable_shared_from_this<ScreenSpacesController>,
                               public ::Controllers::WithStateChangedSignal {
 public:
  ScreenSpacesController() : WithStateChangedSignal(std::string()) {}
  ~ScreenSpacesController() override;

  boost::signals2::signal<void()> changed;
};

// The running meeting. State: 0 not started or failed, 1 starting, 2 in the
// meeting, 3 leaving.
class IMeeting {
 public:
  enum Type { conference = 0, chatCall = 1, softPhoneCall = 2 };
  virtual ~IMeeting() = default;
  virtual int type() const = 0;
  virtual void start(const OptionalJoinOptions& /*options*/) {}
  virtual bool isStarted() const { return state() == 2; }
  virtual void stop(const StopRequest& /*request*/) {}
  virtual bool isModerator() const { return false; }
  // The local attendee's media flag word (bit 0 computer audio).
  virtual uint32_t localMediaFlags() const { return 0; }
  virtual int32_t sessionId() const { return 0; }
  virtual std::string pin() const { return {}; }
  int32_t state() const { return state_; }
  // Logs "[meeting] Set meeting state to N from M for this=..." and stores it.
  void setState(int32_t state);
  // Non-zero while the local participant counts as active; a phone call
  // hosted as a meeting always does.
  virtual uint32_t isLocalParticipantActive() const { return type() == softPhoneCall ? 1u : 0u; }
  // The local attendee's session, compared with the session of attendee
  // changes; -1 until known.
  virtual tb::types::SessionId localSessionId() const { return {}; }

 private:
  int32_t state_ = 0;
};

// What the conference keeps once its session is joined.
struct SessionRecord {
  std::string role;  // the local user's role: "host", "attendee", ...
};

class IConference : public IMeeting {
 public:
  int type() const override { return conference; }
  // Empty until the session is joined.
  virtual SessionRecord sessionRecord() const { return {}; }
  // The security code of a password-protected conference; empty when none.
  virtual std::string securityCode() const { return {}; }
  virtual std::shared_ptr<InMeetingInvite> inMeetingInvite() = 0;
  // Empty while the conference has none.
  virtual std::shared_ptr<ScreenSpacesController> screenSpacesController() { return {}; }
  virtual std::shared_ptr<AudioController> audioController() { return {}; }
  // Empty while the conference has no screen-sharing controller.
  virtual std::shared_ptr<ScreenSharingController> screenSharingController() const { return {}; }
  // The conference's attendee model; empty before it is made and after the
  // conference ended.
  virtual std::shared_ptr<Attendee::AttendeeManager> attendeeManager() const { return {}; }
  // The host flag the conference was made with (true for chat calls): the
  // home screen keeps the meeting option for it, and a sign-out's end
  // request carries it negated.
  virtual bool creationFlag() const { return false; }
  // The identity a guest's team-chat client joins the conference chat
  // with: a 64-bit identifier, a second one (32 bits), a number and a text;
  // all zero and empty while the conference carries none.
  struct GuestChatIdentity {
    uint64_t first = 0;
    uint32_t second = 0;
    uint32_t number = 0;
    std::string text;
  };
  virtual GuestChatIdentity guestChatIdentity() const { return {}; }

  // The conference's controllers and facts; empty or neutral until entered.
  virtual std::shared_ptr<web::Subscription> subscription() const { return {}; }
  // The conference's video layout, made and started on first use.
  virtual std::shared_ptr<Video::VideoController> videoController() { return {}; }
  virtual std::string muteMode() { return "off"; }
  virtual int32_t roomId() const { return -1; }
  virtual std::shared_ptr<Attendee::AttendeeListController> attendeeListController() { return {}; }
  virtual std::shared_ptr<VideoCallController> videoCallController() const { return {}; }
  virtual std::shared_ptr<InMeetingBubbleController> inMeetingBubbleController() const { return {}; }
  virtual std::shared_ptr<StatisticController> statisticController() const { return {}; }
  virtual std::shared_ptr<Attendee::RoomsController> roomsController() { return {}; }
  virtual std::shared_ptr<Attendee::ConferenceLobbyController> conferenceLobbyController() { return {}; }
  virtual std::shared_ptr<RecordingController> recordingController() const { return {}; }
  // Conference-wide commands; each does nothing without an active session.
  virtual void toggleLock() {}
  virtual void toggleHold() {}
  virtual void setMuteMode(const std::string& /*mode*/) {}
  virtual void toggleQAMode() {}
  virtual void qaTalkNext() {}
  virtual void qaClearQueue() {}
  virtual void setConferenceAttribute(const std::string& /*name*/, const std::string& /*value*/) {}
  virtual tb::meeting::Attribute conferenceAttribute(int32_t /*identifier*/) { return {}; }
  virtual void reactWithEmoji(int32_t /*reaction*/) {}
  virtual bool conferenceStatComplete() const { return false; }
  // What the popups after the meeting ask of it: whether the meeting was
  // meaningful (its statistic complete), the conference's subscription id,
  // the call id, the reference number, the meeting's subscription id and the
  // local attendee's e-mail address.
  virtual bool meaningfulMeeting() const { return conferenceStatComplete(); }
  virtual uint32_t conferenceSubscriptionId() const { return 0; }
  virtual uint32_t callId() const { return 0; }
  virtual uint64_t referenceNumber() const { return 0; }
  virtual std::string meetingSubscriptionId() const { return {}; }
  virtual std::string localEmail() const { return {}; }
  // Seconds since the conference was entered; 0 before.
  virtual int32_t duration() const { return 0; }
  virtual std::string meetingUrl() const { return {}; }
  std::string meetingURL() const { return meetingUrl(); }
};

}  // namespace Meeting

