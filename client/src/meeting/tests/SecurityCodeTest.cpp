// The meeting security code on a fake web API and SDK session: the code
// screen's flags through codes, refusals and cancels, the join's outcome,
// the code handed to the session's password request, and the host's own
// password.
#include <gtest/gtest.h>

#include <sstream>

#include "MeetingFixture.h"
#include "meeting/MeetingController.h"
#include "meeting/SessionTasks.h"
#include "meeting/TaskEnterConference.h"
#include "meeting/securitycode/SecurityCodeController.h"
#include "webapi/webdata/AccountRecords.h"

namespace qrv_test {
namespace {

constexpr const char* kRight = "s3cret-code";
constexpr const char* kWrong = "wrong-code";

class SecurityCodeTest : public MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    auto s = std::make_shared<web::Subscription>();
    s->access_code = "4455667";
    s->meeting_url = "meet.quorvane.test/kept.room";
    s->resource_password = "owners-own";
    s->resource_password_scope = {"recording", "meeting"};
    web::DialInNumber number;
    number.id = "41";
    number.dial_in_number = "+15550041";
    s->toll_numbers.push_back(number);
    web->subscriptions["meeting:kept.room"] = s;
    protectedMeeting = s;
  }

  std::shared_ptr<Meeting::TaskEnterConference> startJoin() {
    Utils::JoinForm form;
    form.name = "Ann";
    form.email = "ann@example.test";
    form.meetingId = "kept.room";
    auto task = Meeting::makeStartTask(Meeting::SessionRequest(std::in_place_index<1>, form));
    async::task_list::add(task);
    runFor(300);
    return task;
  }

  std::shared_ptr<Meeting::SecurityCodeController> codes() { return meeting->securityCodeController(); }

  // The code screen as the pages see it: "-" when it is not shown, else
  // "idle", "progress" or "error".
  std::string screenState() const {
    const auto& s = screen->state();
    if (!s.securityCode) return screen->currentScreen() == Screen::kSecurityCode ? "stale" : "-";
    if (screen->currentScreen() != Screen::kSecurityCode) return "hidden";
    return s.securityCode->progress ? (s.securityCode->error ? "both" : "progress")
                                    : (s.securityCode->error ? "error" : "idle");
  }

  // Answers the oldest waiting password check; "refused" is a reply whose
  // status is 0 but whose text names the refusal.
  void reply(const std::string& answer) {
    ASSERT_FALSE(web->checks.empty());
    auto check = std::move(web->checks.front());
    web->checks.erase(web->checks.begin());
    std::shared_ptr<web::CheckPassword> record;
    const int status = answer == "refused" ? 0 : std::stoi(answer);
    if (status == 0) record = std::make_shared<web::CheckPassword>();
    if (answer == "refused") record->error = "invalid_password";
    check.reply({static_cast<WebAPI::CallStatus>(status), record});
  }

  std::shared_ptr<web::Subscription> protectedMeeting;
};

