// The running meeting as the meeting controller hands it out.
#pragma once

#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "meetingclient/Types.h"

namespace Meeting {

namespace Attendee {
class AttendeeManager;
}
class InMeetingInvite;
class ScreenSharingController;

// The conference's screen spaces; its signal fires when the shared views
// change, after which the proxy window may have to open or close.
class ScreenSpacesController {
 public:
  boost::signals2::signal<void()> stateChanged;
};

// The conference's audio: computer audio or a phone line may be connected.
class AudioController {
 public:
  bool computerAudioConnected = false;
  bool phoneConnected = false;
  boost::signals2::signal<void()> changed;
};

class IMeeting {
 public:
  enum Type { conference = 0, chatCall = 1, softPhoneCall = 2 };
  virtual ~IMeeting() = default;
  virtual int type() const = 0;
  // Non-zero while the local participant counts as active; a phone call
  // hosted as a meeting always does.
  virtual uint32_t isLocalParticipantActive() const { return type() == softPhoneCall ? 1u : 0u; }
  // The local attendee's session, compared with the session of attendee
  // changes; -1 until known.
  virtual tb::types::SessionId localSessionId() const { return {}; }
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
  // Fixed when the conference is made: set for a conference the meeting
  // code made of its own accord (the home screen then keeps the meeting
  // option, and a sign-out's end request carries it negated).
  virtual bool creationFlag() const { return false; }
};

}  // namespace Meeting

namespace Director {

// The remote-control director of a shared screen, as far as the window layer
// reaches it.
class DirectorController {
 public:
  virtual ~DirectorController() = default;
  // The desktop's clipboard changed.
  virtual void onClipboardChanged() { ++clipboardChanges; }
  // Until remote control is built: how often the clipboard changed.
  int clipboardChanges = 0;
};

}  // namespace Director

namespace Meeting {

// The conference's screen sharing, as far as the session reactions need it.
// Thread: UI thread only.
class ScreenSharingController {
 public:
  virtual ~ScreenSharingController() = default;
  // While sharing, pause or resume the sharing; otherwise nothing.
  virtual void pauseSharing() {
    if (sharing_) paused_ = true;
  }
  virtual void resumeSharing() {
    if (sharing_) paused_ = false;
  }
  // Until sharing is built: whoever drives the stand-in says whether it shares.
  void setSharing(bool sharing) { sharing_ = sharing; }
  bool paused() const { return paused_; }
  // The remote-control director, empty when there is none.
  std::shared_ptr<Director::DirectorController> director() const { return director_; }
  void setDirector(std::shared_ptr<Director::DirectorController> director) { director_ = std::move(director); }

 private:
  std::shared_ptr<Director::DirectorController> director_;
  bool sharing_ = false;
  bool paused_ = false;
};

// The conference's invitation dialogs.
// Thread: UI thread only.
class InMeetingInvite {
 public:
  // Opens the dial-out invitation with the number.
  void showDialout(const std::string& number);

  const std::string& lastDialout() const { return lastDialout_; }

 private:
  std::string lastDialout_;
};

}  // namespace Meeting
