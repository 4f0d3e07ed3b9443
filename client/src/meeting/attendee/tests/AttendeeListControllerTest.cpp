// The attendee panel's controller against a fake conference, session and
// active-speaker manager, with the UI events recorded as a UI host would
// receive them: panel choice by role, titles, the switches, the polls and
// the events each step posts.
#include "meeting/attendee/AttendeeListController.h"

#include <functional>
#include <string>
#include <vector>

#include "meeting/attendee/RoomsList.h"
#include "screen/ScreenController.h"
#include "tests/AttendeeFixture.h"
#include "tests/SpeakerFixture.h"
#include "ui/UIEvents.h"

namespace attendee_test {
namespace {

using Controller = Meeting::Attendee::AttendeeListController;

constexpr const char* kStateEvent = "attendee-list-state-change";

class AttendeeListControllerTest : public AttendeeTest {
 protected:
  void SetUp() override {
    AttendeeTest::SetUp();
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value& value) {
      auto number = value.intReading();
      posted.push_back(number ? name + " " + std::to_string(*number) : name);
    });
  }

  void TearDown() override {
    if (controller) controller->stop();
    controller.reset();
    Controllers::setUIEventSink(nullptr);
    auto& controllers = Application::App::instance().controllers;
    controllers.screen.reset();
    AttendeeTest::TearDown();
  }

  // The local attendee 1 among `count` attendees, in a conference the local
  // user hosts or not; the controller is made but not shown.
  void start(bool host, uint32_t count = 3) {
    conference->host = host;
    if (!sdk->attributes.count(0xF01)) sdk->attributes[0xF01] = 1;  // attendees shown to everybody
    sdk->add(1)->setRole(host ? CallRole::Moderator : CallRole::Speaker);
    sdk->speakers = speakers;
    for (uint32_t id = 1; id <= count; ++id) speakers->add(id, "Attendee " + std::to_string(id));
    makeManager();
    controller = std::make_shared<Controller>(manager);
  }

  const Controller::State& state() const { return controller->state(); }

  // The events posted since the last call.
  std::vector<std::string> take() {
    auto out = std::move(posted);
    posted.clear();
    return out;
  }

  void session(std::function<void(tb::SessionNotificationsNullDelegate*)> call) {
    Application::App::instance().adaptors.session.deliver(call);
  }

  std::shared_ptr<FakeSpeakers> speakers = std::make_shared<FakeSpeakers>();
  std::shared_ptr<Controller> controller;
  std::vector<std::string> posted;
};

TEST_F(AttendeeListControllerTest, ParticipantsGetTheAttendeesPanelAndAQuietPollPostsNothing) {
  start(false);
  controller->show();
  EXPECT_EQ(state().panel, Controller::kAttendeesPanel);
  EXPECT_EQ(state().attendees.total, 3);
  EXPECT_EQ(state().title.text, "Attendees");
  EXPECT_EQ(take(), (std::vector<std::string>{kStateEvent}));  // the first poll found rows

  // Asking for another panel reopens the attendees panel with a new model.
  for (int32_t asked : {Controller::kQAPanel, Controller::kRoomsPanel}) {
    controller->selectPanel(asked);
    EXPECT_EQ(state().panel, Controller::kAttendeesPanel) << asked;
  }
  EXPECT_EQ(take(), (std::vector<std::string>{kStateEvent, kStateEvent}));

  // Polls every 900 ms; an unchanged model posts nothing.
  runFor(3000);
  EXPECT_TRUE(take().empty());
  Application::App::instance().adaptors.bundledAttendee.deliver([](auto* d) { d->onAttendeeJoined(SessionId{4}); });
  speakers->add(4, "Late");
  runFor(1000);
  EXPECT_EQ(take(), (std::vector<std::string>{kStateEvent}));
  EXPECT_EQ(state().attendees.total, 4);
  EXPECT_EQ(state().title.count, 4);

  // An attendee change of the manager reaches the page with its session id.
  manager->attendeeChanged(SessionId{4}, Meeting::Attendee::ChangedReason::Name);
  EXPECT_EQ(take(), (std::vector<std::string>{"conference-attendee-change 4"}));

  // Hidden: no model, no poll, no signals, no notifications.
  controller->hide();
  EXPECT_EQ(take(), (std::vector<std::string>{kStateEvent}));
  EXPECT_FALSE(controller->currentList());
  EXPECT_FALSE(Application::App::instance().adaptors.session.isSubscribed(controller.get()));
  manager->attendeeChanged(SessionId{4}, Meeting::Attendee::ChangedReason::Name);
  runFor(2000);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(list().size(), 1u);  // only the manager's throttle is left
}

