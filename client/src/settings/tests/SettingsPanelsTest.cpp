// The settings panels as the tabs call them, through their passports, over
// the application's real controllers: the account on a stand-in web
// service, the preferences, the shortcuts controller with a recording key
// service, the localisation controller and a meeting controller whose
// conference records its attributes.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AccountTaskTest.h"
#include "application/ServiceSettings.h"
#include "i18n/I18nController.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meetingclient/Types.h"
#include "om/settings/Settings.h"
#include "phone/PhoneController.h"
#include "phone/PhoneServices.h"
#include "preferences/Preferences.h"
#include "settings/SettingsController.h"
#include "shortcuts/NativeShortcuts.h"
#include "shortcuts/ShortcutsController.h"
#include "ui/UIEvents.h"
#include "ui/engine/Atom.h"
#include "ui/engine/Binding.h"
#include "update/Changelog.h"
#include "update/Installer.h"
#include "update/UpdateManager.h"
#include "update/WebConfig.h"
#include "webapi/webdata/RateRecords.h"

namespace settings_panels_test {

// Keeps each installation with its arguments, so tests can count how often the shortcuts
// controller reinstalls the keys. Of the silence it keeps just the latest value.
class RecordingNative : public Shortcuts::NativeShortcuts {
 public:
  void install(bool lowLevel, const std::set<uint32_t>& commands) override { installs.emplace_back(lowLevel, commands); }
  void setSilent(bool s) override { silent = s; }
  std::vector<std::pair<bool, std::set<uint32_t>>> installs;
  bool silent = false;
};

// Records attributes instead of applying them. A write to conference_chat_policy therefore does
// not change chatPolicy; the next read of attribute 1 still gives the value the test put there.
class RecordingConference : public Meeting::IConference {
 public:
  int type() const override { return conference; }
  std::shared_ptr<Meeting::InMeetingInvite> inMeetingInvite() override { return nullptr; }
  void setConferenceAttribute(const std::string& name, const std::string& value) override {
    set.emplace_back(name, value);
  }
  tb::meeting::Attribute conferenceAttribute(int32_t id) override {
    // Built from the field at each read, so a test can change the policy between calls; other ids
    // get a default-constructed attribute.
    return id == 1 ? tb::meeting::Attribute(1, chatPolicy) : tb::meeting::Attribute();
  }
  int32_t chatPolicy = 0;
  std::vector<std::pair<std::string, std::string>> set;
};

uie::Value call(uie::som_asset_t* object, const char* name, std::vector<uie::Value> args = {}) {
  return uie::callMethod(object, name, args);
}
uie::Value get(uie::som_asset_t* object, const char* name) { return uie::getProperty(object, name); }
uie::Value text(const std::string& s) { return uie::Value(s); }
// Builds a form value as a page passes it to isValid and save. A field left out is missing from
// the map, not empty, and form({}) is an empty map.
uie::Value form(std::vector<std::pair<const char*, std::string>> fields) {
  uie::Value v = uie::Value::map();
  for (auto& [k, value] : fields) v.set(k, uie::Value(value));
  return v;
}

// Puts the controllers the panels work with into the application's registry and reaches the panels
// through the script object. The account, the web service and pass() come from the base fixture.
// Because the registry belongs to a process-wide instance, TearDown has to empty what SetUp
// filled, or the next test would find this one's controllers.
class SettingsPanelsTest : public qrv_test::AccountTaskTest {
 protected:
  void SetUp() override {
    // The base goes first on the way up and last on the way down, so its account and service are
    // there for as long as the controllers below use them.
    AccountTaskTest::SetUp();
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value&) { events.push_back(name); });
    auto& c = Application::App::instance().controllers;
    c.i18n = i18n;
    c.meeting = meeting;
    Shortcuts::ShortcutsController::Neighbours n;
    // Hands out the fixture's recorder, which lets tests read the installations while the
    // controller uses it.
    n.makeNative = [this](Shortcuts::ShortcutCommands&) { return native; };
    // Returns a copy of the view at each question. A test that changes the field must then call
    // onMeetingStateChanged to have the controller look again.
    n.meeting = [this] { return view; };
    shortcuts->setNeighbours(std::move(n));
    ::Controllers::Preferences::Shortcuts stored;
    // Shortcuts start out enabled, so the first change a test makes is switching them off.
    stored.enabled = true;
    shortcuts->start(stored);
    c.shortcuts = shortcuts;
    // As the application wires them.
    Settings::SettingsController::Neighbours neighbours;
    neighbours.account = [this]() -> std::shared_ptr<Controllers::IAccount> { return account; };
    // Both parts are needed: state 2 without a conference does not count as a running meeting.
    neighbours.inMeeting = [this] { return meeting->meetingState() == 2 && meeting->conference(); };
    neighbours.setConferenceAttribute = [this](const std::string& name, const std::string& value) {
      conference->setConferenceAttribute(name, value);
    };
    // The update, phone and notification entries are left empty; the controller treats them as
    // absent, so the security code answers in these tests notify nobody.
    settingsController->setNeighbours(std::move(neighbours));
    settingsController->init();
    c.settings = settingsController;
    object = uie::AssetHolder<OM::Settings>(new OM::Settings(settingsController));
  }
  void TearDown() override {
    // The script object and its panels go first, before the controllers they call are released.
    object = uie::AssetHolder<OM::Settings>();
    auto& c = Application::App::instance().controllers;
    c.settings.reset();
    c.shortcuts.reset();
    c.meeting.reset();
    c.i18n.reset();
    Controllers::setUIEventSink(nullptr);
    AccountTaskTest::TearDown();
  }
  // The pointer is borrowed. The settings object keeps its panels, so it stays usable after the
  // returned value is gone, until TearDown replaces that object.
  uie::som_asset_t* panel(const char* name) {
    return call(object.get(), "panel", {text(name)}).assetValue();
  }
  // The application's own preferences by reference: what a test writes here the panels read, and
  // what a panel saves shows up here.
  Controllers::Preferences& prefs() { return *Application::App::getPreferences(); }
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& e : events) n += e == name;
    return n;
  }
  // Signs in and sets a new subscription; calling it again replaces the previous one.
  void signIn(std::function<void(web::Subscription&)> fill = {}) {
    signInAccount("at-1", "rt-1", "1001");
    auto s = std::make_shared<web::Subscription>();
    s->id = "1001";
    // Runs before the subscription is handed over, so whatever reacts to setSubscription finds it
    // complete.
    if (fill) fill(*s);
    account->setSubscription(s, false);
  }
  // Makes the meeting a running one. The policy and the conference are in place before state 2 is
  // set, so a reaction to the state finds both.
  void inMeeting(int32_t chatPolicy) {
    conference->chatPolicy = chatPolicy;
    meeting->setCurrentMeeting(conference);
    meeting->setState(2);
  }

  std::shared_ptr<I18n::I18nController> i18n = std::make_shared<I18n::I18nController>();
  std::shared_ptr<Meeting::MeetingController> meeting = std::make_shared<Meeting::MeetingController>();
  std::shared_ptr<RecordingConference> conference = std::make_shared<RecordingConference>();
  std::shared_ptr<RecordingNative> native = std::make_shared<RecordingNative>();
  std::shared_ptr<Shortcuts::ShortcutsController> shortcuts = std::make_shared<Shortcuts::ShortcutsController>();
  Shortcuts::ShortcutsController::MeetingView view;
  std::shared_ptr<Settings::SettingsController> settingsController =
      std::make_shared<Settings::SettingsController>();
  uie::AssetHolder<OM::Settings> object;
  std::vector<std::string> events;
};

