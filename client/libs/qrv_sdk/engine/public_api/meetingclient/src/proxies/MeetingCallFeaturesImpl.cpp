#include "meetingclient/src/headers/MeetingClient/proxies/MeetingCallFeaturesImpl.h"

#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/proxies/ApiLog.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"

namespace tb::meeting {

using detail::logApiCall;

// --- softphone-call recording ---

void SoftphoneRecordingFeatureImpl::toggleRecording() {
  logApiCall(tag(), "toggleRecording");
  if (auto session = owner()->lockSession()) session->toggleSpcRecording();
}

bool SoftphoneRecordingFeatureImpl::isRecordingActive(types::SessionId attendee) {
  auto session = owner()->lockSession();
  return session && session->isSpcRecordingActive(attendee);
}

bool SoftphoneRecordingFeatureImpl::isRecordingActive() {
  auto session = owner()->lockSession();
  return session && session->isSpcRecordingActive(session->getSessionId());
}

void SoftphoneRecordingFeatureImpl::startRecording(const std::string& first, const std::string& second,
                                                   const std::string& third) {
  logApiCall(tag(), "startRecording");
  if (auto session = owner()->lockSession()) session->startSpcRecording(first, second, third);
}

void SoftphoneRecordingFeatureImpl::stopRecording() {
  logApiCall(tag(), "stopRecording");
  if (auto session = owner()->lockSession()) session->stopSpcRecording();
}

// --- breakout rooms ---

void SubConferenceFeatureImpl::createRooms(int32_t count) {
  logApiCall(tag(), "createRooms", count);
  if (auto session = owner()->lockSession()) session->createSubConferenceRooms(count);
}

void SubConferenceFeatureImpl::closeAllRooms() {
  logApiCall(tag(), "closeAllRooms");
  if (auto session = owner()->lockSession()) session->closeSubConferenceRooms();
}

void SubConferenceFeatureImpl::updateRooms(const std::set<uint32_t>& rooms) {
  logApiCall(tag(), "updateRooms");
  if (auto session = owner()->lockSession()) session->updateSubConferenceRooms(rooms);
}

void SubConferenceFeatureImpl::setRoomTimeout(int32_t first, uint32_t second, bool close) {
  logApiCall(tag(), "setRoomTimeout", first, second, close);
  if (auto session = owner()->lockSession())
    session->setSubConferenceRoomTimeout(static_cast<uint32_t>(first), static_cast<int32_t>(second), close);
}

// --- dial-out ---

void DialoutFeatureImpl::dialout(const std::string& first, const std::string& second, const std::string& third,
                                 const std::string& fourth) {
  if (auto session = owner()->lockSession()) session->dialout(first, second, third, fourth);
}

void DialoutFeatureImpl::dropDialout(uint32_t dialoutId) {
  if (auto session = owner()->lockSession()) session->dropDialout(dialoutId);
}

// --- retained calls ---

bool MeetingAdvancedCallFeatureImpl::hasRetainedCalls() {
  auto session = owner()->lockSession();
  return session && !session->retainedCalls().empty();
}

std::vector<types::CallId> MeetingAdvancedCallFeatureImpl::retainedCalls() {
  auto session = owner()->lockSession();
  return session ? session->retainedCalls() : std::vector<types::CallId>{};
}

bool MeetingAdvancedCallFeatureImpl::retainCall(types::CallId call) {
  auto session = owner()->lockSession();
  return session && session->retainCall(call);
}

void MeetingAdvancedCallFeatureImpl::hangupCall(types::CallId call) {
  if (auto session = owner()->lockSession()) session->hangupCall(call);
}

void MeetingAdvancedCallFeatureImpl::onSessionClosed() {
  // Waits for the SDK worker to hang up the current and retained calls.
  if (auto session = owner()->lockSession()) session->hangupAllCalls();
}

}  // namespace tb::meeting
