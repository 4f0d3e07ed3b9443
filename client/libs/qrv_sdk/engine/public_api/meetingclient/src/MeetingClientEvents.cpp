// The transport's events and the real-time handlers' hooks: which flags
// change, which engine is touched and which delegate operation is called.
// Delegates are read under the delegates lock and called after it; an event
// that arrives after cleanupSessionState finds no delegate and is dropped.
#include <algorithm>
#include <cassert>

#include "common/Logger.h"
#include "meetingclient/src/AttendeesManager.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/RTNotificationsController.h"
#include "meetingclient/src/RawRTMessagesController.h"
#include "meetingclient/src/ScreenSharingController.h"
#include "meetingclient/src/VoIPClientProxy.h"
#include "voip/src/AudioEngine.h"
#include "voip/src/VoIPSession.h"
#include "voip/sse/ScreenSharingEngine.h"

namespace tb {

namespace {
using SharedLock = std::shared_lock<std::shared_mutex>;
using UniqueLock = std::unique_lock<std::shared_mutex>;

// Tone timeouts are whole seconds; the drop timer counts 32-bit milliseconds.
uint32_t secondsToMilliseconds(uint32_t seconds) {
  // The product is made in 64 bits so that it cannot wrap before the check. 4294967 s gives
  // 4294967000 ms and fits; 4294968 s would wrap to 704 ms in 32 bits and is held at UINT32_MAX
  // instead.
  uint64_t ms = static_cast<uint64_t>(seconds) * 1000;
  return ms > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ms);
}
}  // namespace

// The text is an argument and not the format, so a percent sign in it is printed as it stands. The
// value follows directly, which is why callers end their text with the separator.
void MeetingClient::unexpected(const char* what, int32_t value) const { LOG_WRN("%s%d", what, value); }

// Turns the start result into delegate calls and changes no flag. Code 2 is expected and passes in
// silence; a code outside the list is only logged.
void MeetingClient::onTransportCallStarted(int32_t code) {
  assert(isOnLoop());
  int32_t callId = m_callId;
  LOG_DBG("MeetingClient::onTransportCallStarted callId=%d, iCode=%d", callId, code);
  auto* session = getSessionNotificationsDelegate();
  switch (code) {
    case 1:
      if (session) session->onCallStarted();
      break;
    case 2:
      break;
    case 5:
    case 10:
    case 11:
      // The failure reason goes first, then the same closing pair that terminateCall sends, so a
      // delegate that cleans up in onSessionClosed handles a failed start like an ended call. No
      // hang-up event is needed for that.
      if (session) {
        session->onCallStartFailed(code);
        session->onCallTerminated(types::CallId{callId}, std::string());
        session->onSessionClosed();
      }
      break;
    default:
      unexpected("MeetingClient::onTransportCallStarted(iCode): unexpected iCode = ", code);
  }
}

void MeetingClient::onTransportCallHungUp(int32_t code) {
  assert(isOnLoop());
  int32_t callId = m_callId;
  int32_t retainRequest;
  {
    // Copied out under the lock, which is released before the delegate runs, so a delegate that
    // calls back into the client does not meet a state lock held by this thread.
    SharedLock guard(m_stateLock);
    retainRequest = m_retainRequest;
  }
  LOG_DBG("MeetingClient::onTransportCallHungUp callId = %d, iCode = %d, retainRequest=%d", callId, code,
          retainRequest);
  auto* session = getSessionNotificationsDelegate();
  switch (code) {
    case 1:
      // With a retain request the call went into a retained line.
      if (retainRequest == -1 && session) session->onCallHungUp(types::CallId{callId});
      break;
    case 3:
    case 11: {
      bool report;
      {
        SharedLock guard(m_stateLock);
        // Both flags are read under one lock, so they belong to the same moment. An end that
        // terminateCall has already marked is not reported again; without the check the delegate
        // could get the closing pair twice.
        report = m_callActive && !m_sessionTerminated;
      }
      if (report && session) {
        session->onCallTerminated(types::CallId{callId}, std::string());
        session->onSessionClosed();
      }
      break;
    }
    default:
      unexpected("MeetingClient::onTransportCallHungUp(iCode): unexpected iCode = ", code);
  }
}

