// The breakout rooms' script objects as a page reads them, over a rooms
// controller on the attendee model's fake session: clamped room numbers,
// closing rooms, the set-up configuration read with the integer rule, the
// figures' spelling, and objects bound to no conference.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AttendeeFixture.h"
#include "qrv_test/LogCapture.h"
#include "meeting/attendee/RoomsController.h"
#include "om/meeting/attendee/Rooms.h"
#include "ui/engine/Binding.h"

namespace rooms_object_test {

using attendee_test::AttendeeTest;
using uie::Value;

// The optional from the parser is dereferenced unchecked, so the text must be valid JSON; the
// literals in these tests are.
Value json(const char* text) { return *uie::parseJson(text); }

// Drives the script objects the way a page would, by method and property name, and checks two
// outcomes: the value handed back and the calls recorded by the fake session in sdk->calls. A fake
// records a request without carrying it out, so a test that needs the rooms to change reports that
// itself through onSubconferenceRoomsChanged.
class RoomsObjectTest : public AttendeeTest {
 protected:
  void SetUp() override {
    AttendeeTest::SetUp();
    conference->moderator = true;
    // Attendee 1 is a moderator and 100 and 101 are plain attendees, three in all; the counts
    // expected further down rest on these three.
    sdk->add(1)->setRole(tb::types::CallRole::Moderator);
    sdk->add(100);
    sdk->add(101);
    makeManager();
    // Rooms 2 and 5 are open from the start, with a gap between them, so a room's number can't be
    // confused with its position in the list.
    conference->rooms = std::make_shared<Meeting::Attendee::RoomsController>(std::vector<int>{2, 5});
    rooms = Value::asset(new OM::Rooms(conference->rooms));
  }
  void TearDown() override {
    // Lets go of the script object before the base fixture takes down the conference and the
    // session it works on.
    rooms = Value();
    AttendeeTest::TearDown();
  }
  Value call(const char* method, std::vector<Value> args = {}) {
    return uie::callMethod(rooms.assetValue(), method, std::move(args));
  }
  Value get(const char* property) { return uie::getProperty(rooms.assetValue(), property); }
  // Room objects come back as values holding an asset, so their properties are read through that
  // asset rather than as map entries.
  static Value prop(const Value& object, const char* property) {
    return uie::getProperty(object.assetValue(), property);
  }

