// The settings controller over a recording account and a real update
// manager, and the settings script object as a page calls it.
#include "settings/SettingsController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "account/AccountController.h"
#include "om/settings/Settings.h"
#include "ui/UIEvents.h"
#include "ui/engine/Binding.h"
#include "update/UpdateManager.h"
#include "webapi/webdata/Subscription.h"

namespace settings_controller_test {

using Settings::SettingsController;

// Stands in for the signed-in account: the three overridden members answer from plain fields,
// while the signals stay those of the base class. A test emits such a signal on this object and
// the handlers that init connected run against the fields it has just set.
class RecordingAccount : public Controllers::AccountController {
 public:
  bool isLoggedIn() const override { return signedIn; }
  std::shared_ptr<web::Subscription> subscription() const override { return current; }
  std::shared_ptr<WebAPI::TaskWSCall_updateSubscription> setAudioAttribute(const std::string& key,
                                                                           const std::string& value) override {
    sent.emplace_back(key, value);
    // No request is started, so there is no task to hand back; updateAudioAttribute has to manage
    // with null here.
    return nullptr;
  }
  bool signedIn = true;
  std::shared_ptr<web::Subscription> current;
  std::vector<std::pair<std::string, std::string>> sent;
};

// Wires a shared controller to the recording account and the update manager, and collects what
// leaves it: page events by name, conference attributes and notification texts. Tests change the
// fields between calls, since the lambdas read them through this each time they are asked.
class SettingsControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value&) { events.push_back(name); });
    // The phone, attendee, proxy and capture method entries stay empty, so init also runs here
    // without a phone controller to connect to.
    SettingsController::Neighbours n;
    n.account = [this]() -> std::shared_ptr<Controllers::IAccount> { return account; };
    n.updates = [this] { return updates.get(); };
    n.inMeeting = [this] { return meetingRuns; };
    n.setConferenceAttribute = [this](const std::string& name, const std::string& value) {
      attributes.emplace_back(name, value);
    };
    n.notify = [this](const std::string& text) { notifications.push_back(text); };
    // Has to come before init, which asks these functions for the sources it connects to.
    controller->setNeighbours(std::move(n));
    controller->init();
  }
  void TearDown() override {
    updates->stop();
    // The sink is global and captures this, so it must be gone before the fixture is.
    Controllers::setUIEventSink(nullptr);
  }
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& e : events) n += e == name;
    return n;
  }

  std::shared_ptr<RecordingAccount> account = std::make_shared<RecordingAccount>();
  std::shared_ptr<Update::UpdateManager> updates = std::make_shared<Update::UpdateManager>();
  // Declared after the account and the update manager, so the fixture drops its controller first,
  // while both signal sources are still there.
  std::shared_ptr<SettingsController> controller = std::make_shared<SettingsController>();
  bool meetingRuns = false;
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::string> notifications;
  std::vector<std::string> events;
};

TEST(SettingsControllerInit, NeedsASharedOwner) {
  // An object on the stack has no shared_ptr owner, so init cannot obtain a reference to itself
  // and throws instead of connecting handlers.
  SettingsController unowned;
  EXPECT_THROW(unowned.init(), std::bad_weak_ptr);
}

TEST_F(SettingsControllerTest, ShowPanelPicksTheDefaultOnlyForZero) {
  struct Case {
    int asked;
    const char* action;  // of the update manager's configuration
    // 0 resolves to 1 ("general") or, for both action words that offer an update, to 10
    // ("updates"). 42 names no panel and is still kept as given.
    int shown;
  } cases[] = {{0, "", 1}, {0, "update_available", 10}, {0, "update", 10}, {42, "update", 42}, {3, "", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.asked) + " " + c.action);
    // The action is read while showPanel runs, so setting the field is enough and no update check
    // has to finish first.
    updates->webConfig()->data.action = c.action;
    events.clear();
    controller->showPanel(c.asked);
    EXPECT_EQ(controller->state.panel, c.shown);
    EXPECT_EQ(count("settings-change"), 1);
  }
}

