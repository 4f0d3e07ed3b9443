// The screen controller: which screen the main window shows, which of the
// program's other windows are open, the one modal box on display, the
// settings dialog's flag, the incoming-call flags and the banner above the
// screen. It follows the meeting, account, softphone, audio and update
// controllers and moves between screens by itself when a meeting starts or
// ends. Every change the pages must see is followed by the state-changed
// signal and the UI event "screen-change" ("notify" below).
//
// Thread: UI thread only. Signal handlers hold a weak reference, so a late
// signal after the controller is gone does nothing.
#pragma once

#include <algorithm>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/Version.h"
#include "screen/ModalBox.h"
#include "screen/ScreenControl.h"
#include "ui/WithStateChangedSignal.h"

namespace Controllers {
class AccountController;
class AnalyticsController;
class UIHost;
struct Preferences;
}  // namespace Controllers
namespace Meeting {
class MeetingController;
struct MeetingResult;
}  // namespace Meeting
namespace Phone {
class PhoneController;
class PhoneScreenController;
}  // namespace Phone
namespace Notifications {
class NotificationController;
}
namespace RemoteFile {
class IRemoteFileContainer;
}
namespace Settings {
class SettingsController;
}
namespace Shortcuts {
class ShortcutsController;
}
namespace Tools {
class ReportIssueController;
}
namespace Update {
class UpdateManager;
}

