// The remote-control controller of a running conference over a fake SDK
// screen-sharing feature, on the task list's manual clock: the boxes it
// shows, what it sends for each answer and status, the local role, the
// platform switches of the controlled client, and control taken back by
// local input and returned after the idle time.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FakeScreenSharingFeature.h"
#include "MeetingFixture.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/screensharing/DirectorController.h"
#include "meeting/screensharing/ScreenSharingController.h"

// A name as a sentence of the program holds it: in an isolate of its own.
#define NAMED(name) "\xE2\x81\xA8" name "\xE2\x81\xA9"

namespace director_controller_test {
namespace {

using Director::DirectorController;
using qrv_test::FakeScreenSharingFeature;
using SessionId = tb::types::SessionId;
using Calls = std::vector<std::string>;

constexpr uint32_t kSelf = 42, kBea = 43, kNameless = 44;

class SharingSession : public qrv_test::FakeSession {
 public:
  tb::meeting::MeetingScreenSharingFeature* screenSharingFeature() override { return &feature; }
  FakeScreenSharingFeature feature;
};

// The platform's part, recorded.
class RecordingDirector : public DirectorController {
 public:
  void onControlledChanged(bool on) override { calls.push_back(std::string("controlled ") + (on ? "1" : "0")); }
  void setInputHooks(bool on) override { calls.push_back(std::string("hooks ") + (on ? "1" : "0")); }
  void releaseHeldInput() override { calls.push_back("releaseHeld"); }
  void setWindowClickThrough(const std::string& id, bool on) override {
    calls.push_back("clickThrough " + id + (on ? " 1" : " 0"));
  }
  void notifyUser(const std::string& text) override { notices.push_back(text); }
  Calls take() { return std::exchange(calls, {}); }
  Calls calls, notices;
};

class DirectorControllerTest : public qrv_test::MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    DirectorController::setMaker([this] {
      auto d = std::make_shared<RecordingDirector>();
      made = d;
      return d;
    });
    session = sharingSession;
    auto s = web->subscriptions["number:+15550100/123456"];
    s->products = {"screen_sharing"};
    s->user_id = "7";
  }
  void TearDown() override {
    DirectorController::setMaker(nullptr);
    MeetingFixture::TearDown();
  }

  void enter(bool host) {
    attendeeSdk->attendees.clear();
    auto self = attendeeSdk->add(kSelf);
    self->setSelf(true);
    if (host) self->setRole(tb::types::CallRole::Moderator);
    attendeeSdk->add(kBea)->setName("Bea");
    attendeeSdk->add(kNameless);
    meeting->joinPeerMeeting(Meeting::PeerMeeting{"+15550100", "123456"});
    runFor(130);
    joined();
    runFor(400);
    sharing = Meeting::currentScreenSharingController();
    ASSERT_TRUE(sharing);
    director = std::dynamic_pointer_cast<RecordingDirector>(sharing->director());
    ASSERT_TRUE(director);
    director->take();
  }
  // The local user presents the screen.
  void present() {
    feature().presenter = true;
    feature().hasPresenterFlag = true;
    feature().presenterId = SessionId{kSelf};
    sharing->startPresenting(Meeting::ScreenSharingController::PresentingScreen, false);
    sharingSays([](auto* d) { d->onScreenSharingMediaStarted(); });
    ASSERT_EQ(sharing->state().mode, Meeting::ScreenSharingController::PresentingScreen);
    feature().calls.clear();
  }
  void status(uint32_t who, uint32_t toWhom, unsigned value) {
    sharingSays([=](auto* d) { d->onDirectorPromoteStatus(SessionId{who}, SessionId{toWhom}, value); });
  }
  void request(uint32_t who) {
    sharingSays([=](auto* d) { d->onDirectorRequest(SessionId{who}, SessionId{kSelf}); });
  }
  // Presenting, with Bea granted control and holding it.
  void controlledByBea() {
    present();
    request(kBea);
    answer("yes");
    status(kBea, kBea, 2);
    feature().calls.clear();
    director->take();
    director->notices.clear();
    events.clear();
  }
  Calls sent() { return std::exchange(feature().calls, {}); }
  int directorEvents() const {
    return int(std::count(events.begin(), events.end(), "meeting-screensharing-director-change"));
  }
  std::string modalText() const { return modal() ? modal()->title + " | " + modal()->message : ""; }

