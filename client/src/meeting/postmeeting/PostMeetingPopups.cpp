/*
 * Decides which popup follows a meeting and implements each of them. The chooser task builds the
 * popups in a fixed order of precedence, asks each shouldShow, and hands the first that applies to
 * the session; it may wait for the popup service's reply in between. shouldShow also copies what
 * show needs later and may advance a counter in the preferences, so it must run before show, and
 * the order of the questions matters. show puts up a modal box whose answer handler leads back to
 * the session, in most cases through showNext.
 */
#include "meeting/postmeeting/PostMeetingPopups.h"

#include <iomanip>
#include <locale>
#include <sstream>

#include "account/AccountController.h"
#include "account/SubscriptionQuery.h"
#include "analytics/AnalyticsController.h"
#include "registry/AppRegistry.h"
#include "application/ServiceSettings.h"
#include "async/Async.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/postmeeting/JsonParse.h"
#include "meeting/postmeeting/TaskRequestPopup.h"
#include "preferences/Preferences.h"
#include "screen/ScreenControl.h"
#include "utils/ErrorMessages.h"
#include "utils/TextUtils.h"
#include "webapi/TaskHTTPRequest.h"
#include "webapi/TaskWSCall.h"
#include "webapi/webdata/MeetingRecords.h"

namespace Meeting {

namespace {

constexpr char kBrand[] = "qrv";

std::shared_ptr<::Controllers::AccountController> popupAccount() { return Application::App::getAccountController(); }

bool popupSignedIn() {
  auto a = popupAccount();
  return a && a->isLoggedIn();
}

std::shared_ptr<web::Subscription> accountSubscription() {
  auto a = popupAccount();
  return a ? a->subscription() : nullptr;
}

void postEvent(const std::string& action, const std::string& label, const std::string& role) {
  if (auto* analytics = Application::App::getAnalyticsController())
    analytics->postPostMeetingPopupEvent(action, label, role);
}

const char* popupRoleText(bool isHost) { return isHost ? "host" : "participant"; }

::Controllers::Preferences* popupPreferences() { return Application::App::getPreferences(); }

void showPopupBox(Screen::ModalBox box) {
  if (auto screen = Screen::screenControl()) screen->showModalBox(box);
}

// An end without a conference counts as not meaningful, which keeps the low-revenue, not-signed-in
// and survey popups away.
bool meaningfulEnd(const MeetingEndInfo& info) { return info.conference && info.conference->meaningfulMeeting(); }

// Called again for each request rather than once per task, so a retry carries the tokens the
// account holds at that moment. Without an account the token fields stay as they were.
void fillPopupAccess(tb::web::AccessTokenCache& access) {
  if (auto a = popupAccount()) {
    access.access_token = a->tokens().access_token;
    access.refresh_token = a->tokens().refresh_token;
  }
  access.useTokenStore = true;
}

std::string credentialsSubscriptionId() {
  auto a = popupAccount();
  return a ? a->tokens().subscription_id : std::string();
}

}  // namespace

// The low-revenue, not-signed-in and survey popups are offered only when this holds.
bool isQrvBuild() { return std::string(kBrand) == "qrv"; }

// ---- dates of the contribution offer ----

std::string feedbackDateText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  std::ostringstream out;
  // The classic locale keeps the month's short name in English whatever the user's language, so
  // readFeedbackDate can read the stored text back after the language changes.
  out.imbue(std::locale::classic());
  out << std::put_time(&local, "%Y-%b-%d");
  return out.str();
}

bool readFeedbackDate(const std::string& text, std::time_t& when) {
  std::tm local{};
  std::istringstream in(text);
  in.imbue(std::locale::classic());
  in >> std::get_time(&local, "%Y-%b-%d");
  if (in.fail()) return false;
  // A negative value lets mktime work out whether daylight saving time applies on that day.
  local.tm_isdst = -1;
  local.tm_hour = 12;  // midday: a change of the clocks never moves the day
  when = std::mktime(&local);
  return when != static_cast<std::time_t>(-1);
}

