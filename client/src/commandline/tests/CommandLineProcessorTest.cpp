// The actions of command lines against the application's controllers (their
// stand-ins where the real ones are not built yet), on a fake task-list clock.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "webapi/webdata/Subscription.h"
#include "FakeWebService.h"
#include "account/AccountController.h"
#include "account/SSOSession.h"
#include "application/App.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "commandline/CommandLineProcessor.h"
#include "i18n/I18nController.h"
#include "meeting/IMeeting.h"
#include "meeting/InMeetingInvite.h"
#include "meeting/LobbyController.h"
#include "meeting/MeetingController.h"
#include "phone/PhoneController.h"
#include "preferences/Preferences.h"
#include "screen/CobrandController.h"
#include "screen/HomeScreenController.h"
#include "screen/ScreenController.h"
#include "uiwindows/UIWindowsController.h"
#include "webapi/Service.h"

namespace {

using Application::App;

// The web service's shared configurations, answered when the test says; the
// sign-in's calls are answered on every pass.
class FakeService : public qrv_test::FakeWebService {
 public:
  void getSharedConfig(const tb::web::SharedConfigParameters& parameters,
                       WebAPI::Callback<web::SharedConfig> reply) override {
    tokens.push_back(parameters.token);
    kept = parameters.keep;
    WebAPI::ValueStatus<web::SharedConfig> answer{status, nullptr};
    if (status == WebAPI::Ok) answer.value = std::make_shared<web::SharedConfig>(config);
    pending = [reply, answer] { reply(answer); };
  }
  void answer() {
    if (pending) pending();
    pending = nullptr;
  }
  web::SharedConfig config;
  WebAPI::CallStatus status = WebAPI::Ok;
  bool kept = true;
  std::vector<std::string> tokens;
  std::function<void()> pending;
};

class Conference : public Meeting::IConference {
 public:
  std::shared_ptr<Meeting::InMeetingInvite> inMeetingInvite() override { return invite; }
  std::shared_ptr<Meeting::InMeetingInvite> invite = std::make_shared<Meeting::InMeetingInvite>();
};

class PhoneCall : public Meeting::IMeeting {
 public:
  int type() const override { return softPhoneCall; }
};

class CommandLineProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    async::setClock([] { return fake_; });
    fake_ += 100000;
    list().step();
    App& app = App::instance();
    App::createControllers(app);
    service = std::make_shared<FakeService>();
    app.setWebService(service);
    App::getPreferences()->general.name = "Pref Name";
    App::getPreferences()->general.email = "pref@example.test";
    previousOpener_ = Controllers::SSOSession::setUrlOpener([](const std::string&) {});
    processor = app.controllers.commandLine;
    processor->start();
    screen = App::getScreenController();
    meeting = App::getMeetingController();
    account = App::getAccountController();
    phone = App::getPhoneController();
  }

  void TearDown() override {
    processor->stop();
    fake_ += 100000;
    list().drain();
    App::instance().setWebService(nullptr);
    App::instance().destroyControllers();
    async::setClock(nullptr);
    Controllers::SSOSession::setUrlOpener(previousOpener_);
  }

  static async::task_list& list() { return async::task_list::global(); }

  // Enough passes of the task list for deferred steps and their follow-ups
  // (a sign-in takes a few: authorization, subscription, its companions).
  void passes(int n = 10) {
    for (int i = 0; i < n; ++i) {
      fake_ += 200;
      service->deliver();
      list().step();
    }
  }

  // A single sign-on that waits in the browser: kind 1 with mode 0, 2 with
  // any other mode.
  void startSingleSignOn(int kind) {
    Controllers::LoginCredentials credentials;
    credentials.sso_brand = 1;
    account->login(credentials, kind == 1 ? 0 : 1);
    passes(1);
    ASSERT_EQ(account->getLoginKind(), kind);
  }

  void run(const std::vector<std::string>& arguments) {
    processor->parse(arguments);
    processor->execute();
  }
  void run(const std::string& text) {
    processor->parse(text);
    processor->execute();
  }

  void openMainWindow() { App::getUIWindowsController()->windowOpened("main", 1); }

  std::shared_ptr<FakeService> service;
  std::shared_ptr<CMD::CommandLineProcessor> processor;
  std::shared_ptr<Screen::ScreenController> screen;
  std::shared_ptr<Meeting::MeetingController> meeting;
  std::shared_ptr<Controllers::AccountController> account;
  Phone::PhoneController* phone = nullptr;
  qrv_test::ScopedCapture log;

 private:
  static inline async::TickMs fake_ = 0;
  Controllers::SSOSession::UrlOpener previousOpener_;
};