// The event does not say whether the call is now muted, so the flag is flipped here: from false it
// becomes true and onMuted is called, and the next code 1 calls onUnmuted. This holds as long as
// one success arrives for each toggle. A failure leaves the flag alone.
void MeetingClient::onTransportCallMuted(int32_t code) {
  assert(isOnLoop());
  auto* voip = getVoIPNotificationsDelegate();
  switch (code) {
    case 1: {
      bool muted;
      {
        UniqueLock guard(m_stateLock);
        // The result of this flip is kept in a local, so the delegate is told about this change
        // even if the flag moves again after the lock is released.
        muted = m_muted = !m_muted;
      }
      if (voip) muted ? voip->onMuted() : voip->onUnmuted();
      break;
    }
    case 3:
    case 4:
    case 6:
    case 9:
    case 11:
      if (voip) voip->onMuteFailed(code);
      break;
    default:
      unexpected("MeetingClient::onTransportCallMuted(iCode): unexpected iCode = ", code);
  }
}

// Works like onTransportCallMuted, with a flag of its own. The failure codes are the same except
// that 7 stands here where mute has 6.
void MeetingClient::onTransportCallHeld(int32_t code) {
  assert(isOnLoop());
  auto* voip = getVoIPNotificationsDelegate();
  switch (code) {
    case 1: {
      bool held;
      {
        UniqueLock guard(m_stateLock);
        held = m_held = !m_held;
      }
      if (voip) held ? voip->onHeld() : voip->onUnheld();
      break;
    }
    case 3:
    case 4:
    case 7:
    case 9:
    case 11:
      if (voip) voip->onHoldFailed(code);
      break;
    default:
      unexpected("MeetingClient::onTransportCallHeld(iCode): unexpected iCode = ", code);
  }
}

// No flag is kept for DTMF; the result is just passed on. Code 8 is the one particular to it,
// while 3, 4, 9 and 11 are failures for mute and hold as well.
void MeetingClient::onTransportDTMFSent(int32_t code) {
  assert(isOnLoop());
  auto* voip = getVoIPNotificationsDelegate();
  switch (code) {
    case 1:
      if (voip) voip->onDTMFSent();
      break;
    case 3:
    case 4:
    case 8:
    case 9:
    case 11:
      if (voip) voip->onDTMFFailed(code);
      break;
    default:
      unexpected("MeetingClient::onTransportDTMFSent(iCode): unexpected iCode = ", code);
  }
}

// No delegate hears of these results. Codes 3, 4, 9 and 11, which count as failures for mute, hold
// and DTMF, are listed so that they are not logged as unexpected.
void MeetingClient::onTransportMessageSent(int32_t code) {
  assert(isOnLoop());
  switch (code) {
    case 1:
    case 3:
    case 4:
    case 9:
    case 11:
      break;
    default:
      unexpected("MeetingClient::onTransportMessageSent(iCode): unexpected iCode = ", code);
  }
}

void MeetingClient::onRTNotification(const gn::RTMessage* message) {
  assert(isOnLoop());
  if (!message) return;
  // The raw controller gets the whole message and goes first; the other one gets just the text.
  // Either may be missing without stopping the other.
  if (auto raw = getRawRTMessagesController()) raw->onNotice(*message);
  if (auto rt = getRTNotificationsController()) rt->handleMessage(message->text);
}

void MeetingClient::onTransportCallStateChanged(int32_t state) {
  assert(isOnLoop());
  LOG_DBG("MeetingClient::onTransportCallStateChanged: callID = %d, iState = %d", m_callId.load(), state);
  auto* session = getSessionNotificationsDelegate();
  switch (state) {
    case 1:
      if (session) session->onSessionStarting();
      break;
    case 0:
    case 2:
    case 6:
      break;
    case 4: {
      auto vc = voipClient();
      // Without a VoIP client the id is 0. The id and the active flag are written under one lock
      // and before onCallConnected, so both are in place when the delegate is called.
      types::SessionId id{vc ? static_cast<uint32_t>(vc->ownId()) : 0u};
      {
        UniqueLock guard(m_stateLock);
        m_callActive = true;
        m_clientId = id;
      }
      LOG_INF("[tb][meetingclient] clientId = %u", id.value);
      if (session) session->onCallConnected();
      break;
    }
    case 5:
      if (session) session->onCallStateNotified();
      break;
    case 7:
      terminateCall();
      break;
    default:
      unexpected("MeetingClient::onTransportCallStateChanged(iState): unexpected iState = ", state);
  }
}

