/*
 * Keeps what this client knows of the conference's screen and whiteboard sharing and turns the
 * user's choices into requests to the session. A request to start or stop presenting sets
 * transitionPending_, which disables the button, and the mode follows when the session's notice
 * arrives; a switch between screen and whiteboard while already presenting takes effect at once.
 * startPresenting leaves the kind in lastPresentingMode_, which the media notice and the resume
 * offer read later. The notice handlers finish state_ before they signal, so listeners read a
 * complete state. start subscribes and starts the helper controllers; stop reverses both.
 */
#include "meeting/screensharing/ScreenSharingController.h"

#include "account/AccountController.h"
#include "account/SubscriptionQuery.h"
#include "analytics/AnalyticsController.h"
#include "registry/AppRegistry.h"
#include "application/NotificationAdaptors.h"
#include "capture/ScreenCapture.h"
#include "capture/SharedItems.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "meeting/IMeeting.h"
#include "meeting/LobbyController.h"
#include "meeting/MeetingController.h"
#include "meeting/Session.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/screensharing/DirectorController.h"
#include "meeting/screensharing/ShareWindowsController.h"
#include "meeting/screensharing/Si2sController.h"
#include "meeting/screensharing/SoundSharingController.h"
#include "meeting/screensharing/WhiteboardController.h"
#include "meetingclient/MeetingClient.h"
#include "meetingclient/MeetingFeatures.h"
#include "platform/privacy/PrivacyManager.h"
#include "preferences/Preferences.h"
#include "screen/ModalBox.h"
#include "screen/ScreenControl.h"
#include "ui/UIEvents.h"
#include "webapi/webdata/Subscription.h"

