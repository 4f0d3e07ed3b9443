/*
 * Runs one meeting from the join request to its end. start launches a task whose result leads to
 * init, which builds the per-meeting controllers, or to onStartFailed; stop and the session's
 * notifications lead through endSession to teardown, which does its work once. Recording, sharing
 * and lobby state reported before init is kept in members and handed to the controllers when they
 * are made. endSessionRequested_ and endWaitsForLeave_ are shared by the start, leave and end
 * paths and decide which of them acts when they race.
 */
#include "meeting/Conference.h"

#include <utility>

#include "account/AccountController.h"
#include "meeting/MeetingTypes.h"
#include "registry/AppRegistry.h"
#include "application/NotificationAdaptors.h"
#include "async/Async.h"
#include "common/Logger.h"
#include "meeting/IMeetingControl.h"
#include "meeting/MeetingController.h"
#include "meeting/Session.h"
#include "meeting/SessionTasks.h"
#include "meeting/TaskEnterConference.h"
#include "meeting/attendee/AttendeeIdList.h"
#include "meeting/attendee/AttendeeListController.h"
#include "meeting/attendee/AttendeeManager.h"
#include "meeting/attendee/ConferenceAttendee.h"
#include "meeting/attendee/ConferenceLobbyController.h"
#include "meeting/attendee/RoomsController.h"
#include "meeting/audio/AudioController.h"
#include "meeting/inmeetingbubble/InMeetingBubbleController.h"
#include "meeting/postmeeting/PostMeetingPopupController.h"
#include "meeting/InMeetingInvite.h"
#include "meeting/recording/RecordingController.h"
#include "meeting/ConferenceStat.h"
#include "meeting/RunningConferenceServices.h"
#include "meeting/statistic/StatisticController.h"
#include "meeting/video/VideoCallController.h"
#include "meeting/video/VideoLayout.h"
#include "video/VideoController.h"
#include "ui/UIEvents.h"
#include "meetingclient/MeetingClient.h"
#include "meetingclient/MeetingFeatures.h"
#include "meeting/MeetingResult.h"
#include "screen/ScreenControl.h"
#include "update/UpdateManager.h"
#include "webapi/webdata/Subscription.h"
#include "meeting/screensharing/ScreenSharingController.h"
#include "streams/IStreamsController.h"
#include "streams/Stream.h"