// An account with a charged item is not asked. An empty date means the offer has not been recorded
// as shown, so it is due.
bool contributionOfferDue(bool hasChargedItem, const std::string& shownDate, std::time_t now) {
  if (hasChargedItem) return false;
  if (shownDate.empty()) return true;
  std::time_t shown = 0;
  // A date that cannot be read is treated as long ago.
  if (!readFeedbackDate(shownDate, shown)) return true;
  std::time_t today = 0;
  // Today goes through the same text form as the stored date, so both sides are middays and the
  // time of day plays no part.
  if (!readFeedbackDate(feedbackDateText(now), today)) return false;
  const double days = std::difftime(today, shown) / 86400.0;
  // Two middays may be an hour off a whole number of days when the clocks change, so the limit
  // lies between 2 and 3. Shown on the 1st, the offer is not due on the 3rd (2 days) and is due on
  // the 4th (3 days, or about 2.96 across a change).
  return days > 2.5;
}

// ---- the recording's link ----

TaskGetRecordingURL::TaskGetRecordingURL(uint32_t recordingId) : recordingId(recordingId) {}
TaskGetRecordingURL::~TaskGetRecordingURL() = default;

// During the pause between attempts this gives the time the pause ends; otherwise the task is due
// now, as a request in progress has to be stepped.
async::TickMs TaskGetRecordingURL::dueAtWhileRunning() const {
  return nextAttemptAt > async::now() ? nextAttemptAt : kDueNow;
}

// A stackless coroutine: each step enters run from the top and jumps to the last yield, so locals
// would be lost. The attempt count, the pause's end and both requests are therefore members. It
// first fetches the recording's address, then tries to shorten the link built from it.
void TaskGetRecordingURL::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    while (attempts < 5) {
      if (cancelled) return;
      // Each attempt needs a new call object, as the previous one has already run to its result.
      recording_ = std::make_shared<WebAPI::TaskWSCall_getRecording>();
      fillPopupAccess(recording_->params);
      recording_->params.referenceId = std::to_string(recordingId);
      recording_->params.subscriptionId = credentialsSubscriptionId();
      while (!recording_->step()) BOOST_ASIO_CORO_YIELD;
      if (recording_->result().status == WebAPI::Ok && recording_->result().value) {
        // The recording's address becomes a query value inside another address, so it is encoded;
        // otherwise an & or ? in it would be taken as part of the outer one.
        url = Application::serviceSettings().webSiteUrl +
              "/wall/recorded_audio?audioRecordingUrl=" + Utils::urlEncode(recording_->result().value->recording_url) +
              "&subscriptionId=" + credentialsSubscriptionId();
        break;
      }
      // The pause follows each failed attempt, the fifth included. With 1900 ms, five failures add
      // 9.5 seconds to the time of the requests before the failure is reported.
      nextAttemptAt = async::now() + postMeetingPopupActions().recordingRetryMs;
      while (async::now() < nextAttemptAt) BOOST_ASIO_CORO_YIELD;
      ++attempts;
    }
    recording_.reset();
    if (url.empty()) {
      LOG_WRN("[rec] GetRecordingURL failed");
      return;
    }
    // A box answered during the fetch makes the short link pointless, so the second request is not
    // started.
    if (cancelled) return;
    shortUrl_ = std::make_shared<WebAPI::TaskWSCall_getShortURL>();
    fillPopupAccess(shortUrl_->params);
    shortUrl_->params.subscriptionId = credentialsSubscriptionId();
    shortUrl_->params.fullUrl = url;
    while (!shortUrl_->step()) BOOST_ASIO_CORO_YIELD;
    // Shortening is optional: if it fails or returns nothing, url keeps the long link and
    // shortened stays as it was.
    if (shortUrl_->result().status == WebAPI::Ok && shortUrl_->result().value &&
        !shortUrl_->result().value->short_url.empty()) {
      url = shortUrl_->result().value->short_url;
      shortened = true;
    }
  }
}

// ---- recording ready ----

bool RecordingReadyPopup::shouldShow(const MeetingEndInfo& info) {
  // Needs a recording started by this client, and an end by the moderator, by the time limit, or
  // without a reason when at most one attendee was left. With reason 1, a count of 1 qualifies and
  // a count of 2 does not.
  if (info.recordingId == 0) return false;
  if (info.reasonText == "conference dropped by moderator" || info.reasonText == "conference dropped by time limit" ||
      (info.reason == 1 && info.attendeeCount <= 1)) {
    recordingId = info.recordingId;
    return true;
  }
  return false;
}