// Command lines and links as they are run: words the program does not know
// are skipped, an unknown option leaves the default action (the main
// window), and a refused line does nothing at all, whether the window is
// shown or not: no window, no box, no join, no number kept. Its reason goes
// to the log and the error output only.
TEST_F(CommandLineProcessorTest, CommandLinesAndLinksRunTheirActionOrNothing) {
  enum class Does { nothing, mainWindow, join };
  struct Row {
    const char* label;
    std::string text;
    Does does;
    std::string meetingId = {};
  };
  const Row rows[] = {
      {"two modes", "--host --join 5", Does::nothing},
      {"an empty meeting id", "--join \"\"", Does::nothing},
      {"media without a mode", "--media audio", Does::nothing},
      {"a link with control characters", "quorvane://--join%20%1b%5b31m123", Does::nothing},
      {"a meeting id too long", "--join " + std::string(33, '1'), Does::nothing},
      {"a telephone number with letters", "tel:++--**##abc", Does::nothing},
      {"no options", "", Does::mainWindow},
      {"an unknown option", "--bogus", Does::mainWindow},
      {"an unknown option before a join", "--bogus --join 7", Does::mainWindow},
      {"a link with an unknown option", "quorvane://--bogus", Does::mainWindow},
      {"a link with query keys only", "quorvane://join?confno=" + std::string(40, '7'), Does::mainWindow},
      {"a link of escapes that spell nothing", "quorvane://%%%%", Does::mainWindow},
      {"a link of another scheme", "https://meet.quorvane.test/dana.demo", Does::mainWindow},
      {"a telephone link without a number", "callto:", Does::mainWindow},
      {"a forwarded program path and a stray word", "C:\\Program Files\\App\\app.exe --join 71 stray", Does::join,
       "71"},
      {"a link with stray words", "quorvane://--join%2072%20stray%20words/", Does::join, "72"},
  };
  auto formId = [this]() -> std::string {
    const auto& form = screen->homeScreen()->lastJoinForm();
    return form ? form->meetingId : "(none)";
  };
  std::ostringstream errors;
  std::streambuf* const kept = std::cerr.rdbuf(errors.rdbuf());
  // The refused lines with the window hidden and then shown, before any
  // join, whose own boxes could stand for a refusal's.
  for (const bool shown : {false, true}) {
    screen->showMainWindow(shown);
    for (const Row& row : rows) {
      if (row.does != Does::nothing) continue;
      SCOPED_TRACE(std::string(row.label) + (shown ? ", window shown" : ", window hidden"));
      run(row.text);
      EXPECT_EQ(processor->options().status, CMD::ParseStatus::refused);
      EXPECT_EQ(screen->mainWindowShown(), shown);
      EXPECT_FALSE(screen->state().modalBox);
      EXPECT_EQ(formId(), "(none)");
      EXPECT_TRUE(processor->pendingNumber().empty());
    }
  }
  std::cerr.rdbuf(kept);
  EXPECT_TRUE(log->contains(
      "[command line] Refused: it asks for more than one of --help, --host, --join and --studio"));
  EXPECT_NE(errors.str().find("Quorvane: This command line cannot be carried out: it asks for more than one of"),
            std::string::npos)
      << errors.str();
  EXPECT_NE(errors.str().find("Quorvane: This link cannot be opened: the telephone number is not valid.\n"),
            std::string::npos)
      << errors.str();

  for (const Row& row : rows) {
    if (row.does == Does::nothing) continue;
    SCOPED_TRACE(row.label);
    screen->showMainWindow(false);
    const std::string before = formId();
    run(row.text);
    EXPECT_EQ(processor->options().status, CMD::ParseStatus::accepted) << processor->options().refusal;
    EXPECT_TRUE(screen->mainWindowShown());
    EXPECT_EQ(formId(), row.does == Does::join ? row.meetingId : before);
  }

  run(std::vector<std::string>{"/opt/Quorvane"});
  EXPECT_TRUE(screen->mainWindowShown());
  EXPECT_EQ(processor->options().programPath, "/opt/Quorvane");
}