namespace Meeting {

namespace {

constexpr int kHomeScreen = 0;
constexpr int kMeetingScreen = 2;
constexpr int32_t kVideoPolicyAttribute = 3;
// setConferenceAttribute sends an attribute with this id through the session's setLobbyMode
// instead of the general setter.
constexpr int32_t kLobbyAttribute = 3843;
// Two minutes between the first report of zero time left and the call of the owner's
// onTimeLimitReached.
constexpr uint32_t kTimeLimitGraceMs = 120000;
// How long endSession lets a running leave finish before it tears down anyway.
constexpr uint32_t kLeaveWaitMs = 1000;

// Lower-cases ASCII letters only: bytes of multi-byte UTF-8 sequences are
// kept as they are.
std::string asciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::shared_ptr<Screen::ScreenControl> screen() { return Screen::screenControl(); }

}  // namespace

// moderator_ follows later role changes in onOwnRoleChanged; creationFlag_ takes the same initial
// value and is not touched there. The id list lives only until init hands its ids to the attendee
// manager.
Conference::Conference(IMeetingControl* owner, bool moderator, SessionRequest request)
    : owner_(owner),
      moderator_(moderator),
      creationFlag_(moderator),
      request_(std::move(request)),
      attendeeIdList_(std::make_unique<Attendee::AttendeeIdList>()) {
  LOG_EVT("Conference ctor: %p", static_cast<void*>(this));
}

// The session listener stays subscribed through teardown and goes here. The other two may have
// been unsubscribed earlier, by init and by the first layout report.
Conference::~Conference() {
  LOG_EVT("Conference dtor: %p", static_cast<void*>(this));
  auto& adaptors = notificationAdaptors();
  adaptors.session.unsubscribe(sessionListener());
  adaptors.video.unsubscribe(videoListener());
  adaptors.screenSharing.unsubscribe(sharingListener());
  // A conference dropped without its session end leaves no attendee
  // manager listening (stop is harmless when teardown already ran).
  if (attendeeManager_) attendeeManager_->stop();
  // Its slots hold it (and it holds the attendee manager) until it stops.
  if (videoCallController_) videoCallController_->stop();
}

// Subscribes before the task exists, so that notifications sent during the join (recording,
// presenter, lobby mode) are already recorded for init. Needs the conference to be owned by a
// shared_ptr, since shared_from_this is used below.
void Conference::start(const OptionalJoinOptions& options) {
  auto& adaptors = notificationAdaptors();
  adaptors.screenSharing.subscribe(sharingListener());
  adaptors.session.subscribe(sessionListener());
  adaptors.video.subscribe(videoListener());
  if (options) startWithVideo_ = options->startWithVideo;
  startOptions_ = options;
  setState(kMeetingStarting);
  auto task = makeStartTask(request_);
  task->options = options;
  startTask_ = task;
  endSessionRequested_ = false;
  endWaitsForLeave_ = false;
  // Someone waits on it: it goes on as soon as each of its answers has come,
  // and the conference right after it ends.
  async::task_list::add(task);
  async::task_list::stepSoon(task);
  // The callback's strong reference keeps the conference alive until the start task has completed,
  // even when the owner lets go of it.
  auto self = shared_from_this();
  async::addCompletionCallback(task, [self, task] {
    self->startTask_.reset();
    // A join that succeeded after the session had already ended counts as failed: teardown has run
    // by then, and init would build controllers that nothing takes down.
    if (task->resultCode == kStartJoined && !self->endSessionRequested_)
      self->init(task);
    else
      self->onStartFailed(task);
  });
}

bool Conference::conferenceStatComplete() const { return conferenceStat_ && conferenceStat_->complete(); }

std::string Conference::meetingSubscriptionId() const { return subscription_ ? subscription_->id : std::string(); }

// The address typed into the join form wins, then the one of the signed-in account's subscription;
// without either the result is empty.
std::string Conference::localEmail() const {
  if (const auto* form = std::get_if<Utils::JoinForm>(&request_); form && !form->email.empty()) return form->email;
  if (auto account = Application::App::getAccountController())
    if (auto own = account->subscription()) return own->email;
  return {};
}

// Runs once, after a successful join. The order matters: the attendee manager comes first because
// the video, sharing and audio controllers are given it or its flags, and the owner hears of the
// start only when those controllers exist.
void Conference::init(const std::shared_ptr<TaskEnterConference>& task) {
  auto self = shared_from_this();
  setState(kMeetingRunning);
  subscription_ = task->subscription;
  sessionId_ = static_cast<int32_t>(task->startSessionTask->sessionId.value);
  callId_ = task->startSessionTask->callId;
  securityCode_ = task->securityCode;
  configValue_ = task->configValue;
  std::vector<tb::types::SessionId> ids;
  // The ids gathered while joining seed both the attendee manager and the statistics, so they are
  // copied out before the list is dropped.
  if (attendeeIdList_) ids = attendeeIdList_->ids;
  attendeeManager_ = std::make_shared<Attendee::AttendeeManager>(localSessionId(), ids);
  attendeeIdList_.reset();
  conferenceStat_ = std::make_unique<ConferenceStat>(ids);
  const std::string lobby = subscription_ ? subscription_->audio_attrs.conference_lobby : std::string();
  // True for the lobby values "wait" and "team"; another value, or the empty string used without a
  // subscription, gives false.
  attendeeManager_->start(lobby == "wait" || lobby == "team");
  audioController_ = std::make_shared<AudioController>(localMediaFlags());
  videoCallController_ = std::make_shared<VideoCallController>();
  videoCallController_->init(subscription_, attendeeManager_);
  screenSharingController_ = std::make_shared<ScreenSharingController>();
  // Connected before the controller starts, so a mode signalled from start onwards reaches the
  // stream.
  screenStreamConnection_ = screenSharingController_->modeSignal.connect([](int32_t mode) {
    auto* streams = Application::App::getStreamsController();
    auto stream = streams ? streams->getStream(300) : nullptr;
    if (!stream) return;
    // A watched whiteboard comes as the presenter's picture too.
    const bool watching =
        mode == ScreenSharingController::WatchingScreen || mode == ScreenSharingController::WatchingWhiteboard;
    // The isStarted checks make repeated signals harmless: going from WatchingScreen to
    // WatchingWhiteboard leaves the running stream alone, and only a mode outside these two stops
    // it.
    if (watching && !stream->isStarted()) stream->start();
    if (!watching && stream->isStarted()) stream->stop();
  });
  screenSharingController_->start(subscription_, attendeeManager_, presenterId_, sharingMode_);
  inMeetingBubbleController_ = std::make_shared<InMeetingBubbleController>();
  inMeetingBubbleController_->init(moderator_, subscription_);
  statisticController_ = std::make_shared<StatisticController>(25);
  screenSpacesController_ = std::make_shared<ScreenSpacesController>();
  services_ = std::make_shared<RunningConferenceServices>(self);
  Attendee::setConferenceServices(services_);
  owner_->onMeetingStarted(self);
  if (auto s = screen()) s->goToScreen(kMeetingScreen);
  (void)conferenceLobbyController();
  // The presenter and sharing mode kept by this listener were handed to the screen-sharing
  // controller above, so the conference stops recording them.
  notificationAdaptors().screenSharing.unsubscribe(sharingListener());
  recordingController_ = std::make_shared<RecordingController>();
  // A recording may have begun before this controller existed; recordingState_ holds the number
  // reported then, or 0 after a stop.
  recordingController_->setInitialRecording(recordingState_);
  // Whole seconds, the unit duration subtracts in.
  startTime_ = static_cast<int64_t>(async::now() / 1000);
  // Cleared after use, so the wish for video is honoured once per start.
  if (startWithVideo_) {
    videoCallController_->toggleCall();
    startWithVideo_ = false;
  }
}

// Reached when the join failed, when stop cancelled it, or when the session ended during it. The
// owner is told in all three cases, before any screen changes; a session end replaces the task's
// own code and result with those of the end.
void Conference::onStartFailed(const std::shared_ptr<TaskEnterConference>& task) {
  auto self = shared_from_this();
  setState(kMeetingNone);
  const int32_t code = endSessionRequested_ ? kStartSessionFailed : task->resultCode;
  owner_->onMeetingStartFailed(self, code);
  // A start the program stopped itself (a leave or a close during the join,
  // a chat call that ended meanwhile) failed for no one to be told of: the
  // home screen, without a box.
  if (std::exchange(stoppedWhileStarting_, false) && !endSessionRequested_) {
    if (auto s = screen()) s->goToScreen(kHomeScreen);
    return;
  }
  StartResult result = task->startResult();
  if (endSessionRequested_) result = sessionEndResult(moderator_, endMessage_);
  // A required update restarts the program into the same request.
  if (result.code == 2)
    if (Update::UpdateManager* updates = Application::App::getUpdateManager())
      updates->installUpdate(restartArguments(request_));
  if (auto s = screen()) {
    Meeting::MeetingResult shown;
    shown.kind = result.code;
    // The alert is taken only for result code 3, and only when the result carries an update
    // configuration.
    if (result.code == 3 && result.updateConfig) shown.alert = result.updateConfig->alert;
    shown.ownAccount = result.host;
    shown.code = result.detail;
    shown.reason = result.message;
    s->showMeetingResult(shown);
  }
}

// Three cases: during a start the task is cancelled and onStartFailed finishes the work; in a
// running meeting a leave task is launched; in other states the request is logged and dropped.
void Conference::stop(const StopRequest& request) {
  if (state() == 1 && startTask_) {
    // Still starting: the start ends as failed and the session is closed, so
    // a leave or an application close works during a join.
    LOG_EVT("[meeting] Stop while starting");
    stoppedWhileStarting_ = true;
    startTask_->cancel();
    return;
  }
  if (!isStarted()) {
    LOG_FLT("[meeting] Wrong state");
    return;
  }
  // Set before the leave task takes its first step, so a session end that this step provokes finds
  // the leaving state and waits in endSession.
  setState(kMeetingLeaving);
  auto task = std::make_shared<TaskLeaveConference>(moderator_, request.reason, request.flags, request.message,
                                                    attendeeManager_);
  task->step();
  async::task_list::add(task);
  auto self = shared_from_this();
  async::addCompletionCallback(task, [self, task] {
    // Teardown already ran, for instance after the wait in endSession timed out; setting the state
    // back to running would revive an ended meeting.
    if (self->endSessionRequested_) return;
    if (!task->completed) self->owner_->onLeaveCancelled(self);
    // Set after a cancelled and a completed leave alike. An endSession waiting for the leave sees
    // the state change and goes on to teardown with its own reason.
    self->setState(kMeetingRunning);
    // The session was closed but never reported its end: end it here.
    if (task->completed && task->endSessionTask->timedOut) self->endSession(1);
  });
}

// The entry for every end of the session reported here. A second call is ignored once an end is
// waiting or done, so the first reason wins. During a leave the teardown is put off, because the
// leave task still works with the attendee manager.
void Conference::endSession(int32_t reason) {
  auto self = shared_from_this();
  if (endSessionRequested_ || endWaitsForLeave_) return;
  if (state() == 3) {
    endWaitsForLeave_ = true;
    std::weak_ptr<Conference> weak = self;
    // The bool is ignored: teardown follows whether the leave finished or the time ran out.
    async::waitForWithTimeout(
        [weak] {
          auto me = weak.lock();
          return !me || me->state() != kMeetingLeaving;
        },
        [self, reason](bool) { self->teardown(reason); }, kLeaveWaitMs);
    return;
  }
  teardown(reason);
}

// Takes the meeting down in one pass; the flag set below turns later calls into no-ops. During a
// start there is no post-meeting popup and no onMeetingEnded: the start task's completion sees the
// flag and reports a failed start instead.
void Conference::teardown(int32_t reason) {
  if (endSessionRequested_) return;
  LOG_EVT("[meeting] Session ended. gotEndSession=%d, state=%d", endSessionRequested_ ? 1 : 0, state());
  auto self = shared_from_this();
  endSessionRequested_ = true;
  if (connectionLost_) {
    endedByLostConnection_ = true;
    LOG_EVT("[meeting] The connection to the meeting was lost and not restored");
  }
  if (auto s = screen()) s->cancelModal(true);
  auto controller = Application::App::getMeetingController();
  // Everything the popup needs is collected before the controllers are released below, since the
  // recording id and the attendee data are read from them.
  if (state() > 1) {
    MeetingEndInfo info;
    info.joinRequest = request_;
    if (controller) {
      const MeetingState& data = controller->currentMeetingData();
      info.switchingMeetings = data.switching;
      info.stoppedByUser = data.pendingStop.has_value();
      // The flags are tested bit by bit: 0x24 sets noPopups through 0x20 and windowGoing through
      // 0x4, while 0x8 sets windowGoing alone.
      info.noPopups = data.pendingStop && (data.pendingStop->flags & 0x20);
      info.windowGoing = data.pendingStop && (data.pendingStop->flags & 0xC);
    }
    info.reason = reason;
    if (reason == 3) info.reasonText = endMessage_;  // lower-cased when it arrived
    info.popupServiceUrl = configValue_;
    info.recordingId = recordingController_ ? static_cast<uint32_t>(recordingController_->recordingId()) : 0;
    if (attendeeManager_) {
      if (attendeeManager_->selfAttendee) info.role = attendeeManager_->selfAttendee->getExtraRole();
      info.attendeeCount = static_cast<uint32_t>(attendeeManager_->attendeesCount());
    }
    info.conference = self;
    std::make_shared<PostMeetingPopupController>(std::move(info))->start();
  }
  if (inMeetingBubbleController_) inMeetingBubbleController_->stop();
  inMeetingBubbleController_.reset();
  if (videoController_) videoController_->stop();
  // Read before the audio controller goes; rejoinOptions uses it after the meeting has ended.
  computerAudioAtEnd_ = audioController_ && audioController_->computerAudioChosen();
  audioController_.reset();
  if (videoCallController_) videoCallController_->stop();
  videoCallController_.reset();
  // The stream's connection is cut only after stop, so a mode change signalled by stop can still
  // stop the stream.
  if (screenSharingController_) screenSharingController_->stop();
  screenStreamConnection_.disconnect();
  screenSharingController_.reset();
  if (statisticController_) {
    statisticController_->stop();
    statisticController_->setSimulateOveruse(false);
  }
  statisticController_.reset();
  if (attendeeListController_) attendeeListController_->stop();
  if (attendeeManager_) attendeeManager_->stop();
  if (inMeetingInvite_) {
    inMeetingInvite_->show(false);
    inMeetingInvite_.reset();
  }
  if (timeLimitTask_) {
    timeLimitTask_->cancel();
    timeLimitTask_.reset();
  }
  recordingController_.reset();
  // Another conference may have installed its own meanwhile: only ours goes.
  if (services_ && &Attendee::conferenceServices() == services_.get()) Attendee::setConferenceServices(nullptr);
  services_.reset();
  // A session end that raced a leave (state 3) ends the meeting as well:
  // otherwise the controller would keep a dead meeting and refuse every
  // later request.
  if (state() == 2 || state() == 3) owner_->onMeetingEnded(self);
}

// The finished timer is dropped first, so a later report of zero time left can start a new one.
void Conference::onTimeLimitExpired() {
  if (timeLimitTask_) {
    timeLimitTask_->cancel();
    timeLimitTask_.reset();
  }
  owner_->onTimeLimitReached();
}

// Starts from the options of the first join and keeps the audio choice found at teardown. Without
// earlier options and without computer audio there is nothing to carry over, and the result is
// empty.
OptionalJoinOptions Conference::rejoinOptions() const {
  JoinOptions options = startOptions_.value_or(JoinOptions{});
  options.replaceCurrent = false;
  options.initialMedia = computerAudioAtEnd_;
  // Video is switched on again by the user: a camera the meeting started
  // with may have been turned off since.
  options.startWithVideo = false;
  if (!startOptions_ && !options.initialMedia) return std::nullopt;
  return options;
}

// Gives 0 until the attendee manager exists and knows the local attendee; init passes the value to
// the audio controller.
uint32_t Conference::localMediaFlags() const {
  return attendeeManager_ && attendeeManager_->selfAttendee ? attendeeManager_->selfAttendee->getMediaFlags() : 0;
}

std::shared_ptr<InMeetingInvite> Conference::inMeetingInvite() {
  if (!inMeetingInvite_) inMeetingInvite_ = std::make_shared<InMeetingInvite>(subscription_);
  return inMeetingInvite_;
}

// Made on first use. The options are a snapshot of that moment: with videoPolicy_ 6 the first is
// true (6 & 2 is 2), and with roomId_ -1 the last is false. Later changes of these members do not
// reach the controller from here.
std::shared_ptr<Video::VideoController> Conference::videoController() {
  if (!videoController_) {
    installVideoLayoutServices();
    videoController_ = std::make_shared<Video::VideoController>(videoLayoutSeen_);
    const std::string mode = muteMode();
    videoController_->init(
        Video::VideoOptions{(videoPolicy_ & 0x2) != 0, moderator_, mode == "qa", mode == "lecture", roomId_ > 0});
  }
  return videoController_;
}

std::shared_ptr<Attendee::AttendeeListController> Conference::attendeeListController() {
  if (!attendeeListController_)
    attendeeListController_ = std::make_shared<Attendee::AttendeeListController>(attendeeManager_);
  return attendeeListController_;
}

// Starts with no rooms when asked for before the first room list; otherwise
// onSubconferenceRoomsChanged has already made it with that list.
std::shared_ptr<Attendee::RoomsController> Conference::roomsController() {
  if (!roomsController_) roomsController_ = std::make_shared<Attendee::RoomsController>(std::vector<int>{});
  return roomsController_;
}

// init calls this for its side effect, so the controller exists from the start of the meeting and
// takes over the lobby mode reported during the join.
std::shared_ptr<Attendee::ConferenceLobbyController> Conference::conferenceLobbyController() {
  if (!conferenceLobbyController_)
    conferenceLobbyController_ =
        std::make_shared<Attendee::ConferenceLobbyController>(subscription_, moderator_, lobbyMode_);
  return conferenceLobbyController_;
}

// ---- commands forwarded to the active session ----

namespace {
constexpr auto kSpeakers = tb::types::CallRole::Speaker;
constexpr auto kListeners = tb::types::CallRole::Listener;
}  // namespace

void Conference::toggleLock() {
  if (auto session = activeMeetingSession()) session->toggleLock();
}

// The speakers' state decides for both groups. If speakers are held, both are released, even when
// the listeners' own state differed.
void Conference::toggleHold() {
  auto session = activeMeetingSession();
  if (!session) return;
  const bool held = session->getGroupState(kSpeakers).flagA;
  session->holdGroup(!held, kListeners);
  session->holdGroup(!held, kSpeakers);
}

// Every mode but "qa" switches Q&A off before it sets the mute policy, because muteMode reports
// "qa" as long as Q&A is on. "qa" leaves the policy as it was, and an unknown name changes
// nothing.
void Conference::setMuteMode(const std::string& mode) {
  auto session = activeMeetingSession();
  if (!session) return;
  if (mode == "muted") {
    session->setQAMode(false);
    session->muteGroup(tb::types::MutePolicy::Relaxed, kSpeakers);
  } else if (mode == "lecture") {
    session->setQAMode(false);
    session->muteGroup(tb::types::MutePolicy::Strict, kSpeakers);
  } else if (mode == "qa") {
    session->setQAMode(true);
  } else if (mode == "off") {
    session->setQAMode(false);
    session->muteGroup(tb::types::MutePolicy::None, kSpeakers);
  } else {
    LOG_WRN("Unknown mute mode: %s", mode.c_str());
  }
}

void Conference::toggleQAMode() {
  if (auto session = activeMeetingSession()) session->setQAMode(!session->isQAMode());
}

void Conference::qaTalkNext() {
  if (auto session = activeMeetingSession()) session->qaTalkNext();
}

void Conference::qaClearQueue() {
  if (auto session = activeMeetingSession()) session->qaClearQueue();
}

void Conference::setConferenceAttribute(const std::string& name, const std::string& value) {
  auto session = activeMeetingSession();
  if (!session) return;
  // Name and text value are parsed into an id and a number; a pair that gives no valid attribute
  // is dropped without a message.
  const tb::meeting::Attribute attribute = tb::meeting::Attribute::parse(name, value);
  if (!attribute.isValid()) return;
  if (attribute.getId() == kLobbyAttribute)
    session->setLobbyMode(static_cast<tb::types::LobbyMode>(attribute.getValue()));
  else
    session->setConferenceAttribute(attribute);
}

void Conference::reactWithEmoji(int32_t reaction) {
  auto session = activeMeetingSession();
  if (!session) return;
  if (auto* attendees = session->attendeeFeature())
    attendees->reactWithEmoji(static_cast<tb::types::ReactionType>(reaction));
}

tb::meeting::Attribute Conference::conferenceAttribute(int32_t identifier) {
  if (auto session = activeMeetingSession()) return session->getConferenceAttribute(identifier);
  return {};
}

// Q&A takes precedence over the mute policy. A missing session and a policy other than 1 or 2 both
// read as "off".
std::string Conference::muteMode() {
  auto session = activeMeetingSession();
  if (!session) return "off";
  if (session->isQAMode()) return "qa";
  switch (session->getGroupState(kSpeakers).mutePolicy) {
    case 1:
      return "lecture";
    case 2:
      return "muted";
    default:
      return "off";
  }
}

// Seconds since init. Before the meeting runs startTime_ is not set yet, so the answer is 0.
int32_t Conference::duration() const {
  if (state() < 2) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(async::now() / 1000) - startTime_);
}

