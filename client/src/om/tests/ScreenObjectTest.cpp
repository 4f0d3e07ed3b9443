// The screen script object as a page reaches it: requests through the page
// bridge to ScriptOM's "screen", over the application's controllers.
#include "om/screen/Screen.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "ScreenFixture.h"
#include "meeting/LobbyController.h"
#include "meeting/postmeeting/PostMeetingPopupController.h"
#include "om/meeting/Meeting.h"
#include "om/screen/PostMeetingPopup.h"
#include "om/scriptom/ScriptOM.h"
#include "screen/ModalBox.h"
#include "ui/bridge/PageBridge.h"
#include "ui/engine/EngineSettings.h"
#include "ui/engine/Utf.h"
#include "update/UpdateManager.h"

namespace screen_object_test {

using Screen::ModalBox;
using Screen::ModalBoxType;

// A page in the same thread: scripts are answered when the loop turns.
class FakePage : public uie::bridge::IPageTransport {
 public:
  // The script is not run; its callback waits in the queue until waitUntil answers it.
  void evaluate(const std::string&, std::function<void(bool)> done) override { pending.push_back(std::move(done)); }
  void scheduleFlush() override {}
  // Stands in for turning the loop: it answers the queued scripts with success and then reports
  // whether the condition holds. The time limit is ignored, so a test never sleeps here.
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds) override {
    while (!pending.empty()) {
      // The callback is moved out and popped before it runs, because it may evaluate another
      // script and so add to the same queue.
      auto cb = std::move(pending.front());
      pending.pop_front();
      if (cb) cb(true);
    }
    return done();
  }
  std::deque<std::function<void(bool)>> pending;
};

// Runs the real ScriptOM and page bridge over the fixture's controllers. A test sends requests as
// JSON text to the handle of "screen" and reads the reply, while changing the controllers directly
// through the fixture's members. What a test sees has therefore passed through the bridge's
// encoding, except where it calls the conversion functions in OM itself.
class ScreenObjectTest : public qrv_test::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    OM::ScriptOMSources sources;
    // The controller is looked up when the source is called, not when it is registered.
    sources.screenController = [] { return Application::App::getScreenController(); };
    OM::setScriptOMSources(std::move(sources));
    // The engine is given a bare pointer while root keeps the object, so the global has to be
    // cleared before root is released.
    uie::setGlobalAsset(root.get());
    const int32_t rootHandle = handleOf(bridge.handle(R"({"op":"root"})"));
    // The handle for "screen" can be asked for only through the root's handle, and the sources
    // have to be in place by then.
    screenHandle = handleOf(bridge.handle(R"({"op":"get","h":)" + std::to_string(rootHandle) + R"(,"name":"screen"})"));
    // handleOf gives 0 for a failed or unreadable reply, so a failure to reach the object stops
    // the test here instead of showing up in later calls.
    ASSERT_GT(screenHandle, 0);
  }

  void TearDown() override {
    // Undoes SetUp from the outside in: the bridge with its handles, the engine's global, the root
    // object, the sources, and last the controllers of the base fixture.
    bridge.reset();
    uie::setGlobalAsset(nullptr);
    root.reset(nullptr);
    OM::setScriptOMSources({});
    ScreenFixture::TearDown();
  }

  // Folds every kind of failure into 0: a reply that is not ok, text that is not JSON, and an "h"
  // that is missing or not an integer.
  static int32_t handleOf(const uie::bridge::PageBridge::Reply& reply) {
    std::optional<uie::Value> v = uie::parseJson(reply.text);
    return reply.ok && v ? v->getOr("h").intReading().value_or(0) : 0;
  }

  // The page calls a member of ScriptOM.screen with JSON arguments.
  uie::Value call(const std::string& name, const std::string& args = "[]") {
    // The name goes into the request unquoted and args is pasted as it stands, so the name must
    // need no escaping and args must be the text of a JSON array.
    const auto reply = bridge.handle(R"({"op":"call","h":)" + std::to_string(screenHandle) + R"(,"name":")" + name +
                                     R"(","args":)" + args + "}");
    EXPECT_TRUE(reply.ok) << name << ": " << reply.text;
    // A reply that does not parse becomes an undefined value, so the caller's own checks fail
    // rather than the program.
    return uie::parseJson(reply.text).value_or(uie::Value());
  }
  uie::Value get(const std::string& name) {
    const auto reply =
        bridge.handle(R"({"op":"get","h":)" + std::to_string(screenHandle) + R"(,"name":")" + name + R"("})");
    EXPECT_TRUE(reply.ok) << name << ": " << reply.text;
    return uie::parseJson(reply.text).value_or(uie::Value());
  }

  // Undefined crosses the wire as a tagged map.
  static bool undefinedOnWire(const uie::Value& v) { return v.getOr("$qrv").toUtf8() == "undefined"; }

  // The names come in the order of the map's entries, so comparing with a list checks the order as
  // well as the presence of the keys.
  static std::vector<std::string> keys(const uie::Value& map) {
    std::vector<std::string> out;
    for (const auto& e : map.entries()) out.push_back(uie::utf16ToUtf8(e.first));
    return out;
  }

  uie::AssetHolder<ScriptOM> root{new ScriptOM};
  FakePage page;
  // Declared after page because it is built on it; members are destroyed in reverse order, so the
  // bridge also goes first.
  uie::bridge::PageBridge bridge{page};
  int32_t screenHandle = 0;
};

