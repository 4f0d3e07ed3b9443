// The meeting script object and its in-meeting children over the real
// meeting controller and conferences on a fake SDK session, reached as a
// page reaches them: through their passports.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "MeetingFixture.h"
#include "SpeakerFixture.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "om/meeting/Meeting.h"
#include "om/meeting/attendee/ConferenceAttendee.h"
#include "ui/engine/Atom.h"
#include "ui/engine/Binding.h"
#include "webapi/webdata/Subscription.h"

namespace qrv_test {
namespace {

using uie::Value;

// Fixture that puts one OM::Meeting over the base fixture's meeting controller. Calls and property
// reads go through the engine's binding by name, as script does, so a member that is renamed or
// dropped from a passport fails at run time here and not at compile time.
class MeetingObjectTest : public MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    // The script object is built from the meeting controller, so it comes after the base SetUp;
    // TearDown goes the other way round and lets the object go while the controller is still
    // there.
    object.reset(new OM::Meeting(meeting));
  }
  void TearDown() override {
    object.reset(nullptr);
    MeetingFixture::TearDown();
  }

  // Takes the meeting from a host request to a running conference: host the room, let time pass,
  // report the join from the session, let time pass again. ASSERT_TRUE returns from this helper
  // alone, so the calling test goes on to its next line even when entry failed. The times are in
  // milliseconds.
  void hostAndEnter() {
    auto s = std::make_shared<web::Subscription>();
    s->meeting_url = "own-room";
    ASSERT_TRUE(meeting->hostMeeting(s, std::nullopt));
    runFor(130);
    joined();
    runFor(400);
    ASSERT_TRUE(meeting->conference());
  }

  Value call(const char* name, std::vector<Value> args = {}) {
    return uie::callMethod(object.get(), name, args);
  }
  Value get(const char* name) { return uie::getProperty(object.get(), name); }
  // Asks for a new state map at each call, so two reads around an action compare before and after.
  // A map kept in a Value would go on showing the old flags.
  Value state(const char* key) { return call("getState").getOr(key); }
  // Counts exact event names since the events list began, not since the last check. Tests that
  // care about one step therefore take the count first and compare the difference.
  int count(const std::string& name) const { return int(std::count(events.begin(), events.end(), name)); }

  uie::AssetHolder<OM::Meeting> object;
};

// What the pages see before any meeting: neutral answers and no errors.
TEST_F(MeetingObjectTest, OutsideAMeetingEveryMemberAnswersNeutrally) {
  const Value s = call("getState");
  ASSERT_TRUE(s.isMap());
  // Ties the size of the state map to the key table: a key added to one without the other fails
  // here.
  EXPECT_EQ(s.entries().size(), std::size(Meeting::kMeetingStateKeys));
  EXPECT_EQ(s.getOr("inMeeting"), Value(false));
  EXPECT_EQ(s.getOr("totalTime"), Value(-1));

  EXPECT_EQ(call("stop"), Value(false));
  // Outside a meeting the refusal shows only in the returned false; this log line must not appear,
  // since a page may ask at any time.
  EXPECT_EQ(logged("[meeting] Cannot stop meeting."), 0);
  EXPECT_TRUE(get("attendeeList").isNull());
  // Two ids go in and an empty array comes out, so a page must not expect one volume for each id
  // it asked for.
  EXPECT_EQ(call("getVolumes", {Value::array({Value(1), Value(2)})}), Value::array());
  EXPECT_EQ(call("getCurrentTime"), Value(-1));
  EXPECT_EQ(get("attendeesCount"), Value(0));
  EXPECT_EQ(get("duration"), Value(0));
  EXPECT_EQ(get("meetingURL"), Value(""));
  call("toggleAttendeeList");
  EXPECT_EQ(logged("[meeting] Not in meeting"), 1);
  call("toggleAttendeeChat", {Value(true)});
  EXPECT_EQ(state("attendeeListShownViewer"), Value(false));
  EXPECT_EQ(state("attendeeChatShownViewer"), Value(false));

  // These children exist with no conference, unlike attendeeList, which is null. A page can hold
  // one early and has to take an undefined state as "no meeting".
  for (const char* child : {"audio", "videoCall", "screenSharing", "inMeetingBubble", "statistic"}) {
    SCOPED_TRACE(child);
    const Value v = get(child);
    ASSERT_TRUE(v.isAsset());
    EXPECT_TRUE(uie::callMethod(v.assetValue(), "getState", {}).isUndefined());
  }
  EXPECT_EQ(uie::callMethod(get("audio").assetValue(), "isTemporarilyUnmuteAllowed", {}), Value(false));
}