IConference::GuestChatIdentity Conference::guestChatIdentity() const {
  GuestChatIdentity identity;
  identity.first = conferenceNumber_;
  identity.second = static_cast<uint32_t>(conferenceId_);
  identity.number = static_cast<uint32_t>(sessionId_);
  identity.text = conferenceGuid_;
  return identity;
}

std::string Conference::meetingUrl() const { return subscription_ ? subscription_->meeting_url : std::string(); }

// ---- session notifications ----

void Conference::onSessionJoined() {
  auto self = shared_from_this();
  // Copied while the session is at hand, so guestChatIdentity can answer from the members without
  // a session.
  if (auto session = meetingSession()) {
    conferenceId_ = session->getConferenceId();
    conferenceNumber_ = session->getConferenceNumber();
    conferenceGuid_ = session->getGUID();
  }
  // Deferred so that the owner acts after this notification has returned; the captured reference
  // keeps the conference alive until then.
  async::defer([self] { self->owner_->onMeetingJoined(self); });
}

void Conference::onCallHungUp(const tb::types::CallId&) { endSession(1); }

// The end reason is 2 without a message and 3 with one. The lower-cased message then goes into the
// popup's reason text, or into the start result if the join was still running.
void Conference::onCallTerminated(const tb::types::CallId&, const std::string& message) {
  int32_t reason = 2;
  if (!message.empty()) {
    endMessage_ = asciiLower(message);
    reason = 3;
  }
  endSession(reason);
}