// Compares the names, parameter counts and order that scripts see with a fixed table. A method or
// property added to, removed from or moved within a panel's passport needs the same change here.
TEST_F(SettingsPanelsTest, EachPassportListsItsNamesWithTheirParameterCounts) {
  struct Entry {
    const char* panel;
    const char* className;
    std::vector<std::pair<std::string, size_t>> methods;  // in passport order
    std::vector<std::string> properties;
  };
  // These three head each panel's list; with() appends the panel's own methods to a copy of them.
  const std::vector<std::pair<std::string, size_t>> common = {{"save", 1}, {"isValid", 1}, {"clearErrors", 0}};
  auto with = [&](std::vector<std::pair<std::string, size_t>> own) {
    auto all = common;
    all.insert(all.end(), own.begin(), own.end());
    return all;
  };
  const std::vector<Entry> table = {
      {"general", "GeneralPanel",
       with({{"switchLanguage", 0}, {"selectLanguage", 1}, {"setShortcutsEnabled", 1}, {"getShortcutKeyLabel", 1},
             {"assignShortcutKey", 4}, {"setConfigurationProgress", 1}}),
       {"name", "email", "errors", "languages", "language", "isNewLanguage", "shortcutsEnabled"}},
      {"profile", "ProfilePanel",
       with({{"showPin", 0}, {"hidePin", 0}, {"togglePin", 0}, {"login", 1}, {"logout", 0}, {"showSupportBadge", 1},
             {"forgotPassword", 0}, {"updateAudioAttribute", 2}}),
       {"meeting", "pinVisible", "supportBadgeVisible", "hasPWYC", "wallURL", "pwycURL", "internationalNumbersURL",
        "invite", "invite_show_international_numbers"}},
      {"audio", "AudioPanel", common, {}},
      {"video", "VideoPanel", with({{"panelShown", 1}, {"selectDevice", 1}, {"refreshCapture", 0}}), {"errors"}},
      {"meeting_settings", "MeetingSettingsPanel",
       with({{"updateAudioAttribute", 2}, {"updateChatPolicyAttribute", 3}}),
       {"entry_and_exit_tone", "announce_caller_count", "ask_job_code", "wait_for_host", "conference_lobby",
        "continue_without_host", "conference_recording", "display_al", "chat", "conference_ss_policy",
        "conference_video_policy", "conference_chat_message_host", "conference_chat_message_public",
        "conference_chat_message_private", "has_teammates", "abilityToChange"}},
      {"security", "SecurityPanel",
       with({{"updateResourcePassword", 1}, {"setCodeEditingMode", 1}, {"protectResource", 1},
             {"unprotectResource", 1}}),
       {"wallURL", "codeEditing", "resourcePassword", "resourcePasswordScope", "errors"}},
      {"advanced", "AdvancedPanel", with({{"setProxyType", 1}, {"setCaptureMethod", 1}}),
       {"proxyType", "proxyHost", "proxyPort", "captureMethod", "errors"}},
      {"phone", "PhonePanel",
       with({{"copyNumberToClipboard", 0}, {"enableRinging", 1}, {"upgradePhone", 0}, {"loadCountryList", 0}}),
       {"phoneNumber", "level", "rate", "ringingEnabled", "settingURL", "userPolicyURL", "termsOfServiceURL",
        "countryList"}},
      {"messages", "MessagesPanel", with({{"updateMessagesAttribute", 4}}),
       {"inMeetingAudioNotification", "chatNotification", "linkPreviewShown", "userAvatarsShown"}},
      {"updates", "UpdatesPanel", with({{"checkUpdates", 0}, {"update", 0}}),
       {"changelogContent", "previousChangelogContent", "appFullName", "appVersion", "newAppVersion",
        "newAppChangelogContent", "checkingUpdates", "hasUpdate", "installerLoading", "installerLaunching",
        "installerLoadingProgress", "addonInstallerLoading", "addonInstallerLaunching",
        "addonInstallerLoadingProgress"}},
  };
  for (const Entry& e : table) {
    SCOPED_TRACE(e.panel);
    const uie::Passport* p = uie::assetPassport(panel(e.panel));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(uie::atomName(p->name), e.className);
    std::vector<std::pair<std::string, size_t>> methods;
    for (const auto& m : p->methods) methods.emplace_back(uie::atomName(m.name), m.params);
    EXPECT_EQ(methods, e.methods);
    std::vector<std::string> properties;
    for (const auto& prop : p->properties) {
      properties.push_back(uie::atomName(prop.name));
      // A null setter makes the property read-only: pages change settings through methods, not by
      // assignment.
      EXPECT_EQ(prop.setter, nullptr) << properties.back();
      // Nobody is signed in and no meeting runs here, so this also shows that each getter answers
      // without a subscription instead of failing.
      EXPECT_FALSE(get(panel(e.panel), properties.back().c_str()).isError()) << properties.back();
    }
    EXPECT_EQ(properties, e.properties);
  }
}