// The panel flags of the main view: undefined toggles, a flag sets, an
// unchanged value neither notifies nor posts the usage event.
TEST_F(MeetingObjectTest, TheAttendeeListToggleFlipsTheMainViewFlag) {
  hostAndEnter();
  // Entering the meeting may already have announced changes, so later counts are measured from
  // here.
  const int changed = count("meeting-changed");
  call("toggleAttendeeList");
  EXPECT_EQ(state("attendeeListShownViewer"), Value(true));
  EXPECT_EQ(state("attendeeListShownCompact"), Value(false));
  EXPECT_EQ(logged("[analytics] postAppEvent in_meeting/attendee_list label \"main\""), 1);
  // The flag is already true, so this call adds nothing: the one extra "meeting-changed" comes
  // from the toggle before it.
  call("toggleAttendeeList", {Value(true)});
  EXPECT_EQ(count("meeting-changed"), changed + 1);
  call("toggleAttendeeList");
  EXPECT_EQ(state("attendeeListShownViewer"), Value(false));
  // The text has no label and so also matches the labelled line counted above. A total still at 1
  // shows that neither the repeated true nor the hiding posted a usage event.
  EXPECT_EQ(logged("[analytics] postAppEvent in_meeting/attendee_list"), 1);

  // A number stands in for the flag: 1 reads as true.
  call("toggleAttendeeChat", {Value(1)});
  EXPECT_EQ(state("attendeeChatShownViewer"), Value(true));
  EXPECT_EQ(logged("[analytics] postAppEvent in_meeting/chat_open label \"main window\""), 1);
  call("toggleAttendeeChatsOff");
  EXPECT_EQ(state("attendeeChatShownViewer"), Value(false));
}

// Children: the attendee list exists only with a conference and lives until
// the meeting's objects are dropped; the plain children stay.
TEST_F(MeetingObjectTest, ConferenceBoundChildrenAreRemadeAfterTheMeetingEnds) {
  // Taken before the meeting starts, so the comparison at the end covers the whole span: before
  // entry, inside the meeting and after the drop.
  const Value audio = get("audio");
  EXPECT_TRUE(get("attendeeList").isNull());
  hostAndEnter();
  const Value list = get("attendeeList");
  ASSERT_TRUE(list.isAsset());
  // Reading the property twice must give the same asset, or a page would lose what it had attached
  // to the first one.
  EXPECT_EQ(get("attendeeList").assetValue(), list.assetValue());
  EXPECT_EQ(uie::assetPassport(list.assetValue())->name, uie::atom("AttendeeList"));
  const Value lobby = get("lobby");
  ASSERT_TRUE(lobby.isAsset());

  // Called directly with the conference still running, so the next read can build a new list at
  // once instead of answering null.
  object->dropConferenceObjects();
  const Value again = get("attendeeList");
  ASSERT_TRUE(again.isAsset());
  // The comparison of addresses means something because the old list is still held in a Value;
  // once freed, its address could be given to the new object.
  EXPECT_NE(again.assetValue(), list.assetValue());
  EXPECT_EQ(get("audio").assetValue(), audio.assetValue());
  EXPECT_EQ(get("lobby").assetValue(), lobby.assetValue());
}

