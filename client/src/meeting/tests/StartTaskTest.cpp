// The start tasks of a conference on a fake remote configuration, web API,
// security code and SDK session: every outcome, the session parameters of
// each request kind, and the two operations kept beside them.
#include <glib.h>
#include <gtest/gtest.h>

#include "MeetingFixture.h"
#include "account/AccountController.h"
#include "meeting/SessionTasks.h"
#include "meeting/TaskEnterConference.h"
#include "preferences/Preferences.h"
#include "utils/ErrorMessages.h"
#include "qrv_test/UiLoop.h"

namespace qrv_test {
namespace {

using Meeting::SessionRequest;

class StartTaskTest : public MeetingFixture {
 protected:
  // The signed-in account's own meeting: a toll number whose id selects
  // the equipment.
  static std::shared_ptr<web::Subscription> own() {
    auto s = std::make_shared<web::Subscription>();
    s->access_code = "5551234";
    s->subscriber_pin = "9876";
    s->ws_token = "sub-ws-token";
    s->email = "host@quorvane.test";
    web::DialInNumber number;
    number.id = "31";
    number.dial_in_number = "+15550001";
    s->toll_numbers.push_back(number);
    return s;
  }

  // Runs the task until it has finished; the session, when started, reports
  // joined or failed as asked.
  std::shared_ptr<Meeting::TaskEnterConference> run(const SessionRequest& request,
                                                    Meeting::OptionalJoinOptions options = std::nullopt,
                                                    bool sessionJoins = true) {
    auto task = Meeting::makeStartTask(request);
    task->options = options;
    async::task_list::add(task);
    runFor(400);
    if (session->count("startCall") == 1 && !task->isFinished()) {
      if (sessionJoins)
        joined();
      else
        sessionSays([](auto* d) { d->onCallStartFailed(3); });
      runFor(400);
    }
    EXPECT_TRUE(task->isFinished());
    return task;
  }

  // Lines beginning with prefix written since mark (a count of messages).
  int loggedSince(size_t mark, const std::string& prefix) {
    const auto messages = log->messages();
    int n = 0;
    for (size_t i = mark; i < messages.size(); ++i) n += messages[i].rfind(prefix, 0) == 0;
    return n;
  }

  static SessionRequest host(std::shared_ptr<web::Subscription> s) {
    return SessionRequest(std::in_place_index<0>, std::move(s));
  }
  static SessionRequest join(const std::string& meetingId) {
    Utils::JoinForm form;
    form.name = "Ann";
    form.email = "ann@example.test";
    form.meetingId = meetingId;
    return SessionRequest(std::in_place_index<1>, form);
  }
};

// Each outcome with its log line; the steps after a failing one are not
// taken, and the usage event goes out whenever the session was started.
TEST_F(StartTaskTest, EveryOutcomeWithItsLogLine) {
  const struct Case {
    const char* name;
    std::function<SessionRequest()> setUp;
    bool sessionJoins;
    int32_t code;
    int32_t detail;
    const char* line;
    int sessionStarts;
  } cases[] = {
      {"missing subscription", [] { return host(nullptr); }, true, -1, -2,
       "[meeting] Missing subscription: either pSubscription or pLoadSubscriptionTask must be defined", 0},
      {"joined", [] { return host(own()); }, true, 0, -2, "[meeting] Meeting started in ", 1},
      {"suspended",
       [] {
         auto s = own();
         s->status = "suspended";
         return host(s);
       },
       true, 1, -2, "[meeting] Meeting failed in ", 0},
      {"update",
       [this] {
         configReply = R"({"action": "update", "package": {"version": "9.1.0", "installer_url": "http://u/i"}})";
         return host(own());
       },
       true, 2, 0, "[meeting] Should update", 0},
      {"alert",
       [this] {
         configReply = R"({"action": "alert", "alert": {"caption": "Notice", "text": "Read this",
                             "buttons": [{"action": "ok", "text": "OK", "is_default": true}]}})";
         return host(own());
       },
       true, 3, 0, "[meeting] Alert", 0},
      // The host's own protected meeting: his password, no question.
      {"own security code",
       [] {
         auto s = own();
         s->resource_password_scope = {"recording", "meeting"};
         s->resource_password = "own-code";
         return host(s);
       },
       true, 0, -2, "[meeting] Meeting started in ", 1},
      {"unknown meeting", [] { return join("no-such-room"); }, true, 5, WebAPI::Denied,
       "[task_ws] Created task: getSubscription", 0},
      {"equipment",
       [this] {
         Application::App::instance().sbc.clear();
         web->equipmentStatus = WebAPI::Failed;
         return host(own());
       },
       true, 5, WebAPI::Failed, "[task_ws] Created task: getEquipment", 0},
      {"session", [] { return host(own()); }, false, 6, -2, "[meeting] Meeting failed in ", 1},
  };
  for (const Case& c : cases) {
    // Past the time the case before's reply stands for a new one.
    runFor(Meeting::TaskCheckUpdates::kFreshConfigMs + 100);
    session->calls.clear();
    configReply = "{}";
    web->equipmentStatus = WebAPI::Ok;
    Application::App::instance().sbc = "wss://sbc.test/ws";
    const size_t mark = log->messages().size();
    auto task = run(c.setUp(), std::nullopt, c.sessionJoins);
    EXPECT_EQ(task->resultCode, c.code) << c.name;
    EXPECT_EQ(task->detail, c.detail) << c.name;
    EXPECT_EQ(loggedSince(mark, c.line), 1) << c.name;
    EXPECT_EQ(session->count("startCall"), c.sessionStarts) << c.name;
    EXPECT_EQ(loggedSince(mark, "[analytics] postAppEvent enter_meeting/host_meeting"), c.sessionStarts) << c.name;
    // The outcome line is written only for a session that ran, or a
    // suspended subscription.
    const bool outcomeLine = c.sessionStarts == 1 || c.code == 1;
    EXPECT_EQ(loggedSince(mark, "[meeting] Meeting started in ") + loggedSince(mark, "[meeting] Meeting failed in "),
              outcomeLine ? 1 : 0)
        << c.name;
    const Meeting::StartResult result = task->startResult();
    EXPECT_EQ(result.code, c.code) << c.name;
    EXPECT_EQ(result.updateConfig.has_value(), c.code == 2 || c.code == 3) << c.name;
  }
}