void MeetingClient::onTransportConnectionChanged(bool lost) {
  assert(isOnLoop());
  LOG_EVT("MeetingClient::onTransportConnectionChanged: callID = %d, lost = %d", m_callId.load(), lost ? 1 : 0);
  if (auto* session = getSessionNotificationsDelegate()) session->onCallConnectionChanged(lost);
}

// Ends the current call. The session is marked first, so that onTransportCallHungUp does not
// report the same end while the mark is set, and the delegate is called last, after the engines,
// the state and the attendees have been dealt with.
void MeetingClient::terminateCall() {
  {
    UniqueLock guard(m_stateLock);
    m_sessionTerminated = true;
    m_screenSharingStopping = true;
  }
  auto vc = voipClient();
  if (vc) {
    // The local vc keeps the VoIP client alive through the whole teardown; the lock is held for
    // the audio engine calls alone and is free again before the sharing controller is used.
    SharedLock guard(m_clientLock);
    vc->getAudioEngine()->setSpeechLevelsAnnounce(false);
    vc->getAudioEngine()->setSpeechLevelsActive(false);
  }
  auto sharing = getScreenSharingController();
  if (sharing) sharing->cancelMediaTimer();
  if (vc) vc->getScreenSharingEngine()->setAgent(nullptr, 0);

  int32_t retainRequest;
  {
    SharedLock guard(m_stateLock);
    retainRequest = m_retainRequest;
  }
  bool retained = false;
  // A request of -1 means that no retain was asked for. Otherwise it counts as fulfilled only if
  // the VoIP client lists it: request 7 with retained ids 3 and 7 is retained, while with 3 alone
  // the call has ended.
  if (retainRequest != -1 && vc) {
    auto ids = vc->getRetainedCallIds();
    retained = std::find(ids.begin(), ids.end(), retainRequest) != ids.end();
  }
  // Own sharing is stopped only when the call was not retained, and this is decided before
  // resetSessionState touches the session's state.
  if (isOwnScreenSharingActive() && !retained && sharing) sharing->stopScreenSharing(false);
  resetSessionState();
  if (auto manager = getAttendeesManager()) manager->onSessionTerminated();
  if (retained) {
    // A fulfilled request is used up. Left in place, it could still match the retained id when the
    // next call ends, and that call would be reported as retained too.
    UniqueLock guard(m_stateLock);
    m_retainRequest = -1;
  }
  if (auto* session = getSessionNotificationsDelegate()) {
    session->onCallTerminated(types::CallId{m_callId.load()}, retained ? "retained" : "");
    session->onSessionClosed();
  }
}

void MeetingClient::onTransportRetainedCallStateChanged(int32_t callId, int32_t state) {
  assert(isOnLoop());
  LOG_DBG("MeetingClient::onTransportRetainedCallStateChanged: callID = %d, iState = %d", callId, state);
  // Only the end of a retained line is reported. The flags belong to the current call and are left
  // alone, and onSessionClosed is not sent.
  if (state != 7) return;
  if (auto* session = getSessionNotificationsDelegate()) session->onCallTerminated(types::CallId{callId}, "");
}

