#include "screen/HomeScreenController.h"

#include <charconv>
#include <ctime>
#include <utility>

#include "account/AccountController.h"
#include "account/AdhocController.h"
#include "account/SSOSession.h"
#include "account/SsoBrandSites.h"
#include "account/SubscriptionQuery.h"
#include "account/TaskLogin.h"
#include "analytics/AnalyticsController.h"
#include "application/ServiceSettings.h"
#include "async/CompletionCallbackTask.h"
#include "async/TaskList.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/postmeeting/PostMeetingPopups.h"
#include "notifications/Notification.h"
#include "notifications/NotificationController.h"
#include "preferences/Preferences.h"
#include "screen/Invitation.h"
#include "screen/ScreenController.h"
#include "ui/UIEvents.h"
#include "platform/PlatformLinux.h"
#include "webapi/TaskWSCall.h"

namespace Screen {

namespace {

FormErrors summaryError(const std::string& text) {
  FormErrors errors;
  errors.addError("_summary", text);
  return errors;
}

// The account's sign-in record of a page's form. The two tokens stay empty:
// a page never hands any in.
::Controllers::LoginCredentials toAccountCredentials(const LoginForm& form) {
  ::Controllers::LoginCredentials c;
  c.login = form.login;
  c.password = form.password;
  c.site_tag = form.siteTag;
  c.sso_brand = form.ssoBrand;
  c.persist = form.persist;
  return c;
}

// The login usage event's label of a provider.
std::string loginLabel(int32_t ssoBrand) {
  if (ssoBrand == 0) return "email";
  const std::string name = ::Controllers::ssoProviderName(ssoBrand);
  return name == "google_oauth2" ? "google" : name;
}

}  // namespace

HomeScreenController::HomeScreenController() : WithStateChangedSignal("home-screen-change") {}

HomeScreenController::~HomeScreenController() = default;

std::shared_ptr<::Controllers::AdhocController> HomeScreenController::adhoc() const {
  auto a = account();
  return a ? a->adhocController() : nullptr;
}

void HomeScreenController::postLoginEvent(const std::string& action, const std::string& label) const {
  if (auto* analytics = neighbours_.analytics()) analytics->postLoginEvent(action, label);
}

void HomeScreenController::init() {
  LOG_DBG("[home] HomeScreenController::init");
  std::shared_ptr<HomeScreenController> self = shared_from_this();  // throws when not shared
  connections_.clear();
  if (auto a = account()) {
    connections_.emplace_back(a->accountChanged.connect([self] { self->onAccountChanged(); }));
  }
  if (auto meeting = neighbours_.meeting()) {
    connections_.emplace_back(meeting->stateChanged.connect([self] { self->onMeetingStateChanged(); }));
    connections_.emplace_back(
        meeting->meetingActivity.connect([self](bool running) { self->onMeetingRunningChanged(running); }));
  }
  if (auto a = account()) {
    connections_.emplace_back(a->loginBusy.connect([self](bool busy) { self->onLoginProgressChanged(busy); }));
    connections_.emplace_back(a->subscriptionChanged.connect([self] { self->onSubscriptionChanged(); }));
    // Signed out because the service refused the token: the sign-in form
    // says why.
    connections_.emplace_back(a->signedOutByService.connect([self](int status, const std::string& email) {
      self->setPage(kLoginPage, false);
      // The form holds the account's e-mail: only the password is asked.
      self->state_.email = email;
      self->onLoginFailed(status);
    }));
  }
  if (auto ad = adhoc()) {
    connections_.emplace_back(ad->listChanged.connect([self] { self->notifyStateChanged(); }));
    connections_.emplace_back(ad->availabilityChanged.connect([self](bool available) {
      self->state_.adhocAvailable = available;
      self->notifyStateChanged();
    }));
  }
  if (!invitation_) invitation_ = std::make_shared<Invitation>();
  invitation_->connect({[account = neighbours_.account] {
                          return std::static_pointer_cast<::Controllers::IAccount>(account());
                        },
                        [](const std::string& text) { PlatformLinux::copyToClipboard(text); },
                        // The resets run on the UI thread's task list.
                        nullptr});
  initialised_ = true;
}

void HomeScreenController::clearConnections() {
  connections_.clear();
  if (invitation_) invitation_->disconnect();
}

void HomeScreenController::onAppStarted() {
  auto a = account();
  state_.loggedIn = a && a->isLoggedIn();
  refreshLowArpu();
}

void HomeScreenController::refreshLowArpu() {
  auto a = account();
  const auto arpu = ::Controllers::SubscriptionQuery::getLowArpuState(a ? a->subscription() : nullptr);
  state_.lowARPUInfo = LowARPUInfo{arpu.promotionDays, arpu.state};
}

void HomeScreenController::activate(bool active) {
  active_ = active;
  state_.hostAfterLogin = false;
  auto a = account();
  state_.loggedIn = a && a->isLoggedIn();
  if (!active && state_.page == kSchedulePage) home();
}

// Pages ------------------------------------------------------------------------

void HomeScreenController::setPage(int page, bool notify) {
  const int old = state_.page;
  if (page != old || page == kLoginPage) {
    state_.page = page;
    state_.name.clear();
    state_.email.clear();
    state_.meetingId.clear();
    if (page == kLoginPage) state_.loginError.reset();
    if (notify) notifyStateChanged();
  }
  if ((page == kSsoWaitPage || old == kSsoWaitPage) && ssoWaitChanged) ssoWaitChanged();
  if (notify) notifyStateChanged();
}

void HomeScreenController::home() {
  state_.enterConferenceError.reset();
  state_.hostAfterLogin = false;
  state_.loginError.reset();
  state_.sendInvitationError.reset();
  setPage(kHomePage, true);
}

void HomeScreenController::showJoinPage() {
  state_.hostAfterLogin = false;
  setPage(kJoinPage, true);
}

void HomeScreenController::login() {
  if (state_.loggedIn) return;
  state_.hostAfterLogin = false;
  setPage(kLoginPage, true);
}

// Join -------------------------------------------------------------------------

void HomeScreenController::submitJoinForm(const JoinForm& form, const OptionalJoinOption& option) {
  // The meeting's own password is left out of the line.
  LOG_INF("[home] submitJoinForm: meeting %s, name %s, remember %d", form.meetingId.c_str(), form.name.c_str(),
          form.persist ? 1 : 0);
  lastJoinForm_ = form;
  lastJoinOption_ = option;
  state_.page = kJoinPage;
  state_.enterConferenceError.reset();
  JoinForm trimmed = form;
  trimmed.trim();
  FormErrors result = trimmed.validate();
  state_.name = form.name;
  state_.email = form.email;
  state_.meetingId = form.meetingId;
  if (result.valid) {
    // The meeting as the service looks it up; the rest as the user wrote it.
    JoinForm joined = form;
    joined.meetingId = trimmed.meetingId;
    joinMeeting(option, joined);
    return;
  }
  state_.enterConferenceError = std::move(result);
  notifyStateChanged();
}

void HomeScreenController::joinMeeting(const OptionalJoinOption& option, const JoinForm& form) {
  auto meeting = neighbours_.meeting();
  if (!meeting) return;
  std::weak_ptr<Meeting::MeetingController> weak = meeting;
  meeting->confirmLeaveCurrent(
      [weak, form](const OptionalJoinOption& confirmed) {
        if (auto m = weak.lock()) m->join(form, confirmed);
      },
      option);
}

HomeScreenController::SavedJoinForm HomeScreenController::joinCredentials() const {
  SavedJoinForm saved;
  if (auto a = account()) {
    ::Controllers::JoinDefaults d = a->getJoinDefaults();
    saved = SavedJoinForm{d.name, d.email, d.meeting_id, d.persist, d.history};
  }
  if (!state_.name.empty()) saved.name = state_.name;
  if (!state_.email.empty()) saved.email = state_.email;
  if (!state_.meetingId.empty()) saved.meetingId = state_.meetingId;
  return saved;
}

void HomeScreenController::onEnterConferenceResult(const Utils::JoinResult& result) {
  // The leading flag: the failure concerns the user's own account.
  if (!result.ownAccount) {
    setPage(kJoinPage, false);
    // The way back to the home screen cleared the form: it shows what the
    // user typed for this join again, to be corrected rather than retyped.
    if (lastJoinForm_) {
      state_.name = lastJoinForm_->name;
      state_.email = lastJoinForm_->email;
      state_.meetingId = lastJoinForm_->meetingId;
    }
  }
  const std::string text = Utils::joinResultMessage(result);
  if (result.kind == 5 && result.errorCode == 1 && !result.ownAccount) {
    state_.enterConferenceError = summaryError(text);
    notifyStateChanged();
    return;
  }
  showMessage(text);
}

// Host -------------------------------------------------------------------------

void HomeScreenController::setMeetingOption(int option) {
  // Any value outside the table means the personal meeting id. The ad-hoc
  // controller keeps the option; without one it stays here.
  const int stored = option == kNewAdhoc || option == kExistingAdhoc ? option : kPmi;
  if (auto ad = adhoc()) {
    ad->hostMode = stored;
    state_.meetingOption = ad->hostMode;
  } else {
    state_.meetingOption = stored;
  }
  notifyStateChanged();
}

bool HomeScreenController::adhocExpired() const {
  // Without an ad-hoc list there is no current id: it counts as expired.
  auto ad = adhoc();
  if (!ad) return true;
  return ad->isExpired();
}

bool HomeScreenController::adhocAvailableNow() { return ::Controllers::AdhocController::isAvailable(); }

std::optional<web::AdhocReference> HomeScreenController::currentAdhoc() const {
  auto ad = adhoc();
  if (!ad || !ad->adhocReferences || ad->adhocReferences->ad_hoc_references.empty()) return std::nullopt;
  return ad->adhocReferences->ad_hoc_references.front();
}

void HomeScreenController::hostMeeting() {
  state_.enterConferenceError.reset();
  auto ad = adhoc();
  const int option = ad ? ad->hostMode : state_.meetingOption;
  if (!state_.loggedIn) {
    setPage(kLoginPage, true);
    state_.hostAfterLogin = true;
    return;
  }
  setPage(kHomePage, true);
  switch (option) {
    case kNewAdhoc:
      if (adhocExpired())
        generateAdhocAndHost();
      else
        promptNewAdhoc();
      break;
    case kExistingAdhoc:
      if (adhocExpired())
        promptExpiredAdhoc();
      else
        hostWithAdhoc();
      break;
    default:
      hostWithPersonalMeetingId();
      break;
  }
}

void HomeScreenController::hostWithPersonalMeetingId() {
  auto meeting = neighbours_.meeting();
  if (!meeting) return;
  auto a = account();
  std::shared_ptr<web::Subscription> subscription = a ? a->subscription() : nullptr;
  std::weak_ptr<Meeting::MeetingController> weak = meeting;
  meeting->confirmLeaveCurrent(
      [weak, subscription](const OptionalJoinOption& option) {
        if (auto m = weak.lock()) m->host(subscription, option);
      },
      std::nullopt);
}

void HomeScreenController::hostWithAdhoc() {
  if (auto* analytics = neighbours_.analytics()) analytics->postEnterMeetingEvent("host_auto_gen_meet_id", "");
  if (auto meeting = neighbours_.meeting()) meeting->hostAdhoc();
}

void HomeScreenController::generateAdhocAndHost() {
  std::shared_ptr<HomeScreenController> self = shared_from_this();
  auto ad = adhoc();
  auto task = ad ? ad->generateAdhoc() : nullptr;
  if (!task) {
    LOG_WRN("[adhoc] failed to start conference generate new adhoc failed");
    return;
  }
  async::addCompletionCallback(task, [self, task] {
    if (task->result().status == WebAPI::Ok && task->result().value)
      self->hostWithAdhoc();
    else
      LOG_WRN("[adhoc] failed to start conference generate new adhoc failed");
  });
}

void HomeScreenController::promptNewAdhoc() {
  std::shared_ptr<HomeScreenController> self = shared_from_this();
  ModalBox box(ModalBoxType::adhoc,
               [self](const std::string& answer) {
                 if (answer == "host") self->generateAdhocAndHost();
                 else if (answer == "continue") self->hostWithAdhoc();
               },
               0);
  box.title = I18n::translate("New Meeting");
  box.message = I18n::translate(
      "You have an ongoing meeting. Do you want to proceed with ongoing meeting or Host a new one? Your auto "
      "generated meeting ID will replaced for a new one.");
  if (auto screen = neighbours_.screens()) screen->showModalBox(box);
}

void HomeScreenController::promptExpiredAdhoc() {
  std::shared_ptr<HomeScreenController> self = shared_from_this();
  ModalBox box(I18n::translate("Current meeting ID is invalid. Would you like to have a new auto-generated meeting ID?"),
               I18n::translate("This meeting ID expired"), CommonBoxType::yes_no, 0,
               [self](const std::string& answer) {
                 if (answer == "yes") self->generateAdhocAndHost();
               });
  if (auto screen = neighbours_.screens()) screen->showModalBox(box);
}

HomeScreenController::MeetingAccess HomeScreenController::meetingAccess() const {
  MeetingAccess access;
  auto a = account();
  auto subscription = a ? a->subscription() : nullptr;
  if (!subscription) return access;
  const auto details = ::Controllers::SubscriptionQuery::getDialInDetails(subscription, true);
  access.numberType = details.kind >= 0 && details.kind <= 3 ? static_cast<int>(details.kind) : 0;
  access.numberId = details.number.id;
  access.countryId = details.number.country_id;
  access.countryCode = details.number.country_code;
  access.countryName = details.number.country_name;
  access.dialInNumber = details.number.dial_in_number;
  access.inCountryFormat = details.number.in_country_format;
  access.internationalFormat = details.number.international_format;
  access.onlineMeetingId = details.meetingUrl;
  access.numberText = details.numberText;
  access.accessCode = details.accessCode;
  access.securityCode = details.securityCode;
  return access;
}

// Sign-in ----------------------------------------------------------------------

void HomeScreenController::loginWithCredentials(const LoginForm& form) {
  // The form carries the password: nothing here logs the form.
  auto a = account();
  if (a && a->isLoggedIn()) return;
  FormErrors result = form.validate();
  if (!result.valid) {
    postLoginEvent("user_login_unsuccessful", "");
    state_.loginError = std::move(result);
    notifyStateChanged();
    return;
  }
  state_.loginError.reset();
  if (!state_.hostAfterLogin) {
    startLogin(form, std::nullopt);
    return;
  }
  auto meeting = neighbours_.meeting();
  if (!meeting) return;
  std::shared_ptr<HomeScreenController> self = shared_from_this();
  meeting->confirmLeaveCurrent([self, form](const OptionalJoinOption& option) { self->startLogin(form, option); },
                               std::nullopt);
}

void HomeScreenController::startLogin(const LoginForm& form, const OptionalJoinOption& option) {
  state_.loginError.reset();
  const bool sso = form.ssoBrand != 0;
  if (sso) setPage(kSsoWaitPage, false);
  state_.loginInProgress = state_.page != kSsoWaitPage;
  state_.progress = state_.loginInProgress;
  notifyStateChanged();
  auto a = account();
  if (!a) return;
  std::shared_ptr<::Controllers::TaskLogin> task =
      a->login(toAccountCredentials(form), state_.hostAfterLogin ? 1 : 0);
  if (!task) return;
  std::shared_ptr<HomeScreenController> self = shared_from_this();
  const int32_t brand = form.ssoBrand;
  async::addCompletionCallback(task, [self, task, sso, brand, option] {
    self->onLoginResult(task->succeeded(), task->result(), sso, loginLabel(brand), option);
  });
}

void HomeScreenController::onLoginResult(bool succeeded, int errorCode, bool sso, const std::string& label,
                                         const OptionalJoinOption& option) {
  state_.loginInProgress = false;
  if (state_.progress) state_.progress = false;
  if (succeeded) {
    postLoginEvent("user_login", label);
    state_.loggedIn = true;
    cancelModal();
    if (state_.hostAfterLogin) {
      if (sso) setPage(kHomePage, true);
      state_.hostAfterLogin = false;
      auto meeting = neighbours_.meeting();
      auto a = account();
      if (meeting) meeting->host(a ? a->subscription() : nullptr, option);
    } else {
      setPage(kHomePage, true);
    }
  } else {
    postLoginEvent("user_login_unsuccessful", "");
    if (sso) {
      setPage(kLoginPage, false);
      cancelModal();
    }
    onLoginFailed(errorCode);
  }
  notifyStateChanged();
}

void HomeScreenController::onLoginFailed(int errorCode) {
  if (errorCode == ::Controllers::TaskLogin::kSsoEnded) return;
  const std::string text = Utils::webErrorMessage(errorCode);
  if (errorCode == 1 || errorCode == 2) {
    state_.loginError = summaryError(text);
    notifyStateChanged();
    return;
  }
  showMessage(text);
}

void HomeScreenController::logoutFromHome() {
  auto meeting = neighbours_.meeting();
  auto conference = meeting ? meeting->conference() : nullptr;
  if (conference && meeting->meetingState() == Meeting::kMeetingRunning) {
    auto screen = neighbours_.screens();
    if (screen && screen->state().settingsShown) screen->closeSettings();
    // The meeting controller signs out once the meeting has ended.
    meeting->stopMeeting(5, conference->creationFlag() ? 0 : 1, "");
    return;
  }
  if (auto a = account()) a->logout();
}

void HomeScreenController::cancelSso() {
  if (auto a = account()) a->cancelLogin();
}

void HomeScreenController::openSsoInBrowser() {
  if (auto a = account()) a->reopenSsoBrowser();
}

int32_t HomeScreenController::ssoBrandByEmail(const std::string& email) {
  const Application::ServiceSettings& settings = Application::serviceSettings();
  return ::Controllers::ssoBrandByEmail(
      ::Controllers::makeSsoBrandSites({settings.webSiteUrl, settings.directoryEmailDomain}), email);
}

// Signal handlers ---------------------------------------------------------------

void HomeScreenController::onAccountChanged() {
  auto a = account();
  state_.loggedIn = a && a->isLoggedIn();
  state_.adhocAvailable = adhocAvailableNow();
  setMeetingOptionQuietly(kPmi);
  if (state_.page == kLoginPage) state_.page = kHomePage;
  refreshLowArpu();
  notifyStateChanged();
}

void HomeScreenController::onSubscriptionChanged() {
  state_.adhocAvailable = adhocAvailableNow();
  refreshLowArpu();
  notifyStateChanged();
}

void HomeScreenController::onMeetingStateChanged() {
  auto meeting = neighbours_.meeting();
  const Meeting::MeetingData data = meeting ? meeting->currentMeetingData() : Meeting::MeetingData{};
  const bool busy = data.chatCallStarting || data.meetingStarting || state_.loginInProgress;
  if (busy == state_.progress) return;
  state_.progress = busy;
  notifyStateChanged();
}

void HomeScreenController::onMeetingRunningChanged(bool running) {
  if (running) {
    state_.name.clear();
    state_.email.clear();
    state_.meetingId.clear();
    auto meeting = neighbours_.meeting();
    auto conference = meeting ? meeting->conference() : nullptr;
    if (!(conference && conference->creationFlag())) setMeetingOptionQuietly(kPmi);
  } else {
    setMeetingOptionQuietly(kPmi);
  }
  notifyStateChanged();
}

void HomeScreenController::onLoginProgressChanged(bool inProgress) {
  state_.loginInProgress = inProgress && state_.page != kSsoWaitPage;
  if (state_.loginInProgress == state_.progress) return;
  state_.progress = state_.loginInProgress;
  notifyStateChanged();
}

// Preferences, ad-hoc list, extras ---------------------------------------------

void HomeScreenController::clearJoinHistory() {
  if (auto* preferences = neighbours_.preferences()) {
    preferences->meetingId.last.clear();
    preferences->meetingId.history.clear();
  }
}

void HomeScreenController::loadAdhocList() {
  if (auto ad = adhoc()) ad->getAdhocReferencesList();
}

void HomeScreenController::setMeetingOptionQuietly(int option) {
  if (auto ad = adhoc()) ad->hostMode = option;
  state_.meetingOption = option;
}

void HomeScreenController::schedule(const std::vector<std::vector<std::string>>& contacts) {
  setPage(kSchedulePage, true);
  uie::Value list = uie::Value::array();
  for (const auto& contact : contacts) {
    uie::Value c = uie::Value::map();
    c.set("id", uie::Value(contact.size() > 0 ? contact[0] : std::string()));
    c.set("name", uie::Value(contact.size() > 1 ? contact[1] : std::string()));
    c.set("email", uie::Value(contact.size() > 2 ? contact[2] : std::string()));
    list.append(std::move(c));
  }
  postUIEventValue("schedule-contacts-change", list);
}

void HomeScreenController::sendInvitation(const Utils::ScheduleForm& form) {
  if (state_.progress || !state_.loggedIn) return;
  FormErrors result = form.validate(static_cast<uint32_t>(nowUtc_ ? nowUtc_() : std::time(nullptr)));
  if (!result.valid) {
    state_.sendInvitationError = std::move(result);
    notifyStateChanged();
    return;
  }
  auto a = account();
  if (!a) return;
  tb::web::SendInvitationParameters parameters;
  parameters.access_token = a->tokens().access_token;
  parameters.refresh_token = a->tokens().refresh_token;
  parameters.invitationAccessToken = parameters.access_token;
  parameters.emails = form.emails;
  parameters.subject = form.subject;
  parameters.notes = form.notes;
  parameters.duration = form.duration;
  parameters.startTime = form.dateTimeUtc;
  if (auto subscription = a->subscription(); subscription && !subscription->id.empty()) {
    // The service takes the id as a number; a text that is none is left out.
    uint64_t id = 0;
    const std::string& text = subscription->id;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (error == std::errc() && end == text.data() + text.size())
      parameters.subscriptionId = std::to_string(id);
    else
      LOG_WRN("[home] sendInvitation: the subscription id is not a number");
  }
  parameters.ics = 1;
  auto task = std::make_shared<WebAPI::TaskWSCall_sendInvitation>();
  state_.progress = true;
  notifyStateChanged();
  task->start(parameters);
  async::task_list::add(task);
  std::shared_ptr<HomeScreenController> self = shared_from_this();
  async::addCompletionCallback(task, [self, task] { self->onInvitationSent(task->result()); });
}

void HomeScreenController::onInvitationSent(const WebAPI::ValueStatus<web::SendInvitationResult>& result) {
  state_.sendInvitationError.reset();
  state_.progress = state_.loginInProgress;
  if (result.status != WebAPI::Ok || !result.value) {
    LOG_WRN("[home] sendInvitation failed with %d", static_cast<int>(result.status));
    if (auto screen = neighbours_.screens())
      screen->showModalBox(ModalBox(I18n::translate("Error sending invitation.Try again later."), "",
                                    CommonBoxType::ok, 0, nullptr));
    notifyStateChanged();
    return;
  }
  if (!result.value->rejected_list.empty()) {
    FormErrors errors;
    errors.addError("emails", I18n::fillPlaceholder(I18n::translate("Incorrect email: %s"), "%s",
                                                   result.value->rejected_list));
    state_.sendInvitationError = std::move(errors);
    notifyStateChanged();
    return;
  }
  if (auto notifications = neighbours_.notifications()) {
    Notifications::Notification note;
    note.kind = Notifications::kindPlain;
    note.text = I18n::translate("Schedule successfully sent");
    note.sound = true;
    notifications->post(note);
  }
  LOG_INF("[home] Schedule successfully sent");
  setPage(kHomePage, true);
}

void HomeScreenController::copyInvitation(const std::string& from) {
  if (invitation_) invitation_->copy(from);
}

void HomeScreenController::signup(const LoginForm& form) {
  // The form carries the password: nothing here logs the form.
  FormErrors result = form.validate();
  if (!result.valid) {
    state_.loginError = std::move(result);
    notifyStateChanged();
    return;
  }
  state_.loginError.reset();
  auto a = account();
  if (!a) return;
  auto task = a->signup(toAccountCredentials(form));
  if (!task) return;
  std::shared_ptr<HomeScreenController> self = shared_from_this();
  async::addCompletionCallback(task, [self, task, form] { self->onSignupDone(task->result(), form); });
}

void HomeScreenController::onSignupDone(const WebAPI::ValueStatus<web::CreateSubscription>& result,
                                        const LoginForm& form) {
  switch (result.status) {
    case WebAPI::Ok:
      if (result.value) {
        showLoginMessage(I18n::translate(
            "Welcome to Quorvane! Your account is ready, and you are signed in. You can manage it at any time on "
            "quorvane.com."));
        return;
      }
      break;
    case WebAPI::Retcode5: {
      // The service knows the account: the same form signs in to it.
      auto a = account();
      if (!a) return;
      auto task = a->login(toAccountCredentials(form), 0);
      if (!task) return;
      std::shared_ptr<HomeScreenController> self = shared_from_this();
      async::addCompletionCallback(task, [self, task] {
        if (task->succeeded()) {
          self->state_.loggedIn = true;
          self->showLoginMessage(I18n::translate("Success! You have logged in to your existing account."));
          return;
        }
        self->state_.loginError = summaryError(Utils::webErrorMessage(task->result()));
        self->notifyStateChanged();
      });
      return;
    }
    case WebAPI::Retcode17: {
      SignupData data;
      data.email = form.login;
      data.mode = 1;
      showSignupBox(I18n::translate("Oops! You’ve already created an account with this email."),
                    I18n::translate("Log in to your account"), data);
      return;
    }
    default:
      break;
  }
  state_.loginError = summaryError(Utils::webErrorMessage(static_cast<int>(result.status)));
  notifyStateChanged();
}

void HomeScreenController::showSignupPopup(const std::string& label) {
  auto screen = neighbours_.screens();
  if (screen && screen->state().modalBox && screen->state().modalBox->type == ModalBoxType::signup_popup) return;
  if (!Meeting::isQrvBuild()) {
    openWebPage("/signup?site_tag=QRV_APP_DSK_1");
    return;
  }
  showSignupBox(I18n::translate("Sign Up & Do Some Good When You Conference"),
                I18n::translate("Create your FREE account and help schools and nonprofits around the world keep "
                                "their conferencing free."),
                SignupData{});
  LOG_DBG("[analytics] postAppEvent signup_popup/view label \"%s\"", label.c_str());
  if (auto* analytics = neighbours_.analytics())
    analytics->deliverEvent(analytics->makeEvent("signup_popup", "view", label, ""), true, nullptr);
}

void HomeScreenController::showSignupBox(const std::string& title, const std::string& message,
                                         const SignupData& data) {
  ModalBox box(ModalBoxType::signup_popup, nullptr, 0);
  box.title = title;
  box.message = message;
  box.signupData = data;
  if (auto screen = neighbours_.screens()) screen->showModalBox(box);
}

void HomeScreenController::showLoginMessage(const std::string& text) {
  ModalBox box(ModalBoxType::login_message, nullptr, 0);
  box.message = text;
  if (auto screen = neighbours_.screens()) screen->showModalBox(box);
}

void HomeScreenController::forgotPassword() {
  postLoginEvent("forgot_password_click", "");
  openWebPage("/login#emailmeetingcredentials");
}

void HomeScreenController::openTermsAndConditions() {
  auto a = account();
  openWebPage(a && a->countryCode() == "us" ? "/terms-of-service" : "/global/terms-of-service");
}

void HomeScreenController::openWebLimitedUpgrade(bool limited) {
  if (limited) {
    openSignedPage("profile/limited-upgrade");
    return;
  }
  auto a = account();
  if (!a || !a->isLoggedIn()) {
    openWebPage("/global/in");
    return;
  }
  auto subscription = a->subscription();
  // The subscription record carries no region of its own: its country is
  // the region.
  if (subscription && (subscription->country_code == "in" || subscription->country_code == "IN"))
    openSignedPage("profile/limited-upgrade");
  else
    openWebPage("/global/in/support");
}

void HomeScreenController::upgradeAccount() {
  auto a = account();
  const int state = ::Controllers::SubscriptionQuery::getLowArpuState(a ? a->subscription() : nullptr).state;
  // 0 none, 1 audio_only, 2 reactivation_needed, 3 expire_x_days.
  const char* label = state == 2 ? "trial" : state == 1 || state == 3 ? "upgrade" : "";
  if (auto* analytics = neighbours_.analytics())
    analytics->postPurchaseEvent("audio_only_upgrade_popup_home_display", label);
  openCart();
}

void HomeScreenController::openCart() { openSignedPage("/profile/cart?discount_group=complete_larpu&upgrade_product=bundle"); }

void HomeScreenController::openWebPage(const std::string& path) {
  auto screen = neighbours_.screens();
  if (screen) screen->openUrl(Application::serviceSettings().webSiteUrl + path);
}

void HomeScreenController::openSignedPage(
const std::string& path) {
  auto a = account();
  auto screen = neighbours_.screens();
  if (a && screen) screen->openUrl(a->getWebLink(path));
}

// Boxes ------------------------------------------------------------------------

void HomeScreenController::showMessage(const std::string& text) {
  if (auto screen = neighbours_.screens())
    screen->showModalBox(ModalBox(text, "Quorvane", CommonBoxType::ok, 0, nullptr));
}

void HomeScreenController::cancelModal() {
  if (auto screen = neighbours_.screens()) screen->cancelModal(true);
}

}  // namespace Screen
