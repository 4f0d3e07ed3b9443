// The home screen's rules over a fake account and the meeting controller's
// stand-ins: pages, join errors, host and sign-in bookkeeping, failures.
#include "screen/HomeScreenController.h"

#include <gtest/gtest.h>

#include <string>
#include <memory>
#include <vector>

#include "ScreenFixture.h"
#include "account/LoginCredentials.h"
#include "meeting/MeetingResult.h"
#include "om/settings/SettingsPanels.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "application/ServiceSettings.h"
#include "platform/PlatformLinux.h"
#include "screen/Invitation.h"
#include "screen/ModalBox.h"
#include "webapi/webdata/MeetingRecords.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using Home = Screen::HomeScreenController;

class HomeScreenControllerTest : public qrv_test::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    home = screen->homeScreen();
    events.clear();
  }

  int homeChanges() const {
    int n = 0;
    for (const auto& e : events) n += e == "home-screen-change";
    return n;
  }

  // The form's error pairs as "key: message".
  static std::vector<std::string> pairs(const std::optional<Screen::FormErrors>& errors) {
    std::vector<std::string> out;
    if (errors)
      for (const auto& [key, message] : errors->fields) out.push_back(key + ": " + message);
    return out;
  }

  int logged(const std::string& message) {
    int n = 0;
    for (const auto& m : log->messages()) n += m == message;
    return n;
  }

  std::shared_ptr<Home> home;
};

const char* const kGenerateFailed = "[adhoc] failed to start conference generate new adhoc failed";

using Strings = std::vector<std::string>;

TEST_F(HomeScreenControllerTest, SetPageClearsTheJoinFieldsOnAChangeAndTheLoginPageAlwaysPasses) {
  Screen::JoinForm form{"Ann", "ann@example.test", "", "", false, std::nullopt};
  home->submitJoinForm(form);  // invalid: no meeting id, the entries are kept
  ASSERT_EQ(home->state().name, "Ann");
  ASSERT_EQ(home->page(), Home::kJoinPage);

  // The page it shows, with notify: nothing cleared, one notification.
  events.clear();
  home->setPage(Home::kJoinPage, true);
  EXPECT_EQ(home->state().name, "Ann");
  EXPECT_EQ(homeChanges(), 1);
  // Without notify: nothing at all.
  events.clear();
  home->setPage(Home::kJoinPage, false);
  EXPECT_EQ(homeChanges(), 0);

  // The login page, and the login page again: the join fields and the
  // login errors go each time.
  home->setPage(Home::kLoginPage, false);
  EXPECT_EQ(home->state().name, "");
  home->loginWithCredentials(Screen::LoginForm{});
  ASSERT_TRUE(home->state().loginError);
  home->submitJoinForm(form);
  home->setPage(Home::kLoginPage, false);
  events.clear();
  home->setPage(Home::kLoginPage, true);
  EXPECT_FALSE(home->state().loginError);
  EXPECT_EQ(home->state().email, "");
  EXPECT_EQ(homeChanges(), 2);  // the change, then the second notification
}

TEST_F(HomeScreenControllerTest, LoginWhileSignedInChangesNothingAndPostsNothing) {
  account->signedIn = true;
  screen->goToScreen(Screen::kMessages);
  screen->goToScreen(Screen::kHome);  // activation reads the account
  events.clear();
  home->login();
  EXPECT_EQ(home->page(), Home::kHomePage);
  EXPECT_EQ(homeChanges(), 0);
  // A sign-in form while signed in is ignored too, valid or not.
  home->loginWithCredentials(Screen::LoginForm{});
  EXPECT_FALSE(home->state().loginError);
  EXPECT_EQ(homeChanges(), 0);
}

