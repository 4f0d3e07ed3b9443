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
#include "om/scriptom/ScriptOM.h"
#include "screen/ModalBox.h"
#include "ui/bridge/PageBridge.h"
#include "ui/engine/EngineSettings.h"
#include "ui/engine/Utf.h"
#include "update/UpdateManager.h"

namespace {

using Screen::ModalBox;
using Screen::ModalBoxType;

// A page in the same thread: scripts are answered when the loop turns.
class FakePage : public uie::bridge::IPageTransport {
 public:
  void evaluate(const std::string&, std::function<void(bool)> done) override { pending.push_back(std::move(done)); }
  void scheduleFlush() override {}
  bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds) override {
    while (!pending.empty()) {
      auto cb = std::move(pending.front());
      pending.pop_front();
      if (cb) cb(true);
    }
    return done();
  }
  std::deque<std::function<void(bool)>> pending;
};

class ScreenObjectTest : public qrv_test::ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    OM::ScriptOMSources sources;
    sources.screenController = [] { return Application::App::getScreenController(); };
    OM::setScriptOMSources(std::move(sources));
    uie::setGlobalAsset(root.get());
    const int32_t rootHandle = handleOf(bridge.handle(R"({"op":"root"})"));
    screenHandle = handleOf(bridge.handle(R"({"op":"get","h":)" + std::to_string(rootHandle) + R"(,"name":"screen"})"));
    ASSERT_GT(screenHandle, 0);
  }

  void TearDown() override {
    bridge.reset();
    uie::setGlobalAsset(nullptr);
    root.reset(nullptr);
    OM::setScriptOMSources({});
    ScreenFixture::TearDown();
  }

  static int32_t handleOf(const uie::bridge::PageBridge::Reply& reply) {
    std::optional<uie::Value> v = uie::parseJson(reply.text);
    return reply.ok && v ? v->getOr("h").intReading().value_or(0) : 0;
  }

  // The page calls a member of ScriptOM.screen with JSON arguments.
  uie::Value call(const std::string& name, const std::string& args = "[]") {
    const auto reply = bridge.handle(R"({"op":"call","h":)" + std::to_string(screenHandle) + R"(,"name":")" + name +
                                     R"(","args":)" + args + "}");
    EXPECT_TRUE(reply.ok) << name << ": " << reply.text;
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

  static std::vector<std::string> keys(const uie::Value& map) {
    std::vector<std::string> out;
    for (const auto& e : map.entries()) out.push_back(uie::utf16ToUtf8(e.first));
    return out;
  }

  uie::AssetHolder<ScriptOM> root{new ScriptOM};
  FakePage page;
  uie::bridge::PageBridge bridge{page};
  int32_t screenHandle = 0;
};

const std::vector<std::string> kStateKeys = {
    "currentScreen",     "loggedIn",           "mainWindowShown",  "si2sWindowShown",  "reportIssueWindowShown",
    "frontendModalShown", "dialpadWindowShown", "proxyWindowShown", "settingsShown",    "sidebarShown",
    "incomingCallShown", "phoneIncomingCall",  "chatIncomingCall"};

TEST_F(ScreenObjectTest, TheStateMapHasItsThirteenKeysThenOnlyThePartsPresent) {
  EXPECT_EQ(keys(call("getState")), kStateKeys);
  EXPECT_EQ(call("getState").getOr("currentScreen").toUtf8(), "home");

  screen->setSecurityCode(Screen::SecurityCode{true, false});
  screen->setContactUnavailable(Screen::ContactUnavailable{"Ann", {}});
  ModalBox box(ModalBoxType::alert, 5);
  box.alert = Screen::AlertData{"Caption", "Text", 9, {{"cmd.exit", "Quit", true}}};
  box.aboutData = Screen::AboutData{"Quorvane", "1.2.3", "http://127.0.0.1:8080/support"};
  box.lowARPUInfo = Screen::LowARPUInfo{4, 3};
  box.signupData = Screen::SignupData{"a@example.test", 7};
  screen->showModalBox(box);

  const uie::Value state = call("getState");
  std::vector<std::string> expected = kStateKeys;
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
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(OM::screenName(i).toUtf8(), names[i]);
    EXPECT_EQ(OM::screenFromName(names[i]), i);
  }
  EXPECT_TRUE(OM::screenName(9).isUndefined());
  EXPECT_TRUE(OM::screenName(-1).isUndefined());
  EXPECT_EQ(OM::settingsPanelFromValue(uie::Value("updates")), 10);
  EXPECT_EQ(OM::settingsPanelFromValue(uie::Value("General")), 0);
  EXPECT_EQ(OM::settingsPanelFromValue(uie::Value(3)), 0);
  EXPECT_EQ(Screen::modalBoxTypeName(9), std::string("limited-upgrade"));
  EXPECT_EQ(Screen::modalBoxTypeName(22), nullptr);
}

