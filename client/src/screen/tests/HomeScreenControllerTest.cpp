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
#include "screen/ModalBox.h"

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

}  // namespace