  FakeScreenSharingFeature& feature() { return sharingSession->feature; }
  std::shared_ptr<SharingSession> sharingSession = std::make_shared<SharingSession>();
  std::shared_ptr<Meeting::ScreenSharingController> sharing;
  std::shared_ptr<RecordingDirector> director;
  std::weak_ptr<RecordingDirector> made;
};

TEST_F(DirectorControllerTest, ARequestIsAnsweredOnlyWhilePresentingAndGrantsControlOnYes) {
  enter(false);
  request(kBea);
  EXPECT_EQ(modalText(), "") << "only watching: no box";

  present();
  request(99);
  EXPECT_EQ(modalText(), "") << "an attendee nobody knows";
  request(kBea);
  EXPECT_EQ(modalText(),
            "Allow control | " NAMED("Bea") " requests to get remote control over your keyboard and mouse. Do you "
            "agree?");
  answer("no");
  EXPECT_EQ(sent(), Calls{});
  request(kBea);
  answer("yes");
  EXPECT_EQ(sent(), Calls{"directorPromote 43"});
  EXPECT_EQ(director->getPromotedId(), SessionId{kBea});
  EXPECT_EQ(director->getState(), DirectorController::none) << "control starts with Bea's status";

  // A status for an attendee the user did not grant control to changes
  // nothing at all.
  events.clear();
  status(kNameless, kNameless, 2);
  EXPECT_EQ(director->getState(), DirectorController::none);
  EXPECT_EQ(director->take(), Calls{});
  EXPECT_EQ(directorEvents(), 0);
  EXPECT_TRUE(director->notices.empty());

  status(kBea, kBea, 2);
  EXPECT_EQ(director->getState(), DirectorController::dependant);
  EXPECT_EQ(director->getDirectorId(), SessionId{kBea});
  EXPECT_EQ(director->take(), (Calls{"controlled 1", "hooks 1", "clickThrough main 1", "clickThrough main-proxy 1"}));
  EXPECT_EQ(director->notices, Calls{NAMED("Bea") " has control"});
  EXPECT_EQ(directorEvents(), 1);

  // Status 4 ends it and gives the user control.
  status(kSelf, kBea, 4);
  EXPECT_EQ(director->getState(), DirectorController::none);
  EXPECT_EQ(director->getDirectorId(), SessionId{0});
  EXPECT_EQ(director->take(),
            (Calls{"controlled 0", "hooks 0", "clickThrough main 0", "clickThrough main-proxy 0"}));
  EXPECT_EQ(director->notices.back(), "You have control");
}