TEST_F(ScreenObjectTest, GoToScreenByNameGoesHomeForUnknownNames) {
  const struct {
    const char* name;
    const char* screen;
  } cases[] = {{"messages", "messages"}, {"Home", "home"}, {"nowhere", "home"}, {"", "home"}, {"phone", "phone"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    screen->goToScreen(Screen::kContacts);
    call("goToScreen", "[" + uie::bridge::jsonQuote(c.name) + "]");
    EXPECT_EQ(call("getState").getOr("currentScreen").toUtf8(), c.screen);
  }
}

TEST_F(ScreenObjectTest, APageBoxReadsConfirmAndItsAnswerRemovesIt) {
  call("showModalBox", R"(["", "Proceed?"])");
  const uie::Value m = call("getState").getOr("modalBox");
  EXPECT_EQ(m.getOr("title").toUtf8(), "Confirm");
  EXPECT_EQ(m.getOr("type").toUtf8(), "common");
  EXPECT_EQ(m.getOr("commonBoxType").toUtf8(), "ok");
  EXPECT_EQ(m.getOr("object_id").intReading(), 0);
  const int before = screenChanges();
  call("modalBoxResponse", R"(["ok"])");
  EXPECT_FALSE(call("getState").get("modalBox"));
  EXPECT_EQ(screenChanges(), before + 1);

  call("testShowModal", "[12]");
  EXPECT_EQ(call("getState").getOr("modalBox").getOr("type").toUtf8(), "about");
  call("testShowModal", "[99]");
  EXPECT_TRUE(undefinedOnWire(call("getState").getOr("modalBox").getOr("type")));
}

TEST_F(ScreenObjectTest, TheMainWindowClosedCancelsTheBoxWithoutScreenChange) {
  call("showMainWindow");
  std::string answer;
  screen->showModal("?", "Q", [&](const std::string& a) { answer = a; });
  const int before = screenChanges();
  call("notifyMainWindowClosed");
  EXPECT_EQ(answer, "cancel");
  EXPECT_EQ(screenChanges(), before);
  EXPECT_FALSE(call("getState").getOr("mainWindowShown").boolValue());
  EXPECT_EQ(host->count("notifyMainWindowClosed"), 1);
}

TEST_F(ScreenObjectTest, ClosingTheMainWindowIsAllowedOnlyWithoutAMeeting) {
  EXPECT_TRUE(call("closeMainWindowRequest").boolValue());
  EXPECT_TRUE(log->contains(R"([analytics] postAppEvent app_initiation/app_dismiss label "")"));
  EXPECT_FALSE(meeting->stopRequest());

  meeting->setState(2);
  EXPECT_FALSE(call("closeMainWindowRequest").boolValue());
  ASSERT_TRUE(meeting->stopRequest());
  EXPECT_EQ(meeting->stopRequest()->nextAction, 1);
  EXPECT_EQ(meeting->stopRequest()->flags, 4);
  EXPECT_EQ(meeting->stopRequest()->text, "");

  // A busy application keeps its window.
  meeting->setState(0);
  screen->showModal("?", "", nullptr);
  EXPECT_FALSE(call("closeMainWindowRequest").boolValue());
}

TEST_F(ScreenObjectTest, BannerAndUpdateProgressAsTexts) {
  const uie::Value none = call("getCurrentBanner");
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
  for (const auto& c : cases) {
    update->setInstallerProgress(c.progress);
    const uie::Value p = get("updateProgress");
    EXPECT_EQ(p.getOr("first").toUtf8(), c.first);
    EXPECT_EQ(p.getOr("second").intReading(), c.second);
  }
}

TEST_F(ScreenObjectTest, ChildObjectsAreMadeOnceAndKept) {
  const uie::Value home = get("home");
  EXPECT_EQ(home.getOr("h").intReading(), get("home").getOr("h").intReading());
  EXPECT_EQ(home.getOr("class").toUtf8(), "Home");
  const uie::Value popup = get("postMeetingPopup");
  EXPECT_EQ(popup.getOr("class").toUtf8(), "PostMeetingPopup");
  EXPECT_EQ(popup.getOr("h").intReading(), get("postMeetingPopup").getOr("h").intReading());
}

TEST_F(ScreenObjectTest, SettingsAndTheProxyWindowFromThePage) {
  call("showSettings", R"(["security", ""])");
  EXPECT_TRUE(call("getState").getOr("settingsShown").boolValue());
  auto conference = std::make_shared<qrv_test::FakeConference>();
  meeting->setCurrentMeeting(conference);
  screen->showModalBox(ModalBox(ModalBoxType::in_meeting_invite, 0));
  call("showSettings", R"(["security", ""])");
  const int before = screenChanges();
  call("switchToProxyWindow");
  EXPECT_FALSE(call("getState").getOr("settingsShown").boolValue());
  EXPECT_FALSE(call("getState").get("modalBox"));
  EXPECT_EQ(screenChanges(), before + 2);
  EXPECT_EQ(meeting->lobbyController()->continueWithoutAudioRequests, 1);

  call("closeUpdateBanner");
  EXPECT_EQ(screenChanges(), before + 3);
  call("setFrontendModalState", "[true]");
  EXPECT_TRUE(call("getState").getOr("frontendModalShown").boolValue());
  EXPECT_EQ(screenChanges(), before + 3);
}

}  // namespace
