// The breakout rooms on the fake task-list clock: the set-up form's checks,
// the random assignment in batches, the per-room figures, opening a room by
// moving an attendee, timers and their countdown, the toasts that follow the
// local user, and who may move whom.
#include "meeting/attendee/RoomsController.h"
#include "meeting/attendee/RoomsList.h"

#include <map>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "meetingclient/Types.h"
#include "tests/AttendeeFixture.h"
#include "utils/TextUtils.h"
#include "webapi/webdata/Subscription.h"

namespace attendee_test {
namespace {

using Meeting::Attendee::RoomsConfiguration;
using Meeting::Attendee::RoomsController;
using Meeting::Attendee::SubconferencePolicy;
using Meeting::Attendee::TaskAssignParticipnatsToRooms;

tb::meeting::Attribute policyText(const std::string& text) {
  return tb::meeting::Attribute::parse("conference_subconf_policy", text);
}

class RoomsTest : public AttendeeTest {
 protected:
  void SetUp() override {
    AttendeeTest::SetUp();
    // Assignment in the order of the ids, so that the rooms can be checked.
    TaskAssignParticipnatsToRooms::setShuffle([](std::vector<SessionId>&) {});
    conference->moderator = true;
  }
  void TearDown() override {
    TaskAssignParticipnatsToRooms::setShuffle(nullptr);
    rooms.reset();
    AttendeeTest::TearDown();
  }

  // The local host 1 and `count` participants 100, 101, ...; `hosts` more
  // hosts and `waiting` attendees in the lobby, none of whom is assigned.
  void people(uint32_t count, uint32_t hosts = 0, uint32_t waiting = 0) {
    sdk->add(1)->setRole(CallRole::Moderator);
    for (uint32_t i = 0; i < count; ++i) sdk->add(100 + i);
    for (uint32_t i = 0; i < hosts; ++i) sdk->add(200 + i)->setRole(CallRole::Moderator);
    for (uint32_t i = 0; i < waiting; ++i) sdk->add(300 + i)->setInLobby(true);
    makeManager();
  }

  std::shared_ptr<RoomsController> make(std::vector<int> open = {}) {
    rooms = std::make_shared<RoomsController>(std::move(open));
    conference->rooms = rooms;
    return rooms;
  }

  // Which room each participant was sent to, by room.
  std::map<int, int> perRoom() {
    std::map<int, int> counts;
    for (auto& [id, a] : sdk->attendees)
      for (auto& call : a->calls)
        if (call.rfind("enter ", 0) == 0) ++counts[std::stoi(call.substr(6))];
    return counts;
  }

  std::vector<std::string> toasts() {
    std::vector<std::string> texts;
    for (auto& n : notifications->posted) texts.push_back(n.text);
    notifications->posted.clear();
    return texts;
  }

  static std::vector<std::string> fields(const Meeting::Attendee::ValidationResult& r) {
    std::vector<std::string> names;
    for (auto& f : r.fields) names.push_back(f.first + ":" + f.second);
    return names;
  }