// The tab keeps no copy: each read goes to the update manager's configuration, changelog and
// installers, so the test only changes their fields and reads again.
TEST_F(SettingsPanelsTest, UpdatesReadTheOfferTheChangelogAndTheInstallers) {
  auto& c = Application::App::instance().controllers;
  // Created on demand, because the registry need not hold an update manager after the base set-up.
  if (!c.updateManager) c.updateManager = std::make_shared<Update::UpdateManager>();
  auto* updates = Application::App::getUpdateManager();
  uie::som_asset_t* panel = this->panel("updates");
  const auto textOf = [&](const char* name) { return get(panel, name).toUtf8(); };
  EXPECT_EQ(textOf("appFullName"), "Quorvane");
  const Utils::Version v = Application::App::instance().getVersion();
  EXPECT_EQ(textOf("appVersion"), std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build));

  // Exactly two words count as an offer; a capital letter or an extra one at the end does not.
  for (const auto& [action, offered] : std::vector<std::pair<const char*, bool>>{
           {"update", true}, {"update_available", true}, {"Update", false}, {"updates", false}, {"", false}}) {
    updates->webConfig()->data.action = action;
    EXPECT_EQ(get(panel, "hasUpdate").boolValue(), offered) << action;
  }

  const std::string log = "#### Version 2.0.0\nnew things\n#### Version 1.0.0\nold things\n";
  updates->changelog()->changelogText = log;
  struct Case {
    const char* offered;
    std::string section, previous;
  };
  // The offered version cuts the text in two. For 2.0.0 the section begins right after the version
  // number in its heading, hence the leading line break, and ends before the next heading, where
  // the previous part starts. With no version, both parts are the whole text. 3.0.0 has no
  // heading, so its section is empty and everything counts as previous.
  const std::vector<Case> cases = {
      {"", log, log},
      {"2.0.0", "\nnew things\n", "#### Version 1.0.0\nold things\n"},
      {"3.0.0", "", log},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.offered);
    updates->webConfig()->data.package.version = k.offered;
    EXPECT_EQ(textOf("newAppVersion"), k.offered);
    EXPECT_EQ(textOf("changelogContent"), log);
    EXPECT_EQ(textOf("newAppChangelogContent"), k.section);
    EXPECT_EQ(textOf("previousChangelogContent"), k.previous);
  }

  auto installer = updates->programInstaller();
  installer->loading = true;
  // Progress is cut down to whole percent, not rounded: 0.999 gives 99, so 100 does not show
  // before the download is complete.
  installer->progressFraction = 0.999;
  auto addon = updates->addonInstaller();
  addon->launching = true;
  addon->progressFraction = 0.5;
  EXPECT_TRUE(get(panel, "installerLoading").boolValue());
  EXPECT_EQ(get(panel, "installerLoadingProgress").intReading(), 99);
  // Loading alone does not count as launching. For the program's installer this property follows
  // the launched flag, for the add-on's the launching one.
  EXPECT_FALSE(get(panel, "installerLaunching").boolValue());
  installer->launched = true;
  EXPECT_TRUE(get(panel, "installerLaunching").boolValue());
  EXPECT_FALSE(get(panel, "addonInstallerLoading").boolValue());
  EXPECT_TRUE(get(panel, "addonInstallerLaunching").boolValue());
  EXPECT_EQ(get(panel, "addonInstallerLoadingProgress").intReading(), 50);
  installer->loading = installer->launched = addon->launching = false;
  installer->progressFraction = addon->progressFraction = 0;
  // Taken out of the registry, so a later test does not meet the version and changelog set here.
  c.updateManager.reset();
}

TEST_F(SettingsPanelsTest, GeneralChecksSavesTrimmedAndKeepsTheLanguagePending) {
  uie::som_asset_t* general = panel("general");
  struct Check {
    const char* name;
    const char* email;
    // The two error flags are separate, so a bad address marks its own field and leaves the name
    // unmarked, and the other way round.
    bool valid, nameError, emailError;
  } checks[] = {
      {"Jo Sample", "", true, false, false},  // an empty address is valid
      {"", "", true, false, false},           // so is an empty name
      {"Jo Sample", "jo@example.com", true, false, false},
      {"Jo Sample", "not an address", false, false, true},
      {"<Jo>", "jo@example.com", false, true, false},
  };
  for (const Check& c : checks) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.email);
    events.clear();
    EXPECT_EQ(call(general, "isValid", {form({{"name", c.name}, {"email", c.email}})}).boolValue(), c.valid);
    const uie::Value errors = get(general, "errors");
    EXPECT_EQ(errors.getOr("name").boolValue(), c.nameError);
    EXPECT_EQ(errors.getOr("email").boolValue(), c.emailError);
    // A lower bound: the tab must hear of each check, even one that finds no error, but may hear
    // more than once.
    EXPECT_GE(count("settings-panel-change"), 1);
  }
  call(general, "clearErrors");
  EXPECT_FALSE(get(general, "errors").getOr("email").boolValue());

  // Save trims and calls a setter only for what changed.
  prefs().general.name = "Jo Sample";
  prefs().general.email = "jo@example.com";
  events.clear();
  // Spaces and the tab at both ends are removed before the comparison, so this form equals what is
  // stored and no setter runs.
  call(general, "save", {form({{"name", "  Jo Sample \t"}, {"email", " jo@example.com "}})});
  EXPECT_EQ(count("settings-change"), 0) << "unchanged trimmed values call neither setter";
  call(general, "save", {form({{"name", "  Jo Other "}, {"email", "jo@example.com"}})});
  EXPECT_EQ(prefs().general.name, "Jo Other");
  // The name alone differs, so one setter runs and one notification follows.
  EXPECT_EQ(count("settings-change"), 1);
  EXPECT_EQ(get(general, "name").toUtf8(), "Jo Other");

  // The language waits until it is applied; the current locale clears it.
  const std::string current = i18n->locale();
  // Has to differ from the current locale, or the choice below would not be pending: "fr", unless
  // that is the current one, then "de".
  const std::string other = current == "fr" ? "de" : "fr";
  EXPECT_EQ(get(general, "languages").length(), 18u);
  EXPECT_EQ(get(general, "languages").at(0).toUtf8(), "en");
  call(general, "selectLanguage", {text(other)});
  EXPECT_TRUE(get(general, "isNewLanguage").boolValue());
  EXPECT_EQ(get(general, "language").toUtf8(), other);
  // Choosing the current locale withdraws the pending choice, and language then reads the locale
  // again.
  call(general, "selectLanguage", {text(current)});
  EXPECT_FALSE(get(general, "isNewLanguage").boolValue());
  EXPECT_EQ(get(general, "language").toUtf8(), current);
  call(general, "switchLanguage");  // nothing pending: nothing happens
  EXPECT_EQ(i18n->locale(), current);
  call(general, "selectLanguage", {text(other)});
  call(general, "save", {form({{"name", "Jo Other"}, {"lang", other}})});
  EXPECT_FALSE(get(general, "isNewLanguage").boolValue()) << "save drops the pending choice";
  EXPECT_EQ(i18n->locale(), current) << "the lang entry changes nothing";
}