// The keys that are there in every state, in the order the object writes them; the optional parts
// follow after them.
const std::vector<std::string> kStateKeys = {
    "currentScreen",     "loggedIn",           "mainWindowShown",  "si2sWindowShown",  "reportIssueWindowShown",
    "frontendModalShown", "dialpadWindowShown", "proxyWindowShown", "settingsShown",    "sidebarShown",
    "incomingCallShown", "phoneIncomingCall",  "chatIncomingCall"};

TEST_F(ScreenObjectTest, TheStateMapHasItsThirteenKeysThenOnlyThePartsPresent) {
  EXPECT_EQ(keys(call("getState")), kStateKeys);
  EXPECT_EQ(call("getState").getOr("currentScreen").toUtf8(), "home");

  screen->setSecurityCode(Screen::SecurityCode{true, false});
  screen->setContactUnavailable(Screen::ContactUnavailable{"Ann", {}});
  // The 5 given here comes back as object_id.
  ModalBox box(ModalBoxType::alert, 5);
  // The 9 has no key of its own on the page's side: the alert is expected to carry just caption,
  // text and buttons.
  box.alert = Screen::AlertData{"Caption", "Text", 9, {{"cmd.exit", "Quit", true}}};
  box.aboutData = Screen::AboutData{"Quorvane", "1.2.3", "http://127.0.0.1:8080/support"};
  // The state is the second number: 3 is read by the page as "expire_x_days", the name at index 3
  // of the table tested with the home object.
  box.lowARPUInfo = Screen::LowARPUInfo{4, 3};
  box.signupData = Screen::SignupData{"a@example.test", 7};
  screen->showModalBox(box);

  const uie::Value state = call("getState");
  std::vector<std::string> expected = kStateKeys;
  // The order of the optional parts is the object's own, not that of the calls above, where the
  // box was shown last and yet comes first.
  expected.insert(expected.end(), {"modalBox", "securityCode", "contactUnavailable"});
  EXPECT_EQ(keys(state), expected);
  const uie::Value m = state.getOr("modalBox");
  EXPECT_EQ(keys(m), (std::vector<std::string>{"type", "commonBoxType", "title", "message", "object_id", "alert",
                                               "aboutData", "lowARPUInfo", "signupData"}));
  EXPECT_EQ(m.getOr("type").toUtf8(), "alert");
  EXPECT_EQ(m.getOr("object_id").intReading(), 5);
  EXPECT_EQ(keys(m.getOr("alert")), (std::vector<std::string>{"caption", "text", "buttons"}));
  EXPECT_EQ(keys(m.getOr("alert").getOr("buttons").at(0)), (std::vector<std::string>{"action", "text", "is_default"}));
  EXPECT_TRUE(m.getOr("alert").getOr("buttons").at(0).getOr("is_default").boolValue());
  EXPECT_EQ(m.getOr("lowARPUInfo").getOr("lowARPUState").toUtf8(), "expire_x_days");
  EXPECT_TRUE(undefinedOnWire(m.getOr("signupData").getOr("mode")));  // 7 is no mode
  EXPECT_EQ(state.getOr("contactUnavailable").getOr("contactName").toUtf8(), "Ann");
  EXPECT_EQ(keys(state.getOr("securityCode")), (std::vector<std::string>{"progress", "error"}));
}