namespace Meeting {

namespace {

// The conference attribute that carries the sharing policy; both the reader and the change notice
// go by this id.
constexpr int32_t kSharingPolicyAttribute = 2;
constexpr int32_t kAttributeNotKnown = -1;
// The proposal kinds of a presenter proposal.
constexpr int32_t kResumeOffer = 1;
constexpr int32_t kRemoteRequest = 2;

// The subscription lists the feature and is not the audio-only plan.
bool subscriptionAllowsSharing(const std::shared_ptr<web::Subscription>& subscription) {
  // A missing subscription counts as not allowed.
  return subscription && Controllers::SubscriptionQuery::hasScreenSharing(subscription) &&
         !Controllers::SubscriptionQuery::hasBundleKind(subscription, {"free_larpu"});
}

Controllers::Preferences* preferences() { return Application::App::getPreferences(); }

void applyCaptureMethodPreference() {
  if (auto* p = preferences()) Application::App::instance().setCaptureMethod(p->screen_sharing.capture_method);
}

}  // namespace

// Null whenever a link is missing: no meeting controller, no conference, or a conference without
// this controller.
std::shared_ptr<ScreenSharingController> currentScreenSharingController() {
  auto meeting = Application::App::getMeetingController();
  auto conference = meeting ? meeting->conference() : nullptr;
  return conference ? conference->screenSharingController() : nullptr;
}

// Fetched anew for each use and not stored, since it belongs to the active session; null without
// one, so callers check it.
tb::meeting::MeetingScreenSharingFeature* getScreenSharingFeature() {
  auto session = activeMeetingSession();
  return session ? session->screenSharingFeature() : nullptr;
}

// Two helpers get a plain pointer to this object. Callbacks that need a weak pointer wait for
// start, because weak_from_this gives nothing during construction. The director's variant is
// chosen here, so DirectorController::setMaker has to be called earlier to matter.
ScreenSharingController::ScreenSharingController()
    : Controllers::WithStateChangedSignal("meeting-screensharing-change") {
  si2s_ = std::make_shared<Si2sController>(this);
  whiteboard_ = std::make_shared<WhiteboardController>(this);
  shareWindows_ = std::make_shared<ShareWindowsController>();
  soundSharing_ = std::make_shared<SoundSharingController>();
  director_ = Director::DirectorController::create();
}

ScreenSharingController::~ScreenSharingController() {
  attendeesConnection_.disconnect();
  lobbyConnection_.disconnect();
  // Still set when stop did not run; the adaptors and the devices monitor would otherwise keep a
  // pointer to a destroyed object.
  if (started_) {
    auto& adaptors = notificationAdaptors();
    adaptors.screenSharing.unsubscribe(this);
    adaptors.session.unsubscribe(this);
    if (auto monitor = Application::App::getDevicesMonitor()) monitor->removeObserver(this);
  }
}

bool ScreenSharingController::isLocalSession(tb::types::SessionId id) const {
  return attendees_ && attendees_->selfAttendee && attendees_->selfAttendee->sessionId == id;
}

// Enters a conference that may already have a presenter, so the mode and the pause are read from
// the session and not awaited as notices. The object must be held by a shared_ptr, because
// shared_from_this is used below.
void ScreenSharingController::start(std::shared_ptr<web::Subscription> subscription,
                                    std::shared_ptr<Attendee::AttendeeManager> attendees,
                                    tb::types::SessionId presenter, int32_t streamProperty) {
  auto& adaptors = notificationAdaptors();
  adaptors.screenSharing.subscribe(this);
  adaptors.session.subscribe(this);
  started_ = true;
  if (auto* p = preferences()) state_.previewEnabled = p->screen_sharing.show_preview;
  subscription_ = std::move(subscription);
  attendees_ = std::move(attendees);
  std::weak_ptr<ScreenSharingController> weak = weak_from_this();
  if (attendees_) {
    attendeesConnection_ = attendees_->attendeeChanged.connect(
        [weak](tb::types::SessionId id, Attendee::ChangedReason reason) {
          auto self = weak.lock();
          if (!self || !self->isLocalSession(id)) return;
          // The role decides whether the local user may share and whether the chevron shows, so
          // both are worked out again. A change of room closes the open selection.
          if (reason == Attendee::ChangedReason::Role) self->updateAvailability(true);
          if (reason == Attendee::ChangedReason::Room) self->si2s_->close();
        });
  }
  if (auto meeting = Application::App::getMeetingController()) {
    if (auto lobby = meeting->lobbyController()) {
      // A shown lobby disables the share button, so each change of the lobby is checked.
      lobbyConnection_ = lobby->stateChanged.connect([weak] {
        if (auto self = weak.lock()) self->updateBusy(true);
      });
    }
  }
  if (auto* feature = getScreenSharingFeature()) {
    if (feature->hasPresenter()) {
      if (feature->isPresenter()) {
        LOG_FLT("[ScreenSharingController] screen sharing active on controller start");
        state_.mode = PresentingScreen;
      } else {
        state_.mode = feature->isScreenMode() ? WatchingScreen : WatchingWhiteboard;
      }
    }
    state_.paused = feature->isScreenSharingPaused();
    // From now on a presenter's screen is received: a share that starts
    // later, or the one in progress, is asked for.
    feature->startWatching();
  } else {
    LOG_FLT("No valid TB screen sharing feature found");
  }
  state_.managed = subscription_ && subscription_->managed;
  updatePolicyFromSession();
  // Needed although updatePolicyFromSession may have done it: that call returns early when the
  // policy is unknown or unchanged, while the host role and the subscription have just been set.
  updateAvailability(false);
  si2s_->start();
  whiteboard_->start(attendees_, presenter, streamProperty);
  shareWindows_->start(shared_from_this(), whiteboard_);
  director_->start(attendees_, weak);
  if (auto monitor = Application::App::getDevicesMonitor()) monitor->addObserver(this);
  // Called by hand once to fill monitors_, from which updatePresentingWindows takes the shared
  // monitor's name.
  onDisplaysChanged();
  notifyStateChanged();
  // Sent last, when the helpers have been started and can react to a share already in progress.
  if (state_.mode != None) modeSignal(state_.mode);
}

// Unsubscribes before stopping the feature, so notices about that stop no longer arrive here; the
// mode and the windows are therefore reset directly. The helpers stop while attendees_ is still
// set, and clearing started_ keeps the destructor from repeating the work.
void ScreenSharingController::stop() {
  auto& adaptors = notificationAdaptors();
  adaptors.screenSharing.unsubscribe(this);
  adaptors.session.unsubscribe(this);
  attendeesConnection_.disconnect();
  lobbyConnection_.disconnect();
  if (auto* feature = getScreenSharingFeature()) feature->stop();
  state_.mode = None;
  updatePresentingWindows();
  cancelPrompt();
  if (auto* p = preferences()) p->screen_sharing.show_preview = state_.previewEnabled;
  si2s_->stop();
  whiteboard_->stop();
  shareWindows_->stop();
  director_->stop();
  attendees_.reset();
  if (auto monitor = Application::App::getDevicesMonitor()) monitor->removeObserver(this);
  started_ = false;
}

bool ScreenSharingController::updateAvailability(bool notify) {
  bool changed = false;
  // A presenter keeps the button even if the policy no longer allows sharing, since it is needed
  // to stop the share.
  const bool canShare = isSharingAllowed() || presenting();
  if (canShare != state_.visible) {
    state_.visible = canShare;
    changed = true;
    // A start or stop that waited can no longer complete as asked: the
    // transition ends here, so that the button does not stay disabled.
    if (!canShare && transitionPending_) {
      transitionPending_ = false;
      updateBusy(false);
    }
  }
  const bool chevron = attendees_ && attendees_->isLocalHost() && subscriptionAllowsSharing(subscription_);
  if (chevron != state_.withChevron) {
    state_.withChevron = chevron;
    changed = true;
  }
  // updateBusy stands on the left so that it runs in any case; behind a true changed it would be
  // skipped.
  changed = updateBusy(false) || changed;
  if (notify && changed) notifyStateChanged();
  return changed;
}

// The button is disabled while a start or stop waits or the lobby is shown. Returns whether that
// changed; callers that pass false send the notice themselves, together with their other changes.
bool ScreenSharingController::updateBusy(bool notify) {
  bool busy = transitionPending_;
  if (!busy) {
    auto meeting = Application::App::getMeetingController();
    auto lobby = meeting ? meeting->lobbyController() : nullptr;
    busy = lobby && lobby->shown();
  }
  if (busy == state_.disabled) return false;
  state_.disabled = busy;
  if (notify) notifyStateChanged();
  return true;
}

// The host may share under any policy. Under "team" the local account's subscription must have the
// same user id as the conference's; an empty id is refused, as two empty ids would otherwise
// match. Any other policy, such as "host", refuses.
bool ScreenSharingController::isSharingAllowed() const {
  if (attendees_ && attendees_->isLocalHost()) return true;
  if (state_.ssPolicy == "all") return true;
  if (state_.ssPolicy != "team") return false;
  auto account = Application::App::getAccountController();
  auto own = account ? account->subscription() : nullptr;
  return own && subscription_ && !own->user_id.empty() && own->user_id == subscription_->user_id;
}

// Turns the attribute's number into the policy's name: 1 is "host", 3 is "all", 9 is "team". An
// unknown number is logged and the previous policy stays.
void ScreenSharingController::updatePolicyFromSession() {
  auto session = activeMeetingSession();
  if (!session) return;
  const tb::meeting::Attribute attribute = session->getConferenceAttribute(kSharingPolicyAttribute);
  // -1: the conference has not told its attributes yet; its change notice
  // comes once it does.
  if (attribute.getValue() == kAttributeNotKnown) return;
  std::string policy;
  switch (attribute.getValue()) {
    case 1:
      policy = "host";
      break;
    case 3:
      policy = "all";
      break;
    case 9:
      policy = "team";
      break;
    default:
      LOG_FLT("Unknown screen sharing policy: 0x%08x", static_cast<unsigned>(attribute.getValue()));
      return;
  }
  if (policy == state_.ssPolicy) return;
  state_.ssPolicy = policy;
  // Run without a notice of its own, so that policy and availability reach the pages in the single
  // notice below.
  updateAvailability(false);
  notifyStateChanged();
}

// Sends the policy in the short form the conference attribute takes, for example "ht" for "team".
// The argument is not stored: state_ is read back from the session, and a value that arrives later
// comes through onConferenceAttributeChanged.
void ScreenSharingController::setSSPolicy(const std::string& policy) {
  std::string value;
  if (policy == "host") {
    value = "h";
  } else if (policy == "all") {
    value = "hp";
  } else if (policy == "team") {
    value = "ht";
  } else {
    LOG_FLT("Unknown screensharing policy (%s)", policy.c_str());
    return;
  }
  auto meeting = Application::App::getMeetingController();
  auto conference = meeting ? meeting->conference() : nullptr;
  if (!conference) return;
  conference->setConferenceAttribute("conference_ss_policy", value);
  updatePolicyFromSession();
}

// Opens the selection of what to share, or the upgrade offer when the conference's subscription
// does not include sharing. An active presenter gets the selection as a change, not as a new
// start.
void ScreenSharingController::shareScreen() {
  if (!subscriptionAllowsSharing(subscription_)) {
    if (auto* analytics = Application::App::getAnalyticsController())
      analytics->postPurchaseEvent("audio_only_upgrade_popup_inmeeting_display", "ss_button");
    if (auto screen = Screen::screenControl()) screen->showAudioOnlyUpgradeModal();
    return;
  }
  // Screen capture is granted without asking.
  if (!PrivacyManager::checkAccess(PrivacyManager::kScreen, true, nullptr)) return;
  si2s_->open(presenting() ? Si2sController::Change : Si2sController::Start, {});
}

// Begins presenting, switches kind, or applies a new selection of the same kind. From idle,
// choosing the screen sends the request, stores the kind and disables the button;
// onScreenSharingMediaStarted then sets the mode. While such a request waits, a different kind is
// not taken up.
void ScreenSharingController::startPresenting(int32_t mode, bool shareSound) {
  if (mode != PresentingScreen && mode != PresentingWhiteboard) return;
  auto* feature = getScreenSharingFeature();
  if (!feature) return;
  const auto& sound = soundSharing_->state;
  // Sound is switched just when the wish differs from its present state, and not where it is
  // unsupported or cannot be started.
  if (sound.supported && sound.canBeStarted && sound.started != shareSound) soundSharing_->setStarted(shareSound);
  // The watchers see the presenter's pointer over a shared screen; a board
  // has none.
  feature->setCapturingEnabled(mode == PresentingScreen);
  if (state_.mode == mode) {
    // The same kind chosen again clears the whiteboard.
    if (whiteboard_->hasPainter() && !whiteboard_->presenting())
      feature->requestWhiteboardAction(feature->getPresenterId(), tb::types::WhiteboardAction{3});
    // The kind is the same but the chosen monitor may differ, so the windows are placed again.
    updatePresentingWindows();
  } else if (!transitionPending_) {
    if (mode == PresentingScreen) {
      feature->setScreenMode();
      applyCaptureMethodPreference();
    } else {
      feature->setWhiteboardMode();
    }
    // Already presenting: the session needs no new start, so no transition is opened and the mode
    // changes here.
    if (presenting()) {
      setMode(mode);
      updatePresentingWindows();
    } else {
      // A plain start is for a client that is idle and has no earlier presentation to resume;
      // while watching, or with a remembered kind, the presenter role is taken back.
      if (state_.mode == None && lastPresentingMode_ == None)
        feature->startPresenting(false);
      else
        feature->takeBackPresenting();
      transitionPending_ = true;
      updateBusy(false);
    }
    // The waiting media notice carries no kind, so it is kept here for
    // onScreenSharingMediaStarted.
    lastPresentingMode_ = mode;
    notifyStateChanged();
  }
  bool own = false;
  if (mode == PresentingScreen)
    if (auto* config = Application::App::instance().getSharedItemsConfig(true, 0)) own = config->isOurAppSelected();
  // Signals changes alone, so choosing the same kind of source again does not disturb listeners.
  if (own != ownAppShared_) {
    ownAppShared_ = own;
    ownAppSharedSignal(own);
  }
}

// Just asks for the stop: the mode stays as it is until onPresentingStopped. Forgetting the last
// kind means a later start from idle is a plain start and a resume offer finds nothing to resume.
void ScreenSharingController::stopPresenting() {
  if (!presenting() || transitionPending_) return;
  auto* feature = getScreenSharingFeature();
  if (!feature) {
    LOG_FLT("No valid TB screen sharing feature found");
    return;
  }
  feature->stop();
  transitionPending_ = true;
  lastPresentingMode_ = None;
  updateBusy(true);
}

void ScreenSharingController::pauseSharing() {
  if (!presenting()) return;
  auto* feature = getScreenSharingFeature();
  // The session offers a toggle, so its present state is checked first; pausing twice would
  // otherwise resume.
  if (!feature || feature->isScreenSharingPaused()) return;
  feature->togglePause();
  soundSharing_->setPaused(true);
}

void ScreenSharingController::resumeSharing() {
  if (!presenting()) return;
  auto* feature = getScreenSharingFeature();
  if (!feature || !feature->isScreenSharingPaused()) return;
  feature->togglePause();
  soundSharing_->setPaused(false);
}

// Called when the user leaves the selection without choosing. The preview returns if the screen is
// still presented, and a pending proposal is declined towards the session.
void ScreenSharingController::cancelSelection() {
  setPreviewWindowShown(state_.mode == PresentingScreen);
  if (!state_.proposalPending) return;
  if (auto* feature = getScreenSharingFeature()) feature->cancelPresenterPromotion();
  state_.proposalPending = false;
  notifyStateChanged();
}

void ScreenSharingController::confirmPresenterChange(tb::types::SessionId sessionId, bool takeControl) {
  // A second question is ignored while one is open; any answer clears the flag.
  if (promptShown_) return;
  promptShown_ = true;
  std::weak_ptr<ScreenSharingController> weak = weak_from_this();
  Screen::ModalBox box(I18n::translate(takeControl ? "Are you sure to take control over this participant ?"
                                                   : "Are you sure you want to switch presenter ?"),
                       I18n::translate("Make a selection"), Screen::CommonBoxType::yes_no, 0,
                       [weak, sessionId, takeControl](const std::string& answer) {
                         auto self = weak.lock();
                         if (!self) return;
                         self->promptShown_ = false;
                         if (answer != "yes") return;
                         auto* feature = getScreenSharingFeature();
                         if (!feature) return;
                         if (takeControl)
                           feature->promoteAsPresenterAndTakeControl(sessionId);
                         else
                           feature->promoteAsPresenter(sessionId);
                       });
  if (auto screen = Screen::screenControl()) screen->showModalBox(box);
}

// Takes down a question of this controller. Without promptShown_ it leaves the screen alone, so a
// box opened by others is not cancelled.
void ScreenSharingController::cancelPrompt() {
  if (!promptShown_) return;
  promptShown_ = false;
  if (auto screen = Screen::screenControl()) screen->cancelModal(true);
}

void ScreenSharingController::showResumeOffer() {
  promptShown_ = true;
  std::weak_ptr<ScreenSharingController> weak = weak_from_this();
  Screen::ModalBox box(I18n::translate("Do you want to resume sharing your screen with other attendees ?"),
                       I18n::translate("Broadcasting has ended"), Screen::CommonBoxType::yes_no, 0,
                       [weak](const std::string& answer) {
                         auto self = weak.lock();
                         if (!self) return;
                         self->promptShown_ = false;
                         if (answer != "yes") {
                           // A refusal forgets the kind, so the next start from idle is a plain
                           // start and not a take-back.
                           self->lastPresentingMode_ = None;
                           return;
                         }
                         if (self->lastPresentingMode_ != None)
                           self->startPresenting(self->lastPresentingMode_, false);
                         else
                           LOG_FLT("Return presenting when no presenting was started");
                       });
  if (auto screen = Screen::screenControl()) screen->showModalBox(box);
}

// Does not look at the user's preference; setPreviewWindowShown is the variant that refuses to
// open while the preview is turned off.
void ScreenSharingController::showPreview(bool shown) {
  if (state_.previewWindowShown == shown) return;
  state_.previewWindowShown = shown;
  ::postUIEvent("preview-window-change");
}

void ScreenSharingController::setPreviewWindowShown(bool shown) {
  if (shown == state_.previewWindowShown || (shown && !state_.previewEnabled)) return;
  showPreview(shown);
}

void ScreenSharingController::enablePreview(bool enabled) {
  if (enabled != state_.previewEnabled) {
    // Stored before the window call below, which reads it and would refuse to open the preview
    // under the old value.
    state_.previewEnabled = enabled;
    notifyStateChanged();
  }
  setPreviewWindowShown(state_.previewEnabled);
}

// -1 unless the screen is presented and a capture configuration exists; callers check the range
// before indexing monitors_.
int32_t ScreenSharingController::sharedMonitorIndex() const {
  if (state_.mode != PresentingScreen) return -1;
  auto* config = Application::App::instance().getSharedItemsConfig(true, 0);
  return config ? config->getSelectedMonitor() : -1;
}

// Brings the preview, the share windows and the whiteboard window in line with the mode. Watching
// falls under the default, as these windows belong to the presenter.
void ScreenSharingController::updatePresentingWindows() {
  switch (state_.mode) {
    case PresentingScreen: {
      const int32_t idx = sharedMonitorIndex();
      // The name is kept because an index can mean another monitor after a display change;
      // onDisplaysChanged compares against it.
      if (idx >= 0 && idx < static_cast<int32_t>(monitors_.size())) sharedMonitorName_ = monitors_[idx].name;
      if (state_.previewEnabled) showPreview(true);
      shareWindows_->setWhiteboardWindowShown(false);
      shareWindows_->show(idx);
      break;
    }
    case PresentingWhiteboard:
      showPreview(false);
      shareWindows_->hide();
      shareWindows_->setWhiteboardWindowShown(true);
      break;
    default:
      showPreview(false);
      shareWindows_->hide();
      shareWindows_->setWhiteboardWindowShown(false);
      break;
  }
}

// Signals the mode but not the state; the caller sends notifyStateChanged.
void ScreenSharingController::setMode(int32_t mode) {
  state_.mode = mode;
  modeSignal(mode);
}

// Someone else's share has begun. It also settles a start of our own that was waiting and a
// pending proposal, so the button does not stay disabled.
void ScreenSharingController::onScreenSharingStarted() {
  auto* feature = getScreenSharingFeature();
  if (!feature) return;
  state_.mode = feature->isScreenMode() ? WatchingScreen : WatchingWhiteboard;
  state_.paused = feature->isScreenSharingPaused();
  transitionPending_ = false;
  state_.proposalPending = false;
  updateBusy(false);
  notifyStateChanged();
  modeSignal(state_.mode);
}

void ScreenSharingController::onSharingStopped() {
  // Acts for watchers; the end of the local share is handled by onPresentingStopped.
  if (!watching()) return;
  state_.mode = None;
  state_.paused = false;
  transitionPending_ = false;
  updateBusy(false);
  notifyStateChanged();
  modeSignal(None);
}

void ScreenSharingController::onScreenSharingPaused() {
  if (state_.mode == None || state_.paused) return;
  state_.paused = true;
  notifyStateChanged();
}

void ScreenSharingController::onScreenSharingResumed() {
  if (state_.mode == None || !state_.paused) return;
  state_.paused = false;
  notifyStateChanged();
}

// The proposal ran out unanswered: its selection is closed, as a choice made now would answer
// nothing.
void ScreenSharingController::onOwnProposalTimeout() {
  if (!state_.proposalPending) return;
  state_.proposalPending = false;
  si2s_->close();
  notifyStateChanged();
}

void ScreenSharingController::onPresenterProposalCancelled(const tb::types::SessionId& id) {
  // The notice may concern another attendee's proposal, which must not close the selection here.
  if (!isLocalSession(id) || !state_.proposalPending) return;
  state_.proposalPending = false;
  si2s_->close();
  notifyStateChanged();
}

void ScreenSharingController::onPresenterProposalEnded(const tb::types::SessionId& id) {
  onPresenterProposalCancelled(id);
}

// Sorts a proposal by the number in its text: "1" offers to resume, "2" is a remote request shown
// with the sender's name, and any other number opens the transfer selection. Text that does not
// begin with a number counts as 0 and so is a transfer. A remote request from an unknown attendee
// is dropped.
void ScreenSharingController::onPresenterProposal(const tb::types::ProposalParams& params) {
  // The proposal's kind travels as its text; the asking attendee is its
  // sender.
  const int32_t type = std::atoi(params.text.c_str());
  if (type == kResumeOffer) {
    showResumeOffer();
    return;
  }
  if (type == kRemoteRequest) {
    auto attendee = attendees_ ? attendees_->getAttendee(params.from) : nullptr;
    if (!attendee) return;
    // An open question is removed first, so that it does not compete with the selection opened
    // below.
    cancelPrompt();
    state_.proposalPending = true;
    notifyStateChanged();
    si2s_->open(Si2sController::Remote, attendee->getDisplayName());
    return;
  }
  cancelPrompt();
  state_.proposalPending = true;
  notifyStateChanged();
  si2s_->open(Si2sController::Transfer, {});
}

// Completes a start: the kind remembered by startPresenting becomes the mode. The mode is set
// before updateAvailability, which asks presenting() and also enables the button again.
void ScreenSharingController::onScreenSharingMediaStarted() {
  if (presenting() || !getScreenSharingFeature()) return;
  state_.mode = lastPresentingMode_;
  transitionPending_ = false;
  updateAvailability(false);
  notifyStateChanged();
  modeSignal(state_.mode);
  updatePresentingWindows();
}

// The mode was not changed when the request was sent, so ending the transition is enough. This
// holds for a failed stop too: the client is still presenting.
void ScreenSharingController::onPresentingFailed(unsigned /*code*/) {
  if (!transitionPending_) return;
  transitionPending_ = false;
  updateBusy(true);
}

void ScreenSharingController::onStopPresentingFailed(unsigned code) { onPresentingFailed(code); }

void ScreenSharingController::onPresentingStopped() {
  if (!presenting()) return;
  // Kept for the restart below, since the mode is cleared next.
  const int32_t presented = state_.mode;
  state_.mode = None;
  state_.paused = false;
  transitionPending_ = false;
  si2s_->close();
  // Runs after the mode is cleared, so a button that was visible just because of the share
  // disappears now.
  updateAvailability(false);
  const auto& sound = soundSharing_->state;
  if (sound.supported && sound.canBeStarted && sound.started) soundSharing_->setStarted(false);
  notifyStateChanged();
  modeSignal(None);
  updatePresentingWindows();
  // Comes last because startPresenting takes up a new start just when transitionPending_ is
  // cleared and the mode is no longer a presenting one. The restart keeps the kind but leaves
  // sound off.
  if (restartPending) {
    startPresenting(presented, false);
    restartPending = false;
  }
}

// The presenter switched between screen and whiteboard. A local presenter ignores this, as
// startPresenting has already set the mode.
void ScreenSharingController::onRemoteWhiteboardModeChanged() {
  auto* feature = getScreenSharingFeature();
  if (presenting() || !feature) return;
  state_.mode = feature->isScreenMode() ? WatchingScreen : WatchingWhiteboard;
  notifyStateChanged();
  modeSignal(state_.mode);
}

// With the kind forgotten, accepting a later resume offer starts nothing.
void ScreenSharingController::onPresentingRevoked(const tb::types::SessionId& id) {
  if (isLocalSession(id)) lastPresentingMode_ = None;
}

void ScreenSharingController::onConferenceAttributeChanged(const tb::meeting::Attribute& attribute) {
  if (attribute.getId() == kSharingPolicyAttribute) updatePolicyFromSession();
}

// Ends the share when the shared index no longer names the same monitor. With "A" and "B" and
// index 1 shared, losing "A" leaves one entry; if the index is still 1 it is out of range and
// presenting stops, so no other monitor is shown unasked.
void ScreenSharingController::onDisplaysChanged() {
  auto monitor = Application::App::getDevicesMonitor();
  monitors_ = monitor ? monitor->getDisplays() : std::vector<Devices::Display>{};
  if (state_.mode != PresentingScreen) return;
  const int32_t idx = sharedMonitorIndex();
  if (idx < 0 || idx >= static_cast<int32_t>(monitors_.size()) || monitors_[idx].name != sharedMonitorName_)
    stopPresenting();
}

}  // namespace Meeting