void MeetingClient::onTransportMediaStateChanged(int32_t media, int32_t state) {
  assert(isOnLoop());
  // States 3 and 4 both count as active and 7 as terminated. Other states are logged and dropped
  // before the media kind is looked at.
  bool active = state == 3 || state == 4;
  if (!active && state != 7) {
    unexpected("MeetingClient::onTransportMediaStateChanged(iState): unexpected iState = ", state);
    return;
  }
  // The pointer is tested and used under one shared lock, so a writer that takes the lock
  // exclusively cannot replace the client between the test and the calls.
  auto speechLevels = [this](bool on) {
    SharedLock guard(m_clientLock);
    if (!m_voipClient) return;
    m_voipClient->getAudioEngine()->setSpeechLevelsAnnounce(on);
    m_voipClient->getAudioEngine()->setSpeechLevelsActive(on);
  };
  switch (media) {
    case 1:
      if (active) {
        // State 4 may follow state 3. The second event must stop here, or it would set m_muted
        // back to false and undo a mute made in between.
        if (isAudioMediaActive()) return;
        LOG_EVT("VOIP_LIB_EVENT: onTransportMediaStateChanged MT_Audio ST_Active");
        {
          UniqueLock guard(m_stateLock);
          m_muted = false;
          m_audioMediaActive = true;
        }
        speechLevels(true);
      } else {
        LOG_EVT("VOIP_LIB_EVENT: onTransportMediaStateChanged MT_Audio ST_Terminated");
        {
          UniqueLock guard(m_stateLock);
          m_audioMediaActive = false;
        }
        speechLevels(false);
      }
      break;
    case 2: {
      auto sharing = getScreenSharingController();
      if (active) {
        if (isScreenSharingMediaActive()) return;
        LOG_EVT("VOIP_LIB_EVENT: onTransportMediaStateChanged MT_ScreenSharing ST_Active");
        {
          UniqueLock guard(m_stateLock);
          m_screenSharingMediaActive = true;
        }
        if (sharing) sharing->handleScreenSharingMediaStarted();
      } else {
        LOG_EVT("VOIP_LIB_EVENT: onTransportMediaStateChanged MT_ScreenSharing ST_Terminated");
        {
          UniqueLock guard(m_stateLock);
          m_screenSharingMediaActive = false;
        }
        if (sharing) {
          // The timer is cancelled before the controller hears that the media has ended. The agent
          // is taken out afterwards, and that happens even when there is no controller.
          sharing->cancelMediaTimer();
          sharing->onScreenSharingMediaTerminated();
        }
        if (auto vc = voipClient()) vc->getScreenSharingEngine()->setAgent(nullptr, 0);
      }
      break;
    }
    case 4: {
      auto* video = getVideoNotificationsDelegate();
      if (active) {
        LOG_EVT("VOIP_LIB_EVENT: onTransportMediaStateChanged MT_Video ST_Active");
        {
          UniqueLock guard(m_stateLock);
          m_videoMediaActive = true;
        }
        if (video) video->onVideoMediaStarted();
      } else {
        LOG_EVT("VOIP_LIB_EVENT: onTransportMediaStateChanged MT_Video ST_Terminated");
        {
          UniqueLock guard(m_stateLock);
          m_videoMediaActive = false;
        }
        if (video) video->onVideoMediaStopped();
      }
      break;
    }
    default:
      break;
  }
}

void MeetingClient::onTransportMediaBroadcastChanged(uint32_t media, uint32_t value, uint32_t flag) {
  assert(isOnLoop());
  // Media 2 is the same number that selects screen sharing in onTransportMediaStateChanged; the
  // other kinds are ignored.
  if (media != 2) return;
  if (auto sharing = getScreenSharingController()) sharing->onMediaHoldChanged(value, flag);
}

