/*
 * Keeps one state record of the current screen, the open windows, the modal box and incoming
 * calls, and drives the UI host's windows to match it. Requests from the UI and signals from the
 * meeting, account, phone, audio and update objects change that record, and listeners then hear of
 * it, mostly through notifyStateChanged. init makes the home and phone screen controllers, start
 * connects the first signals and stop cuts them. Callbacks that reach back into the controller
 * hold a weak pointer, so they do nothing once it is gone. Screen switches go through setScreen,
 * which runs the steps for leaving and entering.
 */
#include "screen/ScreenController.h"

#include <cctype>
#include <iterator>
#include <utility>

#include "account/AccountController.h"
#include "analytics/AnalyticsController.h"
#include "meeting/MeetingTypes.h"
#include "application/ServiceSettings.h"
#include "async/DeferTask.h"
#include "async/WaitForWithTimeoutTask.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/IMeeting.h"
#include "meeting/LobbyController.h"
#include "meeting/audio/AudioController.h"
#include "meeting/MeetingController.h"
#include "meeting/MeetingResult.h"
#include "phone/PhoneController.h"
#include "phone/PhoneScreenController.h"
#include "platform/PlatformLinux.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "reportissue/ReportIssueController.h"
#include "screen/HomeScreenController.h"
#include "settings/SettingsController.h"
#include "shortcuts/ShortcutsController.h"
#include "ui/UIEvents.h"
#include "shortcuts/ShortcutCommand.h"
#include "ui/UIHost.h"
#include "update/UpdateManager.h"
#include "video/VideoController.h"

