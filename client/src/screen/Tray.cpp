#include "screen/Tray.h"

#include <map>
#include <memory>
#include <utility>

#include "account/AccountController.h"
#include "registry/AppRegistry.h"
#include "application/ServiceSettings.h"
#include "async/DeferTask.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/IMeeting.h"
#include "meeting/MeetingController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/statistic/StatisticController.h"
#include "platform/PlatformLinux.h"
#include "reportissue/ReportIssueController.h"
#include "screen/HomeScreenController.h"
#include "screen/ScreenController.h"
#include "shortcuts/ShortcutsController.h"
#include "video/VideoController.h"

namespace Screen {

using Application::App;

namespace {

constexpr int kFirstShortcut = 150;
constexpr int kLastShortcut = 164;
constexpr int kFlagsChanged = 2;
constexpr uint32_t kComputerAudio = 1;

bool isShortcutCommand(int item) { return item >= kFirstShortcut && item <= kLastShortcut; }

// The fixed labels (message ids for translation), made on first use.
const std::map<int, const char*>& labels() {
  static const std::map<int, const char*> table = {
      {0, "Leave meeting"},
      {1, "Host a Meeting..."},
      {2, "Host a Meeting"},
      {3, "Join a Meeting..."},
      {4, "In-meeting Commands"},
      {5, "Preferences..."},
      {6, "View wall"},
      {7, "Report a problem..."},
      {8, "Terms Of Service"},
      {9, "Privacy Policy"},
      {10, "About %s"},
      {11, "Quit %s"},
      {12, "Separator"},
      {13, "Meeting"},
      {14, "Help"},
      {15, "Main"},
      {16, "Check for Updates..."},
      {17, "Video Statistics"},
      {18, "Contact Customer Support"},
      {19, "Show Team Chat"},
      {20, "Edit Shortcuts..."},
      {21, "Hide %s"},
      {22, "Hide Others"},
      {23, "Show All"},
      {163, "Show Dialpad"},
  };
  return table;
}

std::shared_ptr<::Controllers::IAccount> trayAccount() { return App::getAccountController(); }
bool traySignedIn() {
  auto a = trayAccount();
  return a && a->isSignedIn();
}
bool trayPresence() {
  auto a = trayAccount();
  return a && a->isPresenceEnabled();
}

}  // namespace

Tray::Tray() {
  actions_.openUrl = [](const std::string& url) { PlatformLinux::openUrl(url); };
  actions_.closeApplication = [] { App::instance().close(false, false); };
  actions_.shortcuts = []() -> Shortcuts::ShortcutCommands* { return App::getShortcutsController().get(); };
}

Tray::~Tray() = default;

void Tray::setActions(Actions actions) {
  if (actions.openUrl) actions_.openUrl = std::move(actions.openUrl);
  if (actions.closeApplication) actions_.closeApplication = std::move(actions.closeApplication);
  if (actions.shortcuts) actions_.shortcuts = std::move(actions.shortcuts);
}

Shortcuts::ShortcutCommands* Tray::shortcuts() const { return actions_.shortcuts ? actions_.shortcuts() : nullptr; }

void Tray::start() {
  auto meeting = App::getMeetingController();
  if (!meeting) return;
  meetingConnection_ = meeting->meetingRunningChanged.connect([this](bool started) { onMeetingStarted(started); });
}

std::vector<int> Tray::getMenuItems() const {
  std::vector<int> items;
  if (trayPresence()) items.push_back(19);
  if (isInMeeting()) {
    items.push_back(0);
  } else {
    items.push_back(1);
    items.push_back(3);
  }
  items.push_back(kSubMenu);
  items.push_back(kSeparator);
  if (!isInMeeting()) items.push_back(5);
  if (traySignedIn()) items.push_back(6);
  for (int item : {7, 10, kSeparator, 11}) items.push_back(item);
  return items;
}

std::vector<int> Tray::getSubMenuItems(int) const { return {}; }

std::vector<int> Tray::getCommandItems() const { return {160, 161, 162, 163, 164, 12, 150, 151, 152, 12, 20}; }

std::string Tray::getLabel(int item) const {
  if (isShortcutCommand(item)) {
    auto* commands = shortcuts();
    if (auto shortcut = commands ? commands->getShortcut(static_cast<uint32_t>(item)) : nullptr)
      return Shortcuts::Shortcut::label(shortcut->command) + "\t" + shortcut->toString();
  }
  if (item == 1 && traySignedIn()) item = 2;
  const auto& table = labels();
  const auto it = table.find(item);
  if (it == table.end()) return "Missing label item";
  std::string text = I18n::translate(it->second);
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, "Quorvane");
  return text;
}