void MeetingClient::onOwnMediaFlagsChanged(uint32_t previousFlags) {
  assert(isOnLoop());
  auto own = getOwnAttendee();
  if (!own) return;
  uint32_t flags = own->getMediaFlags();
  // Only bits that differ are acted on. With 1 before and 3 now, changed is 2: the audio branch is
  // skipped, and the sharing branch takes its active side because the bit is set in flags.
  uint32_t changed = flags ^ previousFlags;
  if (changed & 1) {
    auto* voip = getVoIPNotificationsDelegate();
    if (flags & 1) {
      LOG_EVT("MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_Audio Active");
      if (voip) voip->onAudioStarted();
    } else {
      LOG_EVT("MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_Audio Inactive");
      // The welcome mark is cleared and the delegate told before the delayed commands run, so
      // those commands start with the audio's end already known.
      setEndOfWelcome(false);
      if (voip) voip->onAudioStopped();
      executeDelayedCommands();
    }
  }
  if (changed & 2) {
    auto sharing = getScreenSharingController();
    // kNoSession covers a missing controller too, so the comparisons below need no separate case
    // for it.
    types::SessionId presenter = sharing ? sharing->getPresenterId() : kNoSession;
    if (flags & 2) {
      LOG_EVT("MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_ScreenSharing Active (Presenter: %u)",
              presenter.value);
      if (presenter != kNoSession && sharing) sharing->handleScreenSharingMediaStarted();
    } else {
      LOG_EVT("MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_ScreenSharing Inactive");
      {
        // Once the own sharing bit has gone the stop is complete, so the mark is taken back before
        // a new start sequence may run.
        UniqueLock guard(m_stateLock);
        m_screenSharingStopping = false;
      }
      // The sequence starts only for a known presenter other than this client: own id 5 and
      // presenter 9 start it, presenter 5 does not.
      if (presenter != kNoSession && presenter != getOwnSessionId() && sharing)
        sharing->performStartSharingSequence(presenter);
    }
  }
  if (changed & 4) {
    auto* video = getVideoNotificationsDelegate();
    if (flags & 4) {
      LOG_EVT("MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_Video Active");
      if (video) video->onVideoActivated();
    } else {
      LOG_EVT("MEETING_LIB_EVENT: onClientMediaFlagsChanged MT_Video Inactive");
      if (video) video->onVideoDeactivated();
    }
  }
}

void MeetingClient::onConferenceStarted() {
  assert(isOnLoop());
  if (isSessionTerminated()) {
    LOG_WRN("Ignore SESSION_STARTED because session was terminated already");
    return;
  }
  if (auto* session = getSessionNotificationsDelegate()) {
    // onSessionStarting is also sent for call state 1, so a delegate can get it from both events
    // and must accept a repeat.
    session->onSessionStarting();
    session->onSessionStarted();
  }
  bool ringing = false;
  uint32_t seconds = 0;
  {
    // The tone settings are copied under the client lock and the timer is armed after it. Without
    // a VoIP client the defaults stay and no timer is armed.
    SharedLock guard(m_clientLock);
    if (m_voipClient) {
      ringing = m_voipClient->getAudioEngine()->isRingingToneEnabled();
      seconds = m_voipClient->getAudioEngine()->getRingingTimeout();
    }
  }
  // The second argument is 0 for ringing and 1 for the busy tone in checkDropTimerOnDrop. A
  // timeout of 30 s arms 30000 ms.
  if (ringing) armDropTimer(secondsToMilliseconds(seconds), 0);
}

void MeetingClient::onConferenceUpdated() {
  assert(isOnLoop());
  if (isSessionTerminated()) {
    LOG_WRN("Ignore SESSION_STARTED because session was terminated already");
    return;
  }
  if (auto* session = getSessionNotificationsDelegate()) session->onConferenceUpdated();
}

void MeetingClient::checkDropTimerOnJoin(types::SessionId id) {
  assert(isOnLoop());
  // The client's own join does not count: the timer runs until somebody else arrives.
  if (id != getOwnSessionId() && isDropTimerArmed()) cancelDropTimer();
}

void MeetingClient::checkDropTimerOnDrop(types::SessionId id) {
  assert(isOnLoop());
  (void)id;
  bool busy = false;
  uint32_t seconds = 0;
  {
    SharedLock guard(m_clientLock);
    if (m_voipClient) {
      busy = m_voipClient->getAudioEngine()->isBusyToneEnabled();
      seconds = m_voipClient->getAudioEngine()->getBusyTimeout();
    }
  }
  if (!busy) return;
  auto manager = getAttendeesManager();
  // With two or more attendees counted the call goes on and nothing is armed. With one left, a
  // timeout of 5 s arms 5000 ms.
  if (manager && manager->countAttendees(-2) < 2) armDropTimer(secondsToMilliseconds(seconds), 1);
}

}  // namespace tb