TEST_F(ScreenObjectTest, NamesConvertByOneTableBothWays) {
  const char* const names[] = {"home",   "contacts", "meeting",  "phone",           "messages",
                               "security_code", "update", "progress", "contact_unavailable"};
  // The index in this list is the screen's number, so inserting a name in the middle would shift
  // those after it.
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(OM::screenName(i).toUtf8(), names[i]);
    EXPECT_EQ(OM::screenFromName(names[i]), i);
  }
  EXPECT_TRUE(OM::screenName(9).isUndefined());
  EXPECT_TRUE(OM::screenName(-1).isUndefined());
  // Panels are found by name alone: a word that is not in the table gives panel 0, and so does the
  // number 3, which is not taken as an index.
  EXPECT_EQ(OM::settingsPanelFromValue(uie::Value("updates")), 10);
  EXPECT_EQ(OM::settingsPanelFromValue(uie::Value("General")), 0);
  EXPECT_EQ(OM::settingsPanelFromValue(uie::Value(3)), 0);
  EXPECT_EQ(Screen::modalBoxTypeName(9), std::string("limited-upgrade"));
  // For a box type the answer outside the table is a null pointer, not an undefined value, because
  // this function returns plain C text.
  EXPECT_EQ(Screen::modalBoxTypeName(22), nullptr);
}

