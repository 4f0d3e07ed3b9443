// The softphone's calls over the library's calls. A call's sound does not go
// through the softphone library: each call is carried by a meeting session
// that the meeting controller runs for it. A call decides when that session
// starts, follows the library's statuses and the session's results, counts
// the attendees with audio to know when the parties are connected, answers
// an incoming call plainly, replacing a running meeting or into the own
// meeting, and tells its host (the phone controller) when it is
// established, connected, failed or over.
//
// Thread: UI thread only. The host outlives its calls. Calls are always made
// and held through shared pointers.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "common/RefObj.h"
#include "meetingclient/Notifications.h"
#include "spc/ACall.h"

namespace Phone {

class Call;

// The phone sounds, by the number that playSound takes.
inline constexpr int kRingingSound = 1;
inline constexpr int kRingbackSound = 2;
inline constexpr int kConnectionSound = 3;
inline constexpr int kStartTalkSound = 4;
inline constexpr int kEndTalkSound = 5;
inline constexpr int kErrorSound = 6;

// How a call reports to the phone controller.
class ICallHost {
 public:
  virtual void onCallEnded(std::shared_ptr<Call> call) = 0;
  virtual void onIncomingCallEstablished(std::shared_ptr<Call> call) = 0;
  virtual void onOutgoingCallEstablished(std::shared_ptr<Call> call) = 0;
  virtual void notifyCallStart() = 0;
  virtual void notifyOutgoingCallError(const std::string& error) = 0;
  // One of the phone sounds above.
  virtual void playSound(int soundId, bool loop) = 0;
  virtual void stopSound() = 0;
  // The call that is established now, if any.
  virtual std::shared_ptr<Call> getCurrentCall() const = 0;
  // Whether incoming calls ring aloud.
  virtual bool acceptIncomingCalls() = 0;

 protected:
  ~ICallHost() = default;
};

// How the call's meeting reports to it.
class IMeetingEvents {
 public:
  virtual ~IMeetingEvents() = default;
  virtual void onMeetingSessionStartResult(bool ok) = 0;
  virtual void onMeetingSessionComplete() = 0;
};

// The library's call events, as the phone controller forwards them.
class ISPCCallEvents {
 public:
  virtual ~ISPCCallEvents() = default;
  // True when the change was fully handled.
  virtual bool onSPC_CallChanged() = 0;
  virtual void onSPC_CallFinished(const std::string& reason) = 0;
};

class Call : public std::enable_shared_from_this<Call>,
             public IMeetingEvents,
             public ISPCCallEvents,
             public tb::BundledAttendeeNotificationsNullDelegate {
 public:
  // call: the library's call; host: may be null (then no host call is made).
  Call(SPC::ACall* call, ICallHost* host);
  ~Call() override;
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // The library call's id: 0 until the phone service has confirmed an
  // outgoing call.
  uint64_t id() const { return call_ ? libraryCall()->id() : id_; }
  SPC::ACall* libraryCall() const { return call_.as<SPC::ACall>(); }
  int32_t status() const;

  // Starts the call's meeting session.
  void joinMeeting();
  // Answers the library call and starts the session.
  void acceptAndJoin();
  // Answers the call into the own meeting; detach lets this device go.
  void moveToMyMeeting(bool detach);
  bool mergeCallIntoMyMeeting(const std::shared_ptr<Call>& other);
  bool joinToPeerMeeting(const std::string& phone, const std::string& accessCode);
  // Ends the call's part in the application, once.
  void processComplete();
  void updateNames();
  void markStarted();
  // Whole seconds since markStarted; 0 before.
  int duration() const;
  // The library call's signalling endpoint (sbc) and the number the session
  // dials; the softphone-call meeting puts them into its session.
  std::pair<std::string, std::string> meetingSessionTexts() const;
  std::pair<std::string, std::string> meetingAddress() const { return meetingSessionTexts(); }

  // IMeetingEvents
  void onMeetingSessionStartResult(bool ok) override;
  void onMeetingSessionComplete() override;
  // ISPCCallEvents
  bool onSPC_CallChanged() override;
  void onSPC_CallFinished(const std::string& reason) override;
  // The attendee notifications: an attendee with audio joined.
  void onAttendeeJoined(const tb::types::SessionId& attendee) override;
  void onAttendeeAdded(const tb::types::SessionId& attendee) { onAttendeeJoined(attendee); }
  // An attendee that joined without audio counts once its audio comes.
  void onAttendeeMediaChanged(const tb::types::SessionId& attendee, unsigned media) override;

  // Drops the library call once (without its slave calls).
  void drop();

  bool started = false;
  bool sessionStarted = false;
  bool connected = false;
  bool dropped = false;
  bool droppedByUser = false;
  bool failureShown = false;
  bool movedToMyMeeting = false;
  bool completed = false;
  int audioAttendees = 0;
  // Attendees that joined without audio, or before the session listed
  // them: not counted yet.
  std::set<uint32_t> joinedWithoutAudio;
  std::string remoteNumber;
  std::string remoteName;
  std::string formattedNumber;
  std::string finishReason;
  // The running time when the phone service's connection broke during the
  // call; -1 while it holds. A call the service lost ends at that time.
  int durationAtLoss = -1;
  std::string primaryName;
  std::string secondaryName;

  // Tests: the clock of markStarted and duration, in whole microseconds of
  // local time; unset: the system clock.
  static void setClock(int64_t (*now)());

 protected:
  // The completion hook.
  virtual void onCallComplete();
  void connectOnceTwoHaveAudio();
  // Counts the waiting attendees that have audio by now.
  void countWaitingAttendees();
  void subscribeAttendees();
  void unsubscribeAttendees();

  RefObj::Ptr call_;
  ICallHost* host_;
  uint64_t id_ = 0;
  int64_t startTimeUs_ = 0;
};

class OutgoingCall : public Call {
 public:
  OutgoingCall(SPC::ACall* call, ICallHost* host);
  bool onSPC_CallChanged() override;

 protected:
  void onCallComplete() override;
};

class IncomingCall : public Call {
 public:
  IncomingCall(SPC::ACall* call, ICallHost* host);
  // 1 a plain answer, 2 an answer replacing the running meeting, 4 an answer
  // into the own meeting.
  bool accept(int mode);
  bool onSPC_CallChanged() override;

  // 1 a meeting runs while the call rings, else 2.
  int context = 1;
  // The accept modes offered: 1, 2 or 6.
  int acceptType = 1;
  bool silent = false;
  bool blocked = false;

 protected:
  void onCallComplete() override;

 private:
  void initOptions();
  // After the call went into the own meeting while a meeting runs: says
  // where the caller is when the running meeting is not the own one.
  void tellWhereTheCallerWent();
};

}  // namespace Phone