TEST_F(HomeScreenControllerTest, JoinFormErrorsAreKeptWithTheEntriesAsTyped) {
  const std::string id32(32, '7');
  const struct {
    const char* label;
    Screen::JoinForm form;
    Strings errors;
  } rows[] = {
      {"name of blanks", {"   ", "", "123", "", false, std::nullopt}, {"name: Missing participant name"}},
      {"bad name and e-mail",
       {"Ann<", "ann@", "123", "", false, std::nullopt},
       {"name: Invalid participant name", "email: Incorrect email"}},
      {"33 characters", {"Ann", "", id32 + "7", "", false, std::nullopt},
       {"meeting_id: Invalid online meeting ID or Unidial"}},
      {"no meeting id", {"Ann", "", "  ", "", false, std::nullopt}, {"meeting_id: Missing online meeting ID or Unidial"}},
      {"32 characters, blanks around", {" Ann ", " ann@example.test ", id32, "", true, std::nullopt}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    home->home();
    const int joins = meeting->joinRequests;
    events.clear();
    home->submitJoinForm(row.form);
    EXPECT_EQ(pairs(home->state().enterConferenceError), row.errors);
    EXPECT_EQ(home->page(), Home::kJoinPage);
    EXPECT_EQ(home->state().name, row.form.name);  // untrimmed
    EXPECT_EQ(home->state().meetingId, row.form.meetingId);
    EXPECT_EQ(meeting->joinRequests - joins, row.errors.empty() ? 1 : 0);
    EXPECT_EQ(homeChanges(), row.errors.empty() ? 0 : 1);
  }
}

// A join that fails comes back from the meeting as its result, through the
// screen controller: the form it was typed in shows again with the entries
// as typed, "not found" as the form's summary and anything else in a box.
// Hosting (the user's own account) goes back to the home page.
TEST_F(HomeScreenControllerTest, AFailedJoinComesBackToItsFormAsTyped) {
  const Screen::JoinForm typed{"Ann Example", "ann@example.test", "2-811-999", "", false, std::nullopt};
  const struct {
    const char* label;
    bool ownAccount;
    int kind;
    int code;
    const char* reason;
    Strings errors;
    const char* box;  // nullptr: no box
  } rows[] = {
      {"no such meeting", false, 5, 1, "", {"_summary: Invalid online meeting ID or Unidial"}, nullptr},
      {"server error", false, 5, 3, "", {}, "Server error. Please try again later"},
      {"turned away by the host", false, 6, 0, "lobby reject", {}, "The host denied your request."},
      {"own account not found", true, 5, 1, "", {}, "Invalid email or password."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    screen->cancelModal(false);
    home->home();
    home->submitJoinForm(typed);
    ASSERT_FALSE(home->state().enterConferenceError);
    Meeting::MeetingResult result;
    result.kind = row.kind;
    result.ownAccount = row.ownAccount;
    result.code = row.code;
    result.reason = row.reason;
    screen->showMeetingResult(result);

    EXPECT_EQ(screen->currentScreen(), Screen::kHome);
    EXPECT_EQ(pairs(home->state().enterConferenceError), row.errors);
    ASSERT_EQ(bool(screen->state().modalBox), row.box != nullptr);
    if (row.box) {
      EXPECT_EQ(screen->state().modalBox->message, row.box);
    }
    if (row.ownAccount) {
      EXPECT_EQ(home->page(), Home::kHomePage);
      continue;
    }
    EXPECT_EQ(home->page(), Home::kJoinPage);
    const Home::SavedJoinForm shown = home->joinCredentials();
    EXPECT_EQ(shown.meetingId, typed.meetingId);
    EXPECT_EQ(shown.name, typed.name);
    EXPECT_EQ(shown.email, typed.email);
  }
}

TEST_F(HomeScreenControllerTest, HostSignedOutAsksForTheSignInFirst) {
  home->hostMeeting();
  EXPECT_EQ(home->page(), Home::kLoginPage);
  EXPECT_TRUE(home->state().hostAfterLogin);
  EXPECT_EQ(meeting->hostRequests, 0);
  // "login" and "home" drop the wish to host.
  home->login();
  EXPECT_FALSE(home->state().hostAfterLogin);
  home->hostMeeting();
  home->home();
  EXPECT_FALSE(home->state().hostAfterLogin);

  // Signed in, the personal meeting is hosted through the confirmation.
  account->signedIn = true;
  home->activate(true);
  home->hostMeeting();
  EXPECT_EQ(home->page(), Home::kHomePage);
  EXPECT_EQ(meeting->hostRequests, 1);
}

TEST_F(HomeScreenControllerTest, AdhocOptionsWithoutAnAdhocListGenerateOrPrompt) {
  account->signedIn = true;
  home->activate(true);
  // The ad-hoc controller refuses to create an id for the account (it reads
  // the account as signed out): every creation below fails at once.
  account->signedIn = false;
  home->setMeetingOption(Home::kNewAdhoc);
  home->hostMeeting();  // no list counts as expired: generated at once
  EXPECT_EQ(logged(kGenerateFailed), 1);
  EXPECT_FALSE(screen->state().modalBox);

  home->setMeetingOption(Home::kExistingAdhoc);
  for (const char* answer : {"no", "cancel", "yes"}) {
    SCOPED_TRACE(answer);
    const int before = logged(kGenerateFailed);
    home->hostMeeting();
    ASSERT_TRUE(screen->state().modalBox);
    EXPECT_EQ(screen->state().modalBox->title, "This meeting ID expired");
    EXPECT_EQ(screen->state().modalBox->commonBoxType, Screen::CommonBoxType::yes_no);
    screen->modalBoxResponse(answer, true);
    EXPECT_EQ(logged(kGenerateFailed) - before, std::string(answer) == "yes" ? 1 : 0);
  }
  EXPECT_EQ(meeting->hostRequests + meeting->adhocHostRequests, 0);

  // Any other word is the personal meeting id; a sign-out resets the option
  // and leaves the login page.
  home->setMeetingOption(17);
  EXPECT_EQ(home->state().meetingOption, Home::kPmi);
  home->setMeetingOption(Home::kExistingAdhoc);
  account->signedIn = false;
  home->setPage(Home::kLoginPage, false);
  account->accountChanged();
  EXPECT_EQ(home->state().meetingOption, Home::kPmi);
  EXPECT_EQ(home->page(), Home::kHomePage);
  EXPECT_FALSE(home->state().loggedIn);
}

TEST_F(HomeScreenControllerTest, FailuresGoToTheFormOrToABox) {
  const struct {
    const char* label;
    int code;
    Strings formErrors;
    const char* box;  // nullptr: no box
  } rows[] = {
      {"denied", 1, {"_summary: Invalid email or password."}, nullptr},
      {"password changed", 2, {"_summary: The password on your account has changed.Please log in to continue."},
       nullptr},
      {"single sign-on ended", -3, {}, nullptr},
      {"server error", 3, {}, "Server error. Please try again later"},
      {"no connection", -1, {},
       "Unable to reach the server, please check your Internet connection and Proxy setting in Preferences dialog "
       "and try again"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    home->setPage(Home::kLoginPage, false);
    screen->cancelModal(false);
    home->onLoginFailed(row.code);
    EXPECT_EQ(pairs(home->state().loginError), row.formErrors);
    ASSERT_EQ(bool(screen->state().modalBox), row.box != nullptr);
    if (row.box) {
      EXPECT_EQ(screen->state().modalBox->title, "Quorvane");
      EXPECT_EQ(screen->state().modalBox->message, row.box);
    }
  }

  // Signed out because the service refused the token: the sign-in form
  // says why, whichever page was shown.
  for (int page : {Home::kHomePage, Home::kJoinPage}) {
    SCOPED_TRACE(page);
    screen->cancelModal(false);
    home->setPage(page, false);
    account->signedOutByService(2, "demo@quorvane.test");
    EXPECT_EQ(home->page(), Home::kLoginPage);
    EXPECT_EQ(pairs(home->state().loginError),
              Strings{"_summary: The password on your account has changed.Please log in to continue."});
    EXPECT_EQ(home->state().email, "demo@quorvane.test") << "the form offers the account";
    EXPECT_FALSE(screen->state().modalBox);
  }

  // A meeting entry: "not found" for the host's account is the join form's
  // summary; anything else a box.
  screen->cancelModal(false);
  Utils::JoinResult notFound;
  notFound.ownAccount = false;
  notFound.kind = 5;
  notFound.errorCode = 1;
  home->onEnterConferenceResult(notFound);
  EXPECT_EQ(home->page(), Home::kJoinPage);
  EXPECT_EQ(pairs(home->state().enterConferenceError),
            (Strings{"_summary: Invalid online meeting ID or Unidial"}));
  EXPECT_FALSE(screen->state().modalBox);
  Utils::JoinResult server = notFound;
  server.errorCode = 3;
  home->onEnterConferenceResult(server);
  ASSERT_TRUE(screen->state().modalBox);
  EXPECT_EQ(screen->state().modalBox->message, "Server error. Please try again later");
}

TEST_F(HomeScreenControllerTest, TheSignInProgressIsShownExceptWhileWaitingForTheBrowser) {
  home->onLoginProgressChanged(true);
  EXPECT_TRUE(home->state().progress);
  home->onLoginProgressChanged(false);
  EXPECT_FALSE(home->state().progress);
  home->setPage(Home::kSsoWaitPage, false);
  EXPECT_FALSE(screen->state().sidebarShown);  // the wait page stands alone
  home->onLoginProgressChanged(true);
  EXPECT_FALSE(home->state().progress);
  home->home();
  EXPECT_TRUE(screen->state().sidebarShown);

  // A meeting being started makes the page wait too.
  Meeting::MeetingData starting;
  starting.meetingStarting = true;
  meetingChanges(1, starting);
  EXPECT_TRUE(home->state().progress);
  meetingChanges(0, {});
  EXPECT_FALSE(home->state().progress);
}

// The settings' Profile tab signs in through the home screen: single
// sign-on by its brand alone, else the trimmed address with the password as
// typed, remembered either way.
class RecordingLogin : public qrv_test::FakeAccount {
 public:
  std::shared_ptr<Controllers::TaskLogin> login(const Controllers::LoginCredentials& c, int) override {
    logins.push_back(c);
    return nullptr;
  }
  std::vector<Controllers::LoginCredentials> logins;
};

TEST_F(HomeScreenControllerTest, TheProfileTabSignsInThroughTheHomeScreen) {
  auto recording = std::make_shared<RecordingLogin>();
  Application::App::instance().controllers.account = recording;
  uie::AssetHolder<OM::ProfilePanel> profile(new OM::ProfilePanel(nullptr));
  auto form = [](std::vector<std::pair<const char*, const char*>> fields) {
    uie::Value v = uie::Value::map();
    for (auto& [k, text] : fields) v.set(k, uie::Value(text));
    return v;
  };
  uie::callMethod(profile.get(), "login",
                  {form({{"sso_brand", "google"}, {"login", "dana@example.com"}, {"password", "pw"}})});
  uie::callMethod(profile.get(), "login", {form({{"login", " \tdana@example.com \n"}, {"password", " pw "}})});
  ASSERT_EQ(recording->logins.size(), 2u);
  EXPECT_EQ(recording->logins[0].sso_brand, 1);
  EXPECT_EQ(recording->logins[0].login, "");
  EXPECT_EQ(recording->logins[0].password, "");
  EXPECT_TRUE(recording->logins[0].persist);
  EXPECT_EQ(recording->logins[1].sso_brand, 0);
  EXPECT_EQ(recording->logins[1].login, "dana@example.com");
  EXPECT_EQ(recording->logins[1].password, " pw ");
  EXPECT_TRUE(recording->logins[1].persist);
  Application::App::instance().controllers.account = account;
}


// The schedule page -------------------------------------------------------------

TEST_F(HomeScreenControllerTest, ScheduleShowsThePageAndHandsItTheContactsInOrder) {
  std::vector<std::pair<std::string, uie::Value>> posted;
  Controllers::setUIEventSink([&](const std::string& name, const uie::Value& v) { posted.emplace_back(name, v); });
  auto contacts = [&] {
    for (const auto& [name, value] : posted)
      if (name == "schedule-contacts-change") return value;
    return uie::Value();
  };
  home->schedule({});
  EXPECT_EQ(home->page(), Home::kSchedulePage);
  ASSERT_TRUE(contacts().isArray());
  EXPECT_EQ(contacts().length(), 0u);

  posted.clear();
  home->schedule({{"7", "Bo", "bo@example.test"}, {"3", "Al", "al@example.test"}});
  ASSERT_EQ(contacts().length(), 2u);
  EXPECT_EQ(contacts().at(0).getOr("email").toUtf8(), "bo@example.test");
  EXPECT_EQ(contacts().at(1).getOr("id").toUtf8(), "3");
  EXPECT_EQ(contacts().at(1).getOr("name").toUtf8(), "Al");
}

TEST_F(HomeScreenControllerTest, AnInvitationFormIsCheckedBeforeAnythingIsSent) {
  const int64_t now = 1800000000;
  home->setUtcClock([now] { return now; });
  account->signedIn = true;
  screen->goToScreen(Screen::kMessages);
  screen->goToScreen(Screen::kHome);
  home->schedule({});
  auto form = [&](int32_t at, const char* subject, const char* emails) {
    Utils::ScheduleForm f;
    f.dateTimeUtc = at;
    f.duration = 30;
    f.subject = subject;
    f.emails = emails;
    return f;
  };
  struct Case {
    const char* name;
    Utils::ScheduleForm form;
    Strings errors;
  } cases[] = {
      {"now is not in the future", form(int32_t(now), "Plan", "a@x.test"),
       {"date_time_utc: Date and time must be in the future"}},
      {"no subject, no invitees", form(int32_t(now + 60), "", ""),
       {"subject: Subject is empty", "emails: Please enter invitees"}},
      {"one bad address among good ones", form(int32_t(now + 60), "Plan", "a@x.test,nobody"),
       {"emails: Incorrect email:  nobody"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    home->sendInvitation(c.form);
    EXPECT_EQ(pairs(home->state().sendInvitationError), c.errors);
    EXPECT_FALSE(home->state().progress);  // nothing was sent
    EXPECT_EQ(homeChanges(), 1);
    EXPECT_EQ(home->page(), Home::kSchedulePage);
  }

  // Busy or signed out, even a bad form changes nothing.
  const auto before = home->state().sendInvitationError;
  home->onLoginProgressChanged(true);
  ASSERT_TRUE(home->state().progress);
  home->sendInvitation(form(0, "", ""));
  EXPECT_EQ(pairs(home->state().sendInvitationError), pairs(before));
  home->onLoginProgressChanged(false);
  account->signedIn = false;
  home->onAccountChanged();
  home->sendInvitation(form(0, "", ""));
  EXPECT_EQ(pairs(home->state().sendInvitationError), pairs(before));
  // Home drops the form's errors.
  home->home();
  EXPECT_FALSE(home->state().sendInvitationError);
}

// The copy button on a manual clock ---------------------------------------------

class InvitationCopyTest : public qrv_test::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    start = now = async::now();
    previous = async::setClock([this] { return now; });
    account->signedIn = true;
    invitation = std::make_shared<Screen::Invitation>();
    invitation->connect({[this] { return std::static_pointer_cast<Controllers::IAccount>(account); },
                         [this](const std::string& text) { clipboard.push_back(text); },
                         [this](std::shared_ptr<async::job> j) { tasks.push(std::move(j)); }});
  }
  void TearDown() override {
    invitation->disconnect();
    async::setClock(previous);
    ScreenFixture::TearDown();
  }
  // The clock moves to ms after the start; the task list runs on the way.
  void at(async::TickMs ms) {
    while (now < start + ms) {
      now = std::min(now + 10, start + ms);
      tasks.step();
    }
  }
  void loaded(const std::string& text) {
    account->invite = std::make_shared<web::ConferenceInvite>();
    account->invite->email_template = text;
    account->invite->email_template_html = text.empty() ? "" : "<p>" + text + "</p>";
    account->invitationChanged(0);
  }
  static constexpr async::TickMs kSlack = 2 * async::task_list::kPassIntervalMs;
  async::TickMs start = 0;
  async::TickMs now = 0;
  std::function<async::TickMs()> previous;
  // The resets' own list, stepped on the test's clock.
  async::task_list tasks;
  std::shared_ptr<Screen::Invitation> invitation;
  Strings clipboard;
};

TEST_F(InvitationCopyTest, TheFirstCopyLoadsTheTextOnceAndTheStateResetsAfterItsDelay) {
  using I = Screen::Invitation;
  invitation->copy("home");
  invitation->copy("home");  // the same view while loading: no second request
  EXPECT_EQ(invitation->copyState(), I::kCopying);
  EXPECT_EQ(account->invitationLoads, 1);
  invitation->copy("profile");  // another view takes the copy over
  EXPECT_EQ(account->invitationLoads, 2);
  EXPECT_EQ(invitation->from(), "profile");

  at(100);
  loaded("Join my meeting");
  EXPECT_EQ(invitation->copyState(), I::kCopied);
  EXPECT_EQ(clipboard, Strings{"Join my meeting"});
  EXPECT_EQ(invitation->html(), "<p>Join my meeting</p>");
  // The delay counts from the reset's first step, on a pass of the task
  // list: it ends within two passes of its due time.
  at(100 + 1990);
  EXPECT_EQ(invitation->copyState(), I::kCopied);
  at(100 + 2000 + kSlack);
  EXPECT_EQ(invitation->copyState(), I::kNone);
  EXPECT_EQ(invitation->from(), "");

  // A loaded text is copied at once; a copy while a reset is pending cancels
  // it and lasts its own full delay.
  at(3000);
  invitation->copy("home");
  at(4500);
  invitation->copy("profile");
  EXPECT_EQ(account->invitationLoads, 2);
  EXPECT_EQ(clipboard.size(), 3u);
  at(5000 + kSlack);  // the first copy's reset would have run here
  EXPECT_EQ(invitation->copyState(), I::kCopied);
  EXPECT_EQ(invitation->from(), "profile");
  at(6490);
  EXPECT_EQ(invitation->copyState(), I::kCopied);
  at(6500 + kSlack);
  EXPECT_EQ(invitation->copyState(), I::kNone);

  // Signing out clears the text: the next copy loads it again.
  account->signedIn = false;
  account->accountChanged();
  EXPECT_EQ(invitation->text(), "");
  account->signedIn = true;
  invitation->copy("home");
  EXPECT_EQ(account->invitationLoads, 3);
  EXPECT_EQ(invitation->copyState(), I::kCopying);
}

TEST_F(InvitationCopyTest, AnEmptyOrFailedLoadIsCopyFailedForFiveSecondsAndSignedOutLoadsAreIgnored) {
  using I = Screen::Invitation;
  invitation->copy("home");
  // Signed out, a late answer changes nothing.
  account->signedIn = false;
  loaded("too late");
  EXPECT_EQ(invitation->copyState(), I::kCopying);
  EXPECT_EQ(invitation->text(), "");
  account->signedIn = true;

  account->invite.reset();
  account->invitationChanged(3);  // the load failed
  EXPECT_EQ(invitation->copyState(), I::kCopyFailed);
  EXPECT_TRUE(clipboard.empty());
  at(4990);
  EXPECT_EQ(invitation->copyState(), I::kCopyFailed);
  at(5000 + kSlack);
  EXPECT_EQ(invitation->copyState(), I::kNone);

  // The home screen's copy reaches its own invitation and the script's
  // property follows it.
  auto home = screen->homeScreen();
  ASSERT_TRUE(home->invitation());
  EXPECT_EQ(home->invitation()->copyState(), I::kNone);
}

// Sign-up and the account's web pages -------------------------------------------

TEST_F(HomeScreenControllerTest, TheSignUpPopupOpensOnceAndCarriesTheSignUpMode) {
  home->showSignupPopup("home_tab");
  home->showSignupPopup("home_tab");
  ASSERT_TRUE(screen->state().modalBox);
  const Screen::ModalBox& box = *screen->state().modalBox;
  EXPECT_EQ(box.type, Screen::ModalBoxType::signup_popup);
  EXPECT_EQ(box.title, "Sign Up & Do Some Good When You Conference");
  ASSERT_TRUE(box.signupData);
  EXPECT_EQ(box.signupData->mode, 0);
  EXPECT_EQ(box.signupData->email, "");
  EXPECT_EQ(logged("[analytics] postAppEvent signup_popup/view label \"home_tab\""), 1);
  EXPECT_TRUE(urls.empty());

  home->showLoginMessage("Welcome");
  ASSERT_TRUE(screen->state().modalBox);
  EXPECT_EQ(screen->state().modalBox->type, Screen::ModalBoxType::login_message);
  EXPECT_EQ(screen->state().modalBox->message, "Welcome");
  EXPECT_EQ(screen->state().modalBox->title, "");

  // An invalid sign-up form stays in the form.
  home->signup(Screen::LoginForm{});
  EXPECT_EQ(pairs(home->state().loginError).size(), 2u);
}

// The links leave through the real xdg-open, which a recording script first
// in PATH stands in for.
TEST_F(HomeScreenControllerTest, EveryLinkOpensItsPageInTheBrowser) {
  const auto dir = std::filesystem::temp_directory_path() / ("qrv-xdg-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto opened = dir / "opened";
  {
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << opened.string() << "'\n";
  }
  std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::string(std::getenv("PATH") ? std::getenv("PATH") : "");
  ::setenv("PATH", (dir.string() + ":" + path).c_str(), 1);
  Screen::ScreenController::Actions actions;
  actions.openUrl = [](const std::string& url) { PlatformLinux::openUrl(url); };
  screen->setActions(std::move(actions));

  const std::string site = Application::serviceSettings().webSiteUrl;
  const std::string signedIn = "http://127.0.0.1:8080/nc_login?to=";
  auto subscription = [](const char* country) {
    auto s = std::make_shared<web::Subscription>();
    s->id = "1";
    s->country_code = country;
    return s;
  };
  struct Case {
    const char* name;
    bool signedIn;
    const char* country;
    std::shared_ptr<web::Subscription> sub;
    std::function<void(Home&)> act;
    std::string url;
  } cases[] = {
      {"terms in the US", true, "us", nullptr, [](Home& h) { h.openTermsAndConditions(); }, site + "/terms-of-service"},
      {"terms elsewhere", true, "de", nullptr, [](Home& h) { h.openTermsAndConditions(); },
       site + "/global/terms-of-service"},
      {"limited upgrade signed out", false, "", nullptr, [](Home& h) { h.openWebLimitedUpgrade(true); },
       signedIn + "profile/limited-upgrade"},
      {"not limited, signed out", false, "", nullptr, [](Home& h) { h.openWebLimitedUpgrade(false); },
       site + "/global/in"},
      {"not limited, region in", true, "", subscription("in"), [](Home& h) { h.openWebLimitedUpgrade(false); },
       signedIn + "profile/limited-upgrade"},
      {"not limited, another region", true, "", subscription("us"), [](Home& h) { h.openWebLimitedUpgrade(false); },
       site + "/global/in/support"},
      {"forgotten password", false, "", nullptr, [](Home& h) { h.forgotPassword(); },
       site + "/login#emailmeetingcredentials"},
      {"cart", true, "", nullptr, [](Home& h) { h.openCart(); },
       signedIn + "/profile/cart?discount_group=complete_larpu&upgrade_product=bundle"},
      {"upgrade without a subscription", true, "", nullptr, [](Home& h) { h.upgradeAccount(); },
       signedIn + "/profile/cart?discount_group=complete_larpu&upgrade_product=bundle"},
  };
  Strings expected;
  for (const auto& c : cases) {
    account->signedIn = c.signedIn;
    account->country = c.country;
    account->sub = c.sub;
    c.act(*home);
    expected.push_back(c.url);
  }
  // xdg-open runs in the background: wait for its lines.
  Strings lines;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    lines.clear();
    std::ifstream in(opened);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (lines.size() >= expected.size()) break;
    std::this_thread::yield();
  }
  ::setenv("PATH", path.c_str(), 1);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  // The scripts may finish out of order: compare as sets of lines.
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(logged("[analytics] postAppEvent purchase/audio_only_upgrade_popup_home_display label \"\""), 1);
  EXPECT_EQ(logged("[analytics] postAppEvent login/forgot_password_click label \"\""), 1);
}

}  // namespace