TEST_F(ScreenObjectTest, GoToScreenByNameGoesHomeForUnknownNames) {
  const struct {
    const char* name;
    const char* screen;
  } cases[] = {{"messages", "messages"}, {"Home", "home"}, {"nowhere", "home"}, {"", "home"}, {"phone", "phone"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves home first, so that a row expecting "home" proves the call went there and did not
    // simply leave the screen alone.
    screen->goToScreen(Screen::kContacts);
    // Quoted through the bridge's helper so that any name, the empty one included, makes a valid
    // argument.
    call("goToScreen", "[" + uie::bridge::jsonQuote(c.name) + "]");
    EXPECT_EQ(call("getState").getOr("currentScreen").toUtf8(), c.screen);
  }
}

TEST_F(ScreenObjectTest, APageBoxReadsConfirmAndItsAnswerRemovesIt) {
  // The empty title is replaced by "Confirm", and with no further arguments the box gets the "ok"
  // buttons and object number 0.
  call("showModalBox", R"(["", "Proceed?"])");
  const uie::Value m = call("getState").getOr("modalBox");
  EXPECT_EQ(m.getOr("title").toUtf8(), "Confirm");
  EXPECT_EQ(m.getOr("type").toUtf8(), "common");
  EXPECT_EQ(m.getOr("commonBoxType").toUtf8(), "ok");
  EXPECT_EQ(m.getOr("object_id").intReading(), 0);
  // Taken once the box is up, so the difference counts what the answer causes: one change for
  // removing the box.
  const int before = screenChanges();
  call("modalBoxResponse", R"(["ok"])");
  // Looks the key up without a fallback, since the point is that "modalBox" is gone from the map
  // and not merely empty.
  EXPECT_FALSE(call("getState").get("modalBox"));
  EXPECT_EQ(screenChanges(), before + 1);

  call("testShowModal", "[12]");
  EXPECT_EQ(call("getState").getOr("modalBox").getOr("type").toUtf8(), "about");
  // A number outside the table still shows a box; it is the type alone that has no name and
  // crosses as undefined.
  call("testShowModal", "[99]");
  EXPECT_TRUE(undefinedOnWire(call("getState").getOr("modalBox").getOr("type")));
}

TEST_F(ScreenObjectTest, TheMainWindowClosedCancelsTheBoxWithoutScreenChange) {
  call("showMainWindow");
  std::string answer;
  // The callback writes to a local by reference, so it must be answered before the test ends;
  // closing the window does that.
  screen->showModal("?", "Q", [&](const std::string& a) { answer = a; });
  // Showing the box may itself count as a change, so the starting figure is read after it.
  const int before = screenChanges();
  call("notifyMainWindowClosed");
  // Whoever asked the question still gets an answer when the window goes away, so no caller is
  // left waiting.
  EXPECT_EQ(answer, "cancel");
  EXPECT_EQ(screenChanges(), before);
  EXPECT_FALSE(call("getState").getOr("mainWindowShown").boolValue());
  EXPECT_EQ(host->count("notifyMainWindowClosed"), 1);
}

TEST_F(ScreenObjectTest, ClosingTheMainWindowIsAllowedOnlyWithoutAMeeting) {
  // With no meeting and no box the page may close the window; the dismissal is logged and no
  // meeting is asked to stop.
  EXPECT_TRUE(call("closeMainWindowRequest").boolValue());
  EXPECT_TRUE(log->contains(R"([analytics] postAppEvent app_initiation/app_dismiss label "")"));
  EXPECT_FALSE(meeting->stopRequest());

  // During a meeting the window stays and the meeting is stopped with the
  // question first: afterwards the window hides when the tray can bring it
  // back (0x4), else the program closes (0x8).
  meeting->setState(2);
  for (const bool tray : {false, true}) {
    SCOPED_TRACE(tray ? "with a tray" : "without a tray");
    Screen::ScreenController::Actions actions;
    // The flag is captured by value because the action is kept by the controller and outlives this
    // statement.
    actions.trayShown = [tray] { return tray; };
    screen->setActions(std::move(actions));
    EXPECT_FALSE(call("closeMainWindowRequest").boolValue());
    // Guards the dereferences below; the second pass reads the request made by its own call, which
    // the differing flags confirm.
    ASSERT_TRUE(meeting->stopRequest());
    EXPECT_EQ(meeting->stopRequest()->reason, 1);
    EXPECT_EQ(meeting->stopRequest()->flags, tray ? 0x4u : 0x8u);
    EXPECT_EQ(meeting->stopRequest()->message, "");
  }

  // A busy application keeps its window.
  meeting->setState(0);
  // The meeting is back to state 0 here, so the open box alone is what makes the request fail.
  screen->showModal("?", "", nullptr);
  EXPECT_FALSE(call("closeMainWindowRequest").boolValue());
}

TEST_F(ScreenObjectTest, BannerAndUpdateProgressAsTexts) {
  const uie::Value none = call("getCurrentBanner");
  // No banner is an empty text and not undefined, so the page can use the result as a string
  // straight away.
  EXPECT_TRUE(none.isString());
  EXPECT_EQ(none.toUtf8(), "");

  auto* update = Application::App::getUpdateManager();
  const struct {
    Update::UpdateManager::InstallerProgress progress;
    const char* first;
    int second;
  } cases[] = {
      {{true, false, 0.5}, "loading", 50},
      {{true, false, 0.999}, "loading", 99},
      {{false, true, 0}, "launching", 0},
      {{false, false, 0}, "updating", 0},
  };
  // The first flag gives "loading" with a percentage, the second gives "launching", and neither
  // gives "updating". The percentage is cut off, not rounded: 0.999 gives 99, where rounding would
  // show 100 before the loading is complete.
  for (const auto& c : cases) {
    update->setInstallerState(c.progress);
    const uie::Value p = get("updateProgress");
    EXPECT_EQ(p.getOr("first").toUtf8(), c.first);
    EXPECT_EQ(p.getOr("second").intReading(), c.second);
  }
}

TEST_F(ScreenObjectTest, ChildObjectsAreMadeOnceAndKept) {
  const uie::Value home = get("home");
  // Handles are compared, not contents: the same number from two reads means the bridge met the
  // same object both times.
  EXPECT_EQ(home.getOr("h").intReading(), get("home").getOr("h").intReading());
  EXPECT_EQ(home.getOr("class").toUtf8(), "Home");
  const uie::Value popup = get("postMeetingPopup");
  EXPECT_EQ(popup.getOr("class").toUtf8(), "PostMeetingPopup");
  EXPECT_EQ(popup.getOr("h").intReading(), get("postMeetingPopup").getOr("h").intReading());
}

// The popup pages read the session's state by the service's names; images
// and links that are not web addresses never reach them.
TEST_F(ScreenObjectTest, ThePostMeetingPopupStateKeepsOnlyWebAddresses) {
  Meeting::PostMeetingPopupState state;
  state.recordingUrl = "https://q.test/s/1";
  state.content.type = "image";
  state.content.buttonText = "See plans";
  state.content.siteTag = "pm";
  // Each address is judged by itself. The horizontal picture loses this link but keeps its image,
  // and the vertical one loses its image but keeps its link.
  state.content.desktopHorizontal.link = "javascript:alert(1)";
  state.content.desktopHorizontal.mediaFile.url = "https://q.test/p.png";
  state.content.desktopHorizontal.mediaFile.width = 728;
  // Neither a script nor a file address passes; both https and plain http do. A refused address
  // becomes an empty text, so its key stays in place.
  state.content.desktopVertical.mediaFile.url = "file:///etc/passwd";
  state.content.desktopVertical.link = "http://q.test/pricing";
  state.busy = true;
  // Converts the record directly, without the bridge, so no controller or popup has to be set up.
  const uie::Value v = OM::PostMeetingPopup::stateValue(state);
  EXPECT_EQ(v.getOr("recording").getOr("recordingUrl").toUtf8(), "https://q.test/s/1");
  EXPECT_FALSE(v.getOr("recording").getOr("recordingUrlError").boolValue());
  EXPECT_TRUE(v.getOr("busy").boolValue());
  // The page's shape differs from the record's: buttonText becomes button_text, siteTag moves
  // under "tags", and the pictures sit under "image".
  const uie::Value content = v.getOr("content");
  EXPECT_EQ(content.getOr("button_text").toUtf8(), "See plans");
  EXPECT_EQ(content.getOr("tags").getOr("site_tag").toUtf8(), "pm");
  const uie::Value horizontal = content.getOr("image").getOr("desktop_horizontal");
  EXPECT_EQ(horizontal.getOr("link").toUtf8(), "");
  EXPECT_EQ(horizontal.getOr("media_file").getOr("url").toUtf8(), "https://q.test/p.png");
  EXPECT_EQ(horizontal.getOr("media_file").getOr("width").intReading(), 728);
  const uie::Value vertical = content.getOr("image").getOr("desktop_vertical");
  EXPECT_EQ(vertical.getOr("media_file").getOr("url").toUtf8(), "");
  EXPECT_EQ(vertical.getOr("link").toUtf8(), "http://q.test/pricing");
}

TEST_F(ScreenObjectTest, SettingsAndTheProxyWindowFromThePage) {
  call("showSettings", R"(["security", ""])");
  EXPECT_TRUE(call("getState").getOr("settingsShown").boolValue());
  // The switch below also touches the lobby, so a meeting has to be current first.
  auto conference = std::make_shared<qrv_test::FakeConference>();
  meeting->setCurrentMeeting(conference);
  screen->showModalBox(ModalBox(ModalBoxType::in_meeting_invite, 0));
  call("showSettings", R"(["security", ""])");
  // The three figures below are all measured from here, so the calls after this line must keep
  // their order.
  const int before = screenChanges();
  call("switchToProxyWindow");
  EXPECT_FALSE(call("getState").getOr("settingsShown").boolValue());
  EXPECT_FALSE(call("getState").get("modalBox"));
  // Two changes for one call, which closed both the settings and the modal box.
  EXPECT_EQ(screenChanges(), before + 2);
  EXPECT_TRUE(meeting->lobbyController()->state.noAudioInProgress);

  call("closeUpdateBanner");
  // Closing the banner adds one change of its own, the third since the starting figure.
  EXPECT_EQ(screenChanges(), before + 3);
  call("setFrontendModalState", "[true]");
  EXPECT_TRUE(call("getState").getOr("frontendModalShown").boolValue());
  // The flag is stored and readable, but setting it announces nothing: the figure is still three.
  EXPECT_EQ(screenChanges(), before + 3);
}

// ---- the home object, as the home pages reach it ------------------------------

class HomeObjectTest : public ScreenObjectTest {
 protected:
  // The base has to run first, since the home object is reached through the handle of "screen"
  // that it obtains. The handle taken here needs no clean-up of its own, as the base's TearDown
  // resets the bridge.
  void SetUp() override {
    ScreenObjectTest::SetUp();
    homeHandle = get("home").getOr("h").intReading().value_or(0);
    ASSERT_GT(homeHandle, 0);
  }
  // The same request as the base class's call, sent to the home object's handle, with the same
  // demands on name and args.
  uie::Value callHome(const std::string& name, const std::string& args = "[]") {
    const auto reply = bridge.handle(R"({"op":"call","h":)" + std::to_string(homeHandle) + R"(,"name":")" + name +
                                     R"(","args":)" + args + "}");
    EXPECT_TRUE(reply.ok) << name << ": " << reply.text;
    return uie::parseJson(reply.text).value_or(uie::Value());
  }
  uie::Value getHome(const std::string& name) {
    const auto reply =
        bridge.handle(R"({"op":"get","h":)" + std::to_string(homeHandle) + R"(,"name":")" + name + R"("})");
    EXPECT_TRUE(reply.ok) << name << ": " << reply.text;
    return uie::parseJson(reply.text).value_or(uie::Value());
  }
  int32_t homeHandle = 0;
};

