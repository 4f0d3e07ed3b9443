// The script object "InMeetingInvite": the meeting's invitation dialog. The
// pages read the meeting's access data and whether inviting by phone is
// offered, copy the invitation, the access code or a dial-in number, open
// the mail program with the invitation and invite team members. It keeps
// the conference's invitation it was made with.
//
// Threading: UI thread, like every script object. Made by the meeting
// script object on the first read of "invite" while a conference runs.
#pragma once

#include <memory>
#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Value.h"

namespace Meeting {
class InMeetingInvite;
}

namespace OM {

class InMeetingInvite : public sciter::om::asset<InMeetingInvite> {
 public:
  explicit InMeetingInvite(std::shared_ptr<::Meeting::InMeetingInvite> invitation);

  // {"meeting_access_info": {...}, "dialout_available": bool}.
  uie::Value getState();
  void copyToClipboard();
  void inviteByEmail();
  void copyNumberToClipboard(std::string number);
  void copyAccessCodeToClipboard();
  void inviteToMeeting(uie::Value userIds);

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~InMeetingInvite() override;

 private:
  const std::shared_ptr<::Meeting::InMeetingInvite> invitation_;
};

}  // namespace OM
