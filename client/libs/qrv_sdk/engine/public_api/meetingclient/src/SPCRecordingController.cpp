/*
 * Starts and stops a recording with the "SPC-RECORDING" command and keeps, per party, whether one
 * is running. Sending doesn't touch m_recording: only onRecordingStateChanged writes it.
 * toggleRecording and the failure path read it to tell a start from a stop, so both go by the last
 * reported state. The delegate is called without the lock held.
 */
#include "meetingclient/src/SPCRecordingController.h"

#include <mutex>

#include "common/Logger.h"
#include "meetingclient/Notifications.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/RTNotificationsController.h"

namespace tb {

namespace {

// The service's code of a recording refused for a full storage.
constexpr unsigned kQuotaRejected = 17;

// A quoted text of the command: the caller's number and name come from the
// phone service's peer, so backslashes and quotes are escaped and control
// characters (a line break would start a second command) dropped.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // char may be signed: without the cast, the bytes of non-ASCII UTF-8 text would compare below
    // 0x20 and be dropped.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace

SPCRecordingController::SPCRecordingController(std::shared_ptr<MeetingClient> meetingClient)
    : MeetingControllerBase(std::move(meetingClient)) {}

SPCRecordingController::~SPCRecordingController() {
  LOG_EVT("SPCRecordingController::~SPCRecordingController - %p", static_cast<void*>(this));
}

// The fields are positional, so the first empty one ends the list: a third without a second is not
// sent, as it would be read in the second's place. "12" and "Al" give True 12 "Al"; the first goes
// unquoted.
std::string SPCRecordingController::startParameters(const std::string& first, const std::string& second,
                                                    const std::string& third) {
  std::string parameters = "True";
  if (first.empty()) return parameters;
  parameters += " " + first;
  if (second.empty()) return parameters;
  parameters += " " + quoted(second);
  if (third.empty()) return parameters;
  parameters += " " + quoted(third);
  return parameters;
}

void SPCRecordingController::send(const std::string& parameters) {
  auto rt = client ? client->getRTNotificationsController() : nullptr;
  if (!rt) return;
  // Keeps the controller alive until the answer. It throws std::bad_weak_ptr unless a shared_ptr
  // owns the object.
  auto self = shared_from_this();
  rt->sendCommand("SPC-RECORDING", parameters,
                  [self](uint32_t requestId, types::RTResponseCodes result, const std::string& description) {
                    self->onRecordingStateChangeResult(requestId, result, description);
                  });
}

void SPCRecordingController::startRecording(const std::string& first, const std::string& second,
                                            const std::string& third) {
  send(startParameters(first, second, third));
}

void SPCRecordingController::stopRecording() { send("False"); }

void SPCRecordingController::toggleRecording() {
  const types::SessionId own = client ? client->getSessionId() : types::SessionId{};
  send(isRecordingActive(own) ? "False" : "True");
}

bool SPCRecordingController::isRecordingActive(types::SessionId party) const {
  std::shared_lock lock(m_recordingLock);
  // A party never reported counts as not recording. find, unlike operator[], inserts nothing,
  // which the shared lock requires.
  auto it = m_recording.find(party.value);
  return it != m_recording.end() && it->second;
}

void SPCRecordingController::onRecordingStateChanged(types::SessionId party, bool active) {
  {
    // The lock ends with this block, so the delegate may call isRecordingActive and sees the new
    // value.
    std::unique_lock lock(m_recordingLock);
    m_recording[party.value] = active;
  }
  ISessionNotificationsDelegate* d = client ? client->getSessionDelegate() : nullptr;
  if (!d) return;
  if (active)
    d->onSpcRecordingStarted(party);
  else
    d->onSpcRecordingStopped(party);
}

void SPCRecordingController::onQuotaWarning() {
  if (ISessionNotificationsDelegate* d = client ? client->getSessionDelegate() : nullptr)
    d->onSpcRecordingQuotaWarning("");
}

void SPCRecordingController::onQuotaRejected() {
  if (ISessionNotificationsDelegate* d = client ? client->getSessionDelegate() : nullptr)
    d->onSpcRecordingStartFailed(kQuotaRejected, "Recording rejected");
}

// Also runs when pending commands are abandoned, with result 255 and the command's text as
// description. Success reports nothing here; the delegate hears of it through
// onRecordingStateChanged.
void SPCRecordingController::onRecordingStateChangeResult(uint32_t requestId, types::RTResponseCodes result,
                                                          const std::string& description) {
  if (result == 0) return;
  LOG_FLT("SPCRecordingController::onRecordingStateChangeResult: failed to send RT message reqId=%d, result=%d, "
          "description=%s",
          static_cast<int>(requestId), static_cast<int>(result), description.c_str());
  ISessionNotificationsDelegate* d = client ? client->getSessionDelegate() : nullptr;
  if (!d) return;
  const types::SessionId own = client->getSessionId();
  // The answer doesn't say what was asked, so it is inferred: while a recording is active the
  // refused command is taken for a stop, otherwise for a start.
  if (isRecordingActive(own))
    d->onSpcRecordingStopFailed(static_cast<unsigned>(result), description);
  else
    d->onSpcRecordingStartFailed(static_cast<unsigned>(result), description);
}

}  // namespace tb