// Signed in, the tab shows the name and address a join uses: the user's own
// when kept, else the account's, which an unchanged save does not copy into
// the preferences.
TEST_F(SettingsPanelsTest, GeneralShowsTheSignedInAccountsNameAndAddressUntilTheUserGivesOthers) {
  uie::som_asset_t* general = panel("general");
  // A kept name or address wins over the account's, so both are cleared to let the account's show
  // through.
  prefs().general.name.clear();
  prefs().general.email.clear();
  EXPECT_EQ(get(general, "name").toUtf8(), "");
  signIn([](web::Subscription& s) {
    s.first_name = "Dana";
    s.last_name = "Demo";
    s.email = "demo@quorvane.test";
  });
  ASSERT_TRUE(account->isLoggedIn());
  EXPECT_EQ(get(general, "name").toUtf8(), "Dana Demo");
  EXPECT_EQ(get(general, "email").toUtf8(), "demo@quorvane.test");

  events.clear();
  // The form repeats what the tab shows. It is compared with the shown values and not with the
  // empty preferences, so nothing is stored.
  call(general, "save", {form({{"name", "Dana Demo"}, {"email", "demo@quorvane.test"}})});
  EXPECT_EQ(count("settings-change"), 0);
  EXPECT_EQ(prefs().general.name, "");
  EXPECT_EQ(prefs().general.email, "");

  // Each field is decided for itself: the changed name is stored, while the unchanged address
  // stays out of the preferences and is still read from the account.
  call(general, "save", {form({{"name", "Dana D."}, {"email", "demo@quorvane.test"}})});
  EXPECT_EQ(prefs().general.name, "Dana D.");
  EXPECT_EQ(prefs().general.email, "");
  EXPECT_EQ(get(general, "name").toUtf8(), "Dana D.");
  EXPECT_EQ(get(general, "email").toUtf8(), "demo@quorvane.test");
}

// Goes through the tab's shortcut methods and watches both ends: the preference that is stored and
// the installations that reach the key service.
TEST_F(SettingsPanelsTest, GeneralShortcutsActThroughTheShortcutsController) {
  uie::som_asset_t* general = panel("general");
  // Gives the controller a meeting with audio, and the call below makes it take up the changed
  // view.
  view.hasConference = view.audioConnected = true;
  shortcuts->onMeetingStateChanged(true);
  // Starting the controller and changing the meeting state may have installed keys already, so the
  // checks below count from here.
  const size_t before = native->installs.size();
  EXPECT_TRUE(get(general, "shortcutsEnabled").boolValue());

  call(general, "setShortcutsEnabled", {uie::Value(false)});
  call(general, "setShortcutsEnabled", {uie::Value(false)});
  EXPECT_EQ(native->installs.size(), before + 1) << "the same value twice installs once";
  EXPECT_FALSE(prefs().shortcuts.enabled);
  call(general, "setShortcutsEnabled", {uie::Value(true)});
  call(general, "setShortcutsEnabled", {uie::Value(true)});
  EXPECT_EQ(native->installs.size(), before + 2);
  EXPECT_TRUE(prefs().shortcuts.enabled);

  EXPECT_EQ(call(general, "getShortcutKeyLabel", {uie::Value(150)}).toUtf8(), "Alt+Shift+M");
  // A command without a shortcut yields an empty label, not an error.
  EXPECT_EQ(call(general, "getShortcutKeyLabel", {uie::Value(999)}).toUtf8(), "");

  struct Assign {
    // The modifiers are bits that add up. The labels below show two of them: 4 with C reads
    // "Ctrl+C", and 2 | 4 with M reads "Alt+Ctrl+M".
    int32_t key, modifiers;
    // Force stores an "unsafe" combination all the same; the answer still says "unsafe", so the
    // result word alone does not tell whether the key changed.
    bool force;
    const char* result;
    const char* label150;  // the mute key afterwards
  } assigns[] = {
      {'M', 8, false, "missing_modifiers", "Alt+Shift+M"},
      {'P', 2 | 8, false, "not_supported", "Alt+Shift+M"},
      {'C', 4, false, "unsafe", "Alt+Shift+M"},
      {'C', 4, true, "unsafe", "Ctrl+C"},
      {'M', 2 | 4, false, "valid", "Alt+Ctrl+M"},
  };
  // The rows build on one another, as the controller keeps the label. Three refusals leave
  // Alt+Shift+M, the forced row makes it Ctrl+C, and the last one replaces that.
  for (const Assign& a : assigns) {
    SCOPED_TRACE(a.result);
    const uie::Value answer = call(general, "assignShortcutKey",
                                   {uie::Value(150), uie::Value(a.key), uie::Value(a.modifiers), uie::Value(a.force)});
    EXPECT_EQ(answer.getOr("result").toUtf8(), a.result);
    // The label comes with each answer, refused ones included, so a page can always show it.
    EXPECT_TRUE(answer.getOr("keyLabel").isString());
    EXPECT_EQ(call(general, "getShortcutKeyLabel", {uie::Value(150)}).toUtf8(), a.label150);
  }

  // A shortcut field with the focus holds the keys back, once per change.
  call(general, "setConfigurationProgress", {uie::Value(true)});
  call(general, "setConfigurationProgress", {uie::Value(true)});
  EXPECT_TRUE(shortcuts->flags().configuring);
  EXPECT_TRUE(native->silent);
  call(general, "setConfigurationProgress", {uie::Value(false)});
  EXPECT_FALSE(shortcuts->flags().configuring);
  EXPECT_FALSE(native->silent);
}