  std::shared_ptr<RoomsController> rooms;
};

TEST_F(RoomsTest, TheSetUpFormIsCheckedBeforeAnythingIsSent) {
  people(3);
  struct Case {
    int32_t count;
    bool hasTimeout;
    int32_t timeout;
    std::vector<std::string> fields;
  } cases[] = {
      {0, false, 0, {"nrooms:Invalid number of rooms"}},
      {10, false, 15, {"nrooms:Invalid number of rooms"}},
      {3, true, 0, {"timeout:Invalid time"}},
      {3, true, 361, {"timeout:Invalid time"}},
      {0, true, 361, {"nrooms:Invalid number of rooms", "timeout:Invalid time"}},
      // No timer asked for: its minutes are not read.
      {-1, false, 9999, {"nrooms:Invalid number of rooms"}},
  };
  auto r = make();
  for (const auto& c : cases) {
    RoomsConfiguration config;
    config.roomCount = c.count;
    config.hasTimeout = c.hasTimeout;
    config.timeout = c.timeout;
    auto result = r->openRooms(config);
    EXPECT_FALSE(result.valid) << c.count;
    EXPECT_EQ(fields(result), c.fields) << c.count << " " << c.timeout;
  }
  EXPECT_TRUE(sdk->calls.empty());
  EXPECT_TRUE(conference->attributeSets.empty());
}

TEST_F(RoomsTest, OpeningSendsTheRoomsThePolicyAndTheTimersAndRefusesASecondOpening) {
  people(0);
  auto r = make();
  RoomsConfiguration config;
  config.roomCount = 2;
  config.hasTimeout = true;
  config.timeout = 5;
  config.allowSwitch = true;
  // Only hosts present: the rooms open, nobody is assigned, no opening runs.
  auto result = r->openRooms(config);
  EXPECT_TRUE(result.valid);
  EXPECT_EQ(sdk->calls, (std::vector<std::string>{"createRooms 2", "setRoomTimeout 1 300 close",
                                                  "setRoomTimeout 2 300 close"}));
  EXPECT_EQ(conference->attributeSets, (std::vector<std::string>{"conference_subconf_policy=hpl"}));
  EXPECT_FALSE(r->opening().progress);

  r->onSubconferenceRoomsChanged({1, 2});
  sdk->calls.clear();
  qrv_test::ScopedCapture log;
  EXPECT_TRUE(r->openRooms(config).valid);
  EXPECT_TRUE(sdk->calls.empty());
  EXPECT_TRUE(log->contains("[rooms] Rooms already opened or in progress."));
}

// Twenty-three participants into five rooms: 5, 5, 5, 4, 4, ten at a time,
// progress at 0, 10, 20 and 23; hosts and those waiting stay where they are.
TEST_F(RoomsTest, RandomAssignmentFillsTheFirstRoomsFirstInBatchesOfTen) {
  people(23, 1, 2);
  auto r = make();
  std::vector<std::pair<uint32_t, async::TickMs>> progress;
  boost::signals2::scoped_connection watch = r->stateChanged.connect([&] {
    if (r->opening().progress) progress.emplace_back(r->opening().complete, elapsed());
  });
  RoomsConfiguration config;
  config.roomCount = 5;
  config.assignParticipants = true;
  ASSERT_TRUE(r->openRooms(config).valid);
  ASSERT_TRUE(r->opening().progress);
  EXPECT_EQ(r->opening().total, 23u);
  EXPECT_EQ(r->calcOpenRoomsStat(5).participants, 23);
  runFor(5000);
  EXPECT_EQ(perRoom(), (std::map<int, int>{{1, 5}, {2, 5}, {3, 5}, {4, 4}, {5, 4}}));
  std::vector<uint32_t> counts;
  for (auto& p : progress) counts.push_back(p.first);
  EXPECT_EQ(counts, (std::vector<uint32_t>{0, 0, 10, 20}));  // the opening itself, then the reports
  // The last report ends the opening; the batches were 950 ms apart.
  EXPECT_FALSE(r->opening().progress);
  ASSERT_GE(progress.size(), 4u);
  EXPECT_GE(progress[2].second - progress[1].second, 950u);
  EXPECT_GE(progress[3].second - progress[2].second, 950u);
  for (uint32_t i = 0; i < 2; ++i) EXPECT_TRUE(sdk->attendees[300 + i]->calls.empty());
  EXPECT_TRUE(sdk->attendees[200]->calls.empty());
}

TEST_F(RoomsTest, CancellingOrLosingTheRoomsStopsTheAssignment) {
  people(25);
  auto r = make();
  RoomsConfiguration config;
  config.roomCount = 3;
  ASSERT_TRUE(r->openRooms(config).valid);
  runFor(1500);  // the first ten are in, the next ten not yet
  r->onSubconferenceRoomsChanged({});
  EXPECT_FALSE(r->opening().progress);
  runFor(3000);
  int moved = 0;
  for (auto& [room, n] : perRoom()) moved += n;
  EXPECT_EQ(moved, 10);
}

TEST_F(RoomsTest, PerRoomFiguresForTheSetUpForm) {
  struct Case {
    uint32_t participants;
    int32_t roomCount;
    int32_t perRoom;
  } cases[] = {
      {10, 4, 3}, {10, 7, 1}, {10, 5, 2}, {2, 5, 1}, {0, 3, 0}, {9, 9, 1}, {23, 5, 5},
      // The script passes 0 for anything not a number.
      {10, 0, 0},
  };
  for (const auto& c : cases) {
    sdk->attendees.clear();
    people(c.participants, 1);
    auto r = make();
    auto stat = r->calcOpenRoomsStat(c.roomCount);
    EXPECT_EQ(stat.participants, static_cast<int32_t>(c.participants));
    EXPECT_EQ(stat.perRoom, c.perRoom) << c.participants << "/" << c.roomCount;
    manager->stop();
  }
}

TEST_F(RoomsTest, MovingToANewRoomOpensTheFirstClosedOneAndLetsAttendeesSwitch) {
  people(2);
  auto r = make();
  ASSERT_TRUE(r->moveAttendee(manager->getAttendee(SessionId{100}), RoomsController::kNewRoomNumber));
  EXPECT_EQ(sdk->calls, (std::vector<std::string>{"updateRooms 1"}));
  EXPECT_EQ(conference->attributeSets, (std::vector<std::string>{"conference_subconf_policy=hpl"}));
  EXPECT_EQ(sdk->attendees[100]->calls, (std::vector<std::string>{"enter 1"}));

  // Nine rooms open: none can be added.
  r->onSubconferenceRoomsChanged({1, 2, 3, 4, 5, 6, 7, 8, 9});
  EXPECT_FALSE(r->canAddNew());
  qrv_test::ScopedCapture log;
  EXPECT_EQ(r->openNewRoom(), -1);
  EXPECT_TRUE(log->contains("[rooms] Unable to open new room."));
  EXPECT_FALSE(r->moveAttendee(manager->getAttendee(SessionId{101}), RoomsController::kNewRoomNumber));
}

TEST_F(RoomsTest, TimersCountDownOnTheMonotonicClockAndGoWithTheirRooms) {
  people(1);
  auto r = make({2, 5});
  {
    qrv_test::ScopedCapture log;
    for (std::vector<std::string> bad : {std::vector<std::string>{"0"}, {"10"}, {"x"}, {}, {"-1"}}) {
      r->onTimerSet(7, 60, "SUBCONF-ROOM-CLOSE", bad);
      for (int n = 0; n < 10; ++n) EXPECT_FALSE(r->room(n).timer) << n;
    }
    // (The logger folds a warning repeated more than three times.)
    EXPECT_TRUE(log->contains("[rooms] Wrong room number"));
    for (int n = 0; n < 10; ++n) EXPECT_FALSE(r->room(n).timer) << n;
  }
  r->onTimerSet(7, 356 * 60 + 30, "SUBCONF-ROOM-CLOSE", {"2"});
  r->onTimerSet(8, 120, "SUBCONF-ROOM-CLOSE", {"5"});
  // Counted from the moment each timer came, whenever the tick runs.
  advance(30 * 1000 + 999);
  r->tick();
  EXPECT_EQ(r->room(2).timer->remaining, 356u * 60);
  EXPECT_EQ(r->room(5).timer->remaining, 90u);
  EXPECT_EQ(r->room(5).timer->remainingText, Utils::formatDuration(90));
  EXPECT_EQ(r->lowestTimeRemainRoom(), 5);

  // Five more minutes for every room: room 2 would pass 360 minutes; room 5
  // is not visited.
  sdk->calls.clear();
  auto added = r->addRoomTimeoutMinutes(0, 5);
  EXPECT_FALSE(added.valid);
  EXPECT_TRUE(sdk->calls.empty());
  EXPECT_TRUE(r->addRoomTimeoutMinutes(5, 5).valid);
  EXPECT_EQ(sdk->calls, (std::vector<std::string>{"setRoomTimeout 5 390 close"}));
  EXPECT_FALSE(r->addRoomTimeoutMinutes(5, 0).valid);
  // A room without a timer answers valid and is left alone.
  sdk->calls.clear();
  EXPECT_TRUE(r->addRoomTimeoutMinutes(3, 5).valid);
  EXPECT_TRUE(sdk->calls.empty());

  r->removeTimer(5);
  EXPECT_EQ(sdk->calls, (std::vector<std::string>{"deleteTimer 8"}));
  r->onTimerDeleted(8);
  EXPECT_FALSE(r->room(5).timer);
  {
    qrv_test::ScopedCapture log;
    r->onTimerExecuted(8);
    EXPECT_TRUE(log->contains("[rooms] Wrong timer id"));
  }
  // Room 2 closes: its timer goes with it.
  r->onSubconferenceRoomsChanged({5});
  EXPECT_FALSE(r->room(2).timer);
  EXPECT_FALSE(r->lowestTimeRemainRoom());

  // A timer of six hours or more is never the lowest.
  r->onTimerSet(9, 21600, "SUBCONF-ROOM-CLOSE", {"5"});
  EXPECT_FALSE(r->lowestTimeRemainRoom());
}

TEST_F(RoomsTest, SetTimeoutChecksItsMinutesAndRoomZeroMeansEveryOpenRoom) {
  people(1);
  auto r = make({1, 3});
  EXPECT_FALSE(r->setRoomTimeout(0, 0).valid);
  EXPECT_FALSE(r->setRoomTimeout(0, 361).valid);
  EXPECT_TRUE(sdk->calls.empty());
  EXPECT_TRUE(r->setRoomTimeout(0, 5).valid);
  EXPECT_EQ(sdk->calls, (std::vector<std::string>{"setRoomTimeout 1 300 close", "setRoomTimeout 3 300 close"}));
  EXPECT_EQ(r->configuration().timeout, 5);
}

TEST_F(RoomsTest, TheLocalUserIsToldWhereTheyWentOnceForEachMove) {
  people(1);
  auto r = make({2, 3});
  r->setRoomName(3, "Design");
  // Moved by the host into room 2.
  r->onSubconferenceEntered(2);
  EXPECT_EQ(toasts(), (std::vector<std::string>{"Host has moved you to Breakout room Room 2"}));
  EXPECT_TRUE(r->room(2).isMyRoom);
  // From room 2 to room 3: the leave shows nothing, the entry its toast.
  r->onSubconferenceLeft();
  runFor(100);
  r->onSubconferenceEntered(3);
  runFor(1000);
  EXPECT_EQ(toasts(), (std::vector<std::string>{"Host has moved you to Breakout room Design"}));
  // Back to the main room: its toast once no entry followed within 300 ms.
  r->onSubconferenceLeft();
  runFor(250);
  EXPECT_TRUE(toasts().empty());
  EXPECT_TRUE(r->room(0).isMyRoom);
  runFor(500);
  EXPECT_EQ(toasts(), (std::vector<std::string>{"Host has moved you to the Main room"}));
  // Long after an entry, a room closing sends the user back with that toast too.
  r->onSubconferenceEntered(2);
  runFor(60 * 1000);
  toasts();
  r->onSubconferenceLeft();
  runFor(1000);
  EXPECT_EQ(toasts(), (std::vector<std::string>{"Host has moved you to the Main room"}));

  // The user's own moves.
  ASSERT_TRUE(r->moveAttendee(manager->getAttendee(SessionId{1}), 3));
  r->onSubconferenceEntered(3);
  EXPECT_EQ(toasts(), (std::vector<std::string>{"You have joined Breakout room Design"}));
  r->moveAttendee(manager->getAttendee(SessionId{1}), 0);
  r->onSubconferenceLeft();
  runFor(1000);
  EXPECT_EQ(toasts(), (std::vector<std::string>{"You have joined the Main room"}));
  // The next move is the host's again.
  r->onSubconferenceEntered(2);
  EXPECT_EQ(toasts(), (std::vector<std::string>{"Host has moved you to Breakout room Room 2"}));

  // A room beyond the ten is not followed.
  qrv_test::ScopedCapture log;
  r->onSubconferenceEntered(12);
  EXPECT_TRUE(log->contains("[rooms] Wrong room number"));
  EXPECT_EQ(r->myRoom(), 2);
  EXPECT_TRUE(toasts().empty());
}

TEST_F(RoomsTest, TheCloseWarningComesOncePerTimerOfTheOwnRoom) {
  people(1);
  auto r = make({1, 2});
  r->onSubconferenceEntered(1);
  toasts();
  r->onTimerSet(4, 40, "SUBCONF-ROOM-CLOSE", {"2"});
  EXPECT_FALSE(r->myRoomHasTimer());
  r->onTimerSet(5, 40, "SUBCONF-ROOM-CLOSE", {"1"});
  EXPECT_TRUE(r->myRoomHasTimer());
  advance(10 * 1000);
  r->tick();
  EXPECT_TRUE(toasts().empty());
  advance(1000);
  r->tick();
  EXPECT_EQ(toasts(), (std::vector<std::string>{"This room will close in 29 seconds"}));
  for (int i = 0; i < 5; ++i) {
    advance(1000);
    r->tick();
  }
  EXPECT_TRUE(toasts().empty());
  // A new timer for the room: the warning can come again.
  r->onTimerDeleted(5);
  EXPECT_FALSE(r->myRoomHasTimer());
  r->onTimerSet(6, 10, "SUBCONF-ROOM-CLOSE", {"1"});
  advance(1000);
  r->tick();
  EXPECT_EQ(toasts(), (std::vector<std::string>{"This room will close in 9 seconds"}));
}

TEST_F(RoomsTest, ThePolicyReadsTheSubscriptionTheAttributeAndTheRole) {
  struct Start {
    const char* text;
    bool enabled;
    bool attendees;
  } starts[] = {{"All", true, true}, {"HOST", true, false}, {"hpl", false, false}, {"", false, false},
                {"on", false, false}};
  for (const auto& s : starts) {
    SubconferencePolicy policy(s.text, [] { return true; });
    EXPECT_EQ(policy.enabled(), s.enabled) << s.text;
    EXPECT_EQ(policy.attendeesAllowed(), s.attendees) << s.text;
  }
  bool open = false;
  SubconferencePolicy policy("host", [&] { return open; });
  // The session's parse of the text: h, p, l, t are 1, 2, 4, 8.
  struct Notice {
    tb::meeting::Attribute attribute;
    bool enabled;
    bool attendees;
  } notices[] = {{policyText("hpl"), true, true},
                 {policyText("h"), true, false},
                 {policyText(""), false, false},
                 {policyText("p"), true, true},
                 // Another attribute changes nothing.
                 {tb::meeting::Attribute::parse("conference_subconf_rooms", "hpl"), true, true}};
  for (const auto& n : notices) {
    policy.onConferenceAttributeChanged(n.attribute);
    EXPECT_EQ(policy.enabled(), n.enabled) << n.attribute.getId() << " " << n.attribute.getValueString();
    EXPECT_EQ(policy.attendeesAllowed(), n.attendees) << n.attribute.getValueString();
  }
  // Everyone may switch now: a participant only while a room is open.
  policy.onConferenceAttributeChanged(policyText("hpl"));
  conference->moderator = false;
  EXPECT_FALSE(policy.canMove(false));
  EXPECT_FALSE(policy.canMove(true));
  open = true;
  EXPECT_TRUE(policy.canMove(true));
  // The host only: a participant cannot move, even with rooms open.
  policy.onConferenceAttributeChanged(policyText("h"));
  EXPECT_FALSE(policy.canMove(true));
  conference->moderator = true;
  EXPECT_TRUE(policy.canMove(true));
  EXPECT_TRUE(policy.canMove(false));

  SubconferencePolicy::allowSwitchRooms(false);
  EXPECT_EQ(conference->attributeSets, (std::vector<std::string>{"conference_subconf_policy=h"}));
}

TEST_F(RoomsTest, TheControllerTakesItsPolicyFromTheConferencesSubscription) {
  conference->sub = std::make_shared<web::Subscription>();
  conference->sub->audio_attrs.conference_subconf_policy = "all";
  people(1);
  auto r = make();
  ASSERT_TRUE(r->policy());
  EXPECT_TRUE(r->policy()->attendeesAllowed());
  // The attendee panel's permission follows it.
  Meeting::Attendee::setConferenceServices(nullptr);
  conference->moderator = false;
  EXPECT_FALSE(Meeting::Attendee::conferenceServices().canMoveToRoom(true));
  r->onSubconferenceRoomsChanged({1});
  EXPECT_TRUE(Meeting::Attendee::conferenceServices().canMoveToRoom(true));
  EXPECT_FALSE(Meeting::Attendee::conferenceServices().canMoveToRoom(false));
}

// The rooms page: header rows for the main room and the open rooms, each
// room's attendees under it once expanded, the counts written back to the
// rooms; the room dialog's list inside or outside one room.
TEST_F(RoomsTest, TheRoomsPageListsOpenRoomsAndTheirAttendees) {
  people(4);
  const std::pair<uint32_t, int32_t> placed[] = {{1, -1}, {100, 2}, {101, 5}, {102, 2}, {103, 0}};
  for (auto [id, room] : placed) sdk->attendees[id]->setSubconferenceRoom(room);
  sdk->attendees[102]->setPrimaryIdentifier("Ann Lee");
  auto r = make({2});
  using Meeting::Attendee::AttendeeKey;
  auto rows = [](Meeting::Attendee::IAttendeeList& list) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < list.rowCount(); ++i) {
      AttendeeKey key = list.itemAt(static_cast<uint32_t>(i));
      out.push_back((key.kind == Meeting::Attendee::kRoomRow ? "room " : "") + std::to_string(key.value));
    }
    return out;
  };
  Meeting::Attendee::RoomsList list(manager);
  ASSERT_TRUE(list.update());
  EXPECT_FALSE(list.update());
  // Room 5 is not open: its attendee is counted but not listed.
  EXPECT_EQ(rows(list), (std::vector<std::string>{"room 0", "room 2"}));
  EXPECT_EQ(list.totalCount(), 5);
  EXPECT_EQ(r->room(0).count, 2);
  EXPECT_EQ(r->room(2).count, 2);
  EXPECT_EQ(list.itemAt(9).kind, 0);
  EXPECT_EQ(list.itemAt(9).value, 0u);

  EXPECT_TRUE(list.toggleRoom(2));
  EXPECT_TRUE(list.expandRoom(-4));  // the main room
  EXPECT_FALSE(list.toggleRoom(12));
  list.update();
  EXPECT_EQ(rows(list), (std::vector<std::string>{"room 0", "1", "103", "room 2", "100", "102"}));
  EXPECT_TRUE(r->room(2).expanded);

  // The session opens room 5; a search keeps the attendees that match.
  list.onSubconferenceRoomsChanged({2, 5});
  list.setFilter({std::string("ann"), std::nullopt, std::nullopt, std::nullopt});
  list.update();
  EXPECT_EQ(rows(list), (std::vector<std::string>{"room 0", "room 2", "102", "room 5"}));
  EXPECT_EQ(r->room(5).count, 0);

  Meeting::Attendee::RoomAttendeeList inside(2);
  inside.update();
  EXPECT_EQ(rows(inside), (std::vector<std::string>{"100", "102"}));
  inside.setFilter({std::nullopt, std::nullopt, std::nullopt, false});
  inside.update();
  EXPECT_EQ(rows(inside), (std::vector<std::string>{"1", "101", "103"}));
}

}  // namespace
}  // namespace attendee_test
