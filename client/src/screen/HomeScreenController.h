// The home screen: which of its pages is up, the join form's last values,
// the errors of its forms, its busy flag, whether the user is signed in and
// how a hosted meeting gets its id. It runs the join, host and sign-in flows
// over the account and meeting controllers and tells the pages about every
// change with "home-screen-change" ("notify" below: the state-changed signal,
// then the event).
//
// Thread: UI thread only. The screen controller makes it with make_shared,
// calls init once and keeps it. Its slots hold shared references to it, so
// clearConnections must run before it can go away.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "screen/JoinForm.h"
#include "screen/ModalBox.h"
#include "ui/WithStateChangedSignal.h"
#include "utils/ErrorMessages.h"
#include "webapi/ValueStatus.h"
#include "webapi/webdata/MeetingRecords.h"

namespace Controllers {
class AccountController;
class AdhocController;
class AnalyticsController;
struct Preferences;
}  // namespace Controllers
namespace Meeting {
class MeetingController;
}
namespace Notifications {
class NotificationController;
}
namespace web {
struct CreateSubscription;
}

namespace Screen {

class Invitation;
class ScreenController;

class HomeScreenController : public std::enable_shared_from_this<HomeScreenController>,
                             public ::Controllers::WithStateChangedSignal {
 public:
  // The home screen's pages.
  enum Page : int { kHomePage = 0, kJoinPage = 1, kLoginPage = 2, kSsoWaitPage = 3, kSchedulePage = 4 };
  // How a hosted meeting gets its id.
  enum MeetingOption : int { kPmi = 0, kNewAdhoc = 1, kExistingAdhoc = 2 };

  struct State {
    int page = kHomePage;
    bool progress = false;
    // The account reports a sign-in and the page is not sso_wait; the pages
    // never see it.
    bool loginInProgress = false;
    bool loggedIn = false;
    bool hostAfterLogin = false;
    bool adhocAvailable = false;
    // The last join form submitted; emptied whenever the page changes. On
    // the sign-in page after the service refused the token, email is the
    // signed-out account's.
    std::string name;
    std::string email;
    std::string meetingId;
    // Nothing in the program changes these two.
    bool ssoEnabled = true;
    bool brandSSOEnabled = false;
    int meetingOption = kPmi;
    std::optional<FormErrors> loginError;
    std::optional<FormErrors> enterConferenceError;
    std::optional<FormErrors> sendInvitationError;
    std::optional<LowARPUInfo> lowARPUInfo;
  };

  // The join form a page starts from: the account's saved entries, with the
  // last submitted name, e-mail and meeting id over them.
  struct SavedJoinForm {
    std::string name;
    std::string email;
    std::string meetingId;
    bool persist = false;
    std::optional<std::vector<std::string>> history;
  };

  // The dial-in and access data of the signed-in subscription; empty texts,
  // country 0 and a toll number without one.
  struct MeetingAccess {
    int numberType = 0;  // 0 toll, 1 unidial, 2 premium, 3 toll free
    std::string numberId;
    int32_t countryId = 0;
    std::string countryCode;
    std::string countryName;
    std::string dialInNumber;
    std::string inCountryFormat;
    std::string internationalFormat;
    std::string onlineMeetingId;
    std::string numberText;
    std::string accessCode;
    std::string securityCode;
  };

  // What the home screen asks of its neighbours: the screen controller that
  // owns it hands on its own and adds itself (screens) before init. Left as
  // they are, they answer nobody.
  struct Neighbours {
    template <class T>
    using Source = std::function<std::shared_ptr<T>()>;
    Source<ScreenController> screens = [] { return std::shared_ptr<ScreenController>(); };
    Source<::Controllers::AccountController> account = [] {
      return std::shared_ptr<::Controllers::AccountController>();
    };
    Source<Meeting::MeetingController> meeting = [] { return std::shared_ptr<Meeting::MeetingController>(); };
    std::function<::Controllers::AnalyticsController*()> analytics = [] { return nullptr; };
    Source<Notifications::NotificationController> notifications = [] {
      return std::shared_ptr<Notifications::NotificationController>();
    };
    std::function<::Controllers::Preferences*()> preferences = [] { return nullptr; };
  };

  HomeScreenController();
  ~HomeScreenController() override;

  // Before init.
  void setNeighbours(Neighbours neighbours) { neighbours_ = std::move(neighbours); }

  // Connects to the account and meeting controllers; throws std::bad_weak_ptr
  // when the controller is not owned by a shared pointer.
  void init();
  // The application has started, before the main window shows: the sign-in
  // state and the low-revenue plan, without notifying.
  void onAppStarted();
  // The home screen is shown (true) or left.
  void activate(bool active);
  bool active() const { return active_; }
  // At stop: the slots go, and with them their references to the controller.
  void clearConnections();

  const State& state() const { return state_; }
  int page() const { return state_.page; }
  // A new page, or the login page again, empties the join fields (and on the
  // login page its errors); entering or leaving sso_wait tells the screen
  // controller through ssoWaitChanged, which decides the back and sidebar
  // flags. notify notifies even when nothing changed.
  void setPage(int page, bool notify);
  std::function<void()> ssoWaitChanged;
  // Back to the home page with every form error dropped.
  void home();
  void goHome() { home(); }
  // The script's "joinMeeting" and "login" (the latter ignored while signed in).
  void showJoinPage();
  void login();

  // Join: validates a trimmed copy of the form, keeps the submitted entries
  // and hands the form to the meeting controller, or shows the errors.
  void submitJoinForm(const JoinForm& form, const OptionalJoinOption& option = std::nullopt);
  void joinMeeting(const OptionalJoinOption& option, const JoinForm& form);
  // The last form submitted as it came (the command line's callers read it).
  const std::optional<JoinForm>& lastJoinForm() const { return lastJoinForm_; }
  // The join options that came with the last submitted form.
  const OptionalJoinOption& lastJoinOption() const { return lastJoinOption_; }
  SavedJoinForm joinCredentials() const;

  // Host: signed out, the login page with "Host"; signed in, by the option.
  void hostMeeting();
  // A later sign-in no longer goes on to host.
  void clearHostAfterLogin() { state_.hostAfterLogin = false; }
  // Stored as the ad-hoc controller's option and read back; notifies.
  void setMeetingOption(int option);
  bool enabledAdhoc() const { return state_.meetingOption != kPmi; }
  // The first reference of the account's ad-hoc list, if one is loaded.
  std::optional<web::AdhocReference> currentAdhoc() const;
  MeetingAccess meetingAccess() const;

  // Sign-in and sign-out. The form's password is never logged.
  void loginWithCredentials(const LoginForm& form);
  void startLogin(const LoginForm& form, const OptionalJoinOption& option);
  void logoutFromHome();
  void cancelSso();
  void openSsoInBrowser();
  // The single-sign-on provider of an address (0 none), domains compared
  // without regard to case.
  static int32_t ssoBrandByEmail(const std::string& email);

  // A meeting entry failed.
  void onEnterConferenceResult(const Utils::JoinResult& result);

  // The preferences' last meeting id and history are emptied, without a save.
  void clearJoinHistory();
  // Asks the ad-hoc controller for the account's list.
  void loadAdhocList();

  // The schedule page: shows it and hands the contacts (id, name, e-mail)
  // to it with "schedule-contacts-change".
  void schedule(const std::vector<std::vector<std::string>>& contacts);
  // Mails the invitation through the web service; ignored while busy or
  // signed out. The form's errors, and the addresses the service refused,
  // go to sendInvitationError.
  void sendInvitation(const Utils::ScheduleForm& form);
  // The seconds since 1970 UTC the schedule form is checked against; tests
  // set a clock of their own.
  void setUtcClock(std::function<int64_t()> clock) { nowUtc_ = std::move(clock); }
  void copyInvitation(const std::string& from);
  const std::shared_ptr<Invitation>& invitation() const { return invitation_; }

  // Sign-up and the account's web pages. The form carries a password and is
  // never logged.
  void signup(const LoginForm& form);
  void showSignupPopup(const std::string& label);
  void showLoginMessage(const std::string& text);
  void forgotPassword();
  void openTermsAndConditions();
  void openWebLimitedUpgrade(bool limited);
  void upgradeAccount();
  void openCart();
  void cart() { openCart(); }

  // Handlers of the signals followed (public so that tests can replay them).
  void onAccountChanged();
  void onSubscriptionChanged();
  void onMeetingStateChanged();
  void onMeetingRunningChanged(bool running);
  void onLoginProgressChanged(bool inProgress);
  // The end of a failed sign-in with its web error code: 1 and 2 are the
  // form's summary error, -3 (a cancelled single sign-on) nothing, any other
  // code a box.
  void onLoginFailed(int errorCode);

 private:
  std::shared_ptr<::Controllers::AccountController> account() const { return neighbours_.account(); }
  std::shared_ptr<::Controllers::AdhocController> adhoc() const;
  void postLoginEvent(const std::string& action, const std::string& label) const;
  void hostWithPersonalMeetingId();
  void hostWithAdhoc();
  void generateAdhocAndHost();
  void promptNewAdhoc();
  void promptExpiredAdhoc();
  bool adhocExpired() const;
  static bool adhocAvailableNow();
  // The signal handlers' reset of the option: no notification of its own.
  void setMeetingOptionQuietly(int option);
  void onLoginResult(bool succeeded, int errorCode, bool sso, const std::string& provider,
                     const OptionalJoinOption& option);
  void showMessage(const std::string& text);
  void cancelModal();
  void onInvitationSent(const WebAPI::ValueStatus<web::SendInvitationResult>& result);
  void onSignupDone(const WebAPI::ValueStatus<web::CreateSubscription>& result, const LoginForm& form);
  void showSignupBox(const std::string& title, const std::string& message, const SignupData& data);
  // A page of the service's web site, and one the browser reaches signed in.
  void openWebPage(const std::string& path);
  void openSignedPage(const std::string& path);
  void refreshLowArpu();

  Neighbours neighbours_;
  std::vector<boost::signals2::scoped_connection> connections_;
  State state_;
  std::optional<JoinForm> lastJoinForm_;
  OptionalJoinOption lastJoinOption_;
  bool active_ = false;
  bool initialised_ = false;
  std::shared_ptr<Invitation> invitation_;
  std::function<int64_t()> nowUtc_;
};

}  // namespace Screen
