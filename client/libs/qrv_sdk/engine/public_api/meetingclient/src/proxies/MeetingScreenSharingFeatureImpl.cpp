#include "meetingclient/src/headers/MeetingClient/proxies/MeetingScreenSharingFeatureImpl.h"

#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/proxies/ApiLog.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"

namespace tb::meeting {

using detail::logApiCall;
using Session = MeetingClientSession;

template <class R, class F>
R MeetingScreenSharingFeatureImpl::withSession(R neutral, F f) {
  auto session = owner()->lockSession();
  return session ? f(*session) : neutral;
}

template <class F>
void MeetingScreenSharingFeatureImpl::withSession(F f) {
  if (auto session = owner()->lockSession()) f(*session);
}

// --- modes and whiteboard ---

void MeetingScreenSharingFeatureImpl::setScreenMode() {
  logApiCall(tag(), "setScreenMode");
  withSession([](Session& s) { s.setScreenMode(); });
}

void MeetingScreenSharingFeatureImpl::setWhiteboardMode() {
  logApiCall(tag(), "setWhiteboardMode");
  withSession([](Session& s) { s.setWhiteboardMode(); });
}

bool MeetingScreenSharingFeatureImpl::isScreenMode() {
  return withSession(false, [](Session& s) { return s.isScreenMode(); });
}

bool MeetingScreenSharingFeatureImpl::isWhiteboardMode() {
  return withSession(false, [](Session& s) { return s.isWhiteboardMode(); });
}

void MeetingScreenSharingFeatureImpl::setWhiteboardSize(int32_t width, int32_t height) {
  logApiCall(tag(), "setWhiteboardSize", width, height);
  withSession([&](Session& s) { s.setWhiteboardSize(width, height); });
}

void MeetingScreenSharingFeatureImpl::setRemoteWhiteboardAllowed(bool allowed) {
  logApiCall(tag(), "setRemoteWhiteboardAllowed", allowed);
  withSession([&](Session& s) { s.setRemoteWhiteboardAllowed(allowed); });
}

bool MeetingScreenSharingFeatureImpl::isRemoteWhiteboardAllowed() {
  return withSession(false, [](Session& s) { return s.isRemoteWhiteboardAllowed(); });
}

void MeetingScreenSharingFeatureImpl::requestWhiteboardAction(types::SessionId presenter,
                                                              types::WhiteboardAction action) {
  logApiCall(tag(), "requestWhiteboardAction", presenter, action);
  withSession([&](Session& s) { s.requestWhiteboardAction(presenter, action); });
}

void MeetingScreenSharingFeatureImpl::requestPainter(types::SessionId attendee) {
  logApiCall(tag(), "requestPainter", attendee);
  withSession([&](Session& s) { s.requestPainter(attendee); });
}

RefObj::Ptr MeetingScreenSharingFeatureImpl::getPainter() {
  return withSession(RefObj::Ptr{}, [](Session& s) { return s.getPainter(); });
}

// --- presenting and watching ---

bool MeetingScreenSharingFeatureImpl::startPresenting(bool force) {
  logApiCall(tag(), "startPresenting");
  return withSession(false, [&](Session& s) {
    s.startPresenting(force);
    return true;
  });
}

void MeetingScreenSharingFeatureImpl::startWatching() {
  logApiCall(tag(), "startWatching");
  withSession([](Session& s) { s.startWatching(); });
}

bool MeetingScreenSharingFeatureImpl::isPresenter() {
  return withSession(false, [](Session& s) { return s.isPresenter(); });
}

bool MeetingScreenSharingFeatureImpl::isScreenSharingEnabled() {
  return withSession(false, [](Session& s) { return s.isScreenSharingEnabled(); });
}

bool MeetingScreenSharingFeatureImpl::stopWatching() {
  logApiCall(tag(), "stopWatching");
  return stop();
}

bool MeetingScreenSharingFeatureImpl::stop() {
  logApiCall(tag(), "stop");
  return withSession(false, [](Session& s) {
    if (s.isPresenter())
      s.stopScreenSharing();
    else
      s.stopWatching();
    return true;
  });
}

bool MeetingScreenSharingFeatureImpl::hasPresenter() {
  return withSession(false, [](Session& s) { return s.hasPresenter(); });
}

types::SessionId MeetingScreenSharingFeatureImpl::getPresenterId(int32_t room,
                                                                 const std::vector<types::SessionId>& skip) {
  return withSession(types::SessionId{}, [&](Session& s) { return s.getPresenterId(room, skip); });
}

types::SessionId MeetingScreenSharingFeatureImpl::getPresenterId() {
  return withSession(types::SessionId{}, [](Session& s) { return s.getPresenterId(); });
}

void MeetingScreenSharingFeatureImpl::togglePause() {
  logApiCall(tag(), "togglePause");
  withSession([](Session& s) { s.toggleScreenSharingPause(); });
}

bool MeetingScreenSharingFeatureImpl::isScreenSharingPaused() {
  return withSession(false, [](Session& s) { return s.isScreenSharingPaused(); });
}

void MeetingScreenSharingFeatureImpl::toggleSuspended() {
  logApiCall(tag(), "toggleSuspended");
  withSession([](Session& s) { s.toggleScreenSharingSuspended(); });
}

void MeetingScreenSharingFeatureImpl::setDesktopSharingEnabled(bool enabled) {
  logApiCall(tag(), "setDesktopSharingEnabled", enabled);
  withSession([&](Session& s) { s.enableDesktopSharing(enabled); });
}

bool MeetingScreenSharingFeatureImpl::isDesktopSharingEnabled() {
  return withSession(false, [](Session& s) { return s.isDesktopSharingEnabled(); });
}

void MeetingScreenSharingFeatureImpl::updateDisplayConfiguration() {
  logApiCall(tag(), "updateDisplayConfiguration");
  withSession([](Session& s) { s.updateDisplayConfiguration(); });
}

void MeetingScreenSharingFeatureImpl::setCapturingEnabled(bool enabled) {
  logApiCall(tag(), "setCapturingEnabled", enabled);
  withSession([&](Session& s) { s.setCapturingEnable(enabled); });
}

bool MeetingScreenSharingFeatureImpl::getCapturingEnable() {
  return withSession(false, [](Session& s) { return s.getCapturingEnable(); });
}

// --- promotion ---

void MeetingScreenSharingFeatureImpl::promoteAsPresenter(types::SessionId attendee) {
  logApiCall(tag(), "promoteAsPresenter", attendee);
  withSession([&](Session& s) { s.promoteAsPresenter(attendee, false); });
}

void MeetingScreenSharingFeatureImpl::promoteAsPresenterAndTakeControl(types::SessionId attendee) {
  logApiCall(tag(), "promoteAsPresenterAndTakeControl", attendee);
  withSession([&](Session& s) { s.promoteAsPresenter(attendee, true); });
}

int32_t MeetingScreenSharingFeatureImpl::getPromotionState() {
  return withSession(0, [](Session& s) { return s.getPromotionState(); });
}

void MeetingScreenSharingFeatureImpl::cancelPresenterPromotion() {
  logApiCall(tag(), "cancelPresenterPromotion");
  withSession([](Session& s) { s.cancelBroadcastPromotion(); });
}

void MeetingScreenSharingFeatureImpl::stopPresenterPromotion() {
  logApiCall(tag(), "stopPresenterPromotion");
  withSession([](Session& s) { s.stopBroadcastPromotion(); });
}

void MeetingScreenSharingFeatureImpl::takeBackPresenting() {
  logApiCall(tag(), "takeBackPresenting");
  withSession([](Session& s) { s.initiateTakeBackSequence(); });
}

void MeetingScreenSharingFeatureImpl::stopPresenter() {
  logApiCall(tag(), "stopPresenter");
  withSession([](Session& s) { s.stopPresenter(); });
}

types::SessionId MeetingScreenSharingFeatureImpl::getPromotedId() {
  return withSession(types::SessionId{}, [](Session& s) { return s.getPromotedId(); });
}

// --- remote control ---

void MeetingScreenSharingFeatureImpl::directorRequest(types::SessionId toWhom) {
  logApiCall(tag(), "directorRequest", toWhom);
  withSession([&](Session& s) { s.directorRequest(toWhom); });
}

bool MeetingScreenSharingFeatureImpl::isDirector() {
  return withSession(false, [](Session& s) { return s.isDirector(); });
}

types::SessionId MeetingScreenSharingFeatureImpl::getDirectorId() {
  return withSession(types::SessionId{}, [](Session& s) { return s.getDirectorId(); });
}

void MeetingScreenSharingFeatureImpl::directorPromote(types::SessionId toWhom) {
  logApiCall(tag(), "directorPromote", toWhom);
  withSession([&](Session& s) { s.directorPromote(toWhom); });
}

void MeetingScreenSharingFeatureImpl::directorPromoteStatus(types::SessionId toWhom, uint32_t status) {
  logApiCall(tag(), "directorPromoteStatus", toWhom, status);
  withSession([&](Session& s) { s.directorPromoteStatus(toWhom, status); });
}

void MeetingScreenSharingFeatureImpl::sendDirectorKeyboardData(types::SessionId toWhom, const std::string& characters,
                                                               int32_t keyCode, bool keyDown, bool autoRepeat,
                                                               uint32_t modifiers) {
  withSession([&](Session& s) { s.sendDirectorKeyboardData(toWhom, characters, keyCode, keyDown, autoRepeat, modifiers); });
}

void MeetingScreenSharingFeatureImpl::sendDirectorMouseData(types::SessionId toWhom, int32_t eventType, int32_t button,
                                                            int32_t clickCount, int32_t x, int32_t y, uint32_t flags) {
  withSession([&](Session& s) { s.sendDirectorMouseData(toWhom, eventType, button, clickCount, x, y, flags); });
}

void MeetingScreenSharingFeatureImpl::sendDirectorScrollWheelData(types::SessionId toWhom, int32_t value,
                                                                  int32_t delta, uint32_t flags) {
  withSession([&](Session& s) { s.sendDirectorScrollWheelData(toWhom, value, delta, flags); });
}

void MeetingScreenSharingFeatureImpl::sendDirectorClipboardContent(types::SessionId toWhom) {
  withSession([&](Session& s) { s.sendDirectorClipboardContent(toWhom); });
}

void MeetingScreenSharingFeatureImpl::directorCancelRemoteControl(types::SessionId attendee) {
  logApiCall(tag(), "directorCancelRemoteControl", attendee);
  withSession([&](Session& s) { s.directorCancelRemoteControl(attendee); });
}

void MeetingScreenSharingFeatureImpl::presenterTakeControl(types::SessionId attendee) {
  logApiCall(tag(), "presenterTakeControl", attendee);
  withSession([&](Session& s) { s.presenterTakeControl(attendee); });
}

void MeetingScreenSharingFeatureImpl::presenterReleaseControl(types::SessionId attendee) {
  logApiCall(tag(), "presenterReleaseControl", attendee);
  withSession([&](Session& s) { s.presenterReleaseControl(attendee); });
}

bool MeetingScreenSharingFeatureImpl::isBroadcaster(types::SessionId attendee) {
  return withSession(false, [&](Session& s) { return s.isBroadcaster(attendee); });
}

}  // namespace tb::meeting