namespace Screen {

namespace {

// Time between switching to the update screen and starting the installer, used by
// showUpdateApplicationModal.
constexpr uint32_t kInstallDelayMs = 500;
// The settings panel opened when the "not available" box is answered with "switch".
constexpr int kUpdatesPanel = 10;
// A box whose "cancel" answer keeps showing new boxes would never let the
// next one in; past this many replacements the rest are dropped unanswered.
constexpr int kMaxCancelChain = 8;
// How long a main-window close waits for the meeting's leave to be over.
constexpr uint32_t kCloseAfterLeaveWaitMs = 30000;

// Only web addresses that the alert itself offers are opened.
bool isWebAddress(const std::string& text) {
  auto startsWith = [&text](const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i)
      if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

}  // namespace

namespace {

// A name's position is its screen number, so the order must match the screen constants; both
// lookups below depend on it.
const char* const kScreenNames[] = {"home",          "contacts", "meeting",  "phone",
                                    "messages",      "security_code", "update", "progress",
                                    "contact_unavailable"};

}  // namespace

// Gives null for a number outside the table, so a caller must test the result before using it as a
// string.
const char* screenTypeName(int screen) {
  return screen >= 0 && screen < static_cast<int>(std::size(kScreenNames)) ? kScreenNames[screen] : nullptr;
}

// The match is exact, including case. An unknown or empty name falls back to the home screen, and
// the caller gets no sign of the mismatch.
int screenTypeFromName(const std::string& name) {
  for (size_t i = 0; i < std::size(kScreenNames); ++i)
    if (name == kScreenNames[i]) return static_cast<int>(i);
  return kHome;
}

// These defaults serve until setActions replaces them. Closing does nothing, and the tray counts
// as absent, which makes closeMainWindowRequest pass 0x8 to stopMeeting.
ScreenController::ScreenController() : WithStateChangedSignal("screen-change") {
  actions_.openUrl = [](const std::string& url) { PlatformLinux::openUrl(url); };
  actions_.closeApplication = [] {};
  actions_.trayShown = [] { return false; };
  actions_.counterIcon = [](int count) { PlatformLinux::instance().showUnreadCount(count); };
}

ScreenController::~ScreenController() = default;

// Takes over only the actions that are set; an empty one leaves the present callable in place.
// Some callers, such as the alert's answer in showMeetingAlert, call an action without testing it,
// so this rule must stay.
void ScreenController::setActions(Actions actions) {
  if (actions.openUrl) actions_.openUrl = std::move(actions.openUrl);
  if (actions.closeApplication) actions_.closeApplication = std::move(actions.closeApplication);
  if (actions.trayShown) actions_.trayShown = std::move(actions.trayShown);
  if (actions.counterIcon) actions_.counterIcon = std::move(actions.counterIcon);
}

void ScreenController::openUrl(const std::string& url) {
  if (actions_.openUrl) actions_.openUrl(url);
}

void ScreenController::openWebLimitedUpgrade(bool isHost) {
  if (homeScreen_) homeScreen_->openWebLimitedUpgrade(isHost);
}

// shared_from_this needs an owning shared_ptr, so this work can't move into the constructor. The
// neighbours are copied into the home screen here and must be set beforehand.
void ScreenController::init() {
  LOG_DBG("[screen] ScreenController::init");
  std::weak_ptr<ScreenController> weak = shared_from_this();
  // Made here rather than at start: the command line reaches the home screen
  // as soon as the controllers exist.
  homeScreen_ = std::make_shared<HomeScreenController>();
  HomeScreenController::Neighbours home;
  // A strong pointer would form a cycle, since this controller owns the home screen.
  home.screens = [weak] { return weak.lock(); };
  home.account = neighbours_.account;
  home.meeting = neighbours_.meeting;
  home.analytics = neighbours_.analytics;
  home.notifications = neighbours_.notifications;
  home.preferences = neighbours_.preferences;
  homeScreen_->setNeighbours(std::move(home));
  // The sidebar depends on the home screen's page as well, so it has to be worked out again even
  // when the screen itself stays the same.
  homeScreen_->ssoWaitChanged = [weak] {
    if (auto self = weak.lock()) self->updateSidebar();
  };
  phoneScreen_ = std::make_shared<Phone::PhoneScreenController>();
}

void ScreenController::start(const std::shared_ptr<::Controllers::UIHost>& uiHost) {
  LOG_DBG("[screen] ScreenController::start");
  std::weak_ptr<ScreenController> weak = shared_from_this();
  uiHost_ = uiHost;
  // The connections are kept in members so that stop can cut them. A neighbour that is absent at
  // this moment is skipped, and nothing below tries it again.
  if (auto meeting = neighbours_.meeting())
    meetingConnection_ = meeting->stateChanged.connect([weak] {
      if (auto self = weak.lock()) self->onMeetingChanged();
    });
  if (auto a = neighbours_.account())
    accountConnection_ = a->accountChanged.connect([weak] {
      if (auto self = weak.lock()) self->onAccountChanged();
    });
  if (auto* phone = neighbours_.phone())
    phoneConnection_ = phone->stateChanged.connect([weak] {
      if (auto self = weak.lock()) self->onPhoneChanged();
    });
  // Covers a start without an earlier init: both screen controllers must exist before their own
  // init calls below.
  if (!homeScreen_) init();
  homeScreen_->init();
  phoneScreen_->init(uiHost.get());
  // setScreen activates the home screen only on a switch, so a program that starts on home needs
  // this call.
  if (state_.screen == kHome) homeScreen_->activate(true);
}

// Also cuts the audio, proxy window and update signals, which are connected later than start. The
// UI host and the state are kept, so window calls made afterwards still reach the host.
void ScreenController::stop() {
  LOG_DBG("[screen] ScreenController::stop");
  meetingConnection_.disconnect();
  accountConnection_.disconnect();
  phoneConnection_.disconnect();
  audioConnection_.disconnect();
  proxyWindowConnection_.disconnect();
  updateConnections_.clear();
  if (homeScreen_) homeScreen_->clearConnections();
  if (phoneScreen_) phoneScreen_->clear();
}

// Screens ------------------------------------------------------------------

void ScreenController::submitJoinForm(const JoinForm& form, const OptionalJoinOption& option) {
  if (homeScreen_) homeScreen_->submitJoinForm(form, option);
}

void ScreenController::logoutFromHome() {
  if (homeScreen_) homeScreen_->logoutFromHome();
}

// Filters out a messages screen the account may not use, switches and notifies once. Asking for
// the screen already shown does nothing, except for home, where home() is called and listeners are
// told although the screen number is unchanged.
void ScreenController::goToScreen(int screen) {
  if (screen == kMessages && !messagesAllowed()) {
    LOG_EVT("[screen] The account has no messages: home instead");
    screen = kHome;
  }
  if (screen == state_.screen) {
    if (screen != kHome) return;
    if (homeScreen_) homeScreen_->home();
    notifyStateChanged();
    return;
  }
  setScreen(screen);
  notifyStateChanged();
}

namespace {

// Without a home screen object, home counts as having a sidebar. Screens not listed get one too,
// phone and messages among them, so a new screen without a sidebar needs a case here.
bool sidebarFor(int screen, const HomeScreenController* home) {
  switch (screen) {
    case kHome:
      return !home || home->page() != HomeScreenController::kSsoWaitPage;
    case kMeeting:
    case kSecurityCode:
    case kUpdate:
    case kProgress:
    case kContactUnavailable:
      return false;
    default:
      return true;
  }
}

}  // namespace

// Switches without notifying, so that callers can join the switch with other changes and announce
// them together. Leaving runs while the state still names the old screen, entering once it names
// the new one.
void ScreenController::setScreen(int screen) {
  if (screen == state_.screen) return;
  // Going from contacts to a meeting, then to progress, then to the next meeting stores contacts
  // in the first step and leaves it alone in the other two, so the end of the second meeting leads
  // back to contacts.
  const int old = state_.screen;
  leaveScreen(old);
  // The progress screen stands between two meetings: it is never remembered,
  // and entering it keeps the screen from before the first one.
  if (screen != kProgress && old != kProgress) state_.previousScreen = old;
  // watchUpdate connects afresh on each entry. Without this the handlers would pile up and could
  // still switch screens after the update screen was left.
  if (old == kUpdate) updateConnections_.clear();
  state_.screen = screen;
  enterScreen(screen);
  state_.sidebarShown = sidebarFor(screen, homeScreen_.get());
}

void ScreenController::leaveScreen(int screen) {
  if (screen == kHome && homeScreen_) homeScreen_->activate(false);
  if (screen == kPhone && phoneScreen_) phoneScreen_->switchPanel(0, false);
}

// What is turned on here has its counterpart in leaveScreen, except for the update signals, which
// setScreen drops itself.
void ScreenController::enterScreen(int screen) {
  if (screen == kHome && homeScreen_) homeScreen_->activate(true);
  if (screen == kPhone && phoneScreen_) phoneScreen_->switchPanel(1, false);
  if (screen == kUpdate) watchUpdate();
}

// Serves page changes within the home screen, and notifies only if the sidebar really appears or
// disappears.
void ScreenController::updateSidebar() {
  const bool shown = sidebarFor(state_.screen, homeScreen_.get());
  if (shown == state_.sidebarShown) return;
  state_.sidebarShown = shown;
  notifyStateChanged();
}

// Windows ------------------------------------------------------------------

bool ScreenController::presenceEnabled() const {
  auto a = neighbours_.account();
  return a && a->isPresenceEnabled();
}

// Either presence or the phone's SMS is enough. Both can change while the messages screen is open,
// so onAccountChanged and onPhoneChanged ask again and go home when the answer has become false.
bool ScreenController::messagesAllowed() const {
  if (presenceEnabled()) return true;
  auto* phone = neighbours_.phone();
  return phone && phone->state().smsEnabled;
}

// Prefers the host given to start and falls back on the neighbours' one until then. The result may
// be null, so callers test it.
std::shared_ptr<::Controllers::UIHost> ScreenController::windowHost() const {
  return uiHost_ ? uiHost_ : neighbours_.uiHost();
}

// The host is called even if the flag already has this value, so a repeated request still reaches
// the window; only the notification is limited to real changes.
void ScreenController::showMainWindow(bool show) {
  const bool changed = state_.mainWindowShown != show;
  state_.mainWindowShown = show;
  if (auto host = windowHost()) {
    if (show) host->openMainWindow();
    else host->closeMainWindow();
  }
  if (changed) notifyStateChanged();
}

void ScreenController::raiseMainWindow() {
  if (!state_.mainWindowShown) return;
  if (auto host = windowHost()) host->raiseMainWindow();
}

// The flag changes before the host acts, so a call that comes back from the host with the same
// value returns at the first line. The dialpad and statistics windows follow the same order.
void ScreenController::showReportIssueWindow(bool show) {
  if (state_.reportIssueWindowShown == show) return;
  state_.reportIssueWindowShown = show;
  if (auto host = windowHost()) {
    if (show) host->openReportIssueWindow();
    else host->closeReportIssueWindow();
  }
  notifyStateChanged();
}

void ScreenController::showDialpadWindow(bool show) {
  if (state_.dialpadWindowShown == show) return;
  state_.dialpadWindowShown = show;
  if (auto host = windowHost()) {
    if (show) host->openDialpadWindow();
    else host->closeDialpadWindow();
  }
  notifyStateChanged();
}

// Returns whether the command was handled here. Toggling the dialpad is the only one; for others
// the caller gets false.
bool ScreenController::runShortcut(uint32_t command) {
  if (command != Shortcuts::kToggleDialpad) return false;
  showDialpadWindow(!state_.dialpadWindowShown);
  return true;
}

// The host is asked to open the window even when it is already marked as shown, while the
// analytics event and the notification are kept for the step from hidden to shown.
void ScreenController::openApp() {
  const bool wasShown = state_.mainWindowShown;
  if (!wasShown)
    if (auto* analytics = neighbours_.analytics()) analytics->postAppEvent("app_open", "", "");
  state_.mainWindowShown = true;
  if (auto host = windowHost()) host->openMainWindow();
  if (!wasShown) notifyStateChanged();
}

// Announced by a UI event of its own, not by notifyStateChanged.
void ScreenController::setSi2sState(bool shown) {
  if (state_.si2sWindowShown == shown) return;
  state_.si2sWindowShown = shown;
  postUIEvent("screen-si2s-change");
}

// Changes the flag and the window but sends no notification.
void ScreenController::showStatisticsWindow(bool show) {
  if (state_.statisticsWindowShown == show) return;
  state_.statisticsWindowShown = show;
  if (auto host = windowHost()) {
    if (show) host->openStatisticsWindow();
    else host->closeStatisticsWindow();
  }
}

// Runs before settings or a modal box opens. It leaves the settings window alone, so showModalBox
// has to close that one separately.
void ScreenController::closeAuxiliaryWindows() {
  if (auto report = neighbours_.reportIssue()) report->close();
  setSi2sState(false);
  if (state_.dialpadWindowShown) {
    state_.dialpadWindowShown = false;
    if (auto host = windowHost()) host->closeDialpadWindow();
    notifyStateChanged();
  }
}

// The window is already gone, so the host is told of it and not asked to close it. A box that was
// still open is answered with "cancel", so its owner isn't left waiting.
void ScreenController::notifyMainWindowClosed() {
  state_.mainWindowShown = false;
  if (auto host = windowHost()) host->notifyMainWindowClosed();
  cancelModal(false);
}

void ScreenController::notifyReportIssueWindowClosed() {
  state_.reportIssueWindowShown = false;
  if (auto host = windowHost()) host->notifyReportIssueWindowClosed();
}

void ScreenController::notifyIncomingCallWindowClosed() {
  if (auto host = windowHost()) host->notifyIncomingCallWindowClosed();
}

void ScreenController::notifyDialpadWindowClosed() {
  state_.dialpadWindowShown = false;
  if (auto host = windowHost()) host->notifyDialpadWindowClosed();
}

void ScreenController::closeDialpadWindow() {
  if (auto host = windowHost()) host->closeDialpadWindow();
}

// Returns true only if the window may close at once, which takes no meeting and nothing busy. In a
// running meeting it asks the meeting to stop and returns false. During a leave it arranges for
// closeAfterLeave and returns false as well.
bool ScreenController::closeMainWindowRequest() {
  auto meeting = neighbours_.meeting();
  const int meetingState = meeting ? meeting->state() : 0;
  if (meetingState == Meeting::kMeetingLeaving && !neighbours_.closing() && !state_.modalBox) {
    // The meeting is leaving, or winds down after its leave was cancelled:
    // the close is taken up again when that is over instead of being lost.
    if (!closeWaitsForLeave_) {
      // Allows one wait at a time: further close requests during the same leave find the flag set
      // and add no second wait.
      closeWaitsForLeave_ = true;
      std::weak_ptr<ScreenController> weak = weak_from_this();
      // The condition holds a copy of the meeting getter, not the controller, so it can be
      // evaluated even after the controller is gone. If the 30 seconds run out first, the close
      // request is dropped.
      async::waitForWithTimeout(
          [meetings = neighbours_.meeting] {
            auto current = meetings();
            return !current || current->state() != Meeting::kMeetingLeaving;
          },
          [weak](bool over) {
            auto self = weak.lock();
            if (!self) return;
            // Must come before closeAfterLeave, which calls closeMainWindowRequest again and has
            // to be able to start a new wait.
            self->closeWaitsForLeave_ = false;
            if (over) self->closeAfterLeave();
          },
          kCloseAfterLeaveWaitMs);
    }
    return false;
  }
  // isBusy also refuses every meeting state except none and running, so only those two are left
  // for the tests below.
  if (isBusy(false)) return false;
  if (meetingState == Meeting::kMeetingNone) {
    if (auto* analytics = neighbours_.analytics())
      analytics->postAppEvent("app_dismiss", "", "");
    return true;
  }
  if (meetingState == Meeting::kMeetingRunning) {
    // Leaving asks first (flag 0x4 or 0x8) and then hides the main window
    // (0x4); a hidden window could not come back without a tray icon, so
    // then leaving closes the program instead (0x8), as closing the window
    // does with no meeting.
    meeting->stopMeeting(1, actions_.trayShown() ? 0x4 : 0x8, "");
  }
  return false;
}

// The answer to the original close request was given long ago, so a true result now has to be
// turned into closeApplication here. The state is read before the request is repeated, because
// repeating it can start another leave.
void ScreenController::closeAfterLeave() {
  auto meeting = neighbours_.meeting();
  const int meetingState = meeting ? meeting->state() : 0;
  LOG_EVT("[screen] The main window's close goes on after the leave, meeting state %d", meetingState);
  // Still in the meeting: its leave is asked for again. Out of it: the
  // window closes as it does with no meeting, which ends the program.
  if (closeMainWindowRequest() && meetingState == Meeting::kMeetingNone && actions_.closeApplication)
    actions_.closeApplication();
}

void ScreenController::notifyMainWindowActivate(int reason) {
  if (reason <= 0) return;
  if (auto* analytics = neighbours_.analytics()) analytics->postAppEvent("session_gen", "", "");
}

// Incoming calls -------------------------------------------------------------

void ScreenController::showIncomingCallWindow(bool bannerShown, bool windowShown) {
  // Only the banner counts for the notification; a change of the window alone goes to the host and
  // not to listeners.
  const bool changed = state_.incomingCallShown != bannerShown;
  state_.incomingCallShown = bannerShown;
  state_.incomingCallWindowShown = windowShown;
  if (auto host = windowHost()) {
    if (windowShown) host->openIncomingCallWindow();
    else host->closeIncomingCallWindow();
  }
  if (changed) notifyStateChanged();
}

// Chat and phone calls share one banner and one window, and whichever comes first holds them.
// While a phone call does, this returns false and changes nothing. Passing false for both
// arguments gives the place up again.
bool ScreenController::setIncomingCall(bool bannerShown, bool windowShown) {
  if (state_.phoneIncomingCall) return false;
  state_.chatIncomingCall = bannerShown || windowShown;
  showIncomingCallWindow(bannerShown, windowShown);
  return true;
}

// The counterpart for phone calls: it is ignored, without a result, while a chat call holds the
// banner.
void ScreenController::setPhoneIncomingCall(bool bannerShown, bool windowShown) {
  if (state_.chatIncomingCall) return;
  state_.phoneIncomingCall = bannerShown || windowShown;
  showIncomingCallWindow(bannerShown, windowShown);
}

// Clears the call whichever side showed it. With neither side holding the banner it returns early,
// so the host and the phone aren't bothered.
void ScreenController::hideIncomingCall() {
  if (!state_.phoneIncomingCall && !state_.chatIncomingCall) return;
  const bool wasShown = state_.incomingCallShown;
  state_.incomingCallShown = false;
  state_.incomingCallWindowShown = false;
  state_.phoneIncomingCall = false;
  state_.chatIncomingCall = false;
  if (auto host = windowHost()) host->closeIncomingCallWindow();
  if (wasShown) notifyStateChanged();
  if (auto* phone = neighbours_.phone()) phone->stopRinging();
}

void ScreenController::showContactUnavailable(const std::string& name, uint64_t chatHigh, uint64_t chatLow) {
  ContactUnavailable contact;
  contact.contactName = name;
  // Stores each half with its lowest byte first: chatHigh fills bytes 0 to 7 and chatLow bytes 8
  // to 15. With chatHigh 0x0102, byte 0 is 2, byte 1 is 1 and bytes 2 to 7 are 0.
  for (int i = 0; i < 8; ++i) {
    contact.contactId[i] = static_cast<uint8_t>(chatHigh >> (8 * i));
    contact.contactId[8 + i] = static_cast<uint8_t>(chatLow >> (8 * i));
  }
  state_.contactUnavailable = std::move(contact);
  setScreen(kContactUnavailable);
  notifyStateChanged();
}

// The code is stored before the switch, so it is there when the screen is entered. If that screen
// is already up, setScreen returns at once and the notification alone tells of the new code.
void ScreenController::showSecurityCode(const SecurityCode& code) {
  state_.securityCode = code;
  setScreen(kSecurityCode);
  notifyStateChanged();
}

// The code is cleared even if another screen has taken over meanwhile, but the way back is taken
// only from the security code screen itself.
void ScreenController::leaveSecurityCode() {
  state_.securityCode.reset();
  if (state_.screen == kSecurityCode) setScreen(state_.previousScreen);
  notifyStateChanged();
}

// Busy -------------------------------------------------------------------------

bool ScreenController::isBusy(bool forInstanceMessage) const {
  // forInstanceMessage loosens three checks: the signup popup, a sign-in under way and open
  // settings, the last two only while the SSO state is not 0. The other checks hold for both kinds
  // of caller.
  if (state_.screen == kProgress) return true;
  if (neighbours_.closing()) return true;
  if (state_.modalBox) {
    const ModalBoxType type = state_.modalBox->type;
    // An exempt box doesn't make the answer false by itself; the checks further down still apply.
    const bool exempt =
        type == ModalBoxType::in_meeting_invite || (forInstanceMessage && type == ModalBoxType::signup_popup);
    if (!exempt) return true;
  }
  auto meeting = neighbours_.meeting();
  const int meetingState = meeting ? meeting->state() : Meeting::kMeetingNone;
  // Only none and running count as settled. Any other state, such as leaving, is a transition that
  // must not be disturbed.
  if (meetingState != Meeting::kMeetingNone && meetingState != Meeting::kMeetingRunning) return true;
  auto a = neighbours_.account();
  // The link that completes a browser sign-in must get through.
  const bool relaxed = forInstanceMessage && a && a->getSsoState() != 0;
  if (a && a->isSigningIn() && !relaxed) return true;
  if (state_.reportIssueWindowShown) return true;
  if (state_.settingsShown && !relaxed) return true;
  return state_.si2sWindowShown;
}

// Settings ---------------------------------------------------------------------

void ScreenController::showSettings(int panel) {
  closeAuxiliaryWindows();
  if (auto settings = neighbours_.settings()) settings->showPanel(panel);
  // With settings already open only the panel changes; the window isn't opened again and no change
  // is announced.
  if (state_.settingsShown) return;
  auto a = neighbours_.account();
  state_.loggedIn = a && a->isSignedIn();
  state_.settingsShown = true;
  if (auto host = windowHost()) host->openSettingsWindow();
  notifyStateChanged();
}

void ScreenController::closeSettings() {
  if (!state_.settingsShown) return;
  state_.settingsShown = false;
  if (auto host = windowHost()) host->closeSettingsWindow();
  notifyStateChanged();
}

void ScreenController::reportSettingsAccess(const std::string& source) {
  // Counts an access only with settings open and a conference running. A given source is used as
  // the label; an empty one becomes "compact" in the compact video view and "main" otherwise, also
  // when there is no video controller.
  if (!state_.settingsShown) return;
  auto meeting = neighbours_.meeting();
  if (!meeting || !meeting->isConferenceRunning()) return;
  auto video = Video::currentVideoController();
  const bool compact = video && video->state().mode == Video::ViewMode::compact;
  const std::string label = !source.empty() ? source : compact ? "compact" : "main";
  if (auto* analytics = neighbours_.analytics()) analytics->postInMeetingEvent("access_meeting_settings", label);
}

// Banner -----------------------------------------------------------------------

int ScreenController::getCurrentBanner() const {
  // The order of the tests is the priority: an active meeting, then an incoming call, then an
  // update. On the messages screen with presence enabled, a call arriving during a meeting still
  // yields the active-call banner, unless the phone has a current call of its own.
  const int s = state_.screen;
  const bool callScreens = s == kMessages || s == kHome || s == kContacts || s == kPhone;
  auto meeting = neighbours_.meeting();
  auto* phone = neighbours_.phone();
  if (callScreens && presenceEnabled() && meeting && meeting->currentMeetingData().inMeeting &&
      !(phone && phone->state().currentCall))
    return kActiveCallBanner;
  // The meeting screen is added here because it isn't one of callScreens; it can show an incoming
  // call but not the banner of the meeting it already displays.
  if ((callScreens || s == kMeeting) && state_.incomingCallShown) return kIncomingCallBanner;
  auto settings = neighbours_.settings();
  if (s == kHome && homeScreen_ && homeScreen_->page() == HomeScreenController::kHomePage && settings &&
      settings->state.hasUpdate && !state_.updateBannerClosed)
    return kUpdateBanner;
  return kNoBanner;
}

void ScreenController::closeUpdateBanner() {
  state_.updateBannerClosed = true;
  notifyStateChanged();
}

// Meeting result -----------------------------------------------------------------

void ScreenController::showMeetingResult(const Meeting::MeetingResult& result) {
  if (result.kind == Meeting::MeetingResult::kUpdateRequired) {
    goToScreen(kUpdate);
    return;
  }
  // Comes before the result is handed over, because goToScreen calls home() if the home screen is
  // already showing, and that must not run after the new entry has arrived.
  goToScreen(kHome);
  if (result.kind == Meeting::MeetingResult::kAlert) {
    showMeetingAlert(result);
  } else if (homeScreen_) {
    Utils::JoinResult entry;
    entry.ownAccount = result.ownAccount;
    entry.kind = result.kind;
    entry.errorCode = result.code;
    entry.reason = result.reason;
    homeScreen_->onEnterConferenceResult(entry);
  }
}

void ScreenController::showMeetingAlert(const Meeting::MeetingResult& result) {
  // The box is shown even if the result carries no alert; it then has no buttons.
  ModalBox box(ModalBoxType::alert, 0);
  AlertData alert;
  if (result.alert) {
    alert.caption = result.alert->caption;
    alert.text = result.alert->text;
    alert.number = result.alert->number;
    for (const auto& b : result.alert->buttons) alert.buttons.push_back({b.action, b.text, b.isDefault});
  }
  // The answer callable outlives this function and needs its own copy of the actions. They are
  // collected before alert is moved into the box.
  std::vector<std::string> actions;
  for (const auto& b : alert.buttons) actions.push_back(b.action);
  box.alert = std::move(alert);
  std::weak_ptr<ScreenController> weak = weak_from_this();
  box.answer = [weak, actions](const std::string& answer) {
    auto self = weak.lock();
    if (!self) return;
    if (answer == "cmd.exit") {
      self->actions_.closeApplication();
      return;
    }
    // Drops other answers quietly, among them the "cancel" that cancelModal sends.
    if (!isWebAddress(answer)) return;
    // The page answers with a button's action; only the service's own
    // addresses go to the browser.
    for (const auto& action : actions)
      if (action == answer) {
        self->actions_.openUrl(answer);
        return;
      }
    LOG_WRN("[screen] alert answer is none of its buttons' addresses");
  };
  showModalBox(box);
}

// Modal boxes --------------------------------------------------------------------

void ScreenController::showModalBox(const ModalBox& box) {
  // Only one box exists at a time, so what is open gives way in turn: the auxiliary windows, the
  // old box, then settings. Listeners hear of the result at the end.
  closeAuxiliaryWindows();
  // The old box's owner learns that it is gone; its callable may show a box
  // of its own, which is answered the same way.
  for (int i = 0; state_.modalBox && i < kMaxCancelChain; ++i) cancelModal(false);
  // Still having a box here means that even the last permitted cancel brought a new one. Its
  // callable isn't run, since that could bring yet another.
  if (state_.modalBox) {
    LOG_WRN("[screen] boxes kept replacing themselves on cancel; the last one is dropped");
    state_.modalBox.reset();
  }
  state_.modalBox = box;
  LOG_EVT("[screen] showModalBox: %d", static_cast<int>(box.type));
  // Done here and not through closeSettings, which would send a notification of its own; the one
  // below covers both the box and the settings.
  if (state_.settingsShown) {
    state_.settingsShown = false;
    if (auto host = windowHost()) host->closeSettingsWindow();
  }
  notifyStateChanged();
}

// Ends the box and hands its owner the answer. Passing false for notify suits callers such as
// showModalBox, which announce the change once they are done.
void ScreenController::modalBoxResponse(const std::string& answer, bool notify) {
  if (!state_.modalBox) return;
  // Moved out first, because resetting the box destroys the callable stored in it.
  ModalAnswer callable = std::move(state_.modalBox->answer);
  // Gone before the callable runs, so that the callable may show the next box.
  state_.modalBox.reset();
  if (callable) callable(answer);
  if (notify) notifyStateChanged();
}

// Does nothing without a box, so callers needn't check first.
void ScreenController::cancelModal(bool notify) {
  if (!state_.modalBox) return;
  LOG_EVT("[screen] Cancel modal");
  modalBoxResponse("cancel", notify);
}

bool ScreenController::isModalShown(ModalBoxType type) const {
  return state_.modalBox && state_.modalBox->type == type;
}

// Offers the yes_no buttons, so the callable should test for "yes", as showUpdateApplicationModal
// does, and treat anything else, "cancel" included, as a refusal.
void ScreenController::showModal(const std::string& message, const std::string& title, ModalAnswer answer) {
  showModalBox(ModalBox(message, title, CommonBoxType::yes_no, 0, std::move(answer)));
}

void ScreenController::showModalText(const std::string& message, ModalAnswer answer) {
  showModal(message, std::string(), std::move(answer));
}

void ScreenController::showAboutModal() {
  ModalBox box(ModalBoxType::about, 0);
  // The casts select one overload of std::to_string whatever integer types the fields have. Parts
  // 3, 12 and 7 become "3.12.7".
  const Utils::Version v = neighbours_.version();
  box.aboutData = AboutData{"Quorvane",
                            std::to_string(static_cast<unsigned long>(v.major)) + "." +
                                std::to_string(static_cast<unsigned long>(v.minor)) + "." +
                                std::to_string(static_cast<unsigned long>(v.build)),
                            Application::serviceSettings().supportPageUrl};
  showModalBox(box);
  notifyStateChanged();
}

void ScreenController::showNotAvailableModal() {
  // The box is stored in this controller's own state, so a strong pointer in its callable would
  // keep the controller alive through itself.
  std::weak_ptr<ScreenController> weak = weak_from_this();
  showModalBox(ModalBox(
      ModalBoxType::not_available,
      [weak](const std::string& answer) {
        // modalBoxResponse has already removed the box at this point, so settings can open without
        // a box in the way.
        if (answer != "switch") return;
        if (auto self = weak.lock()) self->showSettings(kUpdatesPanel);
      },
      0));
}

void ScreenController::showAudioOnlyUpgradeModal() {
  auto meeting = neighbours_.meeting();
  auto conference = meeting ? meeting->conference() : nullptr;
  // Read once while the box is built. The same value picks the text and decides what "ok" does, so
  // the two agree even if the role changes while the box is open.
  const bool host = conference && conference->sessionRecord().role == "host";
  std::weak_ptr<ScreenController> weak = weak_from_this();
  ModalBox box(
      ModalBoxType::free_audio_plan_upgrade_popup,
      [weak, host](const std::string& answer) {
        auto self = weak.lock();
        // For anyone but the host the box is only information, and every answer just closes it.
        if (!self || !host || answer != "ok") return;
        // The click is counted before the link is looked up, so it is recorded even if no page can
        // be opened.
        if (auto* analytics = self->neighbours_.analytics())
          analytics->postPurchaseEvent("audio_only_upgrade_popup_click");
        auto a = self->neighbours_.account();
        const std::string url = a ? a->getWebLink("/video-screenshare-upgrade") : std::string();
        if (url.empty()) {
          LOG_WRN("[screen] no web link for the upgrade page");
          return;
        }
        self->actions_.openUrl(url);
      },
      0);
  if (host) {
    box.title = I18n::translate("Upgrade to Add Video + Screensharing");
    box.message = I18n::translate(
        "Your meeting is currently on the free audio-only plan. To enable video and screensharing for everyone in "
        "the meeting, upgrade to the complete plan.");
  } else {
    box.title = I18n::translate("Premium Features Unavailable");
    box.message = I18n::translate(
        "This meeting is being hosted using the Audio-Only version of Quorvane's service. Please ask your Host to "
        "upgrade to access our premium features like video, screen sharing, and much more");
  }
  showModalBox(box);
}

void ScreenController::showUpdateApplicationModal(std::shared_ptr<void> caller,
                                                  const std::vector<std::string>& arguments) {
  // caller is not used for itself: the callable and then the deferred task hold it, which keeps
  // that object alive until installUpdate has been called or the box is answered in another way.
  std::weak_ptr<ScreenController> weak = weak_from_this();
  showModal(I18n::translate("Your application version is incompatible with the service. Would you like to update "
                            "the application now?"),
            I18n::translate("Update Application"), [weak, caller, arguments](const std::string& answer) {
              if (answer != "yes") return;
              auto self = weak.lock();
              if (!self) return;
              // A result of the kind kUpdateRequired leads through showMeetingResult to the update
              // screen, so watchUpdate has connected its handlers before the installer starts.
              Meeting::MeetingResult result;
              result.kind = Meeting::MeetingResult::kUpdateRequired;
              self->showMeetingResult(result);
              // The task holds the getter and not the controller, and asks for the update manager
              // only when it runs; if there is none by then, nothing is installed.
              async::defer(
                  [caller, arguments, updates = self->neighbours_.updates] {
                    if (auto* update = updates()) update->installUpdate(arguments);
                  },
                  kInstallDelayMs);
            });
}

// A null answer is allowed, since modalBoxResponse tests the callable before it runs it.
void ScreenController::showServerUnreachableModal() {
  showModalBox(ModalBox(I18n::translate("Unable to reach the server, please check your Internet connection and "
                                        "Proxy setting in Preferences dialog and try again"),
                        "Quorvane", CommonBoxType::ok, 0, nullptr));
}

void ScreenController::showUpdateErrorModal() {
  showModalBox(ModalBox(I18n::translate("Self-update file is damaged or not supported by your application's "
                                        "version.\nPlease delete current version of application and download new "
                                        "installer from web manually."),
                        I18n::translate("Update error"), CommonBoxType::ok, 0, nullptr));
}

// For the screen script object ------------------------------------------------------

void ScreenController::backToCall() {
  goToScreen(kMeeting);
  if (auto* analytics = neighbours_.analytics()) analytics->postMeetingTeamchatEvent("back_to_call");
}

void ScreenController::switchToProxyWindow() {
  if (state_.settingsShown) {
    state_.settingsShown = false;
    if (auto host = windowHost()) host->closeSettingsWindow();
    notifyStateChanged();
  }
  if (auto host = windowHost()) host->closeDialpadWindow();
  auto meeting = neighbours_.meeting();
  // The windows above are closed without a meeting too; the lobby and invite steps need one.
  if (!meeting) return;
  if (auto lobby = meeting->lobbyController()) lobby->continueWithoutAudio();
  // Answers only the invite box; any other box stays open and keeps waiting for its own answer.
  if (meeting->conference() && isModalShown(ModalBoxType::in_meeting_invite)) modalBoxResponse("cancel", true);
}

// Gives the name of the stage and a percentage. Downloading is tested first and is the only stage
// with a percentage of its own; the others report 0.
std::pair<std::string, int> ScreenController::updateProgress() const {
  auto* update = neighbours_.updates();
  const Update::UpdateManager::InstallerProgress p = update ? update->installerState()
                                                            : Update::UpdateManager::InstallerProgress{};
  if (p.downloading) {
    // Truncated toward zero: 0.999 of a download is still 99 percent.
    const double percent = p.fraction * 100.0;
    // Fractions outside 0 to 1 are clamped: 0.5 gives 50, 1.2 gives 100 and -0.1 gives 0. The
    // limits are tested before the cast, because converting a double that doesn't fit into an int
    // is undefined.
    return {"loading", percent <= 0 ? 0 : percent >= 100 ? 100 : static_cast<int>(percent)};
  }
  if (p.launching) return {"launching", 0};
  return {"updating", 0};
}

ScreenController::Profile ScreenController::profile() const {
  // The signed-in user's names and address as a host; the user id from the
  // subscription; the avatar's picture once it is on disk, else the default.
  Profile p;
  // The profile is filled in stages, so each early return gives a usable part of it: just the
  // default avatar when nobody is logged in, or the host's names without an id when there is no
  // subscription.
  p.avatarPath = "avatar:default";
  auto a = neighbours_.account();
  if (!a || !a->isLoggedIn()) return p;
  const ::Controllers::HostProfile& host = a->getHostProfile();
  p.firstName = host.first_name;
  p.lastName = host.last_name;
  p.email = host.email;
  auto subscription = a->subscription();
  if (!subscription) return p;
  p.id = subscription->user_id;
  if (RemoteFile::IRemoteFileContainer* files = neighbours_.remoteFiles()) {
    auto avatar = files->avatar(RemoteFile::avatarKeyOf(subscription->id));
    if (avatar && avatar->state == RemoteFile::RemoteFileRecord::StateReady) p.avatarPath = avatar->localPathUtf8;
  }
  // The own avatar's badge is the account's.
  p.heartBadge = a->showHeartBadge();
  // A sign-in for this run only keeps no host profile: the subscription
  // names the user then.
  if (p.firstName.empty() && p.lastName.empty() && p.email.empty()) {
    // Taken over only if all three fields are empty; a host profile with just an email keeps that
    // email and its empty names.
    p.firstName = subscription->first_name;
    p.lastName = subscription->last_name;
    p.email = subscription->email;
  }
  return p;
}

void ScreenController::setCounterIcon(int count) {
  // Counts below 1 are passed on as 0, so -3 gives 0 while 5 stays 5.
  if (actions_.counterIcon) actions_.counterIcon(count < 1 ? 0 : count);
}

// Signal handlers ------------------------------------------------------------------

void ScreenController::onMeetingChanged() {
  auto meeting = neighbours_.meeting();
  if (!meeting) return;
  // Compared near the end, so a meeting signal that alters none of the four fields tested there
  // causes no notification from this handler.
  const State before = state_;
  const Meeting::MeetingData data = meeting->currentMeetingData();
  state_.inMeeting = data.inMeeting;

  // Starts as the present screen, so if no case below applies, setScreen returns at once.
  // Switching is tested first and wins over inMeeting. Joining alone changes nothing; it also
  // takes the lobby or a chat call.
  int next = state_.screen;
  if (data.switching) {
    next = kProgress;
  } else if (data.inMeeting || (data.joining && (data.lobbyShown || data.chatCall))) {
    // A softphone call goes to the phone screen. When it ends that screen stays, because the next
    // branch covers only the meeting and progress screens.
    next = meeting->isSoftphoneCall() ? kPhone : kMeeting;
  } else if (state_.screen == kMeeting || state_.screen == kProgress) {
    // A progress screen whose pending meeting never came is left the same
    // way as the meeting screen: it would keep the application busy.
    next = state_.previousScreen == kMeeting ? kHome : state_.previousScreen;
  }
  // Going from a meeting to contacts and then to progress leaves the meeting as previousScreen.
  // With that meeting over there is nothing to return to, which is why home was chosen above.
  setScreen(next);

  auto conference = meeting->conference();
  if (data.inMeeting && conference) {
    if (auto spaces = conference->screenSpacesController()) {
      std::weak_ptr<ScreenController> weak = weak_from_this();
      // Assigned anew on each change during a meeting, so that it follows the present conference's
      // controller.
      proxyWindowConnection_ = spaces->stateChanged.connect([weak] {
        if (auto self = weak.lock()) self->updateProxyWindow();
      });
    }
  }
  if (auto audio = conference ? conference->audioController() : nullptr; audio && !audioConnection_.connected()) {
    // Reached only while no audio connection is live, so repeated meeting changes don't connect
    // the handler again and again.
    std::weak_ptr<ScreenController> weak = weak_from_this();
    audioConnection_ = audio->changed.connect([weak] {
      if (auto self = weak.lock()) self->onAudioChanged();
    });
  }

  if (state_.screen != before.screen || state_.mainWindowShown != before.mainWindowShown ||
      state_.settingsShown != before.settingsShown || state_.inMeeting != before.inMeeting)
    notifyStateChanged();

  // The si2s, dialpad and statistics windows don't outlast the meeting. The first two are tested
  // so that nothing is announced for windows that aren't open; showStatisticsWindow makes that
  // test itself.
  if (!data.inMeeting) {
    if (state_.si2sWindowShown) setSi2sState(false);
    if (state_.dialpadWindowShown) showDialpadWindow(false);
    showStatisticsWindow(false);
  }
}

void ScreenController::onAccountChanged() {
  auto a = neighbours_.account();
  state_.loggedIn = a && a->isSignedIn();
  // Leaves a screen the account may no longer use. goToScreen notifies by itself, so the return
  // keeps listeners from being told twice.
  if ((state_.screen == kContacts && !presenceEnabled()) || (state_.screen == kMessages && !messagesAllowed())) {
    goToScreen(kHome);
    return;
  }
  notifyStateChanged();
}

void ScreenController::onPhoneChanged() {
  auto* phone = neighbours_.phone();
  if (!phone) return;
  const Phone::PhoneController::State s = phone->state();
  // The messages screen survives a disabled phone if presence is enabled; the phone screen
  // doesn't. Other phone changes pass without a notification from here.
  if (state_.screen == kMessages && !messagesAllowed()) goToScreen(kHome);
  else if (!s.phoneEnabled && state_.screen == kPhone) goToScreen(kHome);
}

bool ScreenController::audioAllowed() const {
  // Each link may be missing, before a meeting or early in one, and any gap means no audio.
  // Computer audio and a phone connection count alike.
  auto meeting = neighbours_.meeting();
  auto conference = meeting ? meeting->conference() : nullptr;
  auto audio = conference ? conference->audioController() : nullptr;
  return audio && (audio->computerAudioConnected() || audio->phoneConnected());
}

void ScreenController::onAudioChanged() {
  // Dialpad and audio go together: when the audio is gone an open dialpad closes. The shortcuts
  // get the new value before installShortcuts runs, so the installation works with it.
  const bool allowed = audioAllowed();
  if (!allowed) showDialpadWindow(false);
  if (auto shortcuts = neighbours_.shortcuts()) {
    shortcuts->setDialpadAllowed(allowed);
    shortcuts->installShortcuts();
  }
}

void ScreenController::updateProxyWindow() {
  auto host = windowHost();
  auto meeting = neighbours_.meeting();
  // The host answers whether the main window exists; a window the user has
  // closed may still exist for a moment, so our own flag must agree.
  const bool mainOpen = host && host->isMainWindowOpen() && state_.mainWindowShown;
  // The proxy window stands in for the main window during a meeting, so the two exclude each
  // other. The comparison with >= also takes in states numbered after running, so the order of
  // those constants matters.
  const bool open = !mainOpen && meeting && meeting->state() >= Meeting::kMeetingRunning;
  if (host) {
    if (open) host->openProxyWindow();
    else host->closeProxyWindow();
  }
  state_.proxyWindowShown = open;
  notifyStateChanged();
}

// Called on entering the update screen. The connections last until setScreen leaves that screen or
// stop clears them.
void ScreenController::watchUpdate() {
  auto* update = neighbours_.updates();
  if (!update) return;
  std::weak_ptr<ScreenController> weak = weak_from_this();
  updateConnections_.emplace_back(update->checkFinished.connect([weak](bool success) {
    if (auto self = weak.lock()) self->onUpdateCheckFinished(success);
  }));
  updateConnections_.emplace_back(update->programInstaller()->launchFailed.connect([weak] {
    if (auto self = weak.lock()) self->onUpdateFileDamaged();
  }));
}

void ScreenController::onUpdateCheckFinished(bool success) {
  // After a successful check the update screen simply stays up.
  if (success) return;
  // setScreen doesn't notify, but showModalBox does when the next call reaches it, so listeners
  // learn of the screen and the box together. It is also safe to repeat, as it returns at once if
  // the screen is already the previous one.
  setScreen(state_.previousScreen);
  showServerUnreachableModal();
}

void ScreenController::onUpdateFileDamaged() {
  // Takes the same way back as a failed check: the screen first, then the box, whose notification
  // covers both.
  setScreen(state_.previousScreen);
  showUpdateErrorModal();
}

}  // namespace Screen