// A page may still hold the controller of a meeting that ended and ask it
// for a panel: a stopped controller opens none, follows no session and
// keeps no poll running.
TEST_F(AttendeeListControllerTest, StoppedControllerOpensNoPanelAgain) {
  start(true);
  controller->show();
  controller->stop();
  ASSERT_EQ(state().panel, Controller::kNoPanel);
  take();
  const std::vector<std::pair<const char*, std::function<void()>>> asks = {
      {"show", [&] { controller->show(); }},
      {"attendees", [&] { controller->selectPanel(Controller::kAttendeesPanel); }},
      {"Q&A", [&] { controller->togglePanel(Controller::kQAPanel); }},
      {"rooms", [&] { controller->selectPanel(Controller::kRoomsPanel); }},
      {"rooms page", [&] { controller->selectRoomsPanel(Controller::kRoomsPage, true); }},
  };
  for (const auto& [name, ask] : asks) {
    ask();
    EXPECT_EQ(state().panel, Controller::kNoPanel) << name;
    EXPECT_FALSE(controller->currentList()) << name;
    EXPECT_FALSE(Application::App::instance().adaptors.session.isSubscribed(controller.get())) << name;
  }
  runFor(2000);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(list().size(), 1u);  // only the manager's throttle is left
}

TEST_F(AttendeeListControllerTest, ShowReopensTheLastPanelAndQAModeChoosesTheFirst) {
  sdk->qa = true;
  start(true);
  controller->show();
  EXPECT_EQ(state().panel, Controller::kQAPanel);
  EXPECT_EQ(state().qa.mode, "qa_empty");
  EXPECT_EQ(state().title.text, "Q&A Session");
  EXPECT_TRUE(state().qaControlsVisible);
  EXPECT_FALSE(state().searchVisible);

  controller->hide();
  EXPECT_EQ(state().beforeHidePanel, Controller::kQAPanel);
  controller->show();
  EXPECT_EQ(state().panel, Controller::kQAPanel);

  // A queued attendee shows in the next 450 ms poll.
  take();
  Application::App::instance().adaptors.bundledAttendee.deliver(
      [](auto* d) { d->onAttendeeQARequestChanged(SessionId{2}, true); });
  runFor(700);
  EXPECT_EQ(take(), (std::vector<std::string>{kStateEvent}));
  EXPECT_EQ(state().qa.mode, "qa");
  EXPECT_EQ(state().qa.queueLength, 1);
  EXPECT_EQ(state().title.count, 1);

  // Q&A mode turned off leaves the Q&A panel.
  sdk->qa = false;
  session([](auto* d) { d->onQAModeChanged(true); });  // the session is asked again
  EXPECT_EQ(state().panel, Controller::kAttendeesPanel);
  EXPECT_FALSE(state().conferenceControls.qa);
  EXPECT_EQ(state().title.text, "Attendees");
}

