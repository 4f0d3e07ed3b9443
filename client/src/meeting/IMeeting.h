// The running meeting as the meeting controller hands it out.
#pragma once

#include <memory>
#include <string>

namespace Meeting {

class InMeetingInvite;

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