// The recording state and toggle, and the dial-out form, as the pages reach
// them; the dial-out object keeps its controller until the meeting ends.
TEST_F(MeetingObjectTest, RecordingAndDialoutObjectsReachTheirControllers) {
  EXPECT_TRUE(get("recording").isUndefined());
  EXPECT_TRUE(get("dialout").isUndefined());
  hostAndEnter();
  EXPECT_EQ(get("recording").getOr("on"), Value(false));
  call("toggleRecording");
  EXPECT_EQ(session->count("toggleRecording"), 1);
  // Only the request has been made at this point. The page sees the toggle as in progress, which
  // is a separate key from "on".
  EXPECT_EQ(get("recording").getOr("progress"), Value(true));

  const Value dialout = get("dialout");
  ASSERT_TRUE(dialout.isAsset());
  EXPECT_EQ(uie::assetPassport(dialout.assetValue())->name, uie::atom("Dialout"));
  // A raw pointer, valid as long as the Value above holds the asset. That also keeps the address
  // taken for the last check, where the remade form must differ.
  auto* form = dialout.assetValue();
  EXPECT_EQ(uie::callMethod(form, "isValidNumber", {Value("12.34-56")}), Value(true));
  EXPECT_EQ(uie::callMethod(form, "isValidNumber", {Value(1234)}), Value(true)) << "a number reads as its digits";
  // A refused call gives false and leaves its reason in the state, with both progress flags down,
  // so the page reads the error from getState and not from the return value.
  EXPECT_EQ(uie::callMethod(form, "dialout", {Value(true), Value("12125550166")}), Value(false));
  const Value s = uie::callMethod(form, "getState", {});
  EXPECT_EQ(s.getOr("error"), Value("Dialout is not allowed"));
  EXPECT_EQ(s.getOr("progress"), Value(false));
  EXPECT_EQ(s.getOr("dialout_progress"), Value(false));
  EXPECT_EQ(get("dialout").assetValue(), form);
  object->dropConferenceObjects();
  EXPECT_NE(get("dialout").assetValue(), form);
}

// The bubble and invitation objects as the pages reach them: the bubble's
// state keys and its words, and the invitation's state.
TEST_F(MeetingObjectTest, BubbleAndInvitationObjectsReadTheRunningConference) {
  // Fetched before the meeting and used again inside it: the same object goes from an undefined
  // state to a full map, so it must look for the conference when called and not when made.
  auto* bubble = get("inMeetingBubble").assetValue();
  EXPECT_TRUE(uie::callMethod(bubble, "getState", {}).isUndefined());
  EXPECT_TRUE(get("invite").isUndefined());
  hostAndEnter();
  const Value s = uie::callMethod(bubble, "getState", {});
  ASSERT_TRUE(s.isMap());
  std::vector<std::string> keys;
  for (const auto& e : s.entries()) keys.push_back(uie::utf16ToUtf8(e.first));
  // Compares ordered lists, so the order of the keys is part of what is checked, not just their
  // presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"audioBubble", "uploadBubble", "qaBubbleShown", "waitingListBubbleShown",
                                            "waitingListBubbleMessage", "waitingCount", "securityCodeBubbleShown"}));
  EXPECT_EQ(s.getOr("waitingCount"), Value(0));
  EXPECT_EQ(s.getOr("audioBubble").getOr("muteShown"), Value(false));
  // Unknown words and the upload bubble change nothing.
  uie::callMethod(bubble, "action", {Value("Waiting-List"), Value("close")});
  uie::callMethod(bubble, "action", {Value("upload-status"), Value("press")});
  EXPECT_EQ(uie::callMethod(bubble, "getState", {}), s);

  const Value invite = get("invite");
  ASSERT_TRUE(invite.isAsset());
  const Value state = uie::callMethod(invite.assetValue(), "getState", {});
  // The id is the meeting_url that hostAndEnter put in the subscription.
  EXPECT_EQ(state.getOr("meeting_access_info").getOr("online_meeting_id"), Value("own-room"));
  EXPECT_EQ(state.getOr("dialout_available"), Value(false));
  EXPECT_EQ(get("invite").assetValue(), invite.assetValue());
}

