// The conference's recording on a fake SDK session: requests and the
// notices' states, the texts the user is shown for each notice, the usage
// event of an own request, and the number the host and owner keeps.
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MeetingFixture.h"
#include "account/AccountController.h"
#include "application/MessageWindow.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/recording/RecordingController.h"
#include "notifications/NotificationCenter.h"
#include "notifications/NotificationController.h"
#include "qrv_test/UiLoop.h"

namespace qrv_test {
namespace {

using Meeting::RecordingController;

// Keeps the notices' texts in order of arrival, so a comparison with a whole vector catches an
// extra or missing notice as well as a wrong text.
class ShownNotices : public Notifications::NotificationCenter {
 public:
  void showNotification(const std::shared_ptr<Notifications::Notification>& n) override { texts.push_back(n->text); }
  std::vector<std::string> texts;
};

class RecordingControllerTest : public MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    auto n = Application::App::getNotificationController();
    // The controller gets a plain pointer to the fixture's own center, so it may run only while
    // the fixture lives.
    n->setNeighbours({[] { return true; }, [this] { return &center; }});
    n->start();
  }
  void TearDown() override {
    // Stopped first, while the center it points at and the base fixture are still there.
    Application::App::getNotificationController()->stop();
    MeetingFixture::TearDown();
  }

  // Enters the peer meeting, as its host when host is set.
  std::shared_ptr<RecordingController> enter(bool host) {
    // A test may enter several times, so the attendees of the previous meeting are dropped first.
    attendeeSdk->attendees.clear();
    auto self = attendeeSdk->add(42);
    self->setSelf(true);
    if (host) self->setRole(tb::types::CallRole::Moderator);
    attendeeSdk->add(43);
    // Copied before the join, so that the conference finds a recording already running. Changing
    // alreadyRecording later has no effect until the next enter().
    session->recording = alreadyRecording;
    meeting->joinPeerMeeting(Meeting::PeerMeeting{"+15550100", "123456"});
    runFor(130);
    joined();
    runFor(400);
    auto conference = meeting->conference();
    // An ASSERT cannot be used in a function that returns a value. The null result is caught by
    // the caller's ASSERT_TRUE instead.
    EXPECT_TRUE(conference);
    return conference ? conference->recordingController() : nullptr;
  }

  // What the user saw since the last call: desktop notices and the box.
  std::vector<std::string> shown() {
    // The loop runs on before anything is collected, so a late notice counts too, and an empty
    // result means that nothing came in that time.
    runFor(6000);
    std::vector<std::string> out = std::move(center.texts);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly for the next
    // call.
    center.texts.clear();
    // The box always comes last in the result, whenever it appeared, and is answered so that it
    // does not show up again in the next call.
    if (modal()) {
      out.push_back("box: " + modal()->title);
      answer("ok");
    }
    return out;
  }
  // A stop that waits for its answer, for example, reads "on+progress": recording() stays true
  // until the server has answered.
  std::string state(const RecordingController& r) const {
    return std::string(r.recording() ? "on" : "off") + (r.pending() ? "+progress" : "");
  }
  int changes() { return int(std::count(events.begin(), events.end(), "recording-change")); }

  ShownNotices center;
  bool alreadyRecording = false;
};

TEST_F(RecordingControllerTest, RequestsAndNoticesDriveTheStateTheUserSees) {
  auto r = enter(true);
  ASSERT_TRUE(r);
  EXPECT_EQ(state(*r), "off");

  // Two presses: one request, until the server answers.
  r->toggleRecording();
  r->toggleRecording();
  EXPECT_EQ(session->count("toggleRecording"), 1);
  EXPECT_EQ(state(*r), "off+progress");
  sessionSays([](auto* d) { d->onRecordingStarted(7); });
  EXPECT_EQ(state(*r), "on");
  EXPECT_EQ(logged("[analytics] postAppEvent in_meeting/record_on"), 1);
  EXPECT_EQ(shown(), (std::vector<std::string>{"Recording has started"}));

  // Stopping: a refused stop keeps it on and tells the pages.
  r->toggleRecording();
  EXPECT_EQ(state(*r), "on+progress");
  const int before = changes();
  // Both refusals carry code 5. With an empty message the user sees the built-in text, with "Busy,
  // try later" that message itself.
  sessionSays([](auto* d) { d->onRecordingStopFailed(5, ""); });
  EXPECT_EQ(state(*r), "on");
  // The count was taken after the press, so the one extra event belongs to the refusal.
  EXPECT_EQ(changes(), before + 1);
  EXPECT_EQ(shown(), (std::vector<std::string>{"Recording could not be stopped"}));
  r->toggleRecording();
  sessionSays([](auto* d) { d->onRecordingStopFailed(5, "Busy, try later"); });
  EXPECT_EQ(shown(), (std::vector<std::string>{"Busy, try later"}));
  r->toggleRecording();
  sessionSays([](auto* d) { d->onRecordingStopped(7); });
  EXPECT_EQ(state(*r), "off");
  EXPECT_EQ(shown(), (std::vector<std::string>{"Recording has stopped"}));

  // Started by someone else: on, told, no usage event.
  sessionSays([](auto* d) { d->onRecordingStarted(8); });
  EXPECT_EQ(state(*r), "on");
  // The log runs through the whole test, so the 1 is still the event of the own start.
  EXPECT_EQ(logged("[analytics] postAppEvent in_meeting/record_on"), 1);
  EXPECT_EQ(shown(), (std::vector<std::string>{"Recording has started"}));
}