// The program's own arguments reach the form as they were given: a name
// with blanks or backslashes stays one value, ill-formed UTF-8 is replaced.
TEST_F(CommandLineProcessorTest, ArgumentsReachTheFormWhole) {
  struct Row {
    const char* label;
    std::string name;
    std::string expected;
  };
  const Row rows[] = {
      {"blanks", "myName myLastName", "myName myLastName"},
      {"a tab", "Ann\tLee", "Ann\tLee"},
      {"backslashes", "C:\\my dir\\", "C:\\my dir\\"},
      {"ill-formed UTF-8", "Ren\xE9" "e", "Ren\xEF\xBF\xBD" "e"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    run(std::vector<std::string>{"/opt/Quorvane", "--join", "2-811-111", "-n", row.name});
    auto form = screen->homeScreen()->lastJoinForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->meetingId, "2-811-111");
    EXPECT_EQ(form->name, row.expected);
  }
  // Bytes a link's escapes spell are read as UTF-8 too.
  run("quorvane://--join%20124%20-n%20A%FF");
  auto form = screen->homeScreen()->lastJoinForm();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->name, "A\xEF\xBF\xBD");
}

TEST_F(CommandLineProcessorTest, JoinSubmitsTheFormWithTheKeptIdentityAsDefault) {
  run("--join 123");
  EXPECT_TRUE(screen->mainWindowShown());
  auto form = screen->homeScreen()->lastJoinForm();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->meetingId, "123");
  EXPECT_EQ(form->name, "Pref Name");
  EXPECT_EQ(form->email, "pref@example.test");
  EXPECT_FALSE(form->persist);

  run("quorvane://--join%20124%20-n%20Ann%20-e%20ann@example.test%20-p");
  form = screen->homeScreen()->lastJoinForm();
  EXPECT_EQ(form->meetingId, "124");
  EXPECT_EQ(form->name, "Ann");
  EXPECT_EQ(form->email, "ann@example.test");
  EXPECT_TRUE(form->persist);
}