// "stop": bit 0 for a conference the user did not create as host, bit 1 for
// a kept chat draft; outside a started conference it is refused.
TEST_F(MeetingObjectTest, StopBuildsTheLeaveRequest) {
  hostAndEnter();
  EXPECT_EQ(call("stop", {Value(true)}), Value(true));
  const auto& pending = meeting->currentMeetingData().pendingStop;
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->reason, 0);
  // The host created this conference: bit 0 stays clear.
  EXPECT_EQ(pending->flags & 0x3u, 0x2u);
}

// The meeting clock follows the time-limit notices.
TEST_F(MeetingObjectTest, TimeLimitNoticesSetTheClockAndTheEndNotices) {
  hostAndEnter();
  struct Row {
    const char* label;
    int elapsed, remaining;
    // The sum of elapsed and remaining, with a negative rest added as it is: 60 + 3600 = 3660, and
    // 710 - 10 = 700, so running over does not lengthen the total.
    int total;
    // Two separate flags. The timer shows at 3600 and 600 seconds left and is gone at 0; the
    // notice is absent at 3600, shows at 600 and at 0, and is gone again at -10.
    bool timer, notice;
  };
  const Row rows[] = {
      {"an hour left", 60, 3600, 3660, true, false},
      {"ten minutes left", 100, 600, 700, true, true},
      {"time is up", 700, 0, 700, false, true},
      {"past the limit", 710, -10, 700, false, false},
  };
  // The rows run in order on one meeting, so each notice also has to replace what the row before
  // it left in the state.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    sessionSays([&](auto* d) { d->onTimeLimit(row.elapsed, row.remaining); });
    EXPECT_EQ(state("totalTime"), Value(row.total));
    EXPECT_EQ(state("endMeetingTimerShown"), Value(row.timer));
    EXPECT_EQ(state("endMeetingNotificationShown"), Value(row.notice));
    EXPECT_EQ(call("getCurrentTime"), Value(row.elapsed));
  }
  // The clock runs on by itself from the last notice: 710 plus 2500 ms gives 712, as the half
  // second does not count yet.
  runFor(2500);
  EXPECT_EQ(call("getCurrentTime"), Value(712));
  call("closeEndMeetingNotification");
  EXPECT_EQ(state("endMeetingNotificationShown"), Value(false));
}

// The count watcher made before the meeting follows the meeting that starts.
TEST_F(MeetingObjectTest, TheAttendeeCountIsAnnouncedWhenAMeetingStarts) {
  EXPECT_EQ(get("attendeesCount"), Value(0));
  EXPECT_EQ(count("attendees-count-change"), 0);
  // Both attendees are there before entry, and still a single announcement is expected below, not
  // one for each attendee.
  attendeeSdk->add(42, 1);
  attendeeSdk->add(43, 1);
  hostAndEnter();
  EXPECT_EQ(count("attendees-count-change"), 1);
  EXPECT_GE(get("attendeesCount").intReading().value_or(0), 1);
}

// Reactions both ways.
TEST(MeetingReactions, Table) {
  const struct {
    const char* text;
    int32_t number;
  } rows[] = {{"raisehand", 1}, {"like", 2}, {"dislike", 3}, {"laugh", 4}, {"encourage", 5}, {"agree", 6}};
  for (const auto& row : rows) {
    EXPECT_EQ(OM::reactionFromText(row.text), row.number);
    EXPECT_EQ(OM::reactionToValue(row.number), Value(row.text));
  }
  // The match is exact, so "Like" fails on its capital. Unknown text gives 0, which is why 0 is no
  // reaction in the other direction; 7 is one past the last number in the table.
  for (const char* text : {"", "Like", "clap"}) EXPECT_EQ(OM::reactionFromText(text), 0) << text;
  for (int32_t number : {0, 7, -1}) EXPECT_TRUE(OM::reactionToValue(number).isUndefined()) << number;
}