TEST_F(StartTaskTest, AnUpdateOrAlertTravelsInTheStartResult) {
  configReply = R"({"action": "alert", "alert": {"caption": "Notice", "text": "Read this",
                    "buttons": [{"action": "ok", "text": "OK", "is_default": true}]}})";
  auto task = run(host(own()));
  ASSERT_TRUE(task->startResult().updateConfig);
  const Meeting::UpdateSection alert = *task->startResult().updateConfig;
  EXPECT_EQ(alert.action, "alert");
  EXPECT_EQ(alert.alert.caption, "Notice");
  ASSERT_EQ(alert.alert.buttons.size(), 1u);
  EXPECT_TRUE(alert.alert.buttons[0].isDefault);
  EXPECT_EQ(configQueries.size(), 1u);
  EXPECT_NE(configQueries[0].find("&query_action=join_meeting"), std::string::npos) << configQueries[0];
  EXPECT_TRUE(web->calls.empty());
}

// A verdict that is not the join's own (left by an earlier reply, or given
// to a fetch that was already running) does not stop the join; neither
// does a failed fetch.
TEST_F(StartTaskTest, OnlyTheJoinsOwnConfigurationReplyCounts) {
  configAnswersAtOnce = false;
  webConfig->request("check_update", false, "");
  webConfig->deliverReply(true, R"({"action": "update"})");  // an earlier verdict
  webConfig->request("check_update", false, "");              // still running when the join starts
  ASSERT_EQ(configQueries.size(), 2u);
  auto task = Meeting::makeStartTask(host(own()));
  async::task_list::add(task);
  runFor(400);
  EXPECT_EQ(configQueries.size(), 2u);  // waits for the running fetch
  webConfig->deliverReply(true, R"({"action": "alert"})");
  runFor(400);
  ASSERT_EQ(configQueries.size(), 3u);
  EXPECT_NE(configQueries[2].find("&query_action=join_meeting"), std::string::npos);
  webConfig->deliverReply(false, "");  // the join's own fetch fails
  runFor(400);
  EXPECT_EQ(session->count("startCall"), 1);
  joined();
  runFor(400);
  ASSERT_TRUE(task->isFinished());
  EXPECT_EQ(task->resultCode, 0);
  EXPECT_EQ(logged("[meeting] Config loaded. Must update=0 alert=0"), 1);

  // A reply without an action also stops nothing, whatever the record keeps.
  configAnswersAtOnce = true;
  configReply = R"({"url": "x"})";
  session->calls.clear();
  auto next = run(host(own()));
  EXPECT_EQ(webConfig->data.action, "alert");
  EXPECT_EQ(next->resultCode, 0);
}