// A join without a name on its line or in the preferences goes in under
// the signed-in account's name, as the join form shows it; signed out it
// has none (and the form says that it is missing). The home screen, where
// the join shows how it goes, comes in front of the screen the window
// showed; a running call keeps its screen.
TEST_F(CommandLineProcessorTest, AJoinWithoutANameTakesTheAccountsNameOnTheHomeScreen) {
  App::getPreferences()->general.name.clear();
  run("--join 130");
  ASSERT_TRUE(screen->homeScreen()->lastJoinForm());
  EXPECT_EQ(screen->homeScreen()->lastJoinForm()->name, "");

  Controllers::AccountIdentity& identity = account->tokens();
  identity.access_token = "at";
  identity.refresh_token = "rt";
  identity.subscription_id = "sub";
  ASSERT_TRUE(account->isLoggedIn());
  struct Row {
    const char* label;
    std::string first, last, line, expected;
    int from;
  };
  const Row rows[] = {
      {"both names, from the phone screen", " Dana ", "Demo ", "--join 131", "Dana Demo", Screen::kPhone},
      {"a link, from the contacts screen", "Dana", "Demo", "quorvane://--join%20132", "Dana Demo", Screen::kContacts},
      {"the first name alone", "Dana", "", "--join 133", "Dana", Screen::kHome},
      {"the last name alone", "", "Demo", "--join 134", "Demo", Screen::kPhone},
      {"the line's name first", "Dana", "Demo", "--join 135 -n Given", "Given", Screen::kPhone},
  };
  // Each join starts a meeting: each row starts with none.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    meeting->setState(Meeting::kMeetingNone);
    account->getHostProfile().first_name = row.first;
    account->getHostProfile().last_name = row.last;
    screen->goToScreen(row.from);
    ASSERT_EQ(screen->currentScreen(), row.from);
    run(row.line);
    ASSERT_TRUE(screen->homeScreen()->lastJoinForm());
    EXPECT_EQ(screen->homeScreen()->lastJoinForm()->name, row.expected);
    EXPECT_EQ(screen->currentScreen(), Screen::kHome);
  }
  App::getPreferences()->general.name = "Pref Name";
  run("--join 136");
  EXPECT_EQ(screen->homeScreen()->lastJoinForm()->name, "Pref Name");

  meeting->setState(2);
  meeting->setCurrentMeeting(std::make_shared<PhoneCall>());
  screen->goToScreen(Screen::kPhone);
  run("--join 137");
  EXPECT_EQ(screen->homeScreen()->lastJoinForm()->meetingId, "137");
  EXPECT_EQ(screen->currentScreen(), Screen::kPhone);
}

