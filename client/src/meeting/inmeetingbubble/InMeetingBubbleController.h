// Which hint bubbles of the meeting toolbar are shown: the audio tips (mute,
// join with video), the Q&A tip, the waiting-list bubble of a host (who
// waits in the meeting lobby, with its text) and the security-code notice
// of a moderator (10 s at most). The scripts draw them; this controller says
// which are shown and announces each change with "meeting-bubble-change".
// One per conference: made and initialised at its start, stopped at its end.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "meetingclient/Types.h"
#include "ui/WithStateChangedSignal.h"

namespace web {
struct Subscription;
}
namespace async {
class deferTask;
}

namespace Meeting {

namespace Attendee {
class AttendeeManager;
class ConferenceLobbyController;
}  // namespace Attendee
class AudioController;
class VideoCallController;

class InMeetingBubbleController : public std::enable_shared_from_this<InMeetingBubbleController>,
                                  public Controllers::WithStateChangedSignal {
 public:
  enum class Bubble : int32_t { none = 0, audio = 1, qa = 2, waitingList = 3, securityCode = 4, uploadStatus = 5 };
  enum class Action : int32_t { none = 0, press = 1, close = 2, additionalPress = 3 };
  struct State {
    bool muteShown = false;
    bool videoShown = false;
    bool uploadSuccess = false;
    bool uploadProgress = false;
    bool qaBubbleShown = false;
    bool waitingListBubbleShown = false;
    std::string waitingListBubbleMessage;
    bool securityCodeBubbleShown = false;
  };
  static constexpr uint32_t kSecurityCodeNoticeMs = 10000;

  InMeetingBubbleController();
  ~InMeetingBubbleController() override;

  void init(bool moderator, std::shared_ptr<web::Subscription> subscription);
  // Cuts every connection and the notice's timer; the state stays.
  void stop();
  void action(Bubble bubble, Action action);
  // The upload bubble: a file or a recording on its way to the service
  // (progress), or one that arrived (success, until the bubble is closed).
  void setUploadStatus(bool progress, bool success);

  State state;
  // The attendees waiting for the host to let them in (counted for a host
  // only), whether or not the bubble shows: the lobby's card, which hides
  // the bubble, says so itself. waitingListBubbleMessage names them.
  size_t waitingCount() const { return waitingAttendees_.size(); }

  // Followed signals (public for the tests that drive them).
  void onMeetingRunningChanged(bool running);
  void onLobbyShownChanged(bool shown);
  void onAudioChanged();
  void onVideoCallChanged();
  void onConferenceLobbyChanged();
  void onAttendeesChanged();
  void onAttendeeChanged(tb::types::SessionId id, int32_t reason);

 private:
  bool updateMuteTip();
  bool updateVideoTip(bool changed = false);
  bool updateSecurityCodeNotice();
  bool updateWaitingList();
  void setVideoTracking(bool on);
  void onSecurityCodeTimeout();
  void announce() { notifyStateChanged(); }
  bool waitingWanted() const { return !lobbyShown_ && !waitingAttendees_.empty(); }

  boost::signals2::scoped_connection meetingConnection_, lobbyConnection_, attendeesCountConnection_,
      attendeeChangedConnection_, audioConnection_, videoConnection_, conferenceLobbyConnection_;
  // Held weakly: some of them hold the conference, which holds this
  // controller.
  std::weak_ptr<Attendee::AttendeeManager> attendees_;
  std::weak_ptr<AudioController> audio_;
  std::weak_ptr<VideoCallController> video_;
  std::weak_ptr<Attendee::ConferenceLobbyController> conferenceLobby_;
  bool moderator_ = false;
  bool localHost_ = false;
  bool hasMeetingFeature_ = false;
  bool lobbyShown_ = false;
  bool audioBubbleClosed_ = false;
  bool securityCodeClosed_ = false;
  bool selfMuted_ = false;
  bool audioCallStarted_ = false;
  int32_t qaState_ = 0;
  bool qaJustStarted_ = false;
  bool videoTracking_ = false;
  bool videoAllowed_ = false;
  bool selfVideoStarted_ = false;
  uint32_t attendeeCount_ = 0;
  std::set<uint32_t> waitingAttendees_;
  std::shared_ptr<async::deferTask> securityCodeTimer_;
};

// The bubble controller of the running conference; empty when none runs.
std::shared_ptr<InMeetingBubbleController> currentInMeetingBubbleController();

}  // namespace Meeting