// A code may be empty, which removes it, or 6 to 32 characters long. The protected list can be
// changed only once it is known.
TEST_F(SettingsPanelsTest, SecurityCodeLengthsAndTheProtectedList) {
  uie::som_asset_t* security = panel("security");
  EXPECT_EQ(get(security, "resourcePassword").toUtf8(), "");
  EXPECT_FALSE(get(security, "resourcePasswordScope").getOr("meeting").boolValue());
  // The list is still unknown before any subscription has arrived, so there is nothing to add to
  // or take from.
  EXPECT_FALSE(call(security, "protectResource", {text("meeting")}).boolValue()) << "no list yet";
  EXPECT_FALSE(call(security, "unprotectResource", {text("meeting")}).boolValue());
  signIn();

  struct Code {
    size_t length;
    bool sent;
  } codes[] = {{5, false}, {33, false}, {6, true}, {32, true}, {0, true}};
  for (const Code& c : codes) {
    SCOPED_TRACE(c.length);
    service->updateBodies.clear();
    // Editing is switched on for each row, so that its end shows the code was accepted.
    call(security, "setCodeEditingMode", {uie::Value(true)});
    call(security, "updateResourcePassword", {text(std::string(c.length, '7'))});
    // The rounds also run for refused codes, so a request sent by mistake has the same chance to
    // reach updateBodies.
    for (int i = 0; i < 10; ++i) pass();
    EXPECT_EQ(service->updateBodies.size(), c.sent ? 1u : 0u);
    EXPECT_EQ(get(security, "errors").getOr("password").boolValue(), !c.sent);
    EXPECT_EQ(get(security, "codeEditing").boolValue(), !c.sent) << "an invalid code keeps the field editing";
    // Removing the code empties the protected list in the same request. The size is tested as well
    // because a failed EXPECT goes on, and indexing an empty vector is undefined.
    if (c.length == 0 && !service->updateBodies.empty()) {
      EXPECT_EQ(service->updateBodies[0], R"({"resource_password":"","resource_password_scope":[]})");
    }
  }

  // From {radio}, the first call makes {radio, meeting}, the repeat changes nothing, meeting_wall
  // is not there to remove, and removing radio leaves {meeting}.
  settingsController->state.security.resource_password_scope = std::vector<std::string>{"radio"};
  EXPECT_TRUE(call(security, "protectResource", {text("meeting")}).boolValue());
  EXPECT_FALSE(call(security, "protectResource", {text("meeting")}).boolValue());
  EXPECT_FALSE(call(security, "unprotectResource", {text("meeting_wall")}).boolValue());
  EXPECT_TRUE(call(security, "unprotectResource", {text("radio")}).boolValue());
  const uie::Value scope = get(security, "resourcePasswordScope");
  // The script gets an entry for each of the five resources with true or false, not just the
  // protected ones.
  ASSERT_EQ(scope.entries().size(), 5u);
  EXPECT_TRUE(scope.getOr("meeting").boolValue());
  EXPECT_FALSE(scope.getOr("radio").boolValue());
  service->updateBodies.clear();
  call(security, "save", {uie::Value()});
  for (int i = 0; i < 10; ++i) pass();
  // Save sends the list alone. The code is left out of the request, since updateResourcePassword
  // has its own.
  EXPECT_EQ(service->updateBodies, (std::vector<std::string>{R"({"resource_password_scope":["meeting"]})"}));
  settingsController->state.security.resource_password_scope.reset();
  service->updateBodies.clear();
  call(security, "save", {uie::Value()});
  for (int i = 0; i < 10; ++i) pass();
  // An unknown list goes out as an empty one.
  EXPECT_EQ(service->updateBodies, (std::vector<std::string>{R"({"resource_password_scope":[]})"}));
}