TEST_F(HomeObjectTest, TheStateBeforeAnySignInHasItsKeysInOrderAndNoErrors) {
  const uie::Value state = callHome("getState");
  // Neither error key nor "lowARPUInfo" is there yet: a part that has nothing to say is left out,
  // not sent empty.
  EXPECT_EQ(keys(state), (std::vector<std::string>{"currentScreen", "progress", "loggedIn", "hostAfterLogin",
                                                   "adhocAvailable", "ssoEnabled", "brandSSOEnabled", "name", "email",
                                                   "meetingId", "meetingOption"}));
  EXPECT_EQ(state.getOr("currentScreen").toUtf8(), "home");
  EXPECT_FALSE(state.getOr("progress").boolValue());
  EXPECT_TRUE(state.getOr("ssoEnabled").boolValue());
  EXPECT_FALSE(state.getOr("brandSSOEnabled").boolValue());
  EXPECT_EQ(state.getOr("meetingOption").toUtf8(), "pmi");

  // The errors and the plan's state come in their places once present.
  screen->homeScreen()->onAppStarted();
  // The empty meeting number makes the join fail, which is what puts "enterConferenceError" in the
  // state.
  callHome("joinWithCredentials", R"([{"name": "Ann", "meeting_id": ""}])");
  callHome("login");  // the join errors stay, the join fields go
  // An address with nothing after the @ is refused, which supplies the login error.
  callHome("loginWithCredentials", R"([{"login": "  ann@", "password": "pw"}])");
  const uie::Value after = callHome("getState");
  // The login error comes before the join error although it arose later, both ahead of
  // "meetingOption", and the plan's state is last.
  EXPECT_EQ(keys(after), (std::vector<std::string>{"currentScreen", "progress", "loggedIn", "hostAfterLogin",
                                                   "adhocAvailable", "ssoEnabled", "brandSSOEnabled", "name", "email",
                                                   "meetingId", "loginError", "enterConferenceError",
                                                   "meetingOption", "lowARPUInfo"}));
  EXPECT_EQ(uie::toJson(after.getOr("loginError")),
            R"({"valid":false,"fields":{"login":"This email address looks invalid. Please review and try again."}})");
  EXPECT_EQ(uie::toJson(after.getOr("lowARPUInfo")), R"({"days":0,"lowARPUState":"none"})");
}