// The box goes up at once while the link is still being fetched; the task's completion later puts
// the link, or the error flag, into the session's state for the page to read.
void RecordingReadyPopup::show() {
  auto self = shared_from_this();
  task = std::make_shared<TaskGetRecordingURL>(recordingId);
  async::task_list::add(task);
  showPopupBox(Screen::ModalBox(Screen::ModalBoxType::recording_ready,
                           whileSessionLives([self](const std::string&) {
                             auto task = self->task;
                             task->cancelled = true;
                             // Clearing the time ends a pause in progress, so the step below can
                             // get past the wait loop and reach the test of cancelled instead of
                             // waiting out the interval.
                             task->nextAttemptAt = 0;
                             task->step();
                             self->control->showNext();
                           }),
                           0));
  auto running = task;
  std::weak_ptr<void> session = this->session;
  async::addCompletionCallback(task, [self, running, session] {
    // The callback owns the popup but not the session, and control is a plain pointer into the
    // session. Locking the weak pointer shows that the session still exists and keeps it alive
    // through setState.
    auto keep = session.lock();
    LOG_EVT("[pmp] Task complete. Cancelld=%d", running->cancelled ? 1 : 0);
    if (running->cancelled || !keep) return;
    self->recordingUrl = running->url;
    PostMeetingPopupState state;
    state.recordingUrl = self->recordingUrl;
    // An empty link is how the task reports failure, so it is turned into the page's error flag.
    state.recordingUrlError = self->recordingUrl.empty();
    self->control->setState(state);
  });
}

// ---- limited upgrade ----

bool LimitedUpgradePopup::shouldShow(const MeetingEndInfo& info) {
  // MeetingEndedPopup turns down this same reason, so the two never claim the same end. A
  // recording, asked about earlier, still comes before this popup.
  return info.reasonText == "conference dropped by time limit";
}

void LimitedUpgradePopup::show() {
  auto self = shared_from_this();
  Screen::ModalBox box(Screen::ModalBoxType::limited_upgrade,
                       whileSessionLives([self](const std::string& answer) {
                         // The session is moved on first, which may end it. What follows uses only
                         // the popup, kept alive by self, and global services.
                         self->control->showNext();
                         if (answer != "learn_more") return;
                         if (auto screen = Screen::screenControl()) screen->openWebLimitedUpgrade(self->isHost);
                         postEvent("pop_up_click", "40_min_limit", popupRoleText(self->isHost));
                       }),
                       0);
  box.title = I18n::translate("Thank you");
  // The host's text takes precedence: a host who is also signed in gets the upgrade offer, not the
  // text for signed-in participants.
  if (isHost)
    box.message = I18n::translate(
        "We hope you enjoyed our service. Upgrade your account for unlimited meetings with video, recording, and more.");
  else if (signedIn)
    box.message = I18n::translate(
        "We hope you are enjoying the Quorvane Service. Click below to learn more on hosting conferences with all of "
        "our great features and no time limit");
  else
    box.message = I18n::translate(
        "We hope you enjoyed our service. Sign up for an account and learn how you can host unlimited meetings with "
        "video, recording, and more.");
  showPopupBox(box);
  postEvent("pop_up_shown", "40_min_limit", "");
}

// ---- meeting ended ----

bool MeetingEndedPopup::shouldShow(const MeetingEndInfo& info) {
  if (info.reasonText == "conference dropped by time limit") return false;
  // An end without a reason, or one the user asked for, needs no explanation.
  if (info.reason == 1 || info.stoppedByUser) return false;
  if (info.reason == 2) {
    abnormal = true;
  } else {
    // A text with no message of its own is treated as abnormal, just like an empty reason text,
    // and both then get the message for "terminated".
    message = Utils::sessionEndMessage(info.reasonText);
    if (message.empty()) abnormal = true;
  }
  if (abnormal) message = Utils::sessionEndMessage("terminated");
  return true;
}