  Value rooms;
};

TEST_F(RoomsObjectTest, RoomNumbersAreClampedAndRoomsNamedByNumber) {
  struct Case {
    int32_t asked;
    int32_t id;
    const char* name;
  } cases[] = {{0, 0, "Main Room"}, {5, 5, "Room 5"}, {10, 0, "Main Room"}, {-3, 0, "Main Room"}, {9, 9, "Room 9"}};
  // Numbers 0 to 9 stand for themselves and anything outside reads as room 0: 9 stays 9, while 10
  // and -3 both give the main room. A room doesn't have to be open to be named, as 9 shows.
  for (const auto& c : cases) {
    const Value room = call("getRoom", {Value(c.asked)});
    EXPECT_EQ(prop(room, "id"), Value(c.id)) << c.asked;
    EXPECT_EQ(prop(room, "name").toUtf8(), c.name) << c.asked;
    EXPECT_EQ(prop(room, "isMainRoom"), Value(c.id == 0)) << c.asked;
  }
  EXPECT_EQ(get("NEW_ROOM_NUMBER"), Value(10));
  EXPECT_EQ(get("maxRoomTime"), Value(360));
  EXPECT_EQ(get("openedRooms").toUtf8(), "[2,5]");
  // The local user in the main room: "myRoom" is room 0.
  EXPECT_EQ(prop(get("myRoom"), "id"), Value(0));
  // No timer has been set on any room yet, so there is no room to name.
  EXPECT_TRUE(get("lowestTimeRemainRoom").isUndefined());

  const Value five = call("getRoom", {Value(5)});
  uie::callMethod(five.assetValue(), "setName", {Value("Design")});
  EXPECT_EQ(prop(five, "name").toUtf8(), "Design");
  // An empty name takes the custom one away, and the name made from the number comes back.
  uie::callMethod(five.assetValue(), "setName", {Value("")});
  EXPECT_EQ(prop(five, "name").toUtf8(), "Room 5");
  EXPECT_EQ(prop(five, "hasTimer"), Value(false));
  EXPECT_EQ(prop(five, "remainTimeFormatted").toUtf8(), "");
  // The room arrives as the text "5" and the time in seconds: 125 is 2 * 60 + 5, hence "02:05".
  // The room object fetched earlier shows the timer without being fetched again.
  conference->rooms->onTimerSet(3, 125, "SUBCONF-ROOM-CLOSE", {"5"});
  EXPECT_EQ(prop(five, "hasTimer"), Value(true));
  EXPECT_EQ(prop(five, "remainTimeFormatted").toUtf8(), "02:05");
  EXPECT_EQ(prop(get("lowestTimeRemainRoom"), "id"), Value(5));
}

TEST_F(RoomsObjectTest, ClosingTheLastOpenRoomClosesThemAllAndTheMainRoomOnlyWarns) {
  const Value two = call("getRoom", {Value(2)});
  EXPECT_EQ(uie::callMethod(two.assetValue(), "close", {}), Value(true));
  // With 2 and 5 open, closing 2 sends the list of rooms that remain, here just 5.
  EXPECT_EQ(sdk->calls, (std::vector<std::string>{"updateRooms 5"}));
  // The fake session doesn't apply the update, so the test reports the new list; without this,
  // room 5 would not be the last one open.
  conference->rooms->onSubconferenceRoomsChanged({5});
  sdk->calls.clear();
  EXPECT_EQ(uie::callMethod(call("getRoom", {Value(5)}).assetValue(), "close", {}), Value(true));
  EXPECT_EQ(sdk->calls, (std::vector<std::string>{"closeAllRooms"}));
  sdk->calls.clear();
  qrv_test::ScopedCapture log;
  // A refused close still answers true, so the result doesn't tell a page whether anything was
  // closed; the log line does.
  EXPECT_EQ(uie::callMethod(call("getRoom", {Value(0)}).assetValue(), "close", {}), Value(true));
  EXPECT_TRUE(log->contains("[rooms] wrong room # to close: 0"));
  // Room 2 is no longer open.
  EXPECT_EQ(uie::callMethod(two.assetValue(), "close", {}), Value(true));
  EXPECT_TRUE(log->contains("[rooms] wrong room # to close: 2"));
  // The calls were cleared before the main room was tried, so this covers both refused closes.
  EXPECT_TRUE(sdk->calls.empty());
}

TEST_F(RoomsObjectTest, TheSetUpFormIsReadWithTheIntegerRule) {
  // Starts from no open rooms instead of the fixture's 2 and 5.
  conference->rooms->onSubconferenceRoomsChanged({});
  EXPECT_EQ(call("getDefaultOpenRoomsConfiguration").toUtf8(),
            R"({"has_timeout":false,"timeout":15,"nrooms":4,"allow_switch":false,"assign_participants":true,)"
            R"("default_add_timeout":2})");
  // Two are counted though the session has three attendees, and 2 over 2 rooms gives 1 per room.
  // The keys are compared as spelled here, so renaming one in the object fails this test.
  EXPECT_EQ(call("calcOpenRoomsStat", {Value(2)}).toUtf8(), R"({"participnats":2,"participants_per_room":1})");
  // Text is not an integer, so there is no room count to divide by, and the figure per room is 0.
  EXPECT_EQ(call("calcOpenRoomsStat", {Value("x")}).toUtf8(), R"({"participnats":2,"participants_per_room":0})");

  // Both mistakes are reported in one answer: "many" is no integer, and 400 is above the 360 that
  // maxRoomTime gives.
  const Value bad = call("openRooms", {json(R"({"nrooms":"many","has_timeout":1,"timeout":400})")});
  EXPECT_EQ(bad.toUtf8(),
            R"({"valid":false,"fields":{"nrooms":"Invalid number of rooms","timeout":"Invalid time"}})");
  EXPECT_TRUE(sdk->calls.empty());
  // Only "nrooms": no timer, no switching, no assignment.
  EXPECT_EQ(call("openRooms", {json(R"({"nrooms":3})")}).toUtf8(), R"({"valid":true,"fields":{}})");
  EXPECT_EQ(sdk->calls, (std::vector<std::string>{"createRooms 3"}));
  EXPECT_EQ(conference->attributeSets, (std::vector<std::string>{"conference_subconf_policy=h"}));
  // Counted from the session: the main room holds the three, room 1 nobody.
  EXPECT_EQ(prop(call("getRoom", {Value(1)}), "count"), Value(0));
  EXPECT_EQ(prop(call("getRoom", {Value(0)}), "count"), Value(3));
  // Changes the fake attendee directly, with no notice to the controller; the count still follows
  // because it is taken from the session.
  sdk->attendees[100]->setSubconferenceRoom(1);
  EXPECT_EQ(prop(call("getRoom", {Value(1)}), "count"), Value(1));

  // An undefined room number: every open room.
  conference->rooms->onSubconferenceRoomsChanged({1, 2, 3});
  sdk->calls.clear();
  // The page gives minutes and the session gets seconds: 5 becomes 300, with one request for every
  // open room.
  EXPECT_EQ(call("setRoomTimeout", {Value(), Value(5)}).toUtf8(), R"({"valid":true,"fields":{}})");
  EXPECT_EQ(sdk->calls, (std::vector<std::string>{"setRoomTimeout 1 300 close", "setRoomTimeout 2 300 close",
                                                  "setRoomTimeout 3 300 close"}));
  EXPECT_EQ(call("setRoomTimeout", {Value(1), Value(0)}).toUtf8(),
            R"({"valid":false,"fields":{"timeout":"Please enter valid timeout value"}})");
}

TEST_F(RoomsObjectTest, ObjectsWithoutTheirModelsAnswerNeutrally) {
  const Value none = Value::asset(new OM::Rooms(nullptr));
  // The missing model shows as undefined in properties, even in maxRoomTime, which is a plain
  // number when there is a model.
  for (const char* property : {"opening", "openedRooms", "canAddNew", "myRoom", "maxRoomTime"})
    EXPECT_TRUE(uie::getProperty(none.assetValue(), property).isUndefined()) << property;
  EXPECT_TRUE(uie::callMethod(none.assetValue(), "getRoom", {Value(1)}).isUndefined());
  EXPECT_TRUE(uie::callMethod(none.assetValue(), "openRooms", {json(R"({"nrooms":3})")}).isUndefined());
  EXPECT_TRUE(sdk->calls.empty());

  // Unlike the rooms object, the list answers with an empty record and a zero total, so a page can
  // read the fields of an item without testing for undefined.
  const Value list = Value::asset(new OM::RoomsAttendeeList(nullptr));
  EXPECT_EQ(uie::callMethod(list.assetValue(), "itemAt", {Value(0)}).toUtf8(), R"({"type":0,"id":0})");
  EXPECT_EQ(uie::callMethod(list.assetValue(), "totalItems", {}), Value(0));
}

TEST_F(RoomsObjectTest, MovingAttendeesSkipsUnknownIdsAndNonIntegers) {
  const Value two = call("getRoom", {Value(2)});
  // Four entries, two usable: 999 is not in the session and "x" is not an integer. Neither stops
  // the rest, so 101, which comes last, is still moved.
  uie::callMethod(two.assetValue(), "moveAttendees", {json(R"([100, 999, "x", 101])")});
  EXPECT_EQ(sdk->attendees[100]->calls, (std::vector<std::string>{"enter 2"}));
  EXPECT_EQ(sdk->attendees[101]->calls, (std::vector<std::string>{"enter 2"}));
  // Not an array: no ids.
  uie::callMethod(two.assetValue(), "moveAttendees", {Value(100)});
  EXPECT_EQ(sdk->attendees[100]->calls.size(), 1u);
}

}  // namespace rooms_object_test
