// The screen-sharing and share-selection script objects, reached as a page
// reaches them: through their passports, over the real meeting controller
// and a conference on a fake SDK session with a screen-sharing feature.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FakeScreenSharingFeature.h"
#include "MeetingFixture.h"
#include "libglintor/WhiteBoardPainter.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "meeting/screensharing/Si2sController.h"
#include "om/meeting/ScreenSharing.h"
#include "meeting/screensharing/SoundSharingController.h"
#include "om/meeting/Director.h"
#include "om/meeting/Si2s.h"
#include "ui/engine/Binding.h"
#include "webapi/webdata/Subscription.h"

namespace qrv_test {
namespace {

using uie::Value;

// A fake SDK session that owns a sharing feature, so a test can read the calls that reached the
// feature after acting through the script objects.
class FeatureSession : public FakeSession {
 public:
  tb::meeting::MeetingScreenSharingFeature* screenSharingFeature() override { return &feature; }
  // The asked id is echoed back, with 3 as the value for id 2 and 1 for any other id: asking for 5
  // gives id 5 with value 1.
  tb::meeting::Attribute getConferenceAttribute(int32_t id) override { return {id, id == 2 ? 3 : 1, ""}; }
  FakeScreenSharingFeature feature;
};

// Builds the script object on top of a running meeting fixture. The tests start outside a meeting;
// those that need a conference call enter() first, and reach everything through call(), si2s() or
// a lambda over a child property.
class ScreenSharingObjectTest : public MeetingFixture {
 protected:
  void SetUp() override {
    MeetingFixture::SetUp();
    // The base fixture's session is replaced before any test joins, so the conference runs on the
    // session whose feature the test can inspect. Both pointers share one object.
    session = featureSession;
    // The key is built from the same number and second string that enter() joins with. If one
    // changes, the other must follow, or this entry no longer belongs to the joined meeting.
    web->subscriptions["number:+15550100/123456"]->products = {"screen_sharing"};
    object.reset(new OM::ScreenSharing);
  }
  void TearDown() override {
    // The script object goes first, while the meeting objects of the base fixture still exist.
    object.reset(nullptr);
    MeetingFixture::TearDown();
  }
  // Drives a join to the point where a sharing controller exists: one attendee marked as self, the
  // join request, time for it to run, the joined signal, then more time. The final assertion
  // leaves only this helper when it fails, so the calling test still goes on.
  void enter() {
    attendeeSdk->attendees.clear();
    attendeeSdk->add(42)->setSelf(true);
    meeting->joinPeerMeeting(Meeting::PeerMeeting{"+15550100", "123456"});
    runFor(130);
    joined();
    runFor(400);
    ASSERT_TRUE(Meeting::currentScreenSharingController());
  }
  Value call(const char* name, std::vector<Value> args = {}) { return uie::callMethod(object.get(), name, args); }
  // Fetches the child object afresh for every call. State set by one call is seen by the next only
  // because the property keeps answering with the same object.
  Value si2s(const char* name, std::vector<Value> args = {}) {
    return uie::callMethod(uie::getProperty(object.get(), "si2s").assetValue(), name, args);
  }
  // Builds the map by which a page names a share object. The type may be text or a number: the
  // sharing test below passes 4 once and "choose_apps" once for the same kind.
  static Value ref(Value type, int32_t id) {
    Value v = Value::map();
    v.set("type", std::move(type));
    v.set("id", Value(id));
    return v;
  }
  FakeScreenSharingFeature& feature() { return featureSession->feature; }