// The service receives the setting in all three cases. The conference gets its attributes only
// when a meeting runs and the value has a row in the tables: "5m" becomes moderator and 300
// seconds, "2m" has no row.
TEST_F(SettingsControllerTest, MeetingRoomAttributesReachTheServiceAndTheRunningConference) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* label;
    bool inMeeting;
    const char* value;
    Pairs onConference;
    // Expected only for a refused mapping inside a meeting; outside one nothing is mapped, so
    // nothing is logged.
    bool mappingError;
  } cases[] = {
      {"in a meeting", true, "5m", {{"conference_start_how", "moderator"}, {"conference_start_wait", "300"}}, false},
      {"a value without a row", true, "2m", {}, true},
      {"outside a meeting", false, "5m", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    meetingRuns = c.inMeeting;
    account->sent.clear();
    attributes.clear();
    events.clear();
    // Left at true by the row before, it would let the check below pass without the call having
    // set it.
    controller->state.subscriptionUpdating = false;
    qrv_test::ScopedCapture log;
    controller->updateAudioAttribute("wait_for_host", c.value);
    EXPECT_EQ(account->sent, (Pairs{{"wait_for_host", c.value}}));
    EXPECT_EQ(attributes, c.onConference);
    EXPECT_TRUE(controller->state.subscriptionUpdating);
    EXPECT_EQ(count("settings-change"), 1);
    EXPECT_EQ(log->contains(std::string("[settings] Error mapping attribute wait_for_host = ") + c.value),
              c.mappingError);
  }
}

