/*
 * Runs the popup session that follows a meeting's end. start registers the session with the screen
 * controller and queues the chooser task, whose completion shows the first popup through
 * chooserFinished; the popup's answer then calls showNext, which moves on or ends the session.
 * Registration is the test of being alive: shown compares the registered pointer with this, and
 * late callbacks return when it no longer matches. Survey feedback goes out in a task of its own,
 * whose completion also calls showNext.
 */
#include "meeting/postmeeting/PostMeetingPopupController.h"

#include "meeting/MeetingTypes.h"
#include "registry/AppRegistry.h"
#include "application/ServiceSettings.h"
#include "async/Async.h"
#include "common/Logger.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/postmeeting/PostMeetingPopups.h"
#include "meeting/postmeeting/TaskFeedback.h"
#include "platform/PlatformLinux.h"
#include "screen/ScreenControl.h"

namespace Meeting {

// One instance for the whole process, returned by reference so that its members can be replaced.
// copyToClipboard and started may be empty, as their callers test them; now is called without a
// test and must be set.
PostMeetingPopupActions& postMeetingPopupActions() {
  static PostMeetingPopupActions actions{[](const std::string& text) { PlatformLinux::copyToClipboard(text); },
                                         [] { return std::time(nullptr); }, 1900, {}};
  return actions;
}

std::shared_ptr<PostMeetingPopupController> currentPostMeetingPopupController() {
  auto screen = Screen::screenControl();
  return screen ? std::static_pointer_cast<PostMeetingPopupController>(screen->postMeetingPopup()) : nullptr;
}

PostMeetingPopupController::PostMeetingPopupController(MeetingEndInfo info)
    : ::Controllers::WithStateChangedSignal("pmp-state-change"), info_(std::move(info)) {}

PostMeetingPopupController::~PostMeetingPopupController() = default;

bool PostMeetingPopupController::shown() const {
  auto screen = Screen::screenControl();
  return screen && screen->postMeetingPopup().get() == this;
}

void PostMeetingPopupController::start() {
  if (postMeetingPopupActions().started) postMeetingPopupActions().started(info_);
  auto screen = Screen::screenControl();
  if (!screen) return;
  if (screen->postMeetingPopup()) {
    LOG_FLT("[pmp] Pending PMP");
    return;
  }
  if (info_.switchingMeetings || info_.noPopups || info_.windowGoing || screen->settingsShown() || screen->reportIssueWindowShown()) return;
  auto self = shared_from_this();
  // Registered before the chooser is queued, because chooserFinished returns at once for a session
  // that is not registered.
  screen->setPostMeetingPopupController(self);
  // The chooser gets a plain pointer to the session; the self captured by its completion is what
  // shares ownership.
  auto chooser = std::make_shared<TaskGetPostMeetingPopupToShow>(info_, this);
  // The chooser first: a pass that finishes it (a dismissal at the program's
  // close, say) also runs its completion, so nothing is left behind.
  async::task_list::add(chooser);
  async::addCompletionCallback(chooser, [self] { self->chooserFinished(); });
}

void PostMeetingPopupController::chooserFinished() {
  // Dismissed while the chooser ran.
  if (!shown()) return;
  auto screen = Screen::screenControl();
  auto meetings = Application::App::getMeetingController();
  const auto current = meetings ? meetings->currentMeeting() : nullptr;
  const bool newMeeting = current && (current->state() == kMeetingStarting || current->state() == kMeetingRunning);
  // A box the meeting's end put up (why it ended, an offer to join again)
  // is the user's to answer first: it is never replaced by a popup.
  if (!screen || newMeeting || queue_.empty() || screen->settingsShown() || screen->reportIssueWindowShown() ||
      !screen->mainWindowShown() || screen->shownModalBox()) {
    if (screen && screen->postMeetingPopup().get() == this) screen->setPostMeetingPopupController(nullptr);
    return;
  }
  auto first = queue_.front();
  // Set before show, so that a dismissal from then on knows there is a box to take down.
  boxUp_ = true;
  first->show();
}

void PostMeetingPopupController::showNext() {
  // The popup's answer handler calls in; the session and the popup must
  // outlive this call even when the session ends in it.
  auto self = shared_from_this();
  if (!shown()) return;
  boxUp_ = false;
  // A popup stays at the front of the queue while its box is up, so the answered one is removed
  // before the next is looked up.
  if (!queue_.empty()) queue_.pop_front();
  if (!queue_.empty()) {
    auto next = queue_.front();
    boxUp_ = true;
    next->show();
    return;
  }
  endSession();
}

void PostMeetingPopupController::endSession() {
  LOG_EVT("[pmp] End PMP session");
  auto screen = Screen::screenControl();
  if (screen && screen->postMeetingPopup().get() == this) screen->setPostMeetingPopupController(nullptr);
}

void PostMeetingPopupController::dismiss() {
  auto self = shared_from_this();
  dismissed_ = true;
  // Both facts are read before the state is cleared: endSession removes the registration that
  // shown tests, and boxUp_ is reset so that the flag is acted on once.
  const bool registered = shown();
  const bool boxUp = boxUp_;
  boxUp_ = false;
  queue_.clear();
  if (registered) endSession();
  // The session is no longer registered, so the box's answer shows nothing
  // after it.
  auto screen = Screen::screenControl();
  if (boxUp && screen && screen->shownModalBox()) screen->cancelModal(true);
}

void dismissPostMeetingPopups() {
  if (auto current = currentPostMeetingPopupController()) current->dismiss();
}

void PostMeetingPopupController::endUnlessUploading() {
  if (uploading_) return;
  showNext();
}

void PostMeetingPopupController::setState(const PostMeetingPopupState& state) {
  // The whole state is replaced, not merged, so a caller that sets one field resets the others. It
  // is stored before the signal, so a listener that calls getState reads the new one.
  state_ = state;
  notifyStateChanged();
}

void PostMeetingPopupController::openContributionPage(uint32_t conferenceId, uint64_t referenceNumber) {
  openUrl(Application::serviceSettings().webSiteUrl +
          "/make-a-contribution?conference_subscription_id=" + std::to_string(conferenceId) +
          "&conference_reference_number=" + std::to_string(referenceNumber));
}

void PostMeetingPopupController::openUrl(const std::string& url) {
  if (auto screen = Screen::screenControl()) screen->openUrl(url);
}

void PostMeetingPopupController::addPopup(std::shared_ptr<IPostMeetingPopup> popup) {
  queue_.push_back(std::move(popup));
}

void PostMeetingPopupController::setRecordingPopup(std::shared_ptr<RecordingReadyPopup> popup) {
  recordingPopup_ = std::move(popup);
}

void PostMeetingPopupController::setSurveyPopup(std::shared_ptr<SurveyPopup> popup) { surveyPopup_ = std::move(popup); }

void PostMeetingPopupController::copyRecordingURL() {
  if (!recordingPopup_ || recordingPopup_->url().empty()) return;
  if (postMeetingPopupActions().copyToClipboard) postMeetingPopupActions().copyToClipboard(recordingPopup_->url());
}

void PostMeetingPopupController::sendPositiveFeedback() { startFeedback({}, true); }

void PostMeetingPopupController::sendNegativeFeedback(Tools::FeedbackAnswer answer) {
  startFeedback(std::move(answer), false);
}

void PostMeetingPopupController::startFeedback(Tools::FeedbackAnswer answer, bool positive) {
  // One upload at a time. Without a survey popup there is no conference to attach the answer to,
  // and the request is dropped.
  if (state_.busy || !surveyPopup_ || uploading_) return;
  PostMeetingPopupState busy;
  busy.busy = true;
  setState(busy);
  // The ids come from the survey popup, which copied them from the conference in shouldShow;
  // whatever the page sent in these fields is overwritten.
  answer.conferenceId = surveyPopup_->conferenceId;
  answer.callId = surveyPopup_->callId;
  // A positive answer carries nothing but the two ids. The initializer is positional, so it must
  // follow the field order of FeedbackAnswer: three strings, six flags, two ids.
  if (positive) answer = Tools::FeedbackAnswer{{}, {}, {}, false, false, false, false, false, false,
                                               answer.conferenceId, answer.callId};
  auto task = std::make_shared<Tools::TaskFeedback>(answer, positive);
  // Raised before the task is queued, since the completion lowers it; endUnlessUploading leaves
  // the end of the session to that completion meanwhile.
  uploading_ = true;
  auto self = shared_from_this();
  async::addCompletionCallback(task, [self, task] {
    self->uploading_ = false;
    if (!task->accepted()) LOG_WRN("[pmp] The feedback upload failed");
    // A failed upload is only logged: the busy state is cleared and the session moves on just as
    // after an accepted one.
    self->setState({});
    self->showNext();
  });
  async::task_list::add(task);
}

}  // namespace Meeting
