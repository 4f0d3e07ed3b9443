// The road into a conference: the start task a conference runs for its
// request. In a fixed order it checks the remote configuration for a
// required update or an alert, loads the subscription, obtains the
// meeting's security code, looks up the signalling endpoint ("equipment")
// and starts the SDK meeting session. Four kinds fill in what differs:
// hosting, joining, joining a peer meeting and entering a chat call.
//
// Also here: the command-line arguments that repeat a host request after a
// restart, and the storing of a join form in the preferences.
//
// Thread: UI thread only; jobs of the task list, made with make_shared.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "async/Job.h"
#include "async/TaskList.h"
#include "meeting/MeetingTypes.h"
#include "meetingclient/Types.h"
#include "webapi/TaskWSCall.h"
#include "webapi/webdata/Subscription.h"

namespace Controllers {
class TaskLoadSubscription;
}
namespace Update {
class WebConfig;
}

namespace Meeting {

class MeetingController;
class TaskSecurityCode;
class TaskStartMeetingSession;

// Fetches the remote configuration for a join ("join_meeting") and reads
// its verdict. Only a reply to its own query counts: it waits for a fetch
// already running, then sends its query, unless the latest reply read
// answered that very query at most kFreshConfigMs ago and no other check
// took it yet, whose verdict it takes; a failed fetch gives no verdict.
//
// A check someone waits on (a call being placed or answered) is asked to
// step soon (async::task_list::stepSoon): the ends of fetches then step it
// soon again instead of leaving it to the task list's next pass. A check
// held by value (inside the start task) wakes its owner the same way when
// the owner is waited on.
class TaskCheckUpdates : public async::task<TaskCheckUpdates> {
 public:
  // How long a reply to the same query stands in for a new fetch.
  static constexpr uint64_t kFreshConfigMs = 5000;

  bool mustUpdate = false;
  bool alert = false;
  bool loaded = false;
  // Whether the own fetch reached the server and was read.
  bool replied = false;
  std::shared_ptr<Update::WebConfig> webConfig;
  boost::signals2::scoped_connection configConnection;
  // Called once, by the step that ends the check, whoever made that step.
  std::function<void()> onFinished;

  bool step() override;

 protected:
  void run() override;

 private:
  bool sent_ = false;
  async::waker waker_;
};

class TaskEnterConference : public async::task<TaskEnterConference> {
 public:
  // subscription: given for a host with the account's subscription, else
  // loaded by the task.
  TaskEnterConference(bool host, std::shared_ptr<web::Subscription> subscription, std::string callingName,
                      std::string email);
  virtual ~TaskEnterConference();
  TaskEnterConference(const TaskEnterConference&) = delete;
  TaskEnterConference& operator=(const TaskEnterConference&) = delete;

  // What the conference reads when the start failed.
  StartResult startResult() const;
  // Ends the start as failed (6): the session start, when it runs, is
  // cancelled and the session closed; otherwise the next step ends it.
  void cancel();

  std::shared_ptr<web::Subscription> subscription;
  const bool host;
  // The signalling endpoint: the "--sbc" option's, else the equipment's.
  std::string wsUrl;
  // The subscription's access number: its id and the number.
  web::DialInNumber accessNumber;
  std::string callingName;
  std::string email;
  std::string securityCode;
  // The assistant service's address from the remote configuration.
  std::string configValue;
  // Copied in by the conference before the first step.
  OptionalJoinOptions options;
  WebAPI::TaskWSCall_getEquipment equipmentTask;
  std::shared_ptr<Controllers::TaskLoadSubscription> subscriptionTask;
  std::shared_ptr<TaskSecurityCode> securityCodeTask;
  TaskCheckUpdates updateCheckTask;
  std::shared_ptr<TaskStartMeetingSession> startSessionTask;
  // The error of the failing sub-task.
  int32_t detail = -2;
  uint32_t startTick = 0;
  // One of the start outcomes (kStartJoined ... in MeetingTypes.h).
  int32_t resultCode = kStartNoSubscription;
  // The end reason of a session that failed before it started (6), when the
  // task itself found why; else the session's own message.
  std::string failureReason;
  std::optional<UpdateSection> updateConfig;