void MeetingEndedPopup::show() {
  auto self = shared_from_this();
  // The kind of box depends on how the meeting ended: abnormal ends get the one for unexpected
  // termination, the plain notice the one that closes by itself, other messages the common one.
  // The notice is recognised by its translated text, so sessionEndMessage has to return exactly
  // that translation.
  Screen::ModalBoxType type = Screen::ModalBoxType::common;
  if (abnormal) type = Screen::ModalBoxType::meeting_unexpected_termination;
  else if (message == I18n::translate("The meeting has ended"))
    type = Screen::ModalBoxType::meeting_ended_auto_close;
  Screen::ModalBox box(type,
                       whileSessionLives([self](const std::string& answer) {
                         self->control->showNext();
                         if (answer == "report") {
                           if (auto screen = Screen::screenControl()) screen->showReportIssueWindow(true);
                         } else if (answer == "try-again") {
                           const auto& request = self->joinRequest;
                           // The request's kind selects the first argument of requestMeeting: true
                           // for kinds 0 and 2, false for the others. The popup holds its own copy
                           // of the join request, so a retry does not depend on the session.
                           const int kind = requestKind(request);
                           if (auto meetings = Application::App::getMeetingController())
                             meetings->requestMeeting(kind == 0 || kind == 2, request, {});
                         }
                       }),
                       0);
  box.title = "Quorvane";
  box.message = message;
  showPopupBox(box);
}

// ---- the popup service's promotions ----

void AdsPopup::show() {
  auto self = shared_from_this();
  // The content is put into the session's state before the box goes up, so the page finds it there
  // when it opens. Only the first entry is used, the same one whose type the chooser looked at.
  PostMeetingPopupState state;
  if (!entries.empty()) state.content = entries.front().content;
  control->setState(state);
  showPopupBox(Screen::ModalBox(Screen::ModalBoxType::ads_popup, whileSessionLives([self](const std::string&) { self->control->showNext(); }),
                           0));
}

SignupPopup::SignupPopup(IPostMeetingPopupControl* control, std::vector<PopupEntry> entries,
                         const MeetingEndInfo& info)
    : PostMeetingPopupBase(control), entries(std::move(entries)) {
  // Taken from the conference at construction, as the popup does not keep the conference; without
  // one the address stays empty.
  if (info.conference) email = info.conference->localEmail();
}

void SignupPopup::show() {
  auto self = shared_from_this();
  const PopupContent content = entries.empty() ? PopupContent() : entries.front().content;
  Screen::ModalBox box(Screen::ModalBoxType::signup_popup, whileSessionLives([self](const std::string&) { self->control->showNext(); }),
                       0);
  // Title and text fall back separately, so a reply that brings only a title is shown with that
  // title and the built-in text.
  box.title = !content.title.empty() ? content.title : I18n::translate("Sign Up & Do Some Good When You Conference");
  box.message = !content.text.empty()
                    ? content.text
                    : I18n::translate("Create your FREE account and help schools and nonprofits around the world "
                                      "keep their conferencing free.");
  box.signupData = Screen::SignupData{email, 0};
  PostMeetingPopupState state;
  state.content = content;
  control->setState(state);
  showPopupBox(box);
}

// ---- low-revenue accounts ----

bool LowARPUPopup::shouldShow(const MeetingEndInfo& info) {
  if (!isQrvBuild()) return false;
  auto* prefs = popupPreferences();
  // The counter tells how many qualifying ends have gone by without the popup. In state 3 an end
  // at 0 makes it 1, the next makes it 2, and the third shows the popup, whose show sets it back
  // to 0. States 0 and 1 reset it and show nothing; the remaining states show the popup after the
  // first meaningful end.
  uint32_t n = prefs ? prefs->postmeeting_popup.last_low_ARPU_runs : 0;
  const uint32_t before = n;
  const int32_t state = ::Controllers::SubscriptionQuery::getLowArpuState(accountSubscription()).state;
  bool result = false;
  if (state == 0 || state == 1) {
    n = 0;
  } else if (!meaningfulEnd(info)) {
    result = false;
  } else if (state == 3 && n < 2) {
    ++n;
  } else {
    result = true;
  }
  // Preferences are written only when the counter changed, so most outcomes cost no save.
  if (prefs && n != before) {
    prefs->postmeeting_popup.last_low_ARPU_runs = n;
    Application::savePreferences();
  }
  return result;
}