// The rules for a successful answer depend on what was known before. Going from a known empty code
// to a new one protects all five resources if the list is known, so an empty list becomes the full
// one; an unknown list stays unknown. A change from one code to another keeps the list, and
// removing the code takes over the subscription's list.
TEST_F(SettingsControllerTest, SecurityCodeAnswers) {
  using Names = std::vector<std::string>;
  const Names all{"meeting", "meeting_wall", "meeting_resources", "meeting_schedule", "radio"};
  struct Case {
    const char* label;
    // nullopt means the code is not known, an empty string that it is known there is none; the two
    // lead to different lists.
    std::optional<std::string> knownCode;
    std::optional<Names> knownScope;
    std::string code;    // the subscription's
    Names scope;         // the subscription's
    int error;
    std::optional<Names> scopeAfter;
    const char* notification;
  } cases[] = {
      {"a first code protects everything", std::string(), Names{}, "1234", {}, 0, all, "Security code updated"},
      {"a first code, the list unknown", std::string(), std::nullopt, "1234", {}, 0, std::nullopt,
       "Security code updated"},
      {"a changed code keeps the list", std::string("1111"), Names{"radio"}, "1234", {}, 0, Names{"radio"},
       "Security code updated"},
      {"no code: the list comes along", std::string("1111"), Names{"radio"}, "", {"meeting"}, 0, Names{"meeting"},
       "Security code updated"},
      {"a failure still copies the code", std::nullopt, std::nullopt, "9876", {}, 7, std::nullopt,
       "Couldn't update security code"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto s = std::make_shared<web::Subscription>();
    s->resource_password = c.code;
    s->resource_password_scope = c.scope;
    account->current = s;
    // A reference into the live state: the assignments below set up the earlier knowledge
    // directly, without a signal or a notification of their own.
    auto& security = controller->state.security;
    security.resource_password = c.knownCode;
    security.resource_password_scope = c.knownScope;
    security.passwordUpdating = true;
    controller->state.subscriptionUpdating = true;
    notifications.clear();
    events.clear();
    // The signal calls its handlers before it returns, so the results can be checked at once.
    account->resourcePasswordUpdated(c.error);
    EXPECT_FALSE(security.passwordUpdating);
    EXPECT_FALSE(controller->state.subscriptionUpdating);
    EXPECT_EQ(security.resource_password, c.code);
    EXPECT_EQ(security.resource_password_scope, c.scopeAfter);
    EXPECT_EQ(notifications, std::vector<std::string>{c.notification});
    // The code, the list and both updating flags change together under one notification.
    EXPECT_EQ(count("settings-change"), 1);
  }
}

// A subscription signal fills in only what is unknown. While "1234" is known, the later "5555" is
// ignored; signing out makes code and list unknown again, so the next signal takes "5555".
TEST_F(SettingsControllerTest, SigningOutForgetsTheCodeUntilTheNextSubscription) {
  auto s = std::make_shared<web::Subscription>();
  s->resource_password = "1234";
  s->resource_password_scope = {"meeting"};
  account->current = s;
  account->subscriptionChanged();
  EXPECT_EQ(controller->state.security.resource_password, "1234");

  // Changes the very object the account returns, so the check also shows that the controller holds
  // its own copy of the code.
  s->resource_password = "5555";
  account->subscriptionChanged();
  EXPECT_EQ(controller->state.security.resource_password, "1234") << "known values are kept";

  // Set before the signal, so that a handler asking the account sees the same state as the
  // signal's argument.
  account->signedIn = false;
  events.clear();
  account->loggedInChanged(false);
  EXPECT_FALSE(controller->state.security.resource_password);
  EXPECT_FALSE(controller->state.security.resource_password_scope);
  EXPECT_EQ(count("settings-change"), 1);

  account->signedIn = true;
  account->subscriptionChanged();
  EXPECT_EQ(controller->state.security.resource_password, "5555");
  EXPECT_EQ(controller->state.security.resource_password_scope, std::vector<std::string>{"meeting"});

  account->subscriptionUpdating(true);
  EXPECT_TRUE(controller->state.logoutDisabled);
  account->subscriptionUpdating(false);
  EXPECT_FALSE(controller->state.logoutDisabled);
}

TEST_F(SettingsControllerTest, TheUpdateManagersSignalsReachThePages) {
  struct Case {
    const char* label;
    std::function<void()> emit;
    // Both counts are exact, so a 0 demands silence on that event. A finished add-on installation
    // and a failed load of the notes reach the pages through neither.
    int settingsChanges;
    int updateChanges;
  } cases[] = {
      {"check started", [&] { updates->checkStarted(); }, 1, 0},
      {"notes loaded", [&] { updates->changelogLoaded(true); }, 1, 0},
      {"notes failed", [&] { updates->changelogLoaded(false); }, 0, 0},
      {"installer launching", [&] { updates->installerLaunching(); }, 0, 1},
      {"installer progress", [&] { updates->installerProgress(1, 2); }, 0, 1},
      {"installer downloaded", [&] { updates->installerDownloaded(true); }, 0, 1},
      {"add-on launching", [&] { updates->addonInstallerLaunching(); }, 0, 1},
      {"add-on progress", [&] { updates->addonProgress(1, 2); }, 0, 1},
      {"add-on downloaded", [&] { updates->addonDownloaded(false); }, 0, 1},
      {"add-on installed", [&] { updates->addonInstalled(true); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    events.clear();
    c.emit();
    EXPECT_EQ(count("settings-change"), c.settingsChanges);
    EXPECT_EQ(count("update-change"), c.updateChanges);
  }
  // hasUpdate is taken over when a check finishes. "none" stands between the two offering words,
  // so the flag has to go up, down and up again.
  for (const char* action : {"update_available", "none", "update"}) {
    updates->webConfig()->data.action = action;
    updates->checkFinished(true);
    EXPECT_EQ(controller->state.hasUpdate, std::string(action) != "none") << action;
  }
}

// ---- the script object ----

uie::Value call(uie::som_asset_t* object, const char* name, std::vector<uie::Value> args = {}) {
  return uie::callMethod(object, name, args);
}

TEST_F(SettingsControllerTest, TheScriptObjectsStateAndPanels) {
  uie::AssetHolder<OM::Settings> settings(new OM::Settings(controller));
  uie::som_asset_t* object = settings.get();

  const uie::Value first = call(object, "getState");
  ASSERT_TRUE(first.isMap());
  // The panel number starts at 0, which has no script name, so the script reads undefined.
  EXPECT_TRUE(first.getOr("panel").isUndefined());
  EXPECT_FALSE(first.getOr("disabled").boolValue());
  EXPECT_FALSE(first.getOr("hasUpdate").boolValue());
  const uie::Value security = first.getOr("security");
  EXPECT_TRUE(security.getOr("resource_password").isUndefined());
  EXPECT_TRUE(security.getOr("resource_password_scope").isUndefined());
  EXPECT_FALSE(security.getOr("passwordUpdating").boolValue());

  // The match is case-sensitive: "Video" and the empty text both give number 0, and showPanel(0)
  // then picks "general" because no update is offered.
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {{"audio", "audio"}, {"Video", "general"}, {"updates", "updates"}, {"", "general"}};
  for (const Case& c : cases) {
    call(object, "show", {uie::Value(std::string(c.name))});
    EXPECT_EQ(call(object, "getState").getOr("panel").toUtf8(), c.shown) << c.name;
  }
  // The number is kept but has no name, so the page sees undefined and not the panel shown before.
  controller->showPanel(42);
  EXPECT_TRUE(call(object, "getState").getOr("panel").isUndefined());

  const uie::Value profile = call(object, "panel", {uie::Value(std::string("profile"))});
  ASSERT_TRUE(profile.isAsset());
  // The same object comes back on the second call, so what a panel remembers, such as its errors,
  // lasts between calls.
  EXPECT_EQ(call(object, "panel", {uie::Value(std::string("profile"))}).assetValue(), profile.assetValue());
  // An unknown name gives no panel here, whereas show falls back to the default one.
  EXPECT_TRUE(call(object, "panel", {uie::Value(std::string("Profile"))}).isUndefined());

  // Every panel answers the three common methods.
  for (const char* name : {"general", "profile", "audio", "phone", "video", "meeting_settings", "security",
                           "advanced", "messages", "updates"}) {
    uie::som_asset_t* panel = call(object, "panel", {uie::Value(std::string(name))}).assetValue();
    ASSERT_NE(panel, nullptr) << name;
    EXPECT_TRUE(call(panel, "isValid", {uie::Value(42)}).boolValue()) << name;
    EXPECT_TRUE(call(panel, "save", {uie::Value::map()}).isUndefined()) << name;
    EXPECT_TRUE(call(panel, "clearErrors").isUndefined()) << name;
  }

  // A known empty code must reach the script as a string, so that a page can tell it from the
  // undefined of an unknown code.
  controller->state.security.resource_password = "";
  controller->state.security.resource_password_scope = std::vector<std::string>{"meeting", "radio"};
  const uie::Value known = call(object, "getState").getOr("security");
  EXPECT_TRUE(known.getOr("resource_password").isString());
  EXPECT_EQ(known.getOr("resource_password_scope").length(), 2u);
}

// A panel whose check fails as a member can: the script gets the message.
class ThrowingPanel : public OM::SettingsPanel {
 public:
  using SettingsPanel::SettingsPanel;
  bool isValid(uie::Value value) override {
    // A call without arguments arrives here as undefined, which is how the test below triggers the
    // exception.
    if (value.isUndefined()) throw std::runtime_error("no form value");
    return true;
  }
  const uie::Passport* asset_get_passport() const override {
    // Static, because callers receive a pointer to it. The method registered is the base class's
    // isValid; being virtual, it still reaches the override above.
    static const uie::Passport p = uie::PassportBuilder<ThrowingPanel>("ThrowingPanel")
                                       .method<&OM::SettingsPanel::isValid>("isValid")
                                       .build();
    return &p;
  }
};

TEST_F(SettingsControllerTest, AThrowingMemberGivesTheScriptItsMessage) {
  uie::AssetHolder<OM::SettingsPanel> panel(new ThrowingPanel(controller));
  const uie::Value failed = call(panel.get(), "isValid");
  // The binding catches the exception and returns it as an error value carrying the what() text,
  // so it does not travel into the caller.
  ASSERT_TRUE(failed.isError());
  EXPECT_EQ(failed.toUtf8(), "no form value");
  EXPECT_TRUE(call(panel.get(), "isValid", {uie::Value::map()}).boolValue()) << "the next call works";
}

}  // namespace settings_controller_test