void Conference::onCallConnectionChanged(bool lost) {
  // Repeated reports are dropped, and after the end the flag stays as teardown saw it.
  if (endSessionRequested_ || connectionLost_ == lost) return;
  connectionLost_ = lost;
  LOG_EVT("[meeting] Connection %s", lost ? "lost, reconnecting" : "restored");
  owner_->onConnectionChanged(shared_from_this(), lost);
}

void Conference::onRecordingStarted(unsigned number) { recordingState_ = static_cast<int32_t>(number); }

void Conference::onRecordingStopped(unsigned) { recordingState_ = 0; }

void Conference::onConferencePinChanged(const std::string& pin) { pin_ = pin; }

void Conference::onConferenceAttributeChanged(const tb::meeting::Attribute& attribute) {
  auto self = shared_from_this();
  owner_->onConferenceAttributeChanged(self, attribute);
  // Kept for videoController, which reads it when it makes the controller.
  if (attribute.getId() == kVideoPolicyAttribute) videoPolicy_ = attribute.getValue();
}

void Conference::onOwnRoleChanged(tb::types::CallRole role) {
  moderator_ = role == tb::types::CallRole::Moderator;
  auto self = shared_from_this();
  owner_->onModeratorChanged(self);
}

void Conference::onSubconferenceEntered(int room) { roomId_ = room; }