  std::shared_ptr<FeatureSession> featureSession = std::make_shared<FeatureSession>();
  uie::AssetHolder<OM::ScreenSharing> object;
};

// These name tables are static functions, so this test needs neither the fixture nor a meeting.
TEST(ScreenSharingScriptNames, NamesAndNumbersOfTheScriptValues) {
  struct Case {
    const char* text;
    int32_t action;
    int32_t view;
  };
  // Each text goes through both readers, which shows that actions and views do not overlap:
  // "start" is action 2 but view 0, "choose_apps" is view 2 but action 0. Matching is
  // case-sensitive, and an unknown word gives 0.
  const Case cases[] = {{"stop", 1, 0},        {"start", 2, 0},   {"pause", 3, 0},       {"resume", 4, 0},
                        {"Stop", 0, 0},        {"cancel", 0, 0},  {"", 0, 0},            {"broadcaster", 0, 1},
                        {"choose_apps", 0, 2}, {"Main", 0, 0},    {"Choose_apps", 0, 0}, {"main", 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(OM::Si2s::actionNumber(c.text), c.action) << c.text;
    EXPECT_EQ(OM::Si2s::viewNumber(c.text), c.view) << c.text;
  }
  // The index is the type number. The loop runs one past the last real type, so 8 must read "none"
  // just as 0 does.
  const char* types[] = {"none", "monitor", "whiteboard", "broadcaster", "choose_apps", "desktop", "app", "ourself", "none"};
  for (int32_t t = 0; t <= 8; ++t) {
    EXPECT_EQ(OM::Si2s::typeName(t), types[t]);
    // Reading back takes a name or an integer: both "whiteboard" and 2 give 2. The ends are left
    // out because they share the name "none".
    if (t >= 1 && t <= 7) {
      EXPECT_EQ(OM::Si2s::typeNumber(Value(types[t])), t);
      EXPECT_EQ(OM::Si2s::typeNumber(Value(t)), t);
    }
  }
  // A wrong capital and an undefined value both fall back to 0, the number of "none".
  EXPECT_EQ(OM::Si2s::typeNumber(Value("Monitor")), 0);
  EXPECT_EQ(OM::Si2s::typeNumber(Value()), 0);
  const char* modes[] = {"none", "start", "change", "transfer", "remote", "none"};
  for (int32_t m = 0; m <= 5; ++m) EXPECT_EQ(OM::Si2s::modeName(m), modes[m]);
  const char* sharing[] = {"none", "presenting-screen", "presenting-whiteboard", "watching-screen",
                           "watching-whiteboard", "none"};
  for (int32_t m = 0; m <= 5; ++m) EXPECT_EQ(OM::ScreenSharing::modeName(m), sharing[m]);
}

// Nothing joins here, so no conference exists. Getters must answer undefined, and the commands
// without an expectation pass simply by returning.
TEST_F(ScreenSharingObjectTest, OutsideAMeetingTheObjectsAnswerUndefinedAndDoNothing) {
  EXPECT_TRUE(call("getState").isUndefined());
  call("showSi2s");
  call("pausePresenting");
  call("enablePreview", {Value(true)});
  const Value a = uie::getProperty(object.get(), "si2s");
  const Value b = uie::getProperty(object.get(), "si2s");
  ASSERT_TRUE(a.isAsset());
  EXPECT_EQ(a.assetValue(), b.assetValue()) << "one selection object";
  EXPECT_TRUE(si2s("getState").isUndefined());
  EXPECT_TRUE(si2s("getShareObject", {ref(Value("monitor"), 0)}).isUndefined());
  si2s("action", {Value("start")});
}

// Walks one page session in order: open the selection, choose, cancel, choose again, start, pause,
// stop. Later steps depend on the state left by earlier ones.
TEST_F(ScreenSharingObjectTest, ThePageSharesChosenAppsPausesAndStops) {
  enter();
  Value s = call("getState");
  ASSERT_TRUE(s.isMap());
  std::vector<std::string> keys;
  for (const auto& e : s.entries()) keys.push_back(Value(e.first).toUtf8());
  // The vectors are compared element by element, so the order of the keys counts as well as their
  // names. Adding, dropping or moving a key in the state means changing this list.
  EXPECT_EQ(keys, (std::vector<std::string>{"visible", "disabled", "withChevron", "mode", "paused", "ssPolicy",
                                            "managed", "previewEnabled", "previewWindowShown"}));
  EXPECT_EQ(s.getOr("visible"), Value(true));
  EXPECT_EQ(s.getOr("ssPolicy"), Value("all"));

  call("showSi2s");
  Value state = si2s("getState");
  EXPECT_EQ(state.getOr("mode"), Value("start"));
  EXPECT_EQ(state.getOr("view"), Value("main"));
  // A view name that is not recognised leaves the current view alone; it does not reset or close
  // the selection.
  si2s("openView", {Value("Choose_apps")});
  EXPECT_EQ(si2s("getState").getOr("view"), Value("main"));
  si2s("openView", {Value("choose_apps")});
  EXPECT_EQ(si2s("getState").getOr("view"), Value("choose_apps"));
  // Type 4 is "choose_apps" in the number table, so the loop below looks for that option by its
  // name.
  si2s("selectOption", {ref(Value(4), 0), Value(true)});
  const Value options = si2s("getState").getOr("shareOptions");
  // Starting from false makes the check fail also when the option is absent from the list.
  bool chosen = false;
  for (size_t i = 0; i < options.length(); ++i)
    if (options.at(i).getOr("type") == Value("choose_apps")) chosen = options.at(i).getOr("selected") == Value(true);
  EXPECT_TRUE(chosen);
  EXPECT_TRUE(si2s("getShareObject", {ref(Value("app"), 0)}).isUndefined());
  si2s("action", {Value("Stop")});  // read as cancel: closes
  EXPECT_EQ(si2s("getState").getOr("mode"), Value("none"));
  // Selecting and cancelling stay inside the client; no call has reached the SDK feature so far.
  EXPECT_TRUE(feature().calls.empty());

  call("showSi2s");
  // The integer 1 serves as the selected flag here, where the first round passed true.
  si2s("selectOption", {ref(Value("choose_apps"), 0), Value(1)});
  si2s("action", {Value("start")});
  // The whole call list is compared, so the screen mode must be set before presenting starts, and
  // nothing else may be sent.
  EXPECT_EQ(feature().calls, (std::vector<std::string>{"setScreenMode", "startPresenting 0"}));
  // The fake does not start media by itself, so the test delivers the SDK's callback and then
  // reads the mode.
  sharingSays([](auto* d) { d->onScreenSharingMediaStarted(); });
  EXPECT_EQ(call("getState").getOr("mode"), Value("presenting-screen"));
  call("resumePresenting");
  EXPECT_EQ(feature().count("togglePause"), 0) << "not paused";
  call("pausePresenting");
  // The SDK offers only a toggle, so passing on a second pause would resume the share. The count
  // must stay at 1 after two calls.
  call("pausePresenting");
  EXPECT_EQ(feature().count("togglePause"), 1);
  call("stopRemotePresenting");
  EXPECT_EQ(feature().count("stopPresenter"), 0) << "presenting, not watching";
  call("stopPresenting");
  EXPECT_EQ(feature().count("stop"), 1);
  hungUp();
  runFor(400);
}


TEST_F(ScreenSharingObjectTest, SoundSharingAndRemoteControlStatesReadTheirControllers) {
  // Reads the property twice to show that the same object comes back, then returns its state. It
  // uses EXPECT because the fatal ASSERT forms need a function returning void.
  auto child = [&](const char* name) {
    const Value v = uie::getProperty(object.get(), name);
    EXPECT_TRUE(v.isAsset()) << name;
    EXPECT_EQ(v.assetValue(), uie::getProperty(object.get(), name).assetValue()) << "one object";
    return uie::callMethod(v.assetValue(), "getState", {});
  };
  EXPECT_TRUE(child("soundSharing").isUndefined()) << "no conference";
  EXPECT_TRUE(child("director").isUndefined());

  enter();
  Value sound = child("soundSharing");
  ASSERT_TRUE(sound.isMap());
  std::vector<std::string> keys;
  for (const auto& e : sound.entries()) keys.push_back(Value(e.first).toUtf8());
  EXPECT_EQ(keys, (std::vector<std::string>{"supported", "installationInProgress", "canBeStarted", "started", "paused"}));
  // The controller's field is changed directly, with no event sent. The next read shows it, so the
  // script object reads the controller instead of keeping a copy.
  Meeting::currentScreenSharingController()->soundSharingController()->state.paused = true;
  EXPECT_EQ(child("soundSharing").getOr("paused"), Value(true));
  EXPECT_EQ(child("director").getOr("mode"), Value("none"));
  const char* modes[] = {"none", "dependant", "director", "none"};
  for (int32_t m = 0; m <= 3; ++m) EXPECT_EQ(OM::Director::modeName(m), modes[m]);
}

TEST_F(ScreenSharingObjectTest, WhiteboardAndShareWindowsObjectsReadTheConference) {
  auto board = [&](const char* name, std::vector<Value> args = {}) {
    return uie::callMethod(uie::getProperty(object.get(), "whiteboard").assetValue(), name, args);
  };
  auto windows = [&](const char* name) {
    return uie::callMethod(uie::getProperty(object.get(), "shareWindows").assetValue(), name, {});
  };
  EXPECT_TRUE(board("getState").isUndefined());
  EXPECT_TRUE(windows("getState").isUndefined());
  // With no conference these setters have nothing to act on, and must simply return.
  board("setTool", {Value("pen")});
  board("setFileReady", {Value(""), Value("png")});

  enter();
  Value s = board("getState");
  ASSERT_TRUE(s.isMap());
  std::vector<std::string> keys;
  for (const auto& e : s.entries()) keys.push_back(Value(e.first).toUtf8());
  EXPECT_EQ(keys, (std::vector<std::string>{"tool", "presenting", "visible", "hostControls", "toolbarVisible",
                                            "watchingAnnotationsAllowed", "presentingAnnotationsAllowed", "color"}));
  // Before a painter no tool is taken.
  board("setTool", {Value("pen")});
  EXPECT_EQ(board("getState").getOr("tool"), Value("none"));
  // The test keeps its own pointer to the painter, so it can check below that a colour set through
  // the page's object arrives there.
  RefObj::Ptr painter = RefObj::Ptr::adopt(new WhiteBoard::LocalPainter(1, 42, 64, 48, 0));
  sharingSays([&](auto* d) { d->onWhiteboardPainterReady(painter); });
  struct Case {
    const char* name;
    const char* shown;
  };
  // Row order matters: "Pen" comes straight after "pen", so reading "none" proves that an unknown
  // name clears the current tool instead of leaving it.
  const Case tools[] = {{"pen", "pen"}, {"Pen", "none"}, {"arrow", "arrow"}, {"eraser", "eraser"}, {"", "none"}};
  for (const Case& c : tools) {
    board("setTool", {Value(c.name)});
    EXPECT_EQ(board("getState").getOr("tool"), Value(c.shown)) << c.name;
  }
  board("setTool", {Value("arrow")});
  // Saving also puts the tool down: "arrow" reads "none" until restoreTool brings it back.
  board("saveTool");
  EXPECT_EQ(board("getState").getOr("tool"), Value("none"));
  board("restoreTool");
  EXPECT_EQ(board("getState").getOr("tool"), Value("arrow"));
  board("setColor", {Value("#2773a7")});
  EXPECT_EQ(board("getState").getOr("color"), Value("#2773a7"));
  // The text's hex digits become the painter's number directly, with red in the high byte: 27, 73,
  // a7 gives 0x2773A7.
  EXPECT_EQ(painter.as<WhiteBoard::Painter>()->colour(), 0x2773A7u);
  // Integers and booleans are both flags; the size takes integers.
  events.clear();
  // A zero width is ignored without an event, while 800 by 600 sends one. The count of exactly 1
  // covers both calls.
  board("setSize", {Value(0), Value(480)});
  board("setSize", {Value(800), Value(600)});
  EXPECT_EQ(std::count(events.begin(), events.end(), "meeting-screensharing-whiteboard-change"), 1);
  board("setFileReady", {Value(""), Value("png")});
  EXPECT_GE(logged("[WhiteboardController] no file selected"), 1);

  Value w = windows("getState");
  ASSERT_TRUE(w.isMap());
  keys.clear();
  for (const auto& e : w.entries()) keys.push_back(Value(e.first).toUtf8());
  EXPECT_EQ(keys, (std::vector<std::string>{"shareWindowsShown", "shareWindowsMonitorIdx", "shareWindowsArea",
                                            "whiteboardWindowShown"}));
  EXPECT_EQ(w.getOr("shareWindowsShown"), Value(false));
  // The area is a map nested in the state, with its own fixed key order.
  const Value area = w.getOr("shareWindowsArea");
  keys.clear();
  for (const auto& e : area.entries()) keys.push_back(Value(e.first).toUtf8());
  EXPECT_EQ(keys, (std::vector<std::string>{"left", "top", "right", "bottom"}));
}

}  // namespace
}  // namespace qrv_test