TEST_F(SettingsPanelsTest, AdvancedChecksTheManualProxyAndStoresOnSave) {
  uie::som_asset_t* advanced = panel("advanced");
  // Type 1 is the manual proxy, whose host and port are checked; type 0, further down, is the
  // automatic one and checks neither.
  call(advanced, "setProxyType", {uie::Value(1)});
  struct Port {
    const char* text;
    // Ports 1 to 65535 are accepted. "12ab" passes because reading stops at the first character
    // that is not a digit, which gives 12; an empty text is an error of the field.
    bool portError;
  } ports[] = {{"0", true}, {"1", false}, {"65535", false}, {"65536", true}, {"", true}, {"12ab", false}};
  for (const Port& p : ports) {
    SCOPED_TRACE(p.text);
    EXPECT_EQ(call(advanced, "isValid", {form({{"host", "proxy.example"}, {"port", p.text}})}).boolValue(),
              !p.portError);
    EXPECT_EQ(get(advanced, "errors").getOr("port").boolValue(), p.portError);
    EXPECT_FALSE(get(advanced, "errors").getOr("host").boolValue());
  }
  const uie::Value failed = call(advanced, "isValid", {form({{"host", "h"}, {"port", "ab"}})});
  EXPECT_TRUE(failed.isError()) << "a port without digits fails the call";
  // The port is valid here, so the refusal comes from the empty host alone.
  EXPECT_FALSE(call(advanced, "isValid", {form({{"host", ""}, {"port", "8080"}})}).boolValue());
  EXPECT_TRUE(get(advanced, "errors").getOr("host").boolValue());
  call(advanced, "setProxyType", {uie::Value(1)});  // the same type again still clears
  EXPECT_FALSE(get(advanced, "errors").getOr("host").boolValue());

  call(advanced, "setCaptureMethod", {text("gdi")});
  // The port arrives as text and is stored as a number: "3128" becomes 3128.
  call(advanced, "save", {form({{"host", "proxy.example"}, {"port", "3128"}})});
  EXPECT_EQ(prefs().connection.proxy_type, 1);
  EXPECT_EQ(prefs().connection.host, "proxy.example");
  EXPECT_EQ(prefs().connection.port, 3128);
  EXPECT_EQ(prefs().screen_sharing.capture_method, "gdi");
  EXPECT_EQ(get(advanced, "proxyHost").toUtf8(), "proxy.example");

  // Automatic: no checks; host and port are stored as given.
  call(advanced, "setProxyType", {uie::Value(0)});
  EXPECT_TRUE(call(advanced, "isValid", {form({})}).boolValue());
  // With neither field in the form, the host is stored as an empty text and the port as 0, which
  // replaces the manual values saved above.
  call(advanced, "save", {form({})});
  EXPECT_EQ(prefs().connection.host, "");
  EXPECT_EQ(prefs().connection.port, 0);
  // The fallback of -1 keeps a property without a number from passing as type 0.
  EXPECT_EQ(get(advanced, "proxyType").intReading().value_or(-1), 0);
  // No capture method was chosen since the last save, so the stored one must survive this save.
  EXPECT_EQ(get(advanced, "captureMethod").toUtf8(), "gdi");
}

TEST_F(SettingsPanelsTest, ProfilePinNumberAndSignIn) {
  uie::som_asset_t* profile = panel("profile");
  EXPECT_TRUE(get(profile, "meeting").isUndefined()) << "no subscription";
  EXPECT_FALSE(get(profile, "supportBadgeVisible").boolValue());
  EXPECT_EQ(get(profile, "internationalNumbersURL").toUtf8(), "");

  events.clear();
  // Showing a PIN that is already visible changes nothing and notifies nobody, so two calls give
  // one event. The two toggles that follow each change it, which brings the count to 3.
  call(profile, "showPin");
  call(profile, "showPin");
  EXPECT_EQ(count("settings-panel-change"), 1);
  EXPECT_TRUE(get(profile, "pinVisible").boolValue());
  call(profile, "togglePin");
  call(profile, "togglePin");
  EXPECT_EQ(count("settings-panel-change"), 3);
  EXPECT_TRUE(get(profile, "pinVisible").boolValue());
  call(profile, "hidePin");
  EXPECT_FALSE(get(profile, "pinVisible").boolValue());

  auto number = [](const char* country, const char* digits) {
    web::DialInNumber n;
    n.country_code = country;
    n.dial_in_number = digits;
    n.in_country_format = digits;
    return n;
  };
  // The first number of the subscription's own country is chosen, then the first "us" one,
  // otherwise none. With "de" as the country, the first row gives "2", not the later German "4"
  // nor the American "3"; the second falls back to "3".
  struct Choice {
    std::vector<web::DialInNumber> numbers;
    const char* chosen;  // null: none
  } choices[] = {
      {{number("fr", "1"), number("de", "2"), number("us", "3"), number("de", "4")}, "2"},
      {{number("fr", "1"), number("us", "3")}, "3"},
      {{number("fr", "1"), number("gb", "5")}, nullptr},
      {{}, nullptr},
  };
  for (const Choice& c : choices) {
    SCOPED_TRACE(c.chosen ? c.chosen : "none");
    // Each row replaces the whole subscription, so numbers from the row before cannot be chosen.
    signIn([&](web::Subscription& s) {
      s.meeting_url = "jo.sample";
      s.country_code = "de";
      s.toll_numbers = c.numbers;
      s.access_code = "123456789";
      s.subscriber_pin = "4321";
    });
    const uie::Value m = get(profile, "meeting");
    ASSERT_TRUE(m.isMap());
    EXPECT_EQ(m.getOr("id").toUtf8(), "jo.sample");
    EXPECT_EQ(m.getOr("access_code").toUtf8(), "123456789");
    EXPECT_EQ(m.getOr("pin").toUtf8(), "4321");
    // Without a fitting number the key is left out of the map, so get returns null and not an
    // undefined value.
    if (c.chosen)
      EXPECT_EQ(m.getOr("number").getOr("dial_in_number").toUtf8(), c.chosen);
    else
      EXPECT_EQ(m.get("number"), nullptr);
  }
  EXPECT_EQ(get(profile, "internationalNumbersURL").toUtf8(),
            Application::serviceSettings().webSiteUrl + "/wall/jo.sample/international");
  EXPECT_TRUE(get(profile, "supportBadgeVisible").boolValue());

  service->updateBodies.clear();
  // The service stores the opposite: showing the badge means that suppressing it is "off".
  call(profile, "showSupportBadge", {uie::Value(true)});
  // Set as soon as the request goes out, before any answer; the rounds below bring the answer that
  // clears it.
  EXPECT_TRUE(settingsController->state.subscriptionUpdating);
  for (int i = 0; i < 10; ++i) pass();
  EXPECT_EQ(service->updateBodies, (std::vector<std::string>{R"({"customizations":{"suppress_heart_badge":"off"}})"}));
  EXPECT_FALSE(settingsController->state.subscriptionUpdating) << "the answer ends the update";
}