TEST_F(StartTaskTest, TheCommandLineEndpointSkipsTheEquipment) {
  for (const bool withSbc : {true, false}) {
    Application::App::instance().sbc = withSbc ? "wss://sbc.test/ws" : "";
    web->calls.clear();
    session->calls.clear();
    auto task = run(host(own()));
    EXPECT_EQ(task->resultCode, 0) << withSbc;
    if (withSbc) {
      EXPECT_TRUE(web->calls.empty());
      EXPECT_EQ(session->parameters.wsURL, "wss://sbc.test/ws");
    } else {
      EXPECT_EQ(web->calls, std::vector<std::string>{"getEquipment 31"});
      EXPECT_EQ(task->equipmentTask.params.equipmentId, "+15550001");
      EXPECT_EQ(session->parameters.wsURL, "wss://equipment.test/31");
    }
  }
}

// The meeting server's address, from the command line or the equipment,
// must be a web socket (or http) URL with a host: anything else fails the
// start as a session that could not start, with its own reason, and no
// session is tried.
TEST_F(StartTaskTest, AStartWithoutAUsableMeetingServerAddressSaysSoAndStartsNoSession) {
  const struct {
    const char* sbc;        // the command line's; empty: the equipment's
    const char* equipment;  // the equipment's sbc_url
    bool usable;
  } cases[] = {
      {"", "sip.quorvane.test", false},
      {"", "sip.quorvane.test/", false},
      {"", "", false},
      {"", "ftp://files.quorvane.test/", false},
      {"", "ws://127.0.0.1:40149/", true},
      {"", "WSS://Gateway.Quorvane.Test/sip", true},
      {"sip.quorvane.test", "wss://equipment.test/", false},
      {"https://gateway.quorvane.test/", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.sbc) + " | " + c.equipment);
    Application::App::instance().sbc = c.sbc;
    web->equipmentUrl = c.equipment;
    session->calls.clear();
    const size_t mark = log->messages().size();
    auto task = run(host(own()));
    if (c.usable) {
      EXPECT_EQ(task->resultCode, 0);
      EXPECT_EQ(session->count("startCall"), 1);
      continue;
    }
    EXPECT_EQ(task->resultCode, 6);
    EXPECT_EQ(session->count("startCall"), 0);
    EXPECT_EQ(loggedSince(mark, "[meeting] No meeting server to connect to: "), 1);
    const Meeting::StartResult result = task->startResult();
    EXPECT_EQ(result.code, 6);
    EXPECT_EQ(result.message, Utils::kNoGatewayReason);
    Utils::JoinResult shown;
    shown.ownAccount = result.host;
    shown.kind = result.code;
    shown.reason = result.message;
    EXPECT_EQ(Utils::joinResultMessage(shown),
              "This meeting cannot start: the service gave no address of a meeting server to connect to. Please "
              "contact Customer Support.");
  }
  web->equipmentUrl.reset();
}

// A join by a number written with brackets, blanks and a hyphen looks the
// digits up as a dial-in number first; anything that is not 4 to 15 digits
// is looked up as a meeting id only.
TEST_F(StartTaskTest, AJoinLooksDigitsUpAsADialInNumberFirst) {
  auto room = own();
  room->access_code = "24680";
  web->subscriptions["meeting:5550100123"] = room;
  web->subscriptions["meeting:room-1"] = room;
  web->subscriptions["meeting:123"] = room;
  const struct {
    const char* id;
    std::vector<std::string> lookUps;
  } cases[] = {
      {"(555) 010-0123", {"getSubscription number:5550100123", "getSubscription meeting:5550100123"}},
      {"room-1", {"getSubscription meeting:room-1"}},
      {"123", {"getSubscription meeting:123"}},
  };
  for (const auto& c : cases) {
    web->calls.clear();
    session->calls.clear();
    auto task = run(join(c.id));
    EXPECT_EQ(task->resultCode, 0) << c.id;
    EXPECT_EQ(web->calls, c.lookUps) << c.id;
    EXPECT_EQ(session->parameters.meetingId, "24680") << c.id;
  }
}

