// The invitation dialog of a running conference (the screen's modal box
// of kind 4): the meeting's access details and whether inviting by phone is
// offered; the invitation text fetched from the web service and kept for
// 30 s, put on the clipboard or into a new e-mail; team members invited
// through team chat; a telephone number from a link handed to the dialog's
// dial-out page. The conference makes it on first use and drops it at its
// end.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "account/SubscriptionQuery.h"
#include "meeting/dialout/DialoutController.h"

namespace web {
struct ConferenceInvite;
struct Subscription;
}  // namespace web

namespace WebAPI {
class TaskWSCall_getInvitation;
}

namespace Meeting {

class InMeetingInvite : public std::enable_shared_from_this<InMeetingInvite> {
 public:
  struct State {
    Controllers::SubscriptionQuery::DialInDetails meetingAccessInfo;
    bool dialoutAvailable = false;
  };
  // Where copies and e-mails go: the desktop's clipboard and mail handler
  // unless a test says otherwise (empty functions restore them).
  struct Desktop {
    std::function<void(const std::string&)> copy;
    std::function<void(const std::string&)> open;
  };
  static void setDesktop(Desktop desktop);
  // Puts the text on the clipboard as the invitation's copies do.
  static void copyText(const std::string& text);

  explicit InMeetingInvite(std::shared_ptr<web::Subscription> subscription = nullptr);
  ~InMeetingInvite();

  State getState() const;
  // Shows the dialog (it replaces a box shown before) or hides it.
  void show(bool shown);
  // A number from a link: opens the dialog's dial-out page for it when
  // inviting by phone is offered; false otherwise.
  bool showDialout(const std::string& number);
  void copyToClipboard();
  void inviteByEmail();
  // Invites team members, by their ids as texts, while the conference runs.
  void inviteToMeeting(const std::vector<std::string>& userIds);

  const std::shared_ptr<WebAPI::TaskWSCall_getInvitation>& fetchTask() const { return fetchTask_; }
  bool pendingCopy() const { return pendingCopy_; }
  bool pendingEmail() const { return pendingEmail_; }

 private:
  bool fresh() const;
  std::shared_ptr<WebAPI::TaskWSCall_getInvitation> fetchInvitation();
  void onInvitationReceived();
  void onDialoutCallStatus(bool invite, DialoutCallStatus status);
  void openEmail();

  uint32_t invitationTime_ = 0;
  std::shared_ptr<web::Subscription> subscription_;
  std::shared_ptr<web::ConferenceInvite> invitation_;
  std::shared_ptr<WebAPI::TaskWSCall_getInvitation> fetchTask_;
  boost::signals2::connection dialoutConnection_;
  bool pendingCopy_ = false;
  bool pendingEmail_ = false;
};

// The invitation data of a team-chat invitation: {"meeting_url": "<url>"}
// with the URL as a JSON string.
std::string invitationData(const std::string& meetingUrl);

}  // namespace Meeting
