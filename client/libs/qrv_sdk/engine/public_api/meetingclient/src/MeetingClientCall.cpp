// Putting the session's call on the wire and taking it off again: the start
// checks, the call's parameters, the settings pushed into the engines at the
// start, the media added then and later, and the ways a call ends.
#include <cassert>

#include "common/Logger.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/ConferenceDescriptor.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/ScreenSharingController.h"
#include "meetingclient/src/VideoController.h"
#include "meetingclient/src/VoIPClientProxy.h"
#include "voip/src/AudioEngine.h"
#include "voip/sse/ScreenSharingEngine.h"
#include "voip/videoengine/VideoEngine.h"
#include "voip/voe/VoEEngine.h"

namespace tb {

namespace {

using SharedLock = std::shared_lock<std::shared_mutex>;
using UniqueLock = std::unique_lock<std::shared_mutex>;

// False both when no voice engine instance exists and when one exists but is not activated, so
// callers need no separate null check.
bool voiceEngineActivated() {
  auto engine = gn::VoE::Engine::instance();
  return engine && engine->isActivated();
}

// Builds the map that addMedia and removeMedia take, giving each kind the same options.
// mediaSet({1}) yields one entry, 1 -> {0, -1}; a kind listed twice still yields one entry.
gn::MediaMap mediaSet(std::initializer_list<int32_t> kinds) {
  gn::MediaMap media;
  for (int32_t kind : kinds) media[kind] = gn::MediaOptions{0, -1};
  return media;
}

}  // namespace

// Returns the id from VoIPClientProxy::startCall, or -1 when a call is already active, the start
// conditions fail or the VoIP client is gone. Runs on the loop. The parameters are stored before
// the checks, so a start refused by them still replaces the previous session's parameters.
int32_t MeetingClient::startMeetingSession(const MeetingSessionParameters& parameters) {
  assert(isOnLoop());
  if (isCallActive()) {
    LOG_WRN("There is active call already");
    return -1;
  }
  {
    // The scope ends the exclusive lock before checkStartConditions, which takes m_stateLock
    // again; a std::shared_mutex must not be locked twice by one thread.
    UniqueLock guard(m_stateLock);
    m_sessionTerminated = false;
    m_xMeetingSessionParameters = parameters;
  }
  if (!checkStartConditions()) {
    LOG_WRN("New call was not started due to invalid startup parameters");
    return -1;
  }
  auto vc = voipClient();
  if (!vc) {
    // The session was cleaned up: this client has no VoIP client any more.
    LOG_WRN("New call was not started: the VoIP client was released");
    return -1;
  }
  // Created after the refusals above, so a start that returns -1 leaves the controllers as they
  // were.
  createControllers();

  MeetingSessionParameters p = getSessionParameters();
  vc->setDefaultUserEmail(p.email);
  vc->setDefaultUserName(p.callingName);

  gn::AudioEngine* audio = vc->getAudioEngine();
  audio->setStartOption(1);
  audio->setWelcomePromptEnabled(p.enableWelcomePrompt);
  audio->setSpeechLevelsAnnounce(p.enableSpeechLevelsAnnounce);
  audio->setRingingTone(p.enableRingingTone, p.ringingTimeoutSec);
  audio->setBusyTone(p.enableBusyTone, p.busyTimeoutSec);

  int32_t renderFormat;
  types::ConferenceMode mode;
  bool selfView, selfMirroring;
  {
    // The stored video choices are copied out here, so the engine calls below run without
    // m_stateLock.
    SharedLock guard(m_stateLock);
    renderFormat = m_renderFormat;
    mode = m_conferenceMode;
    selfView = m_selfView;
    selfMirroring = m_selfMirroring;
  }
  gn::VideoEngine* video = vc->getVideoEngine();
  video->setRenderFormat(static_cast<gn::ViE::PixelFormat>(renderFormat));
  video->setStreamsLayout(mode.layout, mode.recvStreams, mode.discardPrimaryStream, mode.force);
  video->setSelfView(selfView);
  video->setSelfMirroring(selfMirroring);
  // Comes after the setters above, so the format, layout and self view settings are applied
  // together.
  video->applySettings();

  vc->setSbcUrl(parameters.wsURL);

  gn::CallStartParams call;
  call.toNumber = p.phoneNumber;
  // Builds the dialled number from parts joined by "_". Phone "100", meeting "42", moderator pin
  // "7" and locale "en" give "100_42_7_en"; a participant without a locale dials "100_42". The
  // order of the parts matters, since nothing in the string labels them.
  if (!p.meetingId.empty()) call.toNumber += "_" + p.meetingId;
  if (p.isModerator) call.toNumber += "_" + p.hostPin;
  if (!p.locale.empty()) call.toNumber += "_" + p.locale;
  call.userNumber = p.userPhoneNumber;
  call.userToken = p.wsToken;
  call.chatMode = p.chatModeFlag ? 3 : 2;
  call.sessionId = p.sessionId;
  call.sessionKey = p.sessionKey;
  int32_t callId = vc->startCall(call, p.tag);
  // Kept for hangupAll, which ends this call first.
  m_callId = callId;
  LOG_INF("[tb] started call callId = %d", callId);

  // startMedia is a bit mask whose bits 1, 2 and 4 are also the media keys. A value of 5 adds
  // media 1 and 4, or just 4 when the voice engine is not activated. A value of 1 without that
  // engine leaves the map empty, and addMedia is skipped.
  if (parameters.startMedia != 0) {
    gn::MediaMap media;
    if ((parameters.startMedia & 1) && voiceEngineActivated()) media[1] = gn::MediaOptions{0, -1};
    if (parameters.startMedia & 2) media[2] = gn::MediaOptions{0, -1};
    if (parameters.startMedia & 4) media[4] = gn::MediaOptions{0, -1};
    if (!media.empty()) vc->addMedia(media);
  }
  return callId;
}

// Checks the delegates first and the stored parameters second. The two locks are taken one after
// the other, never nested, because the first scope closes before m_stateLock is taken.
bool MeetingClient::checkStartConditions() {
  {
    SharedLock guard(m_delegatesLock);
    // Each pointer is paired with its name so that the log can say which delegate is missing. The
    // loop stops at the first null one, so one run reports one missing delegate.
    const std::pair<const char*, const void*> delegates[] = {
        {"m_pSessionNotificationsDelegate", m_pSessionNotificationsDelegate},
        {"m_pScreenSharingNotificationsDelegate", m_pScreenSharingNotificationsDelegate},
        {"m_pVoIPNotificationsDelegate", m_pVoIPNotificationsDelegate},
        {"m_pAttendeeNotificationsDelegate", m_pAttendeeNotificationsDelegate},
        {"m_pBundledAttendeeNotificationsDelegate", m_pBundledAttendeeNotificationsDelegate},
        {"m_pChatNotificationsDelegate", m_pChatNotificationsDelegate},
        {"m_pRawRTMessageNotificationsDelegate", m_pRawRTMessageNotificationsDelegate},
        {"m_pSpeakerNotificationsDelegate", m_pSpeakerNotificationsDelegate},
        {"m_pRecordingBroadcasterNotificationsDelegate", m_pRecordingBroadcasterNotificationsDelegate},
        {"m_pPresentationBroadcasterNotificationsDelegate", m_pPresentationBroadcasterNotificationsDelegate},
        {"m_pSPCRecordingNotificationsDelegate", m_pSPCRecordingNotificationsDelegate},
        {"m_pVideoNotificationsDelegate", m_pVideoNotificationsDelegate},
    };
    for (const auto& [name, delegate] : delegates) {
      if (!delegate) {
        LOG_FLT("%s should not be equal to %d", name, 0);
        return false;
      }
    }
  }
  SharedLock guard(m_stateLock);
  if (!m_xMeetingSessionParameters.areValidForStart()) {
    LOG_FLT("%s should not be equal to %d", "m_xMeetingSessionParameters.areValidForStart()", 0);
    return false;
  }
  return true;
}

// Adds medium 1 to the running call. False means that there is no active call, no VoIP client or
// no activated voice engine, and nothing was sent.
bool MeetingClient::startAudioCall() {
  assert(isOnLoop());
  auto vc = voipClient();
  if (!isCallActive() || !vc || !voiceEngineActivated()) return false;
  vc->addMedia(mediaSet({1}));
  return true;
}

bool MeetingClient::stopAudioCall() {
  assert(isOnLoop());
  auto vc = voipClient();
  if (!isCallActive() || !vc || !voiceEngineActivated()) return false;
  vc->removeMedia(mediaSet({1}));
  return true;
}

// Starts the video broadcast now, or queues the request while the welcome prompt is still to
// finish. True therefore means accepted, not necessarily started.
bool MeetingClient::startVideo(bool presenter, bool force) {
  assert(isOnLoop());
  LOG_INF("startVideo bPresenter = %d bForce = %d", presenter ? 1 : 0, force ? 1 : 0);
  auto vc = voipClient();
  if (!isCallActive() || !vc) return false;
  if (isOwnAudioActive() && !isEndOfWelcome()) {
    LOG_INF("startVideo will be delayed till Welcome prompt played");
    // The queue is a member of this object, so a strong pointer in the command would make the
    // client keep itself alive. With the weak one, a command that outlives the client does
    // nothing.
    std::weak_ptr<MeetingClient> weak = weak_from_this();
    m_delayedVideoCommands.push_back([weak, presenter, force] {
      if (auto self = weak.lock()) self->startVideo(presenter, force);
    });
    return true;
  }
  {
    // Recorded when the broadcast really goes out; a queued request leaves m_videoPresenter alone
    // until it is run.
    UniqueLock guard(m_stateLock);
    m_videoPresenter = presenter;
  }
  vc->setBroadcast(4, true, presenter, force);
  return true;
}

bool MeetingClient::restartVideo() { return startVideo(isVideoPresenterRequested(), false); }

// Switches the own broadcast off and, for a moderator who asks for it, also takes back the
// promotion of video group 2. The group is touched just when its flagB is set.
bool MeetingClient::stopVideoCall(bool alsoVideoGroup) {
  assert(isOnLoop());
  auto vc = voipClient();
  if (!isCallActive() || !vc) return false;
  {
    UniqueLock guard(m_stateLock);
    m_videoPresenter = false;
  }
  vc->setBroadcast(4, false, false, false);
  if (isModerator() == 1 && alsoVideoGroup && getGroupState(2).flagB) {
    if (auto video = getVideoController()) video->promoteVideoGroup(2, false);
  }
  return true;
}

bool MeetingClient::startScreenSharingMedia(bool presenter, bool force) {
  assert(isOnLoop());
  LOG_EVT("startScreenSharingMedia bPresenter = %d bForce = %d", presenter ? 1 : 0, force ? 1 : 0);
  auto vc = voipClient();
  if (!vc) return false;
  // Same delay as in startVideo, but with a queue of its own, which executeDelayedCommands empties
  // after the video one.
  if (isOwnAudioActive() && !isEndOfWelcome()) {
    LOG_INF("startScreenSharingMedia will be delayed till Welcome prompt played");
    std::weak_ptr<MeetingClient> weak = weak_from_this();
    m_delayedScreenSharingCommands.push_back([weak, presenter, force] {
      if (auto self = weak.lock()) self->startScreenSharingMedia(presenter, force);
    });
    return true;
  }
  vc->setBroadcast(2, true, presenter, force);
  return true;
}

// Runs the queued starts in arrival order, video before screen sharing. Call it once the welcome
// prompt has ended: each command tests that again and would otherwise put itself back in the
// queue, and the loop would not end.
void MeetingClient::executeDelayedCommands() {
  assert(isOnLoop());
  while (!m_delayedVideoCommands.empty()) {
    // Moved out and popped before it runs, so the queue is consistent if the command appends to
    // it.
    auto command = std::move(m_delayedVideoCommands.front());
    m_delayedVideoCommands.pop_front();
    LOG_INF("Execute delayed video command");
    command();
  }
  while (!m_delayedScreenSharingCommands.empty()) {
    auto command = std::move(m_delayedScreenSharingCommands.front());
    m_delayedScreenSharingCommands.pop_front();
    LOG_INF("Execute delayed screen sharing command");
    command();
  }
}

bool MeetingClient::stopScreenSharingMedia() {
  assert(isOnLoop());
  LOG_EVT("stopScreenSharingMedia");
  auto vc = voipClient();
  if (!isCallActive() || !vc) return false;
  vc->setBroadcast(2, false, false, false);
  UniqueLock guard(m_stateLock);
  m_screenSharingStopping = true;
  return true;
}

// Connects the sharing controller to the engine once the conference number is known; 0 counts as
// not known yet. It can be called repeatedly, because an engine that already has an agent keeps
// it.
void MeetingClient::attachScreenSharingEngine() {
  assert(isOnLoop());
  auto conference = getConferenceDescriptor();
  auto sharing = getScreenSharingController();
  if (!conference || conference->getConferenceNumber() == 0 || !sharing) return;
  SharedLock guard(m_clientLock);
  if (!m_voipClient) return;
  gn::ScreenSharingEngine* engine = m_voipClient->getScreenSharingEngine();
  if (!engine->agent()) engine->setAgent(sharing.get(), conference->getConferenceNumber());
}

void MeetingClient::hangupCall(int32_t callId) {
  assert(isOnLoop());
  LOG_INF("[tb][advanced] hangupCall cid = %d", callId);
  if (auto vc = voipClient()) vc->terminateCall(callId);
}

// Ends the current call first and then the retained ones. Needs the loop, as hangupCall asserts
// it.
void MeetingClient::hangupAll() {
  hangupCall(m_callId);
  auto vc = voipClient();
  if (!vc) return;
  for (int32_t id : vc->getRetainedCallIds()) hangupCall(id);
}

// Marks the call as over and hangs up, unless calls are retained. The result is true in every
// case, including when no call was active.
bool MeetingClient::stopActiveCall() {
  assert(isOnLoop());
  LOG_EVT("stopActiveCall");
  if (isDropTimerArmed()) cancelDropTimer();
  {
    UniqueLock guard(m_stateLock);
    // A repeated stop skips this block, so it does not raise m_screenSharingStopping again.
    if (m_callActive) {
      m_callActive = false;
      m_screenSharingStopping = true;
    }
  }
  auto vc = voipClient();
  // One retained call is enough to leave the calls up; they then have to be ended through
  // hangupCall or hangupAll.
  if (vc && vc->getRetainedCallIds().empty()) {
    LOG_EVT("stopClient");
    hangupAll();
  }
  return true;
}

// Records the id and nothing more. retainCall also cancels the drop timer and tells the VoIP
// client.
void MeetingClient::setRetainRequest(int32_t callId) {
  UniqueLock guard(m_stateLock);
  m_retainRequest = callId;
}

}  // namespace tb