TEST_F(HomeObjectTest, TheJoinFormFromThePage) {
  // 33 digits are refused as a number while "123" below is accepted. The failed form also takes
  // the page to the join screen.
  callHome("joinWithCredentials", "[{\"name\": \"Ann\", \"meeting_id\": \"" + std::string(33, '1') + "\"}]");
  uie::Value state = callHome("getState");
  EXPECT_EQ(state.getOr("currentScreen").toUtf8(), "join_meeting");
  EXPECT_EQ(uie::toJson(state.getOr("enterConferenceError")),
            R"({"valid":false,"fields":{"meeting_id":"Invalid online meeting ID or Unidial"}})");

  callHome("joinWithCredentials", R"([{"name": "   ", "meeting_id": "123"}])");
  state = callHome("getState");
  // Blanks alone count as no name. The error about the number from the first try is gone, so each
  // submit replaces the errors of the one before.
  EXPECT_EQ(uie::toJson(state.getOr("enterConferenceError")),
            R"({"valid":false,"fields":{"name":"Missing participant name"}})");
  // The name is kept as typed, blanks included, even though it was judged empty.
  EXPECT_EQ(state.getOr("name").toUtf8(), "   ");

  callHome("joinWithCredentials", R"([{"name": "Ann", "meeting_id": "123", "persist": 1, "history": ["9", "8"]}])");
  // Counted from the start of the test, so this also shows that the two refused forms asked for no
  // meeting.
  EXPECT_EQ(meeting->joinRequests, 1);
  EXPECT_FALSE(callHome("getState").get("enterConferenceError"));
  ASSERT_TRUE(screen->homeScreen()->lastJoinForm());
  // The page sent 1 and not true; the number is read as a yes.
  EXPECT_TRUE(screen->homeScreen()->lastJoinForm()->persist);
  // The page reads the form back with the entries of the last submit.
  const uie::Value saved = getHome("joinCredentials");
  EXPECT_EQ(saved.getOr("name").toUtf8(), "Ann");
  EXPECT_EQ(saved.getOr("meeting_id").toUtf8(), "123");
}