// The attendee object of the local user, and a custom name that would break
// the real-time command it travels in.
TEST_F(MeetingObjectTest, AttendeeObjectsReadTheModelAndRefuseUnsafeNames) {
  auto self = attendeeSdk->add(42, 1);
  self->setName("Demo User");
  attendeeSdk->add(43, 1)->setName("Second Tester");
  hostAndEnter();
  const Value list = get("attendeeList");
  ASSERT_TRUE(list.isAsset());
  const Value other = uie::callMethod(list.assetValue(), "getConferenceAttendee", {Value(43)});
  ASSERT_TRUE(other.isAsset());
  auto prop = [](const Value& v, const char* name) { return uie::getProperty(v.assetValue(), name); };
  // The id reads back as text, although the lookup above takes it as a number.
  EXPECT_EQ(prop(other, "objectId"), Value("43"));
  EXPECT_EQ(prop(other, "isSelf"), Value(false));
  EXPECT_EQ(prop(other, "muted"), Value(false));
  EXPECT_TRUE(prop(other, "reaction").isUndefined());
  EXPECT_TRUE(prop(other, "permissions").isMap());
  EXPECT_TRUE(uie::callMethod(list.assetValue(), "getConferenceAttendee", {Value(99)}).isUndefined());

  // Line breaks and double quotes are refused, while the accented name, two UTF-8 bytes for one
  // letter, passes: the rule is about certain characters, not about plain ASCII.
  const struct {
    const char* label;
    std::string name;
    bool refused;
  } rows[] = {
      {"plain", "Guest One", false},  {"accents", "Zo\xC3\xAB", false}, {"line feed", "a\nb", true},
      {"carriage return", "a\rb", true}, {"double quote", "say \"hi\"", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(OM::isValidCustomName(row.name), !row.refused);
    // The script method must follow the same rule as the helper and hand an error value to the
    // page, so a refused name does not pass silently.
    const Value r = uie::callMethod(other.assetValue(), "setCustomName", {Value(row.name)});
    EXPECT_EQ(r.isError(), row.refused);
  }
}


// The lobby object over the meeting controller's lobby: the audio choice's
// panels as the pages see them, and what is announced.
TEST_F(MeetingObjectTest, TheLobbyObjectDrivesTheAudioChoice) {
  // No meeting is entered in this test; the lobby answers without a conference.
  const Value lobby = get("lobby");
  ASSERT_TRUE(lobby.isAsset());
  auto lobbyCall = [&](const char* name, std::vector<Value> args = {}) {
    return uie::callMethod(lobby.assetValue(), name, args);
  };
  auto lobbyState = [&](const char* key) { return lobbyCall("getState").getOr(key); };
  const Value fresh = lobbyCall("getState");
  ASSERT_TRUE(fresh.isMap());
  EXPECT_TRUE(fresh.getOr("panelId").isUndefined());
  // get returns a null pointer for a key that is absent, so this checks that the key itself is
  // missing and not merely undefined.
  EXPECT_EQ(fresh.get("phoneCallFrom"), nullptr);
  EXPECT_TRUE(fresh.getOr("phoneNumbersInfo").getOr("allGroups").isArray());
  EXPECT_TRUE(fresh.getOr("videoErrors").isMap());

  // A new lobby has no panel yet, and the first "back" lands on the audio choice. From there a
  // second one changes nothing and announces nothing.
  lobbyCall("back");
  EXPECT_EQ(lobbyState("panelId"), Value("choose-audio-option"));
  const int before = count("meeting-lobby-change");
  lobbyCall("back");  // on the first panel: nothing to go back from
  EXPECT_EQ(count("meeting-lobby-change"), before);
  lobbyCall("continueWithDialIn");
  EXPECT_EQ(count("meeting-lobby-change"), before);

  struct Row {
    const char* label;
    const char* option;
    const char* panel;  // after "chooseAudioOption"; nullptr: unchanged
  };
  const Row rows[] = {
      {"telephone", "pstn", "dial-in"},
      {"computer audio: the camera page first", "voip", "choose-video-options"},
      {"anything else", "fax", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Brings the lobby back from the panel the previous row opened; for the first row it does
    // nothing.
    lobbyCall("back");
    const Value panelBefore = lobbyState("panelId");
    lobbyCall("selectAudioOption", {Value(row.option)});
    // The option is stored as given, even "fax". It is chooseAudioOption that ignores an unknown
    // one, so the state can hold a word that leads to no panel.
    EXPECT_EQ(lobbyState("audioOption"), Value(row.option));
    // Counted after the selection, so an announcement made by selecting is not taken for one made
    // by choosing.
    const int announced = count("meeting-lobby-change");
    lobbyCall("chooseAudioOption");
    if (row.panel) {
      EXPECT_EQ(lobbyState("panelId"), Value(row.panel));
      EXPECT_EQ(count("meeting-lobby-change"), announced + 1);
    } else {
      EXPECT_EQ(lobbyState("panelId"), panelBefore);
      EXPECT_EQ(count("meeting-lobby-change"), announced);
    }
  }
  lobbyCall("back");
  EXPECT_EQ(lobbyState("panelId"), Value("choose-audio-option"));
  // The "voip" row only reached the camera page and was taken back, so no computer audio is under
  // way.
  EXPECT_EQ(lobbyState("voipInProgress"), Value(false));
}

// The audio object reaches the running conference's audio at each call.
TEST_F(MeetingObjectTest, TheAudioObjectReadsTheRunningConferencesAudio) {
  const Value audio = get("audio");
  auto audioCall = [&](const char* name, std::vector<Value> args = {}) {
    return uie::callMethod(audio.assetValue(), name, args);
  };
  EXPECT_TRUE(audioCall("getState").isUndefined());
  hostAndEnter();
  const Value s = audioCall("getState");
  ASSERT_TRUE(s.isMap());
  const char* const keys[] = {"mode", "audioCallStarted", "audioCallInProgress", "welcomeInProgress",
                              "dialoutInProgress", "soundSharingStarted", "temporarilyUnmuted", "muted",
                              "mutedStrict", "muteInProgress", "qaState", "softMuteMode", "softMuteState"};
  // A fatal check, because the loop below indexes the entries by position and would read past the
  // end of a shorter map.
  ASSERT_EQ(s.entries().size(), std::size(keys));
  for (size_t i = 0; i < std::size(keys); ++i) EXPECT_EQ(s.entries()[i].first, uie::utf8ToUtf16(keys[i])) << i;
  EXPECT_EQ(s.getOr("qaState"), Value("none"));
  EXPECT_EQ(s.getOr("softMuteMode"), Value("microphone"));
  EXPECT_EQ(s.getOr("softMuteState"), Value("none"));
  // Not muted: nothing to unmute for a moment.
  EXPECT_EQ(audioCall("isTemporarilyUnmuteAllowed"), Value(false));

  const int before = count("meeting-audio-change");
  // "microphone" is the mode in force, as read above, and "Microphone" differs from it only by its
  // capital; neither may announce a change.
  for (const char* word : {"none", "", "Microphone", "microphone"}) audioCall("setSoftMuteMode", {Value(word)});
  EXPECT_EQ(count("meeting-audio-change"), before) << "an unknown word or the mode in force changes nothing";
  audioCall("setSoftMuteMode", {Value("all")});
  EXPECT_EQ(audioCall("getState").getOr("softMuteMode"), Value("all"));
  EXPECT_GT(count("meeting-audio-change"), before);
}

// The attendee list object over the conference's panel controller.
TEST_F(MeetingObjectTest, TheAttendeeListObjectFollowsThePanel) {
  // The panel's rows come from the session's active-speaker election.
  struct SpeakerSdk : FakeAttendeeSdk {
    // Hands out the same list object that the test fills, so rows added through the member are
    // what the panel reads.
    std::shared_ptr<tb::meeting::ActiveSpeakerManager> activeSpeakerManager() override { return speakers; }
    std::shared_ptr<attendee_test::FakeSpeakers> speakers = std::make_shared<attendee_test::FakeSpeakers>();
  };
  auto sdk = std::make_shared<SpeakerSdk>();
  sdk->add(42, 1)->setName("Dana Demo");
  sdk->add(43, 1)->setName("Second Tester");
  sdk->speakers->add(42, "Dana Demo");
  sdk->speakers->add(43, "Second Tester");
  sdk->speakers->changedOnce = true;
  // Set before entry, so the conference starts on this session with both attendees and both
  // speakers already in place.
  Meeting::Attendee::setSdkSession(sdk);
  hostAndEnter();
  const Value list = get("attendeeList");
  ASSERT_TRUE(list.isAsset());
  auto listCall = [&](const char* name, std::vector<Value> args = {}) {
    return uie::callMethod(list.assetValue(), name, args);
  };
  // Hidden until a view shows it: no rows, no panel.
  EXPECT_TRUE(listCall("getState").getOr("panel").isUndefined());
  EXPECT_EQ(listCall("totalItems"), Value(0));
  EXPECT_TRUE(listCall("itemAt", {Value(0)}).isUndefined());

  // The switch is made on the meeting object, and the list object, fetched earlier, has to follow
  // it.
  call("toggleAttendeeList", {Value(true)});
  EXPECT_EQ(listCall("getState").getOr("panel"), Value("attendees"));
  // The panel's name is there at once, but the rows need time to arrive, so they are read only
  // after this wait.
  runFor(1000);
  ASSERT_GE(listCall("totalItems").intReading().value_or(0), 2);
  std::vector<int32_t> ids;
  for (int i = 0; i < listCall("totalItems").intReading().value_or(0); ++i) {
    const Value item = listCall("itemAt", {Value(i)});
    ASSERT_TRUE(item.isMap());
    // The panel may hold items of other types, so only type 0 is collected and the total is
    // checked as at least 2. A missing id becomes -1 and fails the comparison below.
    if (item.getOr("type") == Value(0)) ids.push_back(item.getOr("id").intReading().value_or(-1));
  }
  // Sorted because the order of the rows is not what this test fixes.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int32_t>{42, 43}));
  EXPECT_TRUE(listCall("itemAt", {Value(999)}).isUndefined());
  EXPECT_EQ(listCall("indexOf", {Value::map()}), Value(0));

  // Names are exact: "Attendees" names no panel and hides the list.
  listCall("selectPanel", {Value("Attendees")});
  EXPECT_TRUE(listCall("getState").getOr("panel").isUndefined());
  // Showing the list again brings back "attendees", even though the last panel asked for was an
  // unknown name.
  listCall("show", {Value(true)});
  EXPECT_EQ(listCall("getState").getOr("panel"), Value("attendees"));

  // Closing the panel in the meeting releases the list.
  call("toggleAttendeeList", {Value(false)});
  EXPECT_TRUE(listCall("getState").getOr("panel").isUndefined());
  // The panel that was open is remembered when the list is hidden, while "panel" itself becomes
  // undefined.
  EXPECT_EQ(listCall("getState").getOr("before_hide_panel"), Value("attendees"));
  EXPECT_EQ(listCall("getReactionsStat").length(), 7u);
}

}  // namespace
}  // namespace qrv_test