namespace Screen {

class HomeScreenController;

// The screens; the pages name them by the table in the script object.
enum ScreenType : int {
  kHome = 0,
  kContacts = 1,
  kMeeting = 2,
  kPhone = 3,
  kMessages = 4,
  kSecurityCode = 5,
  kUpdate = 6,
  kProgress = 7,
  kContactUnavailable = 8,
};

// The pages' names of the screens: an unknown number gives nullptr, an
// unknown name 0 (home). Exact, case-sensitive.
const char* screenTypeName(int screen);
int screenTypeFromName(const std::string& name);

enum BannerType : int { kNoBanner = 0, kIncomingCallBanner = 1, kActiveCallBanner = 2, kUpdateBanner = 3 };

struct ContactUnavailable {
  std::string contactName;
  uint8_t contactId[16] = {};  // not shown to the pages
};

class ScreenController : public ::Controllers::WithStateChangedSignal,
                         public ScreenControl,
                         public std::enable_shared_from_this<ScreenController> {
 public:
  using ScreenId = ScreenType;

  struct State {
    int screen = kHome;
    int previousScreen = kHome;  // never kProgress
    bool mainWindowShown = false;
    bool si2sWindowShown = false;
    bool reportIssueWindowShown = false;
    bool frontendModalShown = false;
    bool dialpadWindowShown = false;
    bool statisticsWindowShown = false;
    bool settingsShown = false;
    bool loggedIn = false;
    bool sidebarShown = true;
    bool incomingCallShown = false;
    bool incomingCallWindowShown = false;
    bool phoneIncomingCall = false;
    bool chatIncomingCall = false;
    bool updateBannerClosed = false;
    bool inMeeting = false;
    bool proxyWindowShown = false;
    std::optional<ModalBox> modalBox;
    std::optional<SecurityCode> securityCode;
    std::optional<ContactUnavailable> contactUnavailable;
  };

  // What leaves the program: opening a URL in the browser and closing the
  // application. Tests put recorders here; the defaults are the real ones.
  struct Actions {
    std::function<void(const std::string& url)> openUrl;
    std::function<void()> closeApplication;
    // Whether a tray icon is up, from which a hidden main window comes back.
    std::function<bool()> trayShown;
    // Where the unread count goes (0: none): by default the dock's badge
    // and the main window's urgency hint; with a tray icon its badge too.
    std::function<void(int count)> counterIcon;
  };

  // The controllers the screens follow and drive, and what they ask of the
  // application: the application's wiring fills them from the controller
  // registry; each is asked when it is needed. Left as they are, they
  // answer nobody: none, not closing, version 0.
  struct Neighbours {
    template <class T>
    using Source = std::function<std::shared_ptr<T>()>;
    Source<Meeting::MeetingController> meeting = [] { return std::shared_ptr<Meeting::MeetingController>(); };
    Source<::Controllers::AccountController> account = [] {
      return std::shared_ptr<::Controllers::AccountController>();
    };
    std::function<Phone::PhoneController*()> phone = [] { return nullptr; };
    std::function<::Controllers::AnalyticsController*()> analytics = [] { return nullptr; };
    Source<Settings::SettingsController> settings = [] { return std::shared_ptr<Settings::SettingsController>(); };
    Source<Tools::ReportIssueController> reportIssue = [] {
      return std::shared_ptr<Tools::ReportIssueController>();
    };
    std::function<Update::UpdateManager*()> updates = [] { return nullptr; };
    std::function<RemoteFile::IRemoteFileContainer*()> remoteFiles = [] { return nullptr; };
    Source<Shortcuts::ShortcutsController> shortcuts = [] { return std::shared_ptr<Shortcuts::ShortcutsController>(); };
    // What only the home screen asks for: the notices of a sent invitation
    // and the join history.
    Source<Notifications::NotificationController> notifications = [] {
      return std::shared_ptr<Notifications::NotificationController>();
    };
    std::function<::Controllers::Preferences*()> preferences = [] { return nullptr; };
    // The application's UI host, for the windows while start has kept none.
    Source<::Controllers::UIHost> uiHost = [] { return std::shared_ptr<::Controllers::UIHost>(); };
    // The application closes: no outside request is taken up.
    std::function<bool()> closing = [] { return false; };
    std::function<Utils::Version()> version = [] { return Utils::Version(); };
  };

  ScreenController();
  ~ScreenController() override;

  // Before init, which hands them on to the home screen.
  void setNeighbours(Neighbours neighbours) { neighbours_ = std::move(neighbours); }

  // Made before start: the per-screen controllers exist from here on.
  void init();
  // Connects to the meeting, account and softphone controllers and keeps the
  // UI host that opens the windows.
  void start(const std::shared_ptr<::Controllers::UIHost>& uiHost);
  void stop();

  bool proxyWindowShown() const override { return state_.proxyWindowShown; }
  const State& state() const { return state_; }
  bool settingsShown() const override { return state_.settingsShown; }
  int currentScreen() const { return state_.screen; }
  int previousScreen() const { return state_.previousScreen; }
  std::shared_ptr<HomeScreenController> homeScreen() const { return homeScreen_; }
  // The home screen's join form and sign-out, for the layers below.
  void submitJoinForm(const JoinForm& form, const OptionalJoinOption& option) override;
  void logoutFromHome() override;
  std::shared_ptr<Phone::PhoneScreenController> phoneScreen() const { return phoneScreen_; }
  void setActions(Actions actions);
  // Opens an address in the user's browser (through the actions).
  void openUrl(const std::string& url) override;
  void openWebLimitedUpgrade(bool isHost) override;

  // Screens.
  void goToScreen(int screen) override;
  void setScreen(int screen);
  // Recomputes sidebarShown for the current screen; notifies when it changed
  // (the home screen calls it when it enters or leaves its sso_wait page).
  void updateSidebar();

  // Windows.
  void showMainWindow(bool show) override;
  bool mainWindowShown() const override { return state_.mainWindowShown; }
  // The shown main window in front of the others, without the keyboard.
  void raiseMainWindow();
  bool reportIssueWindowShown() const override { return state_.reportIssueWindowShown; }
  void showReportIssueWindow(bool show) override;
  void showDialpadWindow(bool show);
  // The screens' shortcut command (shortcuts/ShortcutCommand.h): the dial
  // pad window shown or hidden; false for another command.
  bool runShortcut(uint32_t command);
  // The video-statistics window, which the meeting window opens while the
  // statistics poll runs.
  void showStatisticsWindow(bool show);
  void openApp();
  void showFromTray() { openApp(); }
  void setSi2sState(bool shown) override;
  void closeAuxiliaryWindows();
  void closeSecondaryViews() { closeAuxiliaryWindows(); }

  // Window-closed notices from the pages; none of them notifies.
  void notifyMainWindowClosed();
  void notifyReportIssueWindowClosed();
  void notifyIncomingCallWindowClosed();
  void notifyDialpadWindowClosed();
  void closeDialpadWindow();
  void setFrontendModalState(bool shown) { state_.frontendModalShown = shown; }
  void setWindowOnMonitor(int monitor) { monitor_ = monitor; }
  int windowMonitor() const { return monitor_; }
  // The user closes the main window: whether it may close now. During a
  // meeting it may not: the user is asked whether to leave, and after
  // leaving the window is hidden when a tray icon can bring it back, or the
  // program closes when none can.
  bool closeMainWindowRequest();
  void notifyMainWindowActivate(int reason);

  // Incoming calls: the chat and softphone sides exclude each other.
  void showIncomingCallWindow(bool bannerShown, bool windowShown);
  bool setIncomingCall(bool bannerShown, bool windowShown) override;
  void setPhoneIncomingCall(bool bannerShown, bool windowShown);
  void hideIncomingCall() override;
  void showContactUnavailable(const std::string& name, uint64_t chatHigh, uint64_t chatLow) override;
  bool contactUnavailableChat(std::array<uint8_t, 16>& chatKey) const override {
    if (!state_.contactUnavailable) return false;
    std::copy(std::begin(state_.contactUnavailable->contactId), std::end(state_.contactUnavailable->contactId),
              chatKey.begin());
    return true;
  }
  bool incomingCallShown() const override { return state_.chatIncomingCall || state_.phoneIncomingCall; }

  // Whether the application must not act on an outside request now;
  // forInstanceMessage for a command line forwarded by another instance.
  bool isBusy(bool forInstanceMessage) const;

  // Settings dialog (panel numbers of the settings controller, 0 automatic).
  void showSettings(int panel);
  void closeSettings() override;
  void reportSettingsAccess(const std::string& source);
  void trackSettingsAccess(const std::string& source) { reportSettingsAccess(source); }

  // Banner above the screen.
  int getCurrentBanner() const;
  void closeUpdateBanner();

  // Overlays set by the meeting's flows.
  void setSecurityCode(std::optional<SecurityCode> code) { state_.securityCode = code; }
  void showSecurityCode(const SecurityCode& code) override;
  void leaveSecurityCode() override;
  void setContactUnavailable(std::optional<ContactUnavailable> contact) {
    state_.contactUnavailable = std::move(contact);
  }

  // The post-meeting popup object of the session that runs now.
  void setPostMeetingPopup(std::shared_ptr<void> popup) { postMeetingPopup_ = std::move(popup); }
  std::shared_ptr<void> postMeetingPopup() const override { return postMeetingPopup_; }
  void setPostMeetingPopupController(std::shared_ptr<void> popup) override { setPostMeetingPopup(std::move(popup)); }

  // A meeting ended with this result.
  void showMeetingResult(const Meeting::MeetingResult& result) override;

  // Modal boxes: at most one; showing a new one first answers the old one
  // "cancel", and answering removes the box before its callable runs.
  void showModalBox(const ModalBox& box) override;
  void modalBoxResponse(const std::string& answer, bool notify);
  void cancelModal(bool notify) override;
  bool isModalShown(ModalBoxType type) const override;
  const ModalBox* shownModalBox() const override { return state_.modalBox ? &*state_.modalBox : nullptr; }
  void showModal(const std::string& message, const std::string& title, ModalAnswer answer) override;
  void showModalText(const std::string& message, ModalAnswer answer);
  void showAboutModal();
  void showNotAvailableModal();
  void showNotAvailable() { showNotAvailableModal(); }
  void showAudioOnlyUpgradeModal() override;
  // The caller (the softphone or the chat client) is kept until answered.
  void showUpdateApplicationModal(std::shared_ptr<void> caller, const std::vector<std::string>& arguments) override;
  void showServerUnreachableModal();
  void showUpdateErrorModal();

  // What the screen script object asks for beyond the state.
  // "backToCall": the meeting screen, and the usage event.
  void backToCall();
  // The page builds the compact view of a meeting in the proxy window.
  void switchToProxyWindow();
  // The installer's progress: "loading" with the downloaded percent,
  // "launching" or "updating" with 0.
  std::pair<std::string, int> updateProgress() const;
  struct Profile {
    std::string firstName;
    std::string lastName;
    std::string email;
    std::string id;
    std::string avatarPath;
    bool heartBadge = false;
  };
  Profile profile() const;
  // The count on the task-bar entry; below 1 removes it.
  void setCounterIcon(int count);

  // Handlers of the signals followed (public so that the script object and
  // tests can replay a change).
  void onMeetingChanged();
  void onAccountChanged();
  void onPhoneChanged();
  void onAudioChanged();
  void updateProxyWindow();
  void onUpdateCheckFinished(bool success);
  void onUpdateFileDamaged();

 private:
  void enterScreen(int screen);
  void leaveScreen(int screen);
  void watchUpdate();
  void showMeetingAlert(const Meeting::MeetingResult& result);
  bool audioAllowed() const;
  // The messages screen holds the team chat's chats and the phone's text
  // messages: an account with neither has no use for it.
  bool messagesAllowed() const;
  bool presenceEnabled() const;
  // The UI host kept at start, else the application's.
  std::shared_ptr<::Controllers::UIHost> windowHost() const;
  // Takes up a main-window close that came while the meeting was leaving,
  // once it no longer is.
  void closeAfterLeave();

  boost::signals2::scoped_connection meetingConnection_;
  boost::signals2::scoped_connection accountConnection_;
  boost::signals2::scoped_connection phoneConnection_;
  boost::signals2::scoped_connection audioConnection_;
  boost::signals2::scoped_connection proxyWindowConnection_;
  std::vector<boost::signals2::scoped_connection> updateConnections_;
  State state_;
  int monitor_ = 0;
  std::shared_ptr<HomeScreenController> homeScreen_;
  std::shared_ptr<Phone::PhoneScreenController> phoneScreen_;
  std::shared_ptr<void> postMeetingPopup_;
  std::shared_ptr<::Controllers::UIHost> uiHost_;
  Neighbours neighbours_;
  Actions actions_;
  // A main-window close waits for the meeting's leave to be over.
  bool closeWaitsForLeave_ = false;
};

}  // namespace Screen