TEST_F(DirectorControllerTest, ARequestWhileAnotherHoldsControlEndsItFirst) {
  enter(false);
  controlledByBea();
  struct Case {
    const char* label;
    uint32_t who;
    Calls sent;
    std::string box;
  } cases[] = {
      {"the director again: control ends, no box", kBea, {"directorPromoteStatus 0 4"}, ""},
      {"another attendee", kNameless, {"directorPromoteStatus 0 4"},
       "Allow control | " NAMED("Anonymous") " requests to get remote control over your keyboard and mouse. Do you "
       "agree?"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(modalText(), "");
    request(c.who);
    EXPECT_EQ(sent(), c.sent);
    EXPECT_EQ(modalText(), c.box);
  }
  answer("yes");
  status(kNameless, kNameless, 2);
  EXPECT_EQ(director->notices, Calls{NAMED("Anonymous") " has control"});
}

TEST_F(DirectorControllerTest, LocalInputTakesControlBackUntilTwoSecondsPassWithoutIt) {
  enter(false);
  director->onLocalActivity();
  EXPECT_EQ(sent(), Calls{}) << "not controlled";

  controlledByBea();
  director->onLocalActivity();
  EXPECT_EQ(sent(), Calls{"presenterTakeControl 43"});
  EXPECT_EQ(director->take(), (Calls{"releaseHeld", "clickThrough main 0", "clickThrough main-proxy 0"}));
  EXPECT_TRUE(director->isLocalOverride());
  runFor(1500);
  director->onLocalActivity();  // the running take-back only moves its mark
  const async::TickMs last = async::now();
  EXPECT_EQ(sent(), Calls{});
  async::TickMs released = 0;
  for (int i = 0; i < 400 && !released; ++i) {
    runFor(10);
    if (!feature().calls.empty()) released = async::now();
  }
  EXPECT_EQ(sent(), Calls{"presenterReleaseControl 43"});
  EXPECT_GE(released - last, 2000u);
  EXPECT_LE(released - last, 2500u);
  EXPECT_FALSE(director->isLocalOverride());
  EXPECT_FALSE(director->isTakeBackRunning());
  EXPECT_EQ(director->take(), (Calls{"clickThrough main 1", "clickThrough main-proxy 1"}));
  runFor(3000);
  EXPECT_EQ(sent(), Calls{}) << "released once";
}

TEST_F(DirectorControllerTest, TheDirectorLeavingOrThePresentationEndingReturnsToNone) {
  enter(false);
  controlledByBea();
  director->onLocalActivity();
  sent();
  director->take();
  auto attendees = meeting->conference()->attendeeManager();
  ASSERT_TRUE(attendees);
  attendees->attendeeLeft(SessionId{kBea});
  EXPECT_EQ(director->getState(), DirectorController::none);
  EXPECT_EQ(director->getDirectorId(), SessionId{0});
  EXPECT_EQ(director->take(),
            (Calls{"controlled 0", "hooks 0", "clickThrough main 0", "clickThrough main-proxy 0"}));
  EXPECT_EQ(directorEvents(), 1);
  EXPECT_FALSE(director->isTakeBackRunning());
  runFor(3000);
  EXPECT_EQ(sent(), Calls{}) << "the take-back ended with the control";

  // Not controlled: only the id is forgotten.
  controlledByBea();
  sharingSays([](auto* d) { d->onPresentingStopped(); });
  EXPECT_EQ(director->getState(), DirectorController::none);
  EXPECT_EQ(directorEvents(), 1);
}

TEST_F(DirectorControllerTest, TheWatcherAsksAcceptsAtOnceAndGivesControlBack) {
  enter(false);
  feature().hasPresenterFlag = true;
  feature().presenterId = SessionId{kBea};
  director->requestControl(SessionId{kBea});
  EXPECT_EQ(modalText(), "Make a selection | Are you sure to request control on " NAMED("Bea") " PC?");
  director->requestControl(SessionId{kBea});  // a box is open: ignored
  answer("yes");
  EXPECT_EQ(sent(), Calls{"directorRequest 43"});

  // Promoted: no box, the status goes to the presenter at once.
  sharingSays([](auto* d) { d->onDirectorPromote(SessionId{kBea}, SessionId{kSelf}); });
  EXPECT_EQ(modalText(), "");
  EXPECT_EQ(sent(), Calls{"directorPromoteStatus 43 2"});
  status(kBea, kSelf, 2);
  EXPECT_EQ(director->getState(), DirectorController::director);
  EXPECT_EQ(director->notices, Calls{"You have control"});
  EXPECT_EQ(director->take(), Calls{}) << "the director's own input is not watched";

  director->stopControl(SessionId{kSelf});
  EXPECT_EQ(sent(), Calls{"directorPromoteStatus 43 4"});
  status(kBea, kSelf, 4);
  EXPECT_EQ(director->getState(), DirectorController::none);
  EXPECT_EQ(director->notices.back(), "Presenter have control");

  // Status 2 between two others: nobody here holds control.
  status(kBea, kNameless, 2);
  EXPECT_EQ(director->getState(), DirectorController::none);
  EXPECT_EQ(director->getDirectorId(), SessionId{kNameless});
  // The host may end another's control; a participant may not.
  director->stopControl(SessionId{kBea});
  EXPECT_EQ(sent(), Calls{});
}

}  // namespace
}  // namespace director_controller_test