TEST_F(HomeObjectTest, WordsConvertByOneTableBothWaysAndProvidersByDomain) {
  const char* const pages[] = {"home", "join_meeting", "login", "sso_wait", "schedule"};
  // The position in the list is the page's number, and both directions have to agree on it.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(OM::homePageName(i).toUtf8(), pages[i]);
    EXPECT_EQ(OM::homePageFromName(pages[i]), i);
  }
  EXPECT_TRUE(OM::homePageName(5).isUndefined());
  const char* const options[] = {"pmi", "new_adhoc", "existing_adhoc"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(OM::meetingOptionName(i).toUtf8(), options[i]);
    EXPECT_EQ(OM::meetingOptionFromName(options[i]), i);
  }
  // Matching heeds the case: had it not, this would give 1. An unknown word falls back to 0, which
  // is "pmi".
  EXPECT_EQ(OM::meetingOptionFromName("New_adhoc"), 0);
  EXPECT_TRUE(OM::meetingOptionName(3).isUndefined());
  const char* const states[] = {"none", "audio_only", "reactivation_needed", "expire_x_days"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(OM::lowArpuStateName(i).toUtf8(), states[i]);
    EXPECT_EQ(OM::lowArpuStateFromName(states[i]), i);
  }
  const char* const providers[] = {"google", "facebook", "apple", "qrv_ad", "unc"};
  // Providers are numbered from 1, hence the i - 1 in the list; 0 means no provider, has no text,
  // and is what an unknown word turns into.
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(OM::ssoProviderText(i).toUtf8(), providers[i - 1]);
    EXPECT_EQ(OM::ssoProviderType(uie::Value(providers[i - 1])), i);
    // A provider may also be given by its number, which comes back unchanged, unlike the settings
    // panel, where a number is ignored.
    EXPECT_EQ(OM::ssoProviderType(uie::Value(int32_t{i})), i);
  }
  EXPECT_TRUE(OM::ssoProviderText(0).isUndefined());
  EXPECT_EQ(OM::ssoProviderType(uie::Value("Google")), 0);

  // "setMeetingOption" with a word outside the table stores pmi.
  callHome("setMeetingOption", R"(["existing_adhoc"])");
  // Shows that the first word was stored, so the "pmi" read after the next call is a real change
  // and not the starting value.
  EXPECT_TRUE(getHome("enabledAdhoc").boolValue());
  callHome("setMeetingOption", R"(["sometimes"])");
  EXPECT_EQ(callHome("getState").getOr("meetingOption").toUtf8(), "pmi");

  // The directory's domain, in any case; other addresses have no provider.
  const struct {
    const char* email;
    const char* provider;  // nullptr: undefined
  } rows[] = {
      {"user@directory.quorvane.test", "qrv_ad"},
      {"User@Directory.Quorvane.TEST", "qrv_ad"},
      {"user@example.test", nullptr},
      {"user@directory.quorvane.test.example", nullptr},
  };
  // The whole domain has to match: the last address merely begins with the directory's domain and
  // gets no provider, while a difference in case alone does no harm.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.email);
    // The address is put between quotes without escaping, so the rows must hold no quotes or
    // backslashes.
    const uie::Value v = callHome("SSOBrandByEmail", "[\"" + std::string(row.email) + "\"]");
    if (row.provider) EXPECT_EQ(v.toUtf8(), row.provider);
    else EXPECT_TRUE(undefinedOnWire(v)) << uie::toJson(v);
  }
  // Leading blanks are forgiven, but a domain without a dot is not.
  EXPECT_EQ(callHome("checkEmail", R"(["  ann@example.test"])"), uie::Value(true));
  EXPECT_EQ(callHome("checkEmail", R"(["ann@example"])"), uie::Value(false));
}

}  // namespace screen_object_test

