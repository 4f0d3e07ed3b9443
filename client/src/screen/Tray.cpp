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
#include "shortcuts/ShortcutCommand.h"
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
      {TrayItem::kLeaveMeeting, "Leave meeting"},
      {TrayItem::kHostMeetingAsk, "Host a Meeting..."},
      {TrayItem::kHostMeeting, "Host a Meeting"},
      {TrayItem::kJoinMeeting, "Join a Meeting..."},
      {TrayItem::kInMeetingCommands, "In-meeting Commands"},
      {TrayItem::kPreferences, "Preferences..."},
      {TrayItem::kViewWall, "View wall"},
      {TrayItem::kReportProblem, "Report a problem..."},
      {TrayItem::kTermsOfService, "Terms Of Service"},
      {TrayItem::kPrivacyPolicy, "Privacy Policy"},
      {TrayItem::kAbout, "About %s"},
      {TrayItem::kQuit, "Quit %s"},
      {TrayItem::kSeparator, "Separator"},
      {TrayItem::kMeeting, "Meeting"},
      {TrayItem::kHelp, "Help"},
      {TrayItem::kMain, "Main"},
      {TrayItem::kCheckForUpdates, "Check for Updates..."},
      {TrayItem::kVideoStatistics, "Video Statistics"},
      {TrayItem::kContactSupport, "Contact Customer Support"},
      {TrayItem::kShowTeamChat, "Show Team Chat"},
      {TrayItem::kEditShortcuts, "Edit Shortcuts..."},
      {TrayItem::kHide, "Hide %s"},
      {TrayItem::kHideOthers, "Hide Others"},
      {TrayItem::kShowAll, "Show All"},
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
  if (trayPresence()) items.push_back(TrayItem::kShowTeamChat);
  if (isInMeeting()) {
    items.push_back(TrayItem::kLeaveMeeting);
  } else {
    items.push_back(TrayItem::kHostMeetingAsk);
    items.push_back(TrayItem::kJoinMeeting);
  }
  items.push_back(kSubMenu);
  items.push_back(kSeparator);
  if (!isInMeeting()) items.push_back(TrayItem::kPreferences);
  if (traySignedIn()) items.push_back(TrayItem::kViewWall);
  for (int item : {TrayItem::kReportProblem, TrayItem::kAbout, kSeparator, TrayItem::kQuit}) items.push_back(item);
  return items;
}

std::vector<int> Tray::getSubMenuItems(int) const { return {}; }

std::vector<int> Tray::getCommandItems() const {
  using namespace Shortcuts;
  return {kShowInvite,   kToggleAttendeeList, kToggleChat,       kToggleDialpad,
          kToggleRecording, TrayItem::kSeparator, kToggleMute, kAnnotateWithPen,
          kEraseAnnotations, TrayItem::kSeparator, TrayItem::kEditShortcuts};
}

std::string Tray::getLabel(int item) const {
  if (isShortcutCommand(item)) {
    auto* commands = shortcuts();
    if (auto shortcut = commands ? commands->getShortcut(static_cast<uint32_t>(item)) : nullptr)
      return Shortcuts::Shortcut::label(shortcut->command) + "\t" + shortcut->toString();
  }
  if (item == TrayItem::kHostMeetingAsk && traySignedIn()) item = TrayItem::kHostMeeting;
  const auto& table = labels();
  const auto it = table.find(item);
  if (it == table.end()) return "Missing label item";
  std::string text = I18n::translate(it->second);
  if (const auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, "Quorvane");
  return text;
}

bool Tray::isEnabled(int item) const {
  switch (item) {
    case TrayItem::kLeaveMeeting:
    case TrayItem::kInMeetingCommands:
    case TrayItem::kVideoStatistics:
      return isInMeeting();
    case TrayItem::kHostMeetingAsk:
    case TrayItem::kHostMeeting:
    case TrayItem::kJoinMeeting:
      return !isInMeeting();
    case TrayItem::kViewWall:
      return traySignedIn();
    case TrayItem::kShowTeamChat:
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
    case TrayItem::kLeaveMeeting:
      showMainWindow();
      if (auto meeting = App::getMeetingController()) meeting->stopMeeting(Meeting::StopRequest{2, 0, ""});
      return;
    case TrayItem::kHostMeetingAsk:
    case TrayItem::kHostMeeting:
      showMainWindow();
      if (onMeetingScreen || !screen) return;
      screen->goToScreen(kHome);
      if (home) home->hostMeeting();
      return;
    case TrayItem::kJoinMeeting:
      showMainWindow();
      if (onMeetingScreen || !screen) return;
      screen->goToScreen(kHome);
      if (home) {
        home->clearHostAfterLogin();
        home->setPage(1, true);
      }
      return;
    case TrayItem::kPreferences:
      showMainWindow();
      if (screen) screen->showSettings(0);
      return;
    case TrayItem::kViewWall:
      if (auto a = trayAccount()) actions_.openUrl(a->getWebLink(""));
      return;
    case TrayItem::kReportProblem:
      if (auto report = App::getReportIssueController()) report->open();
      return;
    case TrayItem::kTermsOfService:
      actions_.openUrl(Application::serviceSettings().termsOfServiceUrl);
      return;
    case TrayItem::kPrivacyPolicy:
      actions_.openUrl(Application::serviceSettings().privacyPolicyUrl);
      return;
    case TrayItem::kAbout:
      showMainWindow();
      if (screen) {
        screen->closeSettings();
        screen->showAboutModal();
      }
      return;
    case TrayItem::kQuit:
      if (isInMeeting()) showMainWindow();
      actions_.closeApplication();
      return;
    case TrayItem::kCheckForUpdates:
      showMainWindow();
      if (screen) screen->showSettings(10);
      return;
    case TrayItem::kVideoStatistics:
      if (auto statistics = Meeting::currentStatisticController()) statistics->start();
      return;
    case TrayItem::kContactSupport:
      actions_.openUrl("mailto:" + Application::serviceSettings().supportEmailAddress);
      return;
    case TrayItem::kShowTeamChat:
      showMainWindow();
      async::defer(100, [] {
        auto meeting = App::getMeetingController();
        auto conference = meeting ? meeting->conference() : nullptr;
        if (auto video = conference ? conference->videoController() : nullptr) video->refreshConferenceLayout();
        if (auto s = App::getScreenController()) s->goToScreen(kMessages);
      });
      return;
    case TrayItem::kEditShortcuts:
      showMainWindow();
      if (screen) {
        screen->showSettings(1);
        screen->reportSettingsAccess("tray_menu");
      }
      return;
    case TrayItem::kHide:
    case TrayItem::kHideOthers:
    case TrayItem::kShowAll:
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