// A check someone waits on (a call being placed or answered) moves on its
// own steps alone: the task list is never stepped here, so the idle steps
// it asks for, and those the ends of fetches ask for, must carry it through
// another fetch in flight, its own query and its reply to its verdict.
TEST_F(StartTaskTest, ACheckAskedToStepSoonEndsWithoutTheTaskList) {
  const struct Case {
    const char* name;
    bool otherInFlight;
    const char* reply;
    bool mustUpdate;
  } cases[] = {
      {"answered at once", false, "{}", false},
      {"after another fetch", true, "{}", false},
      {"an update", true, R"({"action": "update", "package": {"version": "9.1.0"}})", true},
  };
  // Dispatches what the main context has ready, the idle steps among it.
  auto dispatch = [] { qrv_test::drainLoop(nullptr, 1000); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    configQueries.clear();
    configReply = c.reply;
    configAnswersAtOnce = false;
    if (c.otherInFlight) webConfig->request("virtualphone", false, "");
    auto check = std::make_shared<Meeting::TaskCheckUpdates>();
    int finished = 0;
    check->onFinished = [&finished] { ++finished; };
    async::task_list::add(check);
    const uint32_t passes = list().generation();
    async::task_list::stepSoon(check);
    dispatch();
    // Sent only once the other fetch has ended, then waiting for its reply.
    ASSERT_EQ(configQueries.size(), 1u);
    EXPECT_EQ(configQueries.back().find("join_meeting") != std::string::npos, !c.otherInFlight);
    if (c.otherInFlight) {
      configAnswersAtOnce = true;
      webConfig->deliverReply(true, "{}");
      dispatch();
    } else {
      EXPECT_FALSE(check->isFinished());
      webConfig->deliverReply(true, configReply);
      dispatch();
    }
    ASSERT_EQ(configQueries.size(), c.otherInFlight ? 2u : 1u);
    EXPECT_NE(configQueries.back().find("&query_action=join_meeting"), std::string::npos);
    EXPECT_TRUE(check->isFinished());
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(check->mustUpdate, c.mustUpdate);
    EXPECT_EQ(list().generation(), passes);
    // The list's later pass finds it finished and calls nothing again.
    runFor(400);
    EXPECT_EQ(finished, 1);
  }
  configAnswersAtOnce = true;
}

// A start someone waits on goes on from the main context as each of its
// answers comes (the configuration, the subscription or the equipment, the
// session's join), never waiting for a pass of the task list.
TEST_F(StartTaskTest, AWaitedStartGoesOnAsEachAnswerComesWithoutAPass) {
  web->subscriptions["meeting:room-7"] = own();
  const struct Case {
    const char* name;
    SessionRequest request;
    const char* sbc;
    const char* lookUp;  // the answer held back
  } cases[] = {
      {"host, the equipment looked up", host(own()), "", "getEquipment 31"},
      {"join, the subscription loaded", join("room-7"), "wss://sbc.test/ws", "getSubscription meeting:room-7"},
  };
  auto dispatch = [] { qrv_test::drainLoop(nullptr, 1000); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Past the time a reply read by the case before stands for a new one.
    runFor(Meeting::TaskCheckUpdates::kFreshConfigMs + 100);
    Application::App::instance().sbc = c.sbc;
    configQueries.clear();
    configAnswersAtOnce = false;
    web->calls.clear();
    web->holdAnswers = true;
    session->calls.clear();
    auto task = Meeting::makeStartTask(c.request);
    async::task_list::add(task);
    async::task_list::stepSoon(task);
    const uint32_t passes = list().generation();
    dispatch();
    ASSERT_EQ(configQueries.size(), 1u);
    webConfig->deliverReply(true, "{}");
    dispatch();
    ASSERT_EQ(web->calls, std::vector<std::string>{c.lookUp});
    ASSERT_EQ(web->held.size(), 1u);
    auto answer = std::move(web->held.front());
    web->held.clear();
    answer();
    dispatch();
    ASSERT_EQ(session->count("startCall"), 1);
    EXPECT_FALSE(task->isFinished());
    joined();
    dispatch();
    EXPECT_TRUE(task->isFinished());
    EXPECT_EQ(task->resultCode, 0);
    EXPECT_EQ(list().generation(), passes);
  }
  web->holdAnswers = false;
  configAnswersAtOnce = true;
}

