// Dial-outs on a fake SDK session: the number rule, the refusals in their
// order, the call-status sequences of calls to the own phone and of
// invitations by the leg's notices, a task that cannot send, and stop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MeetingFixture.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/dialout/DialoutController.h"

namespace qrv_test {
namespace {

using Meeting::DialoutCallStatus;
using Meeting::DialoutController;
using tb::types::DialoutState;
using tb::types::SessionId;

class DialoutControllerTest : public MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    auto peer = web->subscriptions["number:+15550100/123456"];
    peer->audio_attrs.conference_dialout_policy = "all";
    peer->caller_country_code = "us";
    web::DialInNumber from;
    from.dial_in_number = "15550100";
    from.international_format = "+1 555-0100";
    peer->toll_numbers = {from};
  }

  // Enters the peer meeting; the dial-out controller follows every status.
  std::shared_ptr<DialoutController> enter() {
    attendeeSdk->attendees.clear();
    attendeeSdk->add(42)->setSelf(true);
    meeting->joinPeerMeeting(Meeting::PeerMeeting{"+15550100", "123456"});
    runFor(130);
    joined();
    runFor(400);
    sessionSays([](auto* d) { d->onConferencePinChanged("7788"); });
    auto dialout = meeting->dialoutController();
    if (dialout)
      connection = dialout->callStatusChanged.connect([this](bool invite, DialoutCallStatus status) {
        statuses.push_back((invite ? "i" : "") + std::to_string(static_cast<int>(status)));
      });
    return dialout;
  }
  std::vector<std::string> dialed() {
    std::vector<std::string> out;
    for (const auto& c : session->calls)
      if (c.rfind("dialout ", 0) == 0) out.push_back(c);
    return out;
  }
  std::string state(const DialoutController& d) const {
    return std::string(d.state.progress ? "progress" : "-") + (d.state.dialout_progress ? " call" : "") +
           (d.state.error.empty() ? "" : " " + d.state.error);
  }

  std::vector<std::string> statuses;
  boost::signals2::scoped_connection connection;
};

TEST_F(DialoutControllerTest, TheNumberRule) {
  struct Row {
    const char* number;
    bool valid;
  };
  for (const Row& row : {Row{"", false}, Row{"1234", true}, Row{"123", false}, Row{"12.34-56", true},
                         Row{"+1 (212) 555-0166", true}, Row{"+1 2 3", false}, Row{"1234567890123456", false},
                         Row{"123456789012345", true}, Row{"12a45", false}, Row{"+4 444", true}})
    EXPECT_EQ(Meeting::isValidDialoutNumber(row.number), row.valid) << row.number;
}

TEST_F(DialoutControllerTest, RefusalsComeInOrderAndAnAcceptedRequestClearsTheError) {
  auto d = enter();
  ASSERT_TRUE(d);
  auto peer = d->subscription;
  peer->audio_attrs.conference_dialout_policy = "host";
  EXPECT_FALSE(d->startDialout(false, "12"));
  EXPECT_EQ(state(*d), "- Dialout is not allowed") << "the rule comes before the number";
  d->onOwnRoleChanged(tb::types::CallRole::Moderator);
  EXPECT_FALSE(d->startDialout(false, "12"));
  EXPECT_EQ(state(*d), "- Phone number is not valid");
  EXPECT_TRUE(d->startDialout(true, "+1 212 555 0166"));
  EXPECT_EQ(state(*d), "progress");
  EXPECT_FALSE(d->startDialout(false, "x")) << "whatever the number";
  EXPECT_EQ(state(*d), "progress Dialout is in progress");
  EXPECT_EQ(statuses, (std::vector<std::string>{"i0"})) << "refusals emit no status";
  EXPECT_EQ(std::count(events.begin(), events.end(), "dialout-change"), 4);
}