namespace screen_object_test {

// The meeting object's state: the record under its script keys, in order.
TEST_F(ScreenObjectTest, MeetingStateCarriesTheRecordUnderItsScriptKeys) {
  // Built directly on the fixture's meeting controller and read without the bridge, so the values
  // below are plain ones and not their wire form.
  uie::AssetHolder<OM::Meeting> object{new OM::Meeting(meeting)};
  Meeting::MeetingState data;
  data.hostExtra = true;
  data.lobbyShown = true;
  data.totalTime = 3600;
  data.attendeeCountShown = false;
  data.switching = true;  // not exported
  data.reconnecting = true;
  // The record reaches the object through the controller, so it has to be filled in completely
  // before this line.
  meetingChanges(2, data);
  const uie::Value state = object->getState();
  // The expected list is taken from the program's own table, which would follow any edit to it;
  // the first and last names are therefore spelled out below as well.
  const std::vector<std::string> expected(std::begin(Meeting::kMeetingStateKeys), std::end(Meeting::kMeetingStateKeys));
  EXPECT_EQ(keys(state), expected);
  EXPECT_EQ(expected.front(), "host");
  EXPECT_EQ(expected.back(), "reconnecting");
  for (const char* key : {"hostExtra", "lobbyShown", "reconnecting"}) EXPECT_TRUE(state.getOr(key).boolValue()) << key;
  // Checks the false values too: "host" stays false while its neighbour "hostExtra" is true, so a
  // value written under the wrong key would show.
  for (const char* key : {"host", "inMeeting", "attendeeCountShown", "leaving"}) EXPECT_FALSE(state.getOr(key).boolValue()) << key;
  EXPECT_EQ(state.getOr("totalTime").intReading().value_or(0), 3600);
}

}  // namespace screen_object_test