TEST_F(SettingsPanelsTest, MeetingSettingsReadTheSubscriptionAndSetTheChatPolicy) {
  uie::som_asset_t* settings = panel("meeting_settings");
  // Without a subscription the settings read as empty texts and there are no teammates, yet
  // changing is allowed; a subscription can take that away.
  EXPECT_EQ(get(settings, "wait_for_host").toUtf8(), "");
  EXPECT_FALSE(get(settings, "has_teammates").boolValue());
  EXPECT_TRUE(get(settings, "abilityToChange").boolValue());
  // has_teammates follows the managed flag, and abilityToChange follows audio_settings_change.
  signIn([](web::Subscription& s) {
    s.audio_attrs.wait_for_host = "2m";
    s.audio_attrs.conference_lobby = "team";
    s.managed = true;
    s.audio_settings_change = false;
  });
  EXPECT_EQ(get(settings, "wait_for_host").toUtf8(), "2m");
  EXPECT_EQ(get(settings, "conference_lobby").toUtf8(), "team");
  EXPECT_TRUE(get(settings, "has_teammates").boolValue());
  EXPECT_FALSE(get(settings, "abilityToChange").boolValue());

  // Outside a meeting the chat policy is left alone.
  call(settings, "updateChatPolicyAttribute", {uie::Value(true), uie::Value(false), uie::Value(false)});
  EXPECT_TRUE(conference->set.empty());

  // The arguments decide three bits of the mask, and the other bits survive. Public stands for
  // 0x200, host and private together for 0xC00, and 0x024 is set in each result. So 0 with public
  // gives 0x224, 0 with host and private gives 0xC24, and 0xFFF with all three off loses 0xE00 and
  // gives 0x1FF.
  struct Policy {
    int32_t before;
    bool isPublic, host, isPrivate;
    int32_t after;
  } policies[] = {{0, true, false, false, 0x224}, {0xFFF, false, false, false, 0x1FF}, {0, false, true, true, 0xC24}};
  for (const Policy& p : policies) {
    SCOPED_TRACE(p.after);
    conference->set.clear();
    // Puts the old mask where the panel reads it, as attribute 1 of the running conference.
    inMeeting(p.before);
    call(settings, "updateChatPolicyAttribute",
         {uie::Value(p.isPublic), uie::Value(p.host), uie::Value(p.isPrivate)});
    // An ASSERT, because the lines below index the first entry.
    ASSERT_EQ(conference->set.size(), 1u);
    EXPECT_EQ(conference->set[0].first, "conference_chat_policy");
    // The typed attribute's wire text of the expected mask.
    EXPECT_EQ(conference->set[0].second, tb::meeting::Attribute(1, p.after).getValueString());
  }

  // A meeting-room change goes to the service and, in the meeting, to the
  // conference.
  service->updateBodies.clear();
  // The meeting of the last row is still running. The request must carry the changed setting
  // alone, not the other audio attributes of the subscription.
  call(settings, "updateAudioAttribute", {text("wait_for_host"), text("5m")});
  for (int i = 0; i < 10; ++i) pass();
  EXPECT_EQ(service->updateBodies, (std::vector<std::string>{R"({"audio_attrs":{"wait_for_host":"5m"}})"}));
}