// The check takes the verdict of a reply read a moment ago to the very same
// query instead of asking again, once; an older reply, one to another query
// or one another check took already is asked again.
TEST_F(StartTaskTest, ACheckTakesAVerdictJustReadForTheSameQuery) {
  const std::string update = R"({"action": "update", "package": {"version": "9.1.0"}})";
  const struct Case {
    const char* name;
    const char* earlierQuery;
    async::TickMs age;
    std::string earlierReply;
    bool takenBefore;  // by a check in between
    bool asks;
    bool mustUpdate;
  } cases[] = {
      {"just read", "join_meeting", 0, "{}", false, false, false},
      {"an update read a moment ago", "join_meeting", Meeting::TaskCheckUpdates::kFreshConfigMs - 100, update, false,
       false, true},
      {"read too long ago", "join_meeting", Meeting::TaskCheckUpdates::kFreshConfigMs + 100, update, false, true,
       false},
      {"another query", "virtualphone", 0, update, false, true, false},
      {"taken by another check", "join_meeting", 0, update, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runFor(Meeting::TaskCheckUpdates::kFreshConfigMs + 100);
    configReply = c.earlierReply;
    webConfig->request(c.earlierQuery, false, "");
    runFor(c.age);
    configReply = "{}";
    if (c.takenBefore) {
      auto taking = std::make_shared<Meeting::TaskCheckUpdates>();
      async::task_list::add(taking);
      runFor(200);
      ASSERT_TRUE(taking->mustUpdate);
    }
    configQueries.clear();
    const size_t mark = log->messages().size();
    auto check = std::make_shared<Meeting::TaskCheckUpdates>();
    async::task_list::add(check);
    runFor(200);
    ASSERT_TRUE(check->isFinished());
    EXPECT_EQ(configQueries.size(), c.asks ? 1u : 0u);
    EXPECT_EQ(loggedSince(mark, "[meeting] Load web config"), c.asks ? 1 : 0);
    EXPECT_EQ(loggedSince(mark, "[meeting] Web config is fresh"), c.asks ? 0 : 1);
    EXPECT_EQ(check->mustUpdate, c.mustUpdate);
  }
}

TEST_F(StartTaskTest, SessionParametersOfEachKind) {
  auto peer = web->subscriptions["number:+15550100/123456"];
  peer->toll_numbers = own()->toll_numbers;
  auto chatRoom = own();
  chatRoom->access_code = "777";
  web->subscriptions["meeting:777"] = chatRoom;
  web->subscriptions["meeting:room-2"] = own();
  Meeting::setChatCallInfoReader([](const std::shared_ptr<UCC::UI::AChat>&) {
    return Meeting::ChatCallInfo{"777", "4321", "call-token"};
  });
  Utils::JoinForm hostForm;
  hostForm.meetingId = "room-2";
  hostForm.email = "host@quorvane.test";
  hostForm.password = "secret";
  web->subscriptions["meeting:"] = own();  // a host form loads by credentials
  const struct Case {
    const char* name;
    SessionRequest request;
    Meeting::OptionalJoinOptions options;
    // hostPin, meetingId, moderator, welcome, callTypeFlag, initialMedia
    const char* hostPin;
    const char* meetingId;
    bool moderator;
    bool welcome;
    uint32_t initialMedia;
    bool tones;
  } cases[] = {
      {"host", host(own()), Meeting::JoinOptions{false, false, false, true, false}, "9876", "5551234", true, true, 0,
       false},
      {"join", join("room-2"), Meeting::JoinOptions{false, true, false, false, false}, "", "5551234", false, false, 1,
       false},
      {"host form", SessionRequest(std::in_place_index<2>, Meeting::HostWithForm{hostForm}), std::nullopt, "9876",
       "5551234", true, false, 0, false},
      {"peer", SessionRequest(std::in_place_index<3>, Meeting::PeerMeeting{"+15550100", "123456"}),
       Meeting::JoinOptions{true, false, false, true, false}, "", "123456", false, false, 1, false},
      {"chat call", SessionRequest(std::in_place_index<4>, std::shared_ptr<UCC::UI::AChat>()), std::nullopt,
       "call-token", "4321", true, false, 0, true},
  };
  for (const Case& c : cases) {
    session->calls.clear();
    auto task = run(c.request, c.options);
    ASSERT_EQ(task->resultCode, 0) << c.name;
    const tb::MeetingSessionParameters& p = session->parameters;
    EXPECT_EQ(p.hostPin, c.hostPin) << c.name;
    EXPECT_EQ(p.meetingId, c.meetingId) << c.name;
    EXPECT_EQ(p.isModerator, c.moderator) << c.name;
    EXPECT_EQ(p.enableWelcomePrompt, c.welcome) << c.name;
    EXPECT_FALSE(p.callTypeFlag()) << c.name;
    EXPECT_EQ(p.initialMedia(), c.initialMedia) << c.name;
    EXPECT_EQ(p.enableRingingTone, c.tones) << c.name;
    EXPECT_EQ(p.ringingTimeoutSec, c.tones ? 30u : 0u) << c.name;
    EXPECT_EQ(p.enableBusyTone, c.tones) << c.name;
    EXPECT_EQ(p.busyTimeoutSec, c.tones ? 3u : 0u) << c.name;
    EXPECT_EQ(p.wsURL, "wss://sbc.test/ws") << c.name;
    EXPECT_EQ(p.phoneNumber, "+15550001") << c.name;
    // The account has no WebSocket token: a host takes the subscription's.
    EXPECT_EQ(p.wsToken, c.moderator ? "sub-ws-token" : "") << c.name;
  }
  EXPECT_EQ(session->parameters.email, "");  // nobody signed in, no preferences
  Meeting::setChatCallInfoReader(nullptr);
}

TEST_F(StartTaskTest, ACancelledStartFailsAndClosesTheSession) {
  auto task = Meeting::makeStartTask(host(own()));
  async::task_list::add(task);
  runFor(400);
  ASSERT_EQ(session->count("startCall"), 1);
  task->cancel();
  runFor(400);
  ASSERT_TRUE(task->isFinished());
  EXPECT_EQ(task->resultCode, 6);
  EXPECT_EQ(session->count("close"), 1);

  // Cancelled while it waits for the configuration (past the time the first
  // start's reply stands for a new one): no session is started.
  runFor(Meeting::TaskCheckUpdates::kFreshConfigMs + 100);
  session->calls.clear();
  configAnswersAtOnce = false;
  auto early = Meeting::makeStartTask(host(own()));
  async::task_list::add(early);
  runFor(400);
  early->cancel();
  runFor(400);
  ASSERT_TRUE(early->isFinished());
  EXPECT_EQ(early->resultCode, 6);
  EXPECT_TRUE(session->calls.empty());
  webConfig->deliverReply(false, "");
}

TEST_F(StartTaskTest, RememberingJoinForms) {
  Controllers::Preferences* preferences = Application::App::getPreferences();
  ASSERT_TRUE(preferences);
  preferences->meetingId.history.clear();
  Utils::JoinForm form;
  form.name = "Ann";
  form.email = "ann@example.test";
  form.persist = true;
  for (int i = 1; i <= 11; ++i) {
    form.meetingId = "id-" + std::to_string(i);
    EXPECT_TRUE(Meeting::rememberJoinForm(form));
  }
  auto& history = preferences->meetingId.history;
  ASSERT_EQ(history.size(), 10u);
  EXPECT_EQ(history.front(), "id-11");
  EXPECT_EQ(history.back(), "id-2");  // the oldest went
  form.meetingId = "id-5";
  Meeting::rememberJoinForm(form);
  EXPECT_EQ(history.size(), 10u);
  EXPECT_EQ(history.front(), "id-5");
  EXPECT_EQ(std::count(history.begin(), history.end(), "id-5"), 1);
  EXPECT_EQ(preferences->meetingId.last, "id-5");
  EXPECT_EQ(preferences->general.name, "Ann");
  EXPECT_TRUE(preferences->general.remember);

  form.persist = false;
  form.meetingId = "id-99";
  form.name = "Bob";
  EXPECT_FALSE(Meeting::rememberJoinForm(form));
  EXPECT_FALSE(preferences->general.remember);
  EXPECT_EQ(history.front(), "id-5");
  EXPECT_EQ(preferences->general.name, "Ann");
}

TEST_F(StartTaskTest, RestartArgumentsRepeatOnlyASignedInHostRequest) {
  auto account = Application::App::getAccountController();
  EXPECT_TRUE(Meeting::restartArguments(host(own())).empty());
  Controllers::AccountIdentity& tokens = account->tokens();
  tokens.access_token = "access";
  tokens.refresh_token = "refresh";
  tokens.subscription_id = "7";
  EXPECT_EQ(Meeting::restartArguments(host(own())), (std::vector<std::string>{"--host", "-i", "refresh", "access"}));
  EXPECT_TRUE(Meeting::restartArguments(join("room")).empty());
  tokens = {};
}

}  // namespace
}  // namespace qrv_test