void LowARPUPopup::show() {
  auto self = shared_from_this();
  if (auto* prefs = popupPreferences()) {
    prefs->postmeeting_popup.last_low_ARPU_runs = 0;
    Application::savePreferences();
  }
  // The state is queried again here, so the box gets the figures current at the time it is shown.
  const auto lowArpu = ::Controllers::SubscriptionQuery::getLowArpuState(accountSubscription());
  Screen::ModalBox box(Screen::ModalBoxType::low_arpu_popup,
                       whileSessionLives([self](const std::string& answer) {
                         if (answer == "true") postEvent("pop_up_click", "low_arpu", popupRoleText(self->isHost));
                         self->control->showNext();
                       }),
                       0);
  box.lowARPUInfo = Screen::LowARPUInfo{lowArpu.promotionDays, lowArpu.state};
  showPopupBox(box);
  postEvent("pop_up_shown", "low_arpu", popupRoleText(isHost));
}

// ---- users who are not signed in ----

bool UnloggedPopup::shouldShow(const MeetingEndInfo& info) {
  // The ids are copied before the decision, since the contribution page opened from the answer
  // handler needs them and show does not receive the end info.
  if (info.conference) {
    conferenceId = info.conference->conferenceSubscriptionId();
    referenceNumber = info.conference->referenceNumber();
  }
  return isQrvBuild() && !popupSignedIn() && meaningfulEnd(info);
}

void UnloggedPopup::show() {
  auto self = shared_from_this();
  auto* prefs = popupPreferences();
  // The stored flag makes the two offers alternate: at 0 the one-time contribution is shown and 1
  // is stored, at 1 the sign-up is shown and 0 is stored. A pay-what-you-can subscription always
  // gets the sign-up offer, which leaves the flag at 0.
  const bool oneTime = (!prefs || prefs->postmeeting_popup.last_unlogged_popup == 0) &&
                       !::Controllers::SubscriptionQuery::isPayWhatYouCan(accountSubscription());
  const std::string label = oneTime ? "one_time" : "sign_up";
  if (prefs) {
    prefs->postmeeting_popup.last_unlogged_popup = oneTime ? 1 : 0;
    Application::savePreferences();
  }
  showPopupBox(Screen::ModalBox(oneTime ? Screen::ModalBoxType::contribution_popup : Screen::ModalBoxType::signup_popup,
                           whileSessionLives([self, label](const std::string& answer) {
                             // The page is opened through the session, so this comes before
                             // showNext, which may end it. Other answers, such as closing the box,
                             // just move on and post no click.
                             if (answer == "contribute")
                               self->control->openContributionPage(self->conferenceId, self->referenceNumber);
                             if (answer == "contribute" || answer == "signup")
                               postEvent("pop_up_click", label, popupRoleText(self->isHost));
                             self->control->showNext();
                           }),
                           0));
  postEvent("pop_up_shown", label, popupRoleText(isHost));
}

// ---- the survey ----

bool SurveyPopup::shouldShow(const MeetingEndInfo& info) {
  auto* prefs = popupPreferences();
  // The survey comes on the third qualifying end: 0 becomes 1, 1 becomes 2, and at 2 it is shown
  // and show resets the counter. Without preferences the count is 0 each time, so the survey is
  // not offered.
  const uint32_t n = prefs ? prefs->postmeeting_popup.last_survey_runs : 0;
  if (info.conference) {
    conferenceId = info.conference->conferenceSubscriptionId();
    callId = info.conference->callId();
    referenceNumber = info.conference->referenceNumber();
  }
  if (!isQrvBuild() || !meaningfulEnd(info)) return false;
  if (n >= 2) return true;
  if (prefs) {
    prefs->postmeeting_popup.last_survey_runs = n + 1;
    Application::savePreferences();
  }
  return false;
}

void SurveyPopup::show() {
  auto self = shared_from_this();
  if (auto* prefs = popupPreferences()) {
    prefs->postmeeting_popup.last_survey_runs = 0;
    Application::savePreferences();
  }
  showPopupBox(Screen::ModalBox(Screen::ModalBoxType::survey_popup,
                           whileSessionLives([self](const std::string& answer) { self->answer(answer); }), 0));
  postEvent("pop_up_shown", "survey", popupRoleText(isHost));
}

