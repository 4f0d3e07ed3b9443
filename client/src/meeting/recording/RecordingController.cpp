/*
 * Tracks whether the running meeting is being recorded and tells the user about changes and
 * problems. toggleRecording() only asks the session and marks the request as pending; the events
 * received through the notification adaptors then settle recording_ and pending_ and signal the
 * change. Failures and warnings meet in handleIssue(), which picks a notice, a modal box or a log
 * line. The recording's number is kept only for a host in a meeting of their own subscription.
 */
#include "meeting/recording/RecordingController.h"

#include "account/AccountController.h"
#include "analytics/AnalyticsController.h"
#include "registry/AppRegistry.h"
#include "application/MessageWindow.h"
#include "application/NotificationAdaptors.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/Session.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meetingclient/MeetingClient.h"
#include "notifications/NotificationController.h"
#include "screen/ModalBox.h"
#include "screen/ScreenControl.h"
#include "webapi/webdata/Subscription.h"

namespace Meeting {

namespace {

constexpr int32_t kHostRole = 1;
// This text and the next are matched against incoming messages letter for letter, so a change of
// wording or case here sends the message to the log instead of the user.
const char* const kQuotaExhausted = "Disk space quota is exhausted";
const char* const kStorageLow = "Warning, available storage space size is too low";
const char* const kStorageFull =
    "Recording could not be started because your recording storage is full. Please upgrade your storage and/or "
    "delete old recordings";

void recordingNotice(const std::string& text) {
  auto notifications = Application::App::getNotificationController();
  if (!notifications) return;
  Notifications::Notification n;
  n.kind = Notifications::kindPlain;
  n.text = text;
  n.sound = true;
  notifications->post(n);
}

// The conference's session is the signed-in account's own meeting.
bool ownMeeting(const IConference& conference) {
  auto account = Application::App::getAccountController();
  if (!account || !account->isLoggedIn()) return false;
  auto own = account->subscription();
  auto running = conference.subscription();
  // The test for an empty id keeps two subscriptions without an id from counting as the same one.
  return own && running && !own->id.empty() && own->id == running->id;
}

}  // namespace

RecordingController::RecordingController() : Controllers::WithStateChangedSignal("recording-change") {
  notificationAdaptors().session.subscribe(this);
  listening_ = true;
  // Picks up a recording that was already running before this controller subscribed.
  if (auto session = activeMeetingSession()) recording_ = session->isRecording();
}

RecordingController::~RecordingController() {
  // The subscription was made with a plain pointer, so it must not outlast the object.
  if (listening_) notificationAdaptors().session.unsubscribe(this);
}

void RecordingController::toggleRecording() {
  // A second press is ignored until a started, stopped, failed or stop-failed event clears
  // pending_; a warning does not clear it.
  if (pending_) return;
  auto session = activeMeetingSession();
  if (!session) return;
  session->toggleRecording();
  pending_ = true;
  notifyStateChanged();
}

void RecordingController::setInitialRecording(int32_t number) {
  if (number == 0) return;
  // The captured shared pointer keeps the controller alive until the queued call has run, so a
  // shared_ptr must own the controller.
  Application::runOnUIThread([self = shared_from_this(), number] { self->rememberNumber(number); });
}

void RecordingController::rememberNumber(int32_t number) {
  auto controller = Application::App::getMeetingController();
  auto conference = controller ? controller->conference() : nullptr;
  if (!conference) return;
  auto attendees = conference->attendeeManager();
  const bool host = attendees && attendees->selfAttendee && attendees->selfAttendee->getExtraRole() == kHostRole;
  if (host && ownMeeting(*conference)) {
    recordingId_ = number;
    LOG_EVT("[recording] Recording started: %d", number);
  }
}

void RecordingController::onRecordingStarted(unsigned number) {
  // Only a start that follows a toggle made here is reported to analytics, so pending_ has to be
  // read before it is cleared below.
  if (pending_) {
    if (auto* analytics = Application::App::getAnalyticsController()) analytics->postInMeetingEvent("record_on", "");
  }
  recording_ = true;
  pending_ = false;
  rememberNumber(static_cast<int32_t>(number));
  recordingNotice("Recording has started");
  notifyStateChanged();
}

// recordingId_ is not reset, so the number outlives the recording it belongs to.
void RecordingController::onRecordingStopped(unsigned) {
  recording_ = false;
  pending_ = false;
  notifyStateChanged();
  recordingNotice(I18n::translate("Recording has stopped"));
}

void RecordingController::onRecordingFailed(int32_t reason, const std::string& message) {
  recording_ = false;
  pending_ = false;
  handleIssue(reason, message);
  notifyStateChanged();
}

// With reason 0, handleIssue() shows the user only the low-storage text; another warning is just
// logged.
void RecordingController::onRecordingWarning(const std::string& message) { handleIssue(0, message); }

void RecordingController::onRecordingStorageMessage(const std::string& message) {
  if (message == kQuotaExhausted)
    recordingNotice(I18n::translate(kStorageFull));
  else
    LOG_WRN("[recording] No text for the storage message: %s", message.c_str());
}

void RecordingController::onRecordingStopFailed(unsigned, const std::string& message) {
  // The recording goes on: the stop was refused. The pages learn it as a
  // change like any other, so the Record button leaves its busy state.
  pending_ = false;
  recordingNotice(!message.empty() ? message : I18n::translate("Recording could not be stopped"));
  notifyStateChanged();
}

// Reason and text are tested together: the quota message gives the storage notice with reason 3,
// but with reason 0 it is only logged. Reason 1 opens the box whatever the message says.
void RecordingController::handleIssue(int32_t reason, const std::string& message) {
  if (reason == 0 && message == kStorageLow) {
    recordingNotice(I18n::translate(
        "Your recording storage is almost full. Please consider upgrading and/or deleting old recordings"));
  } else if (reason == 1) {
    Screen::ModalBox box(I18n::translate("Recording could not be started because it is disabled for this account. "
                                         "Please contact account owner for assistance"),
                         I18n::translate("Recording was not started"), Screen::CommonBoxType::ok, 0, nullptr);
    if (auto screen = Screen::screenControl()) screen->showModalBox(box);
  } else if (reason == 3 && message == kQuotaExhausted) {
    recordingNotice(I18n::translate(kStorageFull));
  } else {
    LOG_WRN("[recording] No text for the recording issue %d: %s", reason, message.c_str());
  }
}

}  // namespace Meeting