bool Tray::isEnabled(int item) const {
  switch (item) {
    case 0:
    case 4:
    case 17:
      return isInMeeting();
    case 1:
    case 2:
    case 3:
      return !isInMeeting();
    case 6:
      return traySignedIn();
    case 19:
      return trayPresence();
    default:
      break;
  }
  if (isShortcutCommand(item)) {
    auto* commands = shortcuts();
    return commands && commands->isCommandEnabled(static_cast<uint32_t>(item));
  }
  return true;
}

KeyCombination Tray::getShortcut(int item) const {
  auto* commands = isShortcutCommand(item) ? shortcuts() : nullptr;
  auto shortcut = commands ? commands->getShortcut(static_cast<uint32_t>(item)) : nullptr;
  return shortcut ? KeyCombination{shortcut->key, shortcut->modifiers} : KeyCombination{};
}

void Tray::showMainWindow() {
  if (auto screen = App::getScreenController()) screen->showMainWindow(true);
}

void Tray::execute(int item) {
  LOG_INF("[tray] Menu item %d", item);
  if (isShortcutCommand(item)) {
    if (auto* commands = shortcuts()) commands->executeCommand(static_cast<uint32_t>(item));
    return;
  }
  auto screen = App::getScreenController();
  auto home = screen ? screen->homeScreen() : nullptr;
  const bool onMeetingScreen = screen && screen->currentScreen() == kMeeting;
  switch (item) {
    case 0:
      showMainWindow();
      if (auto meeting = App::getMeetingController()) meeting->stopMeeting(Meeting::StopRequest{2, 0, ""});
      return;
    case 1:
    case 2:
      showMainWindow();
      if (onMeetingScreen || !screen) return;
      screen->goToScreen(kHome);
      if (home) home->hostMeeting();
      return;
    case 3:
      showMainWindow();
      if (onMeetingScreen || !screen) return;
      screen->goToScreen(kHome);
      if (home) {
        home->clearHostAfterLogin();
        home->setPage(1, true);
      }
      return;
    case 5:
      showMainWindow();
      if (screen) screen->showSettings(0);
      return;
    case 6:
      if (auto a = trayAccount()) actions_.openUrl(a->getWebLink(""));
      return;
    case 7:
      if (auto report = App::getReportIssueController()) report->open();
      return;
    case 8:
      actions_.openUrl(Application::serviceSettings().termsOfServiceUrl);
      return;
    case 9:
      actions_.openUrl(Application::serviceSettings().privacyPolicyUrl);
      return;
    case 10:
      showMainWindow();
      if (screen) {
        screen->closeSettings();
        screen->showAboutModal();
      }
      return;
    case 11:
      if (isInMeeting()) showMainWindow();
      actions_.closeApplication();
      return;
    case 16:
      showMainWindow();
      if (screen) screen->showSettings(10);
      return;
    case 17:
      if (auto statistics = Meeting::currentStatisticController()) statistics->start();
      return;
    case 18:
      actions_.openUrl("mailto:" + Application::serviceSettings().supportEmailAddress);
      return;
    case 19:
      showMainWindow();
      async::defer(100, [] {
        auto meeting = App::getMeetingController();
        auto conference = meeting ? meeting->conference() : nullptr;
        if (auto video = conference ? conference->videoController() : nullptr) video->refreshConferenceLayout();
        if (auto s = App::getScreenController()) s->goToScreen(kMessages);
      });
      return;
    case 20:
      showMainWindow();
      if (screen) {
        screen->showSettings(1);
        screen->reportSettingsAccess("tray_menu");
      }
      return;
    case 21:
    case 22:
    case 23:
      return;
    default:
      showMainWindow();
      if (screen) screen->showNotAvailableModal();
      return;
  }
}

void Tray::onMeetingStarted(bool started) {
  auto meeting = App::getMeetingController();
  if (started && meeting) {
    if (meeting->isConferenceRunning()) {
      if (auto attendees = Meeting::currentAttendeeManager())
        attendeeConnection_ = attendees->attendeeChanged.connect(
            [this](tb::types::SessionId id, Meeting::Attendee::ChangedReason reason) {
              onAttendeeChanged(id.value, static_cast<int>(reason));
            });
    }
    auto current = meeting->currentMeeting();
    sessionId_ = current ? static_cast<uint32_t>(current->sessionId()) : kNoSession;
  } else {
    attendeeConnection_.disconnect();
    sessionId_ = kNoSession;
  }
  refreshState();
  changed();
}

void Tray::onAttendeeChanged(uint32_t sessionId, int reason) {
  if (sessionId == sessionId_ && reason == kFlagsChanged) refreshState();
}

void Tray::refreshState() {
  if (!isInMeeting()) {
    setTrayState(0);
    return;
  }
  auto meeting = App::getMeetingController();
  auto current = meeting ? meeting->currentMeeting() : nullptr;
  setTrayState(current && (current->localMediaFlags() & kComputerAudio) ? 2 : 1);
}

void Tray::setTrayState(int state) {
  trayState_ = state;
  setTrayIconState(state);
}

}  // namespace Screen