TEST_F(SettingsPanelsTest, PhoneForwardsToThePhoneControllerAndItsSignalsReachTheTab) {
  // Without a phone controller the tab reads neutral values.
  uie::som_asset_t* phone = panel("phone");
  EXPECT_EQ(get(phone, "phoneNumber").toUtf8(), "");
  EXPECT_FALSE(get(phone, "ringingEnabled").boolValue());
  EXPECT_TRUE(get(phone, "countryList").isUndefined());
  call(phone, "enableRinging", {uie::Value(true)});
  // With no controller to take the choice, the preference keeps its value "auto".
  EXPECT_EQ(prefs().phone.accept_incoming_calls, "auto");

  Phone::PhoneServices& services = Phone::PhoneServices::instance();
  // The services are one object for the whole process. The replacements below refer to local
  // variables, so the copy has to be put back before the test returns.
  const Phone::PhoneServices saved = services;
  std::vector<std::string> copied, opened;
  services.copyToClipboard = [&](const std::string& t) { copied.push_back(t); };
  services.openUrl = [&](const std::string& u) { opened.push_back(u); };
  services.signedInPage = [](const std::string& path) { return "https://web.test/signin?next=" + path; };
  auto& c = Application::App::instance().controllers;
  // In the registry before init runs, as init asks the new neighbour function for the controller
  // to connect to.
  c.phone = std::make_shared<Phone::PhoneController>();
  // Replaces the fixture's neighbours entirely: from here on the settings controller knows the
  // phone but neither account nor meeting.
  Settings::SettingsController::Neighbours neighbours;
  neighbours.phone = [] { return Application::App::getPhoneController(); };
  settingsController->setNeighbours(std::move(neighbours));
  settingsController->init();

  Phone::PhoneState state;
  state.phoneEnabled = true;
  state.level = 3;
  state.number = "(212) 555-0188";
  state.rate = "international";
  c.phone->setState(state);
  EXPECT_EQ(get(phone, "phoneNumber").toUtf8(), "(212) 555-0188");
  EXPECT_EQ(get(phone, "level").intReading(), 3);
  EXPECT_EQ(get(phone, "rate").toUtf8(), "international");
  // The settings page is opened through signedInPage, which gets its path; the two pages checked
  // next are plain addresses on the web site.
  EXPECT_EQ(get(phone, "settingURL").toUtf8(),
            "https://web.test/signin?next=profile/settings?anchor=softphone&tab=upgrades");
  EXPECT_EQ(get(phone, "userPolicyURL").toUtf8(), Application::serviceSettings().webSiteUrl + "/phone/acceptableuse");
  EXPECT_EQ(get(phone, "termsOfServiceURL").toUtf8(), Application::serviceSettings().webSiteUrl + "/terms-of-service");
  call(phone, "copyNumberToClipboard");
  EXPECT_EQ(copied, (std::vector<std::string>{"(212) 555-0188"}));
  call(phone, "upgradePhone");
  EXPECT_EQ(opened.size(), 1u);

  // Ringing: "auto" rings above level 2 only; a choice made in the tab holds
  // whatever the level.
  struct Ringing {
    const char* stored;
    int level;
    bool rings;
  } ringing[] = {{"auto", 3, true}, {"auto", 2, false}, {"on", 1, true}, {"off", 3, false}};
  for (const Ringing& r : ringing) {
    SCOPED_TRACE(r.stored + std::string(" ") + std::to_string(r.level));
    prefs().phone.accept_incoming_calls = r.stored;
    // The level is part of the phone state, so it has to be set again for each row; the ringing
    // property combines it with the stored choice.
    state.level = r.level;
    c.phone->setState(state);
    EXPECT_EQ(get(phone, "ringingEnabled").boolValue(), r.rings);
  }
  // The level is still 3 from the last row, at which "auto" would ring, so reading false shows
  // that the stored "off" decides.
  for (bool on : {false, true, false}) {
    call(phone, "enableRinging", {uie::Value(on)});
    EXPECT_EQ(prefs().phone.accept_incoming_calls, on ? "on" : "off");
    EXPECT_EQ(get(phone, "ringingEnabled").boolValue(), on);
  }

  // The country list: undefined until it arrives, then both keys in the
  // record's order, an empty list included. The list and the connection
  // concern only the Phone tab; the phone account any tab.
  EXPECT_TRUE(get(phone, "countryList").isUndefined());
  auto countries = std::make_shared<web::SoftphoneCountries>();
  // The domestic list stays empty on purpose: its key has to appear for the script all the same.
  countries->international = {{{276, "Germany", "49"}, "mobile"}, {{826, "United Kingdom", "44"}, "all"}};
  struct Signal {
    int shownPanel;
    std::function<void()> emit;
    int notifications;
  };
  // Panel 4 is the Phone tab and 3 is another one. The same signal is sent under both, so the
  // difference in the count comes from the shown panel alone; the last row notifies although
  // another tab is shown.
  const std::vector<Signal> signals = {
      {3, [&] { c.phone->setCountries(countries); }, 0},
      {4, [&] { c.phone->setCountries(countries); }, 1},
      {3, [&] { c.phone->setState(state); }, 0},
      {4, [&] { c.phone->setState(state); }, 1},
      {3, [&] { c.phone->readyChanged(true); }, 1},
  };
  for (size_t i = 0; i < signals.size(); ++i) {
    SCOPED_TRACE(i);
    // Written straight into the state, because showPanel would send a settings-change of its own
    // and spoil the count.
    settingsController->state.panel = signals[i].shownPanel;
    events.clear();
    signals[i].emit();
    EXPECT_EQ(count("settings-change"), signals[i].notifications);
  }
  // The list is there although its first arrival notified nobody: the panel reads the phone
  // controller when asked and does not depend on the event.
  const uie::Value list = get(phone, "countryList");
  ASSERT_TRUE(list.isMap());
  std::vector<std::string> keys;
  for (const auto& entry : list.entries()) keys.push_back(uie::Value(entry.first).toUtf8());
  EXPECT_EQ(keys, (std::vector<std::string>{"domestic", "international"}));
  EXPECT_EQ(list.getOr("domestic").length(), 0u);
  ASSERT_EQ(list.getOr("international").length(), 2u);
  const uie::Value second = list.getOr("international").at(1);
  EXPECT_EQ(second.getOr("country").getOr("name").toUtf8(), "United Kingdom");
  EXPECT_EQ(second.getOr("country").getOr("code").toUtf8(), "44");
  EXPECT_EQ(second.getOr("type").toUtf8(), "all");
  EXPECT_EQ(list.getOr("international").at(0).getOr("type").toUtf8(), "mobile");

  // The neighbour function asks the application for the phone controller, so it is emptied before
  // that controller is dropped.
  settingsController->setNeighbours({});
  settingsController->init();
  c.phone.reset();
  // Puts back the functions saved at the start, since the replacements refer to local variables
  // that end here.
  services = saved;
}

TEST_F(SettingsPanelsTest, MessagesStoreTheFourChatPreferencesAndNotify) {
  uie::som_asset_t* messages = panel("messages");
  struct Values {
    const char* notification;
    // In the first two rows avatars differs from the values on both sides of it, so an argument
    // read from the neighbouring place would show.
    bool mute, avatars, previews;
  } rows[] = {{"First", true, false, true}, {"None", false, true, false}, {"Loud", false, false, false}};
  for (const Values& v : rows) {
    SCOPED_TRACE(v.notification);
    events.clear();
    call(messages, "updateMessagesAttribute",
         {text(v.notification), uie::Value(v.mute), uie::Value(v.avatars), uie::Value(v.previews)});
    // Four values are stored under one notification, so a page redraws once for the whole change.
    EXPECT_EQ(count("settings-change"), 1);
    EXPECT_EQ(get(messages, "chatNotification").toUtf8(), v.notification) << "stored unchecked";
    EXPECT_EQ(get(messages, "inMeetingAudioNotification").boolValue(), v.mute);
    EXPECT_EQ(get(messages, "userAvatarsShown").boolValue(), v.avatars);
    EXPECT_EQ(get(messages, "linkPreviewShown").boolValue(), v.previews);
    // Read from the preferences as well as through the panel, so a value that the panel merely
    // remembered would not pass.
    const auto& stored = prefs().presence.settings;
    EXPECT_EQ(stored.chat_notifications, v.notification);
    EXPECT_EQ(stored.disable_in_conference_audio_notifications, v.mute);
    EXPECT_EQ(stored.show_avatars, v.avatars);
    EXPECT_EQ(stored.show_link_previews, v.previews);
  }
  // Its base calls change nothing.
  events.clear();
  EXPECT_TRUE(call(messages, "isValid", {form({})}).boolValue());
  // The form carries none of the four values, and save must not take that for a wish to reset
  // them; updateMessagesAttribute has stored them already.
  call(messages, "save", {form({})});
  call(messages, "clearErrors");
  EXPECT_EQ(get(messages, "chatNotification").toUtf8(), "Loud");
  // No event of any name may be sent, not just no settings-change.
  EXPECT_TRUE(events.empty());
}

}  // namespace settings_panels_test