// "--media" fills the join options the form is submitted with; without it
// the join carries none and the lobby asks.
TEST_F(CommandLineProcessorTest, MediaWordsFillTheJoinOptions) {
  struct Row {
    const char* label;
    const char* line;
    std::optional<Meeting::JoinOptions> expected;
  };
  const Row rows[] = {
      {"no media", "--join 5", std::nullopt},
      {"audio", "--join 5 -n \"Second Tester\" --media audio", Meeting::JoinOptions{false, true, false, true, false}},
      {"audio and video", "--media video audio --join 5", Meeting::JoinOptions{false, true, true, true, false}},
      {"sharing only", "--join 5 --media screen_sharing", Meeting::JoinOptions{false, false, false, true, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    run(row.line);
    ASSERT_TRUE(screen->homeScreen()->lastJoinForm());
    EXPECT_EQ(screen->homeScreen()->lastJoinForm()->meetingId, "5");
    EXPECT_EQ(screen->homeScreen()->lastJoinOption(), row.expected);
  }
}

TEST_F(CommandLineProcessorTest, HostWithCredentialsSignsInOnlyWhenPersisted) {
  run("--host -s ann pw");
  EXPECT_EQ(meeting->hostRequests, 1);  // hosted directly
  EXPECT_TRUE(screen->mainWindowShown());

  run("--host -s ann pw -p");
  EXPECT_EQ(meeting->hostRequests, 1);
  passes();
  EXPECT_EQ(meeting->hostRequests, 2);
  EXPECT_TRUE(log.sink->contains("[command line] Host Meeting. Login OK. WillStart = 1"));

  service->failures["authorize"] = {WebAPI::Failed};  // server error
  run("--host -s ann pw -p");
  passes();
  EXPECT_EQ(meeting->hostRequests, 2);
  ASSERT_TRUE(screen->state().modalBox);
  EXPECT_EQ(screen->state().modalBox->title, "Quorvane");
  EXPECT_EQ(screen->state().modalBox->message, "Server error. Please try again later");
  EXPECT_TRUE(log.sink->contains("[command line] Login failed"));
}

TEST_F(CommandLineProcessorTest, OnlyVersionFourTokensHost) {
  run("--host -t sub acc");
  EXPECT_EQ(meeting->hostRequests, 0);
  EXPECT_FALSE(screen->mainWindowShown());  // nothing at all happens

  run("--host -i refresh access");
  EXPECT_EQ(meeting->hostRequests, 1);
}

TEST_F(CommandLineProcessorTest, SharedConfigurationHostsWithItsTokensOrJoinsItsMeeting) {
  struct Row {
    const char* label;
    web::SharedConfig config;
    int loginKind;  // of a single sign-on waiting when the configuration comes
    int hosts;          // host requests after the run
    const char* joined;  // meeting id of the submitted join form, "" for none
    const char* brand;
  };
  web::SharedConfig tokens;
  tokens.subscription_id = "s";
  tokens.v4.access_token = "access";
  tokens.v4.refresh_token = "refresh";
  tokens.original_site = "acme";
  tokens.locale = "de";
  web::SharedConfig join;
  join.meeting_url = "777";
  join.name = "Guest";
  join.original_site = "main";
  web::SharedConfig noConference = join;
  noConference.no_conference = "true";
  noConference.original_site = "acme";
  const Row rows[] = {
      {"tokens: hosted", tokens, 0, 1, "", "acme"},
      {"tokens while a single sign-on waits in state 1: no meeting starts", tokens, 1, 0, "", "acme"},
      {"tokens while a single sign-on waits in state 2", tokens, 2, 1, "", "acme"},
      {"meeting URL: joined, brand main left alone", join, 0, 0, "777", ""},
      {"no conference: brand applied, nothing joined", noConference, 0, 0, "", "acme"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TearDown();
    SetUp();
    service->config = row.config;
    if (row.loginKind != 0) startSingleSignOn(row.loginKind);
    run("quorvane://--st%20TOKEN1");
    ASSERT_EQ(service->tokens, std::vector<std::string>{"TOKEN1"});
    EXPECT_FALSE(service->kept);
    service->answer();
    passes(25);  // a waiting single sign-on ends with its 2-second period
    EXPECT_EQ(account->getLoginKind(), 0);
    EXPECT_EQ(meeting->hostRequests, row.hosts);
    const auto& form = screen->homeScreen()->lastJoinForm();
    EXPECT_EQ(form ? form->meetingId : std::string(), row.joined);
    if (form) {
      EXPECT_EQ(form->name, "Guest");
    }
    EXPECT_EQ(App::getCobrandController()->name(), row.brand);
  }
}

TEST_F(CommandLineProcessorTest, AFailedSharedConfigurationIsLoggedWithoutItsToken) {
  service->status = WebAPI::Unauthorized;
  run("--st SECRETTOKEN");
  service->answer();
  passes();
  EXPECT_TRUE(log.sink->contains("[command line] Error getting shared config by token "));
  for (const auto& m : log.sink->messages()) EXPECT_EQ(m.find("SECRETTOKEN"), std::string::npos) << m;
  EXPECT_FALSE(screen->state().modalBox);
}

TEST_F(CommandLineProcessorTest, ATelephoneNumberWaitsForTheMainWindowAndThePhone) {
  phone->setEnabled(true);  // enabled, still connecting
  run("tel:123");
  EXPECT_EQ(processor->pendingNumber(), "123");
  passes();
  EXPECT_TRUE(screen->mainWindowShown());  // opened by the deferred step
  openMainWindow();
  EXPECT_TRUE(log.sink->contains("[command line] main window has been opened"));
  EXPECT_EQ(processor->pendingNumber(), "123");  // phone still connecting
  phone->setReady(true);
  EXPECT_TRUE(processor->pendingNumber().empty());
  passes();
  EXPECT_EQ(phone->lastDialerNumber, "123");
}

TEST_F(CommandLineProcessorTest, TheNumberAnUpdatePassesOnOpensTheDialerOnceThePhoneIsReady) {
  phone->setEnabled(true);
  openMainWindow();
  // The update box's two entries joined into the new start's line, and the
  // long form.
  for (const std::string& line : std::vector<std::string>{"-spc_call_to 14155550111", "--spc_call_to 14155550111"}) {
    SCOPED_TRACE(line);
    phone->setReady(false);
    phone->lastDialerNumber.clear();
    run(line);
    EXPECT_EQ(processor->pendingNumber(), "14155550111");
    passes();
    EXPECT_EQ(phone->lastDialerNumber, "");  // not before the phone is ready
    phone->setReady(true);
    EXPECT_TRUE(log.sink->contains("[command line] phone is ready"));
    passes();
    EXPECT_EQ(phone->lastDialerNumber, "14155550111");
    EXPECT_TRUE(processor->pendingNumber().empty());
  }
  // A telephone link on the same line wins.
  phone->lastDialerNumber.clear();
  run("--spc_call_to 111 tel:222");
  passes();
  EXPECT_EQ(phone->lastDialerNumber, "222");
}

TEST_F(CommandLineProcessorTest, ATelephoneNumberForADisabledPhoneIsDroppedWithAMessage) {
  openMainWindow();
  // Without a number the opening is no news.
  EXPECT_FALSE(log.sink->contains("handleTelNumber"));
  run("callto:456");
  EXPECT_TRUE(processor->pendingNumber().empty());
  passes();
  ASSERT_TRUE(screen->state().modalBox);
  EXPECT_EQ(screen->state().modalBox->title, "Quorvane");
  EXPECT_EQ(phone->lastDialerNumber, "");

  // Available through the account's settings: the number waits.
  account->setPhoneSettings({true});
  run("tel:457");
  EXPECT_EQ(processor->pendingNumber(), "457");
  // The phone reports itself disabled, but the account still offers it.
  phone->setEnabled(false);
  EXPECT_EQ(processor->pendingNumber(), "457");
}

TEST_F(CommandLineProcessorTest, ATelephoneNumberDuringAMeetingGoesToTheMeeting) {
  openMainWindow();
  phone->setReady(true);

  // A phone call already going on, no meeting: the number is dropped.
  phone->setCurrentCall(std::make_shared<Phone::Call>(nullptr, phone));
  run("tel:1");
  passes();
  EXPECT_EQ(phone->lastDialerNumber, "");
  EXPECT_TRUE(processor->pendingNumber().empty());

  // A softphone call is the current meeting: asked first, then called.
  meeting->setState(2);
  meeting->setCurrentMeeting(std::make_shared<PhoneCall>());
  run("tel:2");
  passes();
  ASSERT_TRUE(screen->state().modalBox);
  EXPECT_EQ(screen->state().modalBox->title, "Leave Call");
  const Screen::ModalAnswer answer = screen->state().modalBox->answer;
  answer("no");
  EXPECT_FALSE(meeting->stopRequest());
  answer("yes");
  ASSERT_TRUE(meeting->stopRequest());
  EXPECT_EQ(meeting->stopRequest()->reason, 4);
  EXPECT_EQ(meeting->stopRequest()->flags, 1);
  EXPECT_EQ(meeting->stopRequest()->message, "2");

  // A conference: its dial-out invitation, unless the lobby is shown.
  auto conference = std::make_shared<Conference>();
  meeting->setCurrentMeeting(conference);
  meeting->lobbyController()->start(std::make_shared<web::Subscription>(), false, "");  // shown only while running
  meeting->lobbyController()->setShown(true);
  run("tel:3");
  passes();
  EXPECT_FALSE(log->contains("[InMeetingInvite] showDialout: 3 dialout available: 0"));
  meeting->lobbyController()->setShown(false);
  run("tel:4");
  passes();
  EXPECT_TRUE(log->contains("[InMeetingInvite] showDialout: 4 dialout available: 0"));
}

TEST_F(CommandLineProcessorTest, SbcIsKeptBySimulatedCrashThrowsAndTheSignalsFallSilentAfterStop) {
  run("--sbc edge7");
  run("--join 1");
  EXPECT_EQ(App::instance().sbc, "edge7");
  EXPECT_THROW(run("--simulate_crash"), std::runtime_error);

  processor->stop();
  run("tel:9");
  passes();
  openMainWindow();
  phone->setReady(true);
  EXPECT_EQ(processor->pendingNumber(), "9");
  processor->start();
}

}  // namespace