void SurveyPopup::answer(const std::string& answer) {
  auto self = shared_from_this();
  // The upload state is known to the concrete controller, not to the control interface; the cast
  // gives null for another implementation, and the handlers below test for that.
  auto* session = dynamic_cast<PostMeetingPopupController*>(control);
  if (answer == "positive") {
    postEvent("pop_up_click", "survey", "thumb_up");
    auto* prefs = popupPreferences();
    const std::time_t now = postMeetingPopupActions().now();
    const bool due = contributionOfferDue(::Controllers::SubscriptionQuery::hasPayments(accountSubscription()),
                                          prefs ? prefs->feedback_shown_date : std::string(), now);
    // Nothing is called on the session here: when feedback is being uploaded, the upload's
    // completion calls showNext.
    if (!due) return;
    if (prefs) {
      // The date is stored when the offer goes up, not when it is answered, so closing the offer
      // also starts the interval.
      prefs->feedback_shown_date = feedbackDateText(now);
      Application::savePreferences();
    }
    showPopupBox(Screen::ModalBox(Screen::ModalBoxType::contribution_popup,
                             // The upload may have ended the session by the time the
                             // offer is answered: the page still opens.
                             [self, session, lifetime = this->session](const std::string& answer) {
                               if (answer == "contribute") {
                                 if (auto a = popupAccount())
                                   if (auto screen = Screen::screenControl())
                                     screen->openUrl(a->getWebLink("/pwyc#pwyc"));
                                 postEvent("pop_up_click", "pwyc", popupRoleText(self->isHost));
                               }
                               // session is a plain pointer, so it is used only while the lock
                               // holds the object it points to.
                               if (auto keep = lifetime.lock(); keep && session) session->endUnlessUploading();
                             },
                             0));
    postEvent("pop_up_shown", "pwyc", popupRoleText(isHost));
  } else if (answer == "feedback") {
    postEvent("pop_up_click", "survey", "thumb_down");
    showPopupBox(Screen::ModalBox(Screen::ModalBoxType::feedback_popup,
                             whileSessionLives([self](const std::string& answer) { self->answerFeedbackBox(answer); }), 0));
  } else {
    // Any other answer, including the "cancel" of a dismissal, skips the feedback and moves the
    // session on.
    control->showNext();
  }
}

void SurveyPopup::answerFeedbackBox(const std::string& answer) {
  if (answer != "submit") {
    control->showNext();
    return;
  }
  auto* session = dynamic_cast<PostMeetingPopupController*>(control);
  // The thank-you box and the upload may finish in either order. If the box is answered while the
  // upload runs, endUnlessUploading does nothing and the completion ends the session; if no upload
  // runs, the answer ends it.
  showPopupBox(Screen::ModalBox(Screen::ModalBoxType::thank_you_popup,
                           whileSessionLives([session](const std::string&) {
                             if (session) session->endUnlessUploading();
                           }),
                           0));
}

// ---- the chooser ----

TaskGetPostMeetingPopupToShow::TaskGetPostMeetingPopupToShow(MeetingEndInfo info, IPostMeetingPopupControl* control)
    : info_(std::move(info)), control_(control) {}

TaskGetPostMeetingPopupToShow::~TaskGetPostMeetingPopupToShow() = default;

void TaskGetPostMeetingPopupToShow::offer(std::shared_ptr<IPostMeetingPopup> popup) {
  control_->addPopup(std::move(popup));
}

namespace {

bool asksService(const MeetingEndInfo& info) {
  if (info.popupServiceUrl.empty()) return false;
  static const char* const kTexts[] = {"moderator left the conference", "conference duration exceeded",
                                       "distributed conference ended", "dropped by moderator",
                                       "conference dropped by moderator"};
  // No address means no request. An end without a text is asked about, and otherwise the text must
  // equal one of the list exactly; a reason such as the time limit's does not lead to a request.
  if (info.reasonText.empty()) return true;
  for (const char* text : kTexts)
    if (info.reasonText == text) return true;
  return false;
}

}  // namespace

