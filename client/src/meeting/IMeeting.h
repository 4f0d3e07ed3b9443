// The running meeting as the meeting controller hands it out.
#pragma once

#include <boost/signals2/signal.hpp>
#include <memory>
#include <string>

namespace Meeting {

class InMeetingInvite;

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
  virtual std::shared_ptr<InMeetingInvite> inMeetingInvite() = 0;
  // Empty while the conference has none.
  virtual std::shared_ptr<ScreenSpacesController> screenSpacesController() { return {}; }
  virtual std::shared_ptr<AudioController> audioController() { return {}; }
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