TEST_F(AttendeeListControllerTest, LosingTheHostRoleLeavesTheRoomsPanel) {
  start(true);
  controller->show();
  controller->selectPanel(Controller::kRoomsPanel);
  EXPECT_EQ(state().panel, Controller::kRoomsPanel);
  EXPECT_TRUE(state().rooms.selected);
  EXPECT_EQ(state().rooms.panelIndex, Controller::kStartPage);  // no room is open
  EXPECT_FALSE(controller->currentList());
  EXPECT_TRUE(state().title.attendeesCounter);
  take();

  session([](auto* d) { d->onOwnRoleChanged(CallRole::Speaker); });
  EXPECT_EQ(state().panel, Controller::kAttendeesPanel);
  EXPECT_FALSE(state().conferenceControls.visible);
  EXPECT_FALSE(state().rooms.selected);
  EXPECT_FALSE(take().empty());

  // Closed when the role is lost: the next show opens the attendees panel.
  session([](auto* d) { d->onOwnRoleChanged(CallRole::Moderator); });
  controller->selectPanel(Controller::kQAPanel);
  controller->hide();
  Meeting::Attendee::AttendeeListController* c = controller.get();
  c->onOwnRoleChanged(CallRole::Speaker);  // not registered while hidden; called directly
  controller->show();
  EXPECT_EQ(state().panel, Controller::kAttendeesPanel);
}

