#include "meetingclient/src/headers/MeetingClient/proxies/MeetingBroadcastFeatureImpl.h"

#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/proxies/ApiLog.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"

namespace tb::meeting {

namespace {
// Not the stored tag: the broadcast feature is made without one.
const std::string kTag = "[SDK][API][Broadcast]";
}  // namespace

using detail::logApiCall;

void MeetingBroadcastFeatureImpl::startRecording(const std::string& url, bool flag, const std::string& second,
                                                 const std::string& third) {
  logApiCall(kTag, "startRecording");
  if (auto session = owner()->lockSession()) session->startRecordingBroadcast(url, flag, second, third);
}

void MeetingBroadcastFeatureImpl::playRecording() {
  logApiCall(kTag, "playRecording");
  if (auto session = owner()->lockSession()) session->playRecordingBroadcast();
}

void MeetingBroadcastFeatureImpl::pauseRecording() {
  logApiCall(kTag, "pauseRecording");
  if (auto session = owner()->lockSession()) session->pauseRecordingBroadcast();
}

void MeetingBroadcastFeatureImpl::seekRecording(int32_t position) {
  logApiCall(kTag, "seekRecording");
  if (auto session = owner()->lockSession()) session->seekRecordingBroadcast(position);
}

int32_t MeetingBroadcastFeatureImpl::getRecordingBroadcastDuration() {
  auto session = owner()->lockSession();
  return session ? session->getRecordingBroadcastDuration() : 0;
}

int32_t MeetingBroadcastFeatureImpl::getRecordingBroadcastProgress() {
  auto session = owner()->lockSession();
  return session ? session->getRecordingBroadcastProgress() : 0;
}

std::string MeetingBroadcastFeatureImpl::getBroadcastResourceAudioUrl() {
  auto session = owner()->lockSession();
  return session ? session->getBroadcastResourceAudioUrl() : std::string();
}

std::string MeetingBroadcastFeatureImpl::getBroadcastResourceGlintorUrl() {
  auto session = owner()->lockSession();
  return session ? session->getBroadcastResourceGlintorUrl() : std::string();
}

void MeetingBroadcastFeatureImpl::startPresentation(const std::string& first, const std::string& second) {
  logApiCall(kTag, "startPresentation");
  if (auto session = owner()->lockSession()) session->startPresentationBroadcast(first, second);
}

void MeetingBroadcastFeatureImpl::showPresentationPage(const std::string& page) {
  logApiCall(kTag, "showPresentationPage");
  if (auto session = owner()->lockSession()) session->showPresentationPage(page);
}

std::string MeetingBroadcastFeatureImpl::getPresentationUrl() {
  auto session = owner()->lockSession();
  return session ? session->getPresentationUrl() : std::string();
}

std::string MeetingBroadcastFeatureImpl::getPresentationPageUrl() {
  auto session = owner()->lockSession();
  return session ? session->getPresentationPageUrl() : std::string();
}

void MeetingBroadcastFeatureImpl::stop() {
  logApiCall(kTag, "stop");
  if (auto session = owner()->lockSession()) {
    session->stopRecordingBroadcast();
    session->stopPresentationBroadcast();
  }
}

int32_t MeetingBroadcastFeatureImpl::getBroadcastingState() {
  auto session = owner()->lockSession();
  return session ? session->getBroadcastingState() : 0;
}

types::SessionId MeetingBroadcastFeatureImpl::getBroadcasterOwnerId() {
  auto session = owner()->lockSession();
  return session ? session->getBroadcasterOwnerId() : types::SessionId{0};
}

}  // namespace tb::meeting