bool TaskGetPostMeetingPopupToShow::offerServicePopup() {
  const auto& http = request_->request();
  // A failed request leaves serviceHasNothing_ untouched, so the local offers still get their
  // turn.
  if (!http || !http->succeeded) return false;
  const std::string body = http->body();
  LOG_EVT("[sagacor] receive json: %s", body.c_str());
  std::vector<PopupEntry> entries;
  const bool parsed = parseJSON(body, entries, "");
  if (!parsed || entries.empty()) {
    LOG_WRN("[sagacor] empty response or failed to parse");
    // Only a reply that parsed but brought no entries counts as the service having nothing. Text
    // that is not JSON is treated like a failed request, and the chooser goes on to the local
    // offers.
    serviceHasNothing_ = parsed;
    return false;
  }
  // The reference points into entries, so it must not be read after entries has been moved into a
  // popup; both branches that move it return at once.
  const std::string& type = entries.front().content.type;
  if (type == "image") {
    offer(std::make_shared<AdsPopup>(control_, std::move(entries)));
    return true;
  }
  if (type == "signup") {
    offer(std::make_shared<SignupPopup>(control_, std::move(entries), info_));
    return true;
  }
  LOG_WRN("[sagacor] can't recognize popup type");
  return false;
}

// The chooser offers at most one popup, returning as soon as one applies. Being a coroutine, it is
// entered again from the top on each step, so isHost is computed ahead of the coroutine body, and
// what must outlast a yield lives in members. The inner braces limit the scope of the locals,
// because the jump to a yield point must not pass their initialization.
void TaskGetPostMeetingPopupToShow::run() {
  const bool isHost = info_.role == 1;
  BOOST_ASIO_CORO_REENTER(this) {
    {
      auto recording = std::make_shared<RecordingReadyPopup>(control_);
      if (recording->shouldShow(info_)) {
        control_->setRecordingPopup(recording);
        offer(recording);
        return;
      }
      auto upgrade = std::make_shared<LimitedUpgradePopup>(control_, isHost, popupSignedIn());
      if (upgrade->shouldShow(info_)) {
        offer(upgrade);
        return;
      }
      endedPopup_ = std::make_shared<MeetingEndedPopup>(control_, info_.joinRequest);
      // Only an abnormal end takes precedence over the offers. An ordinary notice is kept in
      // endedPopup_ and considered again last, when nothing else applied.
      if (endedPopup_->shouldShow(info_) && endedPopup_->isAbnormal()) {
        offer(endedPopup_);
        return;
      }
    }
    if (asksService(info_)) {
      request_ = std::make_shared<TaskRequestPopup>(
          info_.popupServiceUrl,
          Application::App::getAnalyticsController() ? Application::App::getAnalyticsController()->sessionId() : "",
          info_.conference ? info_.conference->meetingSubscriptionId() : std::string(), meaningfulEnd(info_),
          info_.role);
      while (!request_->step()) {
        // Tested between steps, so a dismissal ends the wait without the reply having to arrive.
        if (control_->dismissed()) return;
        BOOST_ASIO_CORO_YIELD;
      }
      if (offerServicePopup()) return;
      // Its empty answer holds for the offers after it too; the end notice
      // (why the meeting ended) is no offer and still comes.
      if (serviceHasNothing_) {
        if (endedPopup_->shouldShow(info_)) offer(endedPopup_);
        return;
      }
    }
    {
      // From here each question may change a stored counter, so a popup is asked only when those
      // before it have declined. The survey's count, for example, does not advance on an end that
      // shows the low-revenue popup.
      popup_ = std::make_shared<LowARPUPopup>(control_, isHost);
      if (popup_->shouldShow(info_)) {
        offer(popup_);
        return;
      }
      popup_ = std::make_shared<UnloggedPopup>(control_, isHost);
      if (popup_->shouldShow(info_)) {
        offer(popup_);
        return;
      }
      auto survey = std::make_shared<SurveyPopup>(control_, isHost);
      popup_ = survey;
      if (survey->shouldShow(info_)) {
        offer(survey);
        // The session needs the survey popup itself, as startFeedback takes the conference and
        // call ids from it and refuses to send without it.
        control_->setSurveyPopup(survey);
        return;
      }
      // When this declines too, the queue stays empty and chooserFinished takes the session off
      // the screen controller.
      if (endedPopup_->shouldShow(info_)) {
        offer(endedPopup_);
        return;
      }
    }
  }
}

}  // namespace Meeting