TEST_F(AttendeeListControllerTest, TitlesByRoleRoomAndVisibility) {
  const struct {
    const char* label;
    bool host;
    int32_t room;
    bool showAttendees;
    bool qa;
    const char* title;
    bool number;
  } cases[] = {
      {"participant in room 3", false, 3, true, false, "Breakout room #3", false},
      {"participant in room 3, Q&A", false, 3, true, true, "Breakout room #3", false},
      {"host in room 3", true, 3, true, false, "Attendees", true},
      {"host in room 3, Q&A", true, 3, true, true, "Q&A Session", true},
      {"participant, attendees hidden", false, -1, false, false, "Attendees (filtered)", false},
      {"host, attendees hidden", true, -1, false, false, "Attendees", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    conference->room = c.room;
    sdk->qa = c.qa;
    sdk->attributes[0xF01] = c.showAttendees ? 1 : 0;
    start(c.host);
    controller->show();
    EXPECT_EQ(state().title.text, c.title);
    EXPECT_EQ(state().title.numberVisible, c.number);
    EXPECT_EQ(state().title.filtered, !c.showAttendees);
    EXPECT_EQ(state().roomsLabelVisible, c.host || c.room <= 0);
    controller->stop();
    controller.reset();
    manager->stop();
    speakers->attendees.clear();
    sdk->attendees.clear();
  }

  // Entering and leaving a room while shown.
  conference->room = -1;
  sdk->attributes.clear();
  sdk->qa = false;
  start(false);
  controller->show();
  session([](auto* d) { d->onSubconferenceEntered(3); });
  EXPECT_EQ(state().title.text, "Breakout room #3");
  EXPECT_FALSE(state().roomsLabelVisible);
  session([](auto* d) { d->onSubconferenceLeft(); });
  EXPECT_EQ(state().title.text, "Attendees");
  EXPECT_TRUE(state().roomsLabelVisible);
}

TEST_F(AttendeeListControllerTest, ActiveSpeakersSwitchFromTenAttendeesOutsideQAMode) {
  start(true, 9);
  controller->show();
  EXPECT_FALSE(state().activeSpeakersSwitchVisible);

  Meeting::Attendee::AttendeeListFilter speakersOnly;
  speakersOnly.all = false;
  speakers->add(10, "Tenth");
  speakers->changedOnce = true;
  runFor(1000);
  EXPECT_EQ(state().attendees.total, 10);
  EXPECT_TRUE(state().activeSpeakersSwitchVisible);
  controller->setFilter(speakersOnly);
  EXPECT_FALSE(state().attendees.showAll);

  // Q&A mode hides the switch and shows everybody again.
  sdk->qa = true;
  session([](auto* d) { d->onQAModeChanged(true); });
  EXPECT_FALSE(state().activeSpeakersSwitchVisible);
  EXPECT_TRUE(state().attendees.showAll);
  sdk->qa = false;
  session([](auto* d) { d->onQAModeChanged(false); });
  EXPECT_TRUE(state().activeSpeakersSwitchVisible);

  // Below ten: hidden again.
  speakers->attendees.pop_back();
  speakers->changedOnce = true;
  runFor(1000);
  EXPECT_FALSE(state().activeSpeakersSwitchVisible);
}

TEST_F(AttendeeListControllerTest, ConferenceControlsFollowTheSession) {
  start(true);
  conference->mode = "lecture";
  sdk->locked = true;
  sdk->groupFlag = true;
  controller->show();
  EXPECT_TRUE(state().conferenceControls.visible);
  EXPECT_EQ(state().conferenceControls.mute, "lecture");
  EXPECT_TRUE(state().conferenceControls.muted);
  EXPECT_TRUE(state().conferenceControls.lock);
  EXPECT_TRUE(state().conferenceControls.hold);
  EXPECT_TRUE(state().inviteButtonVisible);
  take();

  sdk->locked = false;
  session([](auto* d) { d->onConferenceUnlocked(); });
  EXPECT_FALSE(state().conferenceControls.lock);
  EXPECT_EQ(take(), (std::vector<std::string>{kStateEvent}));

  // Without a session the session's flags keep their values.
  sdk->active = false;
  conference->mode = "off";
  session([](auto* d) { d->onGroupStateChanged(CallRole::Speaker, tb::types::MutePolicy::None); });
  EXPECT_TRUE(state().conferenceControls.hold);
  EXPECT_FALSE(state().conferenceControls.muted);
}

TEST_F(AttendeeListControllerTest, RoomDialogAndSetupPageEvents) {
  auto screen = std::make_shared<Screen::ScreenController>();
  Application::App::instance().controllers.screen = screen;
  start(true);
  sdk->add(2)->setSubconferenceRoom(4);
  sdk->add(3);
  controller->show();
  take();

  ASSERT_TRUE(controller->openRoomAttendeeList(4));
  auto dialog = controller->roomAttendeeList();
  ASSERT_TRUE(dialog);
  ASSERT_EQ(dialog->rowCount(), 1);
  EXPECT_EQ(dialog->itemAt(0), (Meeting::Attendee::AttendeeKey{0, 2}));
  Meeting::Attendee::AttendeeListFilter outside;
  outside.inRoom = false;
  dialog->setFilter(outside);
  runFor(1000);
  EXPECT_EQ(dialog->rowCount(), 2);  // everybody outside room 4
  auto events = take();
  EXPECT_EQ(std::count(events.begin(), events.end(), "room-attendees-change"), 1);

  // Answering the dialog releases its list; no room event follows.
  screen->modalBoxResponse("cancel", false);
  EXPECT_FALSE(controller->roomAttendeeList());
  dialog->setFilter(outside);
  runFor(2000);
  events = take();
  EXPECT_EQ(std::count(events.begin(), events.end(), "room-attendees-change"), 0);

  // The setup page hears every throttled list change of the manager.
  controller->selectPanel(Controller::kRoomsPanel);
  take();
  manager->attendeesChanged();
  EXPECT_TRUE(take().empty());
  controller->selectRoomsPanel(Controller::kSetupPage, true);
  EXPECT_EQ(take(), (std::vector<std::string>{kStateEvent}));
  manager->attendeesChanged();
  EXPECT_EQ(take(), (std::vector<std::string>{"rooms-change"}));
  controller->selectRoomsPanel(Controller::kStartPage, true);
  take();
  manager->attendeesChanged();
  EXPECT_TRUE(take().empty());
}

TEST(AttendeeListControllerNamesTest, PanelAndPageCodes) {
  for (int32_t code : {1, 2, 3}) EXPECT_EQ(Controller::panelCode(Controller::panelName(code)), code);
  EXPECT_EQ(Controller::panelName(0), "");
  EXPECT_EQ(Controller::panelCode("lobby"), 0);
  for (int32_t page : {0, 1, 2}) EXPECT_EQ(Controller::roomsPageCode(Controller::roomsPageName(page)), page);
  EXPECT_EQ(Controller::roomsPageName(5), "");
  EXPECT_EQ(Controller::roomsPageCode("elsewhere"), 0);
}

}  // namespace
}  // namespace attendee_test
