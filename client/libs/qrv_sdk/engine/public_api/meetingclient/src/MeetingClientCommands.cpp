// The session's own real-time commands and call features: lock, recording,
// moderator, conference drop, dial-out, rooms, attributes, application data,
// bundles, retained calls, DTMF, conference mode and presenter selection.
#include <cassert>
#include <sstream>

#include "common/Logger.h"
#include "meetingclient/src/ConferenceDescriptor.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/RTHandlers.h"
#include "meetingclient/src/RTNotificationsController.h"
#include "meetingclient/src/VideoController.h"
#include "meetingclient/src/VoIPClientProxy.h"
#include "voip/videoengine/VideoEngine.h"

namespace tb {

namespace {

using SharedLock = std::shared_lock<std::shared_mutex>;
using UniqueLock = std::unique_lock<std::shared_mutex>;

// RT_NO_ANSWER counts as no error, so handlers that test just this stay silent when the bridge
// does not reply.
bool isError(uint32_t code) { return code != types::RT_OK && code != types::RT_NO_ANSWER; }

}  // namespace

// Common path of the commands below. Without a notifications controller the command is dropped and
// onAnswer does not run, yet callers that return true still do so: their true means the request
// was passed on, not that it was accepted. The answer arrives later through onAnswer.
void MeetingClient::sendSessionCommand(const std::string& name, const std::string& parameters,
                                       std::function<void(uint32_t, uint32_t, const std::string&)> onAnswer) {
  auto rt = getRTNotificationsController();
  if (!rt) return;
  // Held by the answer handler, so the client stays alive for as long as the handler does.
  auto self = shared_from_this();
  rt->sendCommand(name, parameters,
                  [self, onAnswer = std::move(onAnswer)](uint32_t id, types::RTResponseCodes code,
                                                         const std::string& text) { onAnswer(id, code, text); });
}

// Stores the request, stops a running drop timer and then tells the VoIP client. Retained calls
// make stopActiveCall skip its hang-up. The result is true even without a VoIP client.
bool MeetingClient::retainCall(int32_t callId) {
  LOG_INF("[tb][advanced] retainCall cid = %d", callId);
  {
    UniqueLock guard(m_stateLock);
    m_retainRequest = callId;
  }
  // A drop timer left running could still fire for the call that is to be kept.
  if (isDropTimerArmed()) cancelDropTimer();
  if (auto vc = voipClient()) vc->retainCall(callId);
  return true;
}

std::vector<int32_t> MeetingClient::retainedCalls() const {
  auto vc = voipClient();
  return vc ? vc->getRetainedCallIds() : std::vector<int32_t>{};
}

bool MeetingClient::sendDTMFCommand(const std::string& digits) {
  auto vc = voipClient();
  if (!isCallActive() || !vc) return false;
  vc->sendDTMF(digits);
  return true;
}

// Asks for the opposite of the current lock state. The delegate hears of the request before it is
// sent, and of a failure once the answer arrives; a plain success is not reported from here.
bool MeetingClient::toggleLock() {
  assert(isOnLoop());
  // Looked up before m_stateLock is taken, so the client lookup does not run under the state lock.
  // The other commands that use canCommandLocked keep the same order.
  bool hasClient = voipClient() != nullptr;
  SharedLock guard(m_stateLock);
  if (!canCommandLocked(hasClient)) return false;
  // Without a conference descriptor the conference counts as unlocked, so the command asks to lock
  // it with "True".
  bool locked = m_conferenceDescriptor && m_conferenceDescriptor->isLocked();
  if (auto* session = getSessionNotificationsDelegate()) {
    if (locked)
      session->onUnlockRequested();
    else
      session->onLockRequested();
  }
  auto self = shared_from_this();
  sendSessionCommand("SECURE", locked ? "False" : "True", [self](uint32_t, uint32_t code, const std::string& text) {
    // Success needs an empty text too: RT_OK with a message goes on to the failure callbacks.
    if ((code == types::RT_OK || code == types::RT_NO_ANSWER) && text.empty()) return;
    // Read again when the answer arrives, since the state may have changed since the request. If
    // the conference is locked now, the request that failed is taken to be an unlock.
    bool nowLocked = self->isConferenceLocked();  // call active, client and lock, as one answer
    auto* session = self->getSessionNotificationsDelegate();
    if (!session) return;
    if (nowLocked)
      session->onUnlockFailed(code, text);
    else
      session->onLockFailed(code, text);
  });
  return true;
}

// Works like toggleLock with the RECORDING command: "False" stops a running recording, "True"
// starts one. It does not hold m_stateLock while calling the delegate.
bool MeetingClient::toggleRecording() {
  assert(isOnLoop());
  if (!isCallActive() || !voipClient()) return false;
  bool recording = isConferenceRecording();
  if (auto* session = getSessionNotificationsDelegate()) {
    if (recording)
      session->onRecordingStopRequested();
    else
      session->onRecordingStartRequested();
  }
  auto self = shared_from_this();
  sendSessionCommand("RECORDING", recording ? "False" : "True",
                     [self](uint32_t, uint32_t code, const std::string& text) {
                       if ((code == types::RT_OK || code == types::RT_NO_ANSWER) && text.empty()) return;
                       bool nowRecording = self->isConferenceRecording();
                       auto* session = self->getSessionNotificationsDelegate();
                       if (!session) return;
                       // Still recording means that a stop failed. This test comes first, so the
                       // two warnings below are filtered for starts and not for stops.
                       if (nowRecording) {
                         session->onRecordingStopFailed(code, text);
                         return;
                       }
                       // Warnings the bridge answers with, not failures.
                       if (code == 0 && text == "Warning, available storage space size is too low") return;
                       // Code and text must both match exactly. Code 3 with another non-empty text
                       // is reported as a failed start.
                       if (code == 3 && text == "Disk space quota is exhausted") return;
                       session->onRecordingStartFailed(code, text);
                     });
  return true;
}

// Refused when the text does not pass refuseLineBreaks, when commands are not possible now, or
// when the user is a moderator already. Success makes no callback here; an error reaches
// onSetModeratorFailed.
bool MeetingClient::setModerator(const std::string& text) {
  assert(isOnLoop());
  if (RTNotificationsController::refuseLineBreaks("SET-MODERATOR", text)) return false;
  // Asked before m_stateLock is taken, as is the client lookup, so neither runs under that lock.
  bool moderator = isModerator() == 1;
  bool hasClient = voipClient() != nullptr;
  SharedLock guard(m_stateLock);
  if (!canCommandLocked(hasClient) || moderator) return false;
  auto self = shared_from_this();
  sendSessionCommand("SET-MODERATOR", text, [self](uint32_t, uint32_t code, const std::string&) {
    if (!isError(code)) return;
    if (auto* session = self->getSessionNotificationsDelegate()) session->onSetModeratorFailed(code);
  });
  return true;
}

// Sends CONF-DROP for the whole conference, unlike stopActiveCall, which ends the own call. It
// changes no local call state.
bool MeetingClient::stopConference() {
  assert(isOnLoop());
  bool hasClient = voipClient() != nullptr;
  SharedLock guard(m_stateLock);
  if (!canCommandLocked(hasClient)) return false;
  auto self = shared_from_this();
  sendSessionCommand("CONF-DROP", "", [self](uint32_t, uint32_t code, const std::string&) {
    if (!isError(code)) return;
    if (auto* session = self->getSessionNotificationsDelegate()) session->onStopConferenceFailed(code);
  });
  return true;
}

// Joins the arguments with single spaces and leaves out an empty d: "1", "2", "3" and "" give "1 2
// 3", while "4" as d gives "1 2 3 4". An argument that contains a space would be read as more than
// one field.
bool MeetingClient::dialout(const std::string& a, const std::string& b, const std::string& c, const std::string& d) {
  assert(isOnLoop());
  std::string parameters = a + " " + b + " " + c;
  if (!d.empty()) parameters += " " + d;
  // Checked on the joined text, so one test covers all four arguments, and before any lock is
  // taken.
  if (RTNotificationsController::refuseLineBreaks("DIALOUT", parameters)) return false;
  bool hasClient = voipClient() != nullptr;
  SharedLock guard(m_stateLock);
  if (!canCommandLocked(hasClient)) return false;
  auto self = shared_from_this();
  sendSessionCommand("DIALOUT", parameters, [self](uint32_t, uint32_t code, const std::string& text) {
    auto* session = self->getSessionNotificationsDelegate();
    if (isError(code)) {
      if (session) session->onDialoutFailed(code);
      return;
    }
    // RT_NO_ANSWER ends here: it is no error, but there is no dial-out id to report either.
    if (code != types::RT_OK) return;
    uint32_t id = 0;
    try {
      id = static_cast<uint32_t>(BasicHandler::toSigned(text));
    } catch (const std::bad_cast&) {
      LOG_WRN("Cannot parse dialoutId with RESPONSE");
    }
    if (session) session->onDialoutCreated(types::SessionId{id});
  });
  return true;
}

// Takes the id that onDialoutCreated delivered and sends it as decimal text, so 17 becomes "17".
// An error is reported without the id, through onDialoutDropFailed.
bool MeetingClient::dropDialout(uint32_t dialoutId) {
  assert(isOnLoop());
  bool hasClient = voipClient() != nullptr;
  SharedLock guard(m_stateLock);
  if (!canCommandLocked(hasClient)) return false;
  auto self = shared_from_this();
  sendSessionCommand("DIALOUT-DROP", std::to_string(dialoutId), [self](uint32_t, uint32_t code, const std::string&) {
    if (!isError(code)) return;
    if (auto* session = self->getSessionNotificationsDelegate()) session->onDialoutDropFailed(code);
  });
  return true;
}

namespace {

// The room commands have no delegate callback for their answer; an error goes to the log and
// nowhere else.
void logRoomsAnswer(uint32_t id, uint32_t code, const std::string&) {
  if (isError(code)) LOG_FLT("Invalid response %d result=%d", static_cast<int>(id), static_cast<int>(code));
}

}  // namespace

// The sign selects the action: a count of 3 is sent as "+3", and closeSubConferenceRooms sends a
// bare "-".
void MeetingClient::createSubConferenceRooms(uint32_t count) {
  assert(isOnLoop());
  sendSessionCommand("SUBCONFERENCE-ROOMS", "+" + std::to_string(count), logRoomsAnswer);
}

void MeetingClient::closeSubConferenceRooms() {
  assert(isOnLoop());
  sendSessionCommand("SUBCONFERENCE-ROOMS", "-", logRoomsAnswer);
}

void MeetingClient::updateSubConferenceRooms(const std::set<uint32_t>& rooms) {
  assert(isOnLoop());
  std::ostringstream text;
  for (uint32_t room : rooms) text << room;
  sendSessionCommand("SUBCONFERENCE-ROOMS", text.str(), logRoomsAnswer);
}

// Sends the name and value separated by one space, "x" and "1" as "x 1". There is no test for an
// active call here, so true says just that the text passed refuseLineBreaks.
bool MeetingClient::conferenceAttributeSet(const std::string& name, const std::string& value) {
  assert(isOnLoop());
  std::string parameters = name + " " + value;
  if (RTNotificationsController::refuseLineBreaks("ATTRIBUTE-SET", parameters)) return false;
  auto self = shared_from_this();
  sendSessionCommand("ATTRIBUTE-SET", parameters, [self](uint32_t, uint32_t code, const std::string&) {
    if (!isError(code)) return;
    if (auto* session = self->getSessionNotificationsDelegate()) session->onConferenceAttributeSetFailed(code);
  });
  return true;
}

bool MeetingClient::setAppData(const std::string& text) {
  assert(isOnLoop());
  if (RTNotificationsController::refuseLineBreaks("APPDATA", text)) return false;
  auto self = shared_from_this();
  sendSessionCommand("APPDATA", text, [self](uint32_t, uint32_t code, const std::string&) {
    if (!isError(code)) return;
    if (auto* session = self->getSessionNotificationsDelegate()) session->onAppDataFailed(static_cast<int>(code));
  });
  return true;
}

// The text of an RT_OK answer is the bundle, handed to onBundleSaved; it is what restoreBundle
// takes later. RT_NO_ANSWER makes neither callback.
void MeetingClient::saveBundle() {
  assert(isOnLoop());
  auto self = shared_from_this();
  sendSessionCommand("BUNDLE-SAVE", "", [self](uint32_t id, uint32_t code, const std::string& text) {
    auto* voip = self->getVoIPNotificationsDelegate();
    if (isError(code)) {
      LOG_FLT("Invalid response %d result=%d", static_cast<int>(id), static_cast<int>(code));
      if (voip) voip->onBundleSaveFailed(static_cast<int>(code));
    } else if (code == types::RT_OK && voip) {
      voip->onBundleSaved(text);
    }
  });
}

bool MeetingClient::restoreBundle(const std::string& bundle) {
  assert(isOnLoop());
  if (RTNotificationsController::refuseLineBreaks("BUNDLE-RESTORE", bundle)) return false;
  auto self = shared_from_this();
  // The handler keeps its own copy of the bundle, because the caller's string may be gone by the
  // time the answer arrives and onBundleRestored needs it.
  sendSessionCommand("BUNDLE-RESTORE", bundle, [self, bundle](uint32_t id, uint32_t code, const std::string&) {
    auto* voip = self->getVoIPNotificationsDelegate();
    if (isError(code)) {
      LOG_FLT("Invalid response %d result=%d", static_cast<int>(id), static_cast<int>(code));
      if (voip) voip->onBundleRestoreFailed(static_cast<int>(code));
    } else if (code == types::RT_OK && voip) {
      voip->onBundleRestored(bundle);
    }
  });
  return true;
}

// Keeps the latest value for each attribute id and reports real changes. The first sight of an id
// counts as a change; a repeat that compares equal is silent.
void MeetingClient::onConferenceAttribute(const meeting::Attribute& attribute) {
  bool changed = false;
  {
    UniqueLock guard(m_stateLock);
    auto it = m_conferenceAttributes.find(attribute.getId());
    if (it == m_conferenceAttributes.end()) {
      m_conferenceAttributes.emplace(attribute.getId(), attribute);
      changed = true;
    } else if (!(it->second == attribute)) {
      it->second = attribute;
      changed = true;
    }
  }
  if (!changed) return;
  // Called after m_stateLock is released, so the delegate may call back into methods that take it.
  if (auto* session = getSessionNotificationsDelegate()) session->onConferenceAttributeChanged(attribute);
}

// Goes through three steps: hand the layout to the engine, store it, then apply it. The engine
// comes first because it validates the mode, so a mode it rejects with an exception leaves
// m_conferenceMode unchanged. Without a VoIP client the mode is stored unchecked, and
// startMeetingSession pushes it later.
void MeetingClient::setConferenceMode(const types::ConferenceMode& mode) {
  {
    SharedLock guard(m_clientLock);
    if (m_voipClient) {
      // A stream count out of 1 to 25 throws before anything is stored.
      gn::VideoEngine* video = m_voipClient->getVideoEngine();
      video->setStreamsLayout(mode.layout, mode.recvStreams, mode.discardPrimaryStream, mode.force);
    }
  }
  {
    UniqueLock guard(m_stateLock);
    m_conferenceMode = mode;
    // force holds for this one change. The stored copy drops it, so the next call start does not
    // force the layout again.
    m_conferenceMode.force = false;
  }
  LOG_INF("MeetingClient::setConferenceMode: layout=%d recvStreams=%d discardPrimary=%d", mode.layout,
          static_cast<int>(mode.recvStreams), mode.discardPrimaryStream ? 1 : 0);
  // The client is tested again because m_clientLock was released in between and the client may
  // have gone.
  SharedLock guard(m_clientLock);
  if (m_voipClient) m_voipClient->getVideoEngine()->applySettings();
}

// A source type without an entry gives kNoSession, which is also what selectPresenter uses to
// clear a selection.
types::SessionId MeetingClient::getSelectedPresenter(uint32_t sourceType) const {
  SharedLock guard(m_stateLock);
  auto it = m_selectedPresenters.find(sourceType);
  return it == m_selectedPresenters.end() ? kNoSession : it->second;
}

// Selects a presenter for one source type, or clears the selection when id is kNoSession. Without
// a VoIP client nothing happens: no callback, and the stored selection stays.
void MeetingClient::selectPresenter(uint32_t sourceType, types::SessionId id) {
  if (!voipClient()) return;
  LOG_INF("MeetingClient::selectPresenter sourceType = %u selectedPresenter = %u sessionId = %u", sourceType,
          getSelectedPresenter(sourceType).value, id.value);
  // Called before the map changes and with no lock held by this method; inside the callback
  // getSelectedPresenter still returns the previous choice.
  if (auto* video = getVideoNotificationsDelegate()) video->onPresenterSelected(sourceType, id, id != kNoSession);
  {
    UniqueLock guard(m_stateLock);
    // Cleared entries are erased rather than stored as kNoSession, so the map holds real
    // selections.
    if (id == kNoSession)
      m_selectedPresenters.erase(sourceType);
    else
      m_selectedPresenters[sourceType] = id;
  }
  SharedLock guard(m_clientLock);
  if (m_voipClient) m_voipClient->getVideoEngine()->selectPresenter(sourceType, id.value);
}

// Locking pins whoever the video controller names as presenter at this moment; it does not follow
// later changes. Unlocking, or locking without a video controller, passes kNoSession and so clears
// the selection.
void MeetingClient::lockVideoPresenter(uint32_t sourceType, bool lock) {
  types::SessionId id = kNoSession;
  if (lock) {
    LOG_INF("MeetingClient::lockVideoPresenter sourceType = %u lock = 1", sourceType);
    if (auto video = getVideoController()) id = video->videoPresenter(sourceType);
  }
  selectPresenter(sourceType, id);
}

}  // namespace tb