// -1 fails the roomId_ > 0 test in videoController, so it counts as being in no room.
void Conference::onSubconferenceLeft() { roomId_ = -1; }

void Conference::onSubconferenceRoomsChanged(const std::vector<int>& rooms) {
  // Only the first list makes the controller; an existing one is left untouched here.
  if (!roomsController_) roomsController_ = std::make_shared<Attendee::RoomsController>(rooms);
}

void Conference::onLobbyModeChanged(tb::types::LobbyMode mode) { lobbyMode_ = mode; }

void Conference::onTimeLimit(int duration, int timeLeft) {
  LOG_EVT("[time limit] receive duration: %d, time left: %d", duration, timeLeft);
  auto self = shared_from_this();
  owner_->onTimeLimit(self, duration, timeLeft);
  // One timer at a time: further reports of zero time left do not extend or double the grace
  // period. The weak reference keeps a pending timer from holding the conference, and teardown
  // cancels it.
  if (timeLeft == 0 && !timeLimitTask_) {
    std::weak_ptr<Conference> weak = self;
    timeLimitTask_ = std::make_shared<async::deferTask>(kTimeLimitGraceMs, [weak] {
      if (auto me = weak.lock()) me->onTimeLimitExpired();
    });
    async::task_list::add(timeLimitTask_);
  }
}

void Conference::onScreenSharingStarted() {
  // This notification names no presenter; the screen-sharing controller
  // reads the presenter from the session when it is made.
  presenterId_ = {};
}

void Conference::onSharingStopped() {
  presenterId_ = {};
  sharingMode_ = 0;
}

// Kept for init, which passes it to the screen-sharing controller.
void Conference::onSharingModeChanged(unsigned mode) { sharingMode_ = static_cast<int32_t>(mode); }

// The first report is enough: the flag is handed to the video controller when that is made, and
// the listener has no further use.
void Conference::onViewLayoutSlotsChanged(gn::ViE::ViewLayout, const std::vector<unsigned>&, unsigned) {
  videoLayoutSeen_ = true;
  notificationAdaptors().video.unsubscribe(videoListener());
}

}  // namespace Meeting