TEST_F(RecordingControllerTest, EachIssueShowsItsTextOrNothing) {
  auto r = enter(true);
  ASSERT_TRUE(r);
  const std::string storageFull =
      "Recording could not be started because your recording storage is full. Please upgrade your storage and/or "
      "delete old recordings";
  struct Row {
    const char* what;
    std::function<void(tb::SessionNotifications*)> notice;
    std::vector<std::string> shown;
  };
  // The pairs differ in one thing at a time: a small "d" in the quota text, or code 2 in place of
  // 3, is enough for nothing to be shown. An empty list means silence, not "unchecked".
  const std::vector<Row> rows = {
      {"warning, low storage",
       [](auto* d) { d->onRecordingWarning("Warning, available storage space size is too low"); },
       {"Your recording storage is almost full. Please consider upgrading and/or deleting old recordings"}},
      {"warning, another text", [](auto* d) { d->onRecordingWarning("Warning, something else"); }, {}},
      {"failure 1: disabled", [](auto* d) { d->onRecordingStartFailed(1, "any"); },
       {"box: Recording was not started"}},
      {"failure 3: quota", [](auto* d) { d->onRecordingStartFailed(3, "Disk space quota is exhausted"); },
       {storageFull}},
      {"failure 3: another text", [](auto* d) { d->onRecordingStartFailed(3, "disk space quota is exhausted"); }, {}},
      {"failure 2", [](auto* d) { d->onRecordingStartFailed(2, "Disk space quota is exhausted"); }, {}},
      {"storage message", [](auto* d) { d->onRecordingFailure("Disk space quota is exhausted"); }, {storageFull}},
      {"storage message, another", [](auto* d) { d->onRecordingFailure("Quota low"); }, {}},
  };
  for (const Row& row : rows) {
    sessionSays([](auto* d) { d->onRecordingStarted(9); });
    // The result is thrown away: it takes the start notice out, so that the next call sees just
    // the row's own.
    shown();
    sessionSays(row.notice);
    EXPECT_EQ(shown(), row.shown) << row.what;
  }
  // A failure leaves the recording off, a warning or storage message as it was.
  sessionSays([](auto* d) { d->onRecordingStarted(9); });
  sessionSays([](auto* d) { d->onRecordingWarning("x"); });
  sessionSays([](auto* d) { d->onRecordingFailure("x"); });
  EXPECT_TRUE(r->recording());
  r->toggleRecording();
  sessionSays([](auto* d) { d->onRecordingStartFailed(2, "x"); });
  // The failure ends the waiting request as well, or this would read "off+progress".
  EXPECT_EQ(state(*r), "off");
}

TEST_F(RecordingControllerTest, TheHostAndOwnerKeepsTheRecordingNumber) {
  // Signed in as the owner of the peer meeting.
  auto own = web->subscriptions["number:+15550100/123456"];
  own->id = "5501";
  auto account = Application::App::getAccountController();
  account->tokens().access_token = "a";
  account->tokens().refresh_token = "r";
  account->tokens().subscription_id = "5501";
  // The account gets a copy. Setting own->id in the rows below therefore changes the meeting's
  // subscription, while the account stays at "5501".
  account->setSubscription(std::make_shared<web::Subscription>(*own), false);

  struct Row {
    bool host;
    std::string subscriptionId;
    int32_t kept;
  };
  // The number is remembered through the UI thread's message window.
  Application::MessageWindow window;
  int keptSoFar = 0;
  // The second row lacks the host role, the third the matching subscription. Each alone keeps the
  // number at 0, so both conditions are needed.
  for (const Row& row : {Row{true, "5501", 31}, Row{false, "5501", 0}, Row{true, "other", 0}}) {
    own->id = row.subscriptionId;
    alreadyRecording = true;
    auto r = enter(row.host);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->recording());
    r->setInitialRecording(31);
    EXPECT_EQ(r->recordingId(), 0) << "remembered on a later pass";
    qrv_test::drainLoop(qrv_test::contextOf(window));
    EXPECT_EQ(r->recordingId(), row.kept) << row.host << " " << row.subscriptionId;
    keptSoFar += row.kept ? 1 : 0;
    // The log is not cleared between rows: the count is 1 after the first row and has to stay 1.
    EXPECT_EQ(logged("[recording] Recording started: 31"), keptSoFar);
    // The meeting has to be gone before the next row joins the same number again.
    hungUp();
    runFor(400);
    ASSERT_FALSE(meeting->activeMeeting());
  }
}

}  // namespace
}  // namespace qrv_test