 protected:
  void run() override;
  // What the kinds fill in.
  virtual void fillSessionParameters(tb::MeetingSessionParameters& parameters);
  virtual void onSubscription(const std::shared_ptr<web::Subscription>& subscription);
  // A join again of a meeting entered without audio goes on without audio:
  // the shown lobby asks nothing.
  void keepWithoutAudio(MeetingController& meeting) const;
  virtual std::shared_ptr<Controllers::TaskLoadSubscription> makeSubscriptionTask();

 private:
  void logOutcome() const;
  bool cancelled_ = false;
  bool sessionStarting_ = false;
};

// Kinds 0 and 2: host with the account's subscription, or with a form.
class TaskHostConference : public TaskEnterConference {
 public:
  TaskHostConference(std::shared_ptr<web::Subscription> subscription, std::optional<Utils::JoinForm> form);
  const std::optional<Utils::JoinForm> form;

 protected:
  void fillSessionParameters(tb::MeetingSessionParameters& parameters) override;
  void onSubscription(const std::shared_ptr<web::Subscription>& subscription) override;
  std::shared_ptr<Controllers::TaskLoadSubscription> makeSubscriptionTask() override;
};

// Kind 1: join with the join form.
class TaskJoinConference : public TaskEnterConference {
 public:
  TaskJoinConference(Utils::JoinForm form, std::string callingName, std::string email);
  const Utils::JoinForm form;

 protected:
  void fillSessionParameters(tb::MeetingSessionParameters& parameters) override;
  void onSubscription(const std::shared_ptr<web::Subscription>& subscription) override;
  std::shared_ptr<Controllers::TaskLoadSubscription> makeSubscriptionTask() override;
};

// Kind 3: join a peer meeting by its dial-in number and access code.
class TaskJoinPeerMeeting : public TaskEnterConference {
 public:
  TaskJoinPeerMeeting(PeerMeeting peer, std::string callingName, std::string email);
  const PeerMeeting peer;

 protected:
  void fillSessionParameters(tb::MeetingSessionParameters& parameters) override;
  void onSubscription(const std::shared_ptr<web::Subscription>& subscription) override;
  std::shared_ptr<Controllers::TaskLoadSubscription> makeSubscriptionTask() override;
};

// What a chat's current call carries for entering it.
struct ChatCallInfo {
  std::string accessCode;
  std::string pin;
  std::string token;  // a secret: never logged
};

// Kind 4: enter a chat call.
class TaskJoinChatCall : public TaskEnterConference {
 public:
  TaskJoinChatCall(ChatCallInfo call, std::string callingName, std::string email);
  const ChatCallInfo call;

 protected:
  void fillSessionParameters(tb::MeetingSessionParameters& parameters) override;
  void onSubscription(const std::shared_ptr<web::Subscription>& subscription) override;
  std::shared_ptr<Controllers::TaskLoadSubscription> makeSubscriptionTask() override;
};

// How the chat's current call information is read ("access_code", "pin",
// "token"): by default from the chat's conference call; a chat without one
// gives empty texts. Tests install their own reader; an empty one restores
// the default.
using ChatCallInfoReader = std::function<ChatCallInfo(const std::shared_ptr<UCC::UI::AChat>&)>;
void setChatCallInfoReader(ChatCallInfoReader reader);

// The task of the request's kind.
std::shared_ptr<TaskEnterConference> makeStartTask(const SessionRequest& request);

// The arguments that repeat a host request (kind 0) after a restart:
// "--host", "-i", the refresh token and the access token while signed in;
// empty otherwise and for every other kind.
std::vector<std::string> restartArguments(const SessionRequest& request);

// Stores a join form in the preferences (identity, meeting-id history of
// at most 10, last meeting id) when its remember flag is set; the remember
// flag itself is stored in every case. Returns the flag.
bool rememberJoinForm(const Utils::JoinForm& form);

}  // namespace Meeting