TEST_F(DialoutControllerTest, EachCallGivesItsStatusSequence) {
  auto d = enter();
  ASSERT_TRUE(d);
  struct Row {
    const char* what;
    bool invite;
    std::vector<DialoutState> leg;  // the leg's states after its id is known
    bool refused;
    std::vector<std::string> statuses;
    bool resultOk;
  };
  using S = DialoutState;
  const std::vector<Row> rows = {
      {"answered", false, {S::Ringing, S::Answer, S::Confirm}, false, {"0", "1", "3"}, true},
      {"not confirmed", false, {S::NoConfirm}, false, {"0", "2", "3"}, false},
      {"no answer before ringing", false, {S::NoAnswer}, false, {"0", "2", "3"}, false},
      {"busy", false, {S::Busy}, false, {"0", "2"}, false},
      {"ringing, then busy", false, {S::Ringing, S::Busy}, false, {"0", "1", "3"}, false},
      {"refused request", false, {}, true, {"0", "2"}, false},
      {"invitation accepted", true, {}, false, {"i0", "i1"}, true},
      {"invitation refused", true, {}, true, {"i0", "i2"}, false},
  };
  uint32_t leg = 500;
  for (const Row& row : rows) {
    statuses.clear();
    session->calls.clear();
    ASSERT_TRUE(d->startDialout(row.invite, "+1 (212) 555-0177")) << row.what;
    runFor(200);
    EXPECT_EQ(dialed(), (std::vector<std::string>{std::string("dialout 12125550177 15550100 123456 ") +
                                                  (row.invite ? "" : "7788")}))
        << row.what;
    ++leg;
    if (row.refused) {
      sessionSays([](auto* s) { s->onDialoutFailed(2); });
    } else {
      sessionSays([leg](auto* s) { s->onDialoutCreated(SessionId{leg}); });
      for (S s : row.leg) sessionSays([leg, s](auto* n) { n->onDialoutStateChanged(SessionId{leg}, s); });
    }
    runFor(200);
    EXPECT_EQ(statuses, row.statuses) << row.what;
    EXPECT_FALSE(d->state.progress) << row.what;
    EXPECT_FALSE(d->state.dialout_progress) << row.what;
    const bool started = row.resultOk || row.statuses == std::vector<std::string>{"0", "1", "3"};
    EXPECT_EQ(d->state.error.empty(), started) << row.what;
    EXPECT_FALSE(d->pendingTask()) << row.what;
  }
  // Another leg's end is not this call's.
  statuses.clear();
  ASSERT_TRUE(d->startDialout(false, "12125550188"));
  runFor(200);
  sessionSays([](auto* s) { s->onDialoutCreated(SessionId{900}); });
  sessionSays([](auto* s) { s->onDialoutStateChanged(SessionId{900}, DialoutState::Ringing); });
  EXPECT_EQ(d->state.dialout_progress, true);
  ASSERT_TRUE(d->activeRequest);
  EXPECT_EQ(d->activeRequest->fromNumber, "+1 555-0100");
  sessionSays([](auto* s) { s->onDialoutStateChanged(SessionId{901}, DialoutState::Busy); });
  EXPECT_EQ(statuses, (std::vector<std::string>{"0", "1"}));
  // Stopped at the meeting's end: the running call completes.
  d->stop();
  EXPECT_EQ(statuses, (std::vector<std::string>{"0", "1", "3"}));
  EXPECT_FALSE(d->activeTask());
}

TEST_F(DialoutControllerTest, ATaskThatCannotSendOrIsStoppedReportsAFailedStart) {
  auto d = enter();
  ASSERT_TRUE(d);
  // No session to send through: a failed start, not a form that stays busy.
  session->active = false;
  ASSERT_TRUE(d->startDialout(false, "12125550199"));
  runFor(200);
  EXPECT_EQ(statuses, (std::vector<std::string>{"0", "2"}));
  EXPECT_EQ(state(*d), "- Connection failed. Try again.");
  session->active = true;

  // No toll number to call from: the same.
  statuses.clear();
  d->subscription->toll_numbers.clear();
  ASSERT_TRUE(d->startDialout(true, "12125550199"));
  runFor(200);
  EXPECT_EQ(statuses, (std::vector<std::string>{"i0", "i2"}));

  // Stopped while the request waits for its start: failed, then complete.
  web::DialInNumber from;
  from.dial_in_number = "15550100";
  d->subscription->toll_numbers = {from};
  statuses.clear();
  ASSERT_TRUE(d->startDialout(false, "12125550199"));
  runFor(200);
  d->stop();
  EXPECT_EQ(statuses, (std::vector<std::string>{"0", "2", "3"}));
  EXPECT_FALSE(d->pendingTask());
  runFor(200);
}

}  // namespace
}  // namespace qrv_test