// Each script of answers and check replies, with the screen after each
// step and the join's outcome: a refusal asks again, a cancel ends the join
// with 4 and the last check's status, a code after a cancel given during a
// check goes on with that code.
TEST_F(SecurityCodeTest, AnswersAndChecksLeadTheJoinOnOrEndIt) {
  struct Step {
    std::string action;  // "code <text>", "cancel", "reply <status>"
    const char* screen;
  };
  const struct Case {
    const char* name;
    std::vector<Step> steps;
    int32_t result;  // 0: the join goes on to the session
    int32_t detail;
    int checks;
  } cases[] = {
      {"right code", {{std::string("code ") + kRight, "progress"}, {"reply 0", "-"}}, 0, -2, 1},
      {"wrong, then right",
       {{std::string("code ") + kWrong, "progress"},
        {"reply refused", "error"},
        {std::string("code ") + kRight, "progress"},
        {"reply 0", "-"}},
       0, -2, 2},
      {"cancel at once", {{"cancel", "-"}}, 4, -2, 0},
      {"a failed call, then cancel",
       {{std::string("code ") + kWrong, "progress"}, {"reply 3", "error"}, {"cancel", "-"}}, 4, 3, 1},
      {"cancel during a check that accepts",
       {{std::string("code ") + kRight, "progress"}, {"cancel", "progress"}, {"reply 0", "-"}}, 0, -2, 1},
      {"cancel during a refused check, then a code",
       {{std::string("code ") + kWrong, "progress"},
        {"cancel", "progress"},
        {"reply 1", "error"},
        {std::string("code ") + kRight, "progress"},
        {"reply 0", "-"}},
       0, -2, 2},
      {"cancel during a refused check, then cancel",
       {{std::string("code ") + kWrong, "progress"}, {"cancel", "progress"}, {"reply 2", "error"}, {"cancel", "-"}},
       4, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    session->calls.clear();
    web->checks.clear();
    web->calls.clear();
    auto task = startJoin();
    EXPECT_EQ(screenState(), "idle");
    ASSERT_TRUE(codes()->task());
    for (const Step& step : c.steps) {
      std::istringstream words(step.action);
      std::string verb, argument;
      words >> verb >> argument;
      if (verb == "code") codes()->enterSecurityCode(argument, false);
      if (verb == "cancel") codes()->enterSecurityCode("", true);
      if (verb == "reply") reply(argument);
      runFor(200);
      EXPECT_EQ(screenState(), step.screen) << step.action;
    }
    EXPECT_EQ(std::count(web->calls.begin(), web->calls.end(),
                         "checkMeetingPassword meet.quorvane.test/kept.room meeting"),
              c.checks);
    if (c.result == 0) {
      ASSERT_EQ(session->count("startCall"), 1);
      joined();
      runFor(200);
      EXPECT_EQ(task->securityCode, kRight);
      EXPECT_EQ(codes()->code(), kRight);
    } else {
      EXPECT_EQ(session->count("startCall"), 0);
    }
    ASSERT_TRUE(task->isFinished());
    EXPECT_EQ(task->resultCode, c.result);
    EXPECT_EQ(task->detail, c.detail);
    EXPECT_FALSE(codes()->task());
  }
  // The code is checked, never written to the log.
  for (const auto& line : log->messages()) {
    EXPECT_EQ(line.find(kRight), std::string::npos) << line;
    EXPECT_EQ(line.find(kWrong), std::string::npos) << line;
  }
  EXPECT_EQ(logged("[security_code] Code is invalid"), 4);
  EXPECT_EQ(logged("[security_code] Password OK"), 4);
  EXPECT_EQ(logged("[security_code] Cancelled"), 3);
  EXPECT_EQ(logged("[meeting] Obtained security code OK"), 4);
}

// In a meeting entered through the meeting controller, the session's
// password request gets the accepted code once; the meeting's end drops the
// controller with its code, and a request without an active session is not
// answered.
TEST_F(SecurityCodeTest, ThePasswordRequestGetsTheAcceptedCodeOnce) {
  Utils::JoinForm form;
  form.name = "Ann";
  form.meetingId = "kept.room";
  ASSERT_TRUE(meeting->requestMeeting(false, Meeting::SessionRequest(std::in_place_index<1>, form), std::nullopt));
  runFor(300);
  ASSERT_EQ(screenState(), "idle");
  codes()->enterSecurityCode(kRight, false);
  runFor(100);
  reply("0");
  runFor(200);
  ASSERT_EQ(session->count("startCall"), 1);
  joined();
  runFor(400);
  ASSERT_TRUE(meeting->conference());
  EXPECT_EQ(meeting->conference()->securityCode(), kRight);
  sessionSays([](auto* d) { d->onPasswordRequired(); });
  sessionSays([](auto* d) { d->onPasswordRequired(); });
  EXPECT_EQ(session->count(std::string("providePassword ") + kRight), 1);
  EXPECT_EQ(logged("[meeting] providing security code"), 1);

  hungUp();
  runFor(400);
  ASSERT_FALSE(meeting->conference());
  EXPECT_TRUE(codes()->code().empty());
  // The fresh controller, asked with no active session: nothing is sent,
  // and it no longer listens either.
  session->active = false;
  sessionSays([](auto* d) { d->onPasswordRequired(); });
  session->active = true;
  sessionSays([](auto* d) { d->onPasswordRequired(); });
  EXPECT_EQ(logged("[meeting] providing security code"), 1);
  EXPECT_EQ(session->count("providePassword "), 0);
}

// A host of his own protected meeting is asked nothing: his subscription's
// password is the join's code and answers the password request. An open
// meeting asks nothing and checks nothing.
TEST_F(SecurityCodeTest, HostsAndOpenMeetingsAreAskedNothing) {
  std::string code;
  EXPECT_FALSE(codes()->requestSecurityCode(true, protectedMeeting, code));
  EXPECT_EQ(code, "owners-own");
  EXPECT_EQ(codes()->code(), "owners-own");
  session->active = true;
  sessionSays([](auto* d) { d->onPasswordRequired(); });
  EXPECT_EQ(session->count("providePassword owners-own"), 1);

  auto open = std::make_shared<web::Subscription>(*protectedMeeting);
  open->resource_password_scope = {"recording"};
  for (bool host : {true, false}) {
    std::string none;
    EXPECT_FALSE(codes()->requestSecurityCode(host, open, none));
    EXPECT_TRUE(none.empty());
  }
  EXPECT_EQ(screenState(), "-");
  EXPECT_TRUE(web->checks.empty());

  // An answer with no question open only warns.
  codes()->enterSecurityCode("stray", false);
  EXPECT_EQ(logged("[meeting] No security code task is in progress"), 1);
}

// A join cancelled while the code screen waits, or while a check runs,
// closes the screen and leaves no task behind.
TEST_F(SecurityCodeTest, ACancelledJoinClosesTheScreen) {
  for (bool checking : {false, true}) {
    SCOPED_TRACE(checking ? "checking" : "waiting");
    web->checks.clear();
    auto task = startJoin();
    ASSERT_EQ(screenState(), "idle");
    if (checking) codes()->enterSecurityCode(kWrong, false);
    runFor(100);
    task->cancel();
    runFor(300);
    ASSERT_TRUE(task->isFinished());
    EXPECT_EQ(task->resultCode, 6);
    EXPECT_EQ(screenState(), "-");
    EXPECT_FALSE(codes()->task());
  }
}

}  // namespace
}  // namespace qrv_test
