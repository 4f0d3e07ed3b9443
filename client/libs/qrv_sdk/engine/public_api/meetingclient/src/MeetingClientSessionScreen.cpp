// The session's screen-sharing entries: presenting and watching, pause and
// suspend, desktop sharing and capture, screen and whiteboard modes, the
// whiteboard painter, promotion and remote control.
#include "common/Logger.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/ScreenSharingController.h"
#include "meetingclient/src/VoIPClientProxy.h"
#include "voip/sse/ScreenSharingEngine.h"

namespace tb {

namespace {

using Sharing = ScreenSharingController;

// The controller of a client for a direct query; warns (unless name is
// null) without a client.
std::shared_ptr<Sharing> sharingOf(const std::shared_ptr<MeetingClient>& client, const char* name) {
  if (!client) {
    if (name) LOG_WRN("%s: meeting client is not configured", name);
    return nullptr;
  }
  return client->getScreenSharingController();
}

// A queued body on the client's controller, when it has one.
template <class F>
auto onSharing(F f) {
  return [f = std::move(f)](MeetingClient& c) {
    if (auto sharing = c.getScreenSharingController()) f(*sharing);
  };
}

}  // namespace

// --- queued ---

void MeetingClientSession::enableDesktopSharing(bool on) {
  queue("enableDesktopSharing", onSharing([on](Sharing& s) { s.enableDesktopSharing(on); }));
}

void MeetingClientSession::cancelBroadcastPromotion() {
  queue("cancelBroadcastPromotion", onSharing([](Sharing& s) { s.cancelPresenterPromotion(); }));
}

void MeetingClientSession::initiateTakeBackSequence() {
  queue("initiateTakeBackSequence", onSharing([](Sharing& s) { s.takeBackPresenting(); }));
}

void MeetingClientSession::directorCancelRemoteControl(types::SessionId attendee) {
  queue("directorCancelRemoteControl", [attendee](MeetingClient& c) { c.directorCancelRemoteControl(attendee); });
}

void MeetingClientSession::stopScreenSharing() {
  queue("stopScreenSharing", [](MeetingClient& c) { c.stopScreenSharing(); });
}

void MeetingClientSession::toggleScreenSharingPause() {
  queue("toggleScreenSharingPause", onSharing([](Sharing& s) { s.togglePause(); }));
}

void MeetingClientSession::toggleScreenSharingSuspended() {
  queue("toggleScreenSharingSuspended", onSharing([](Sharing& s) { s.toggleSuspended(); }));
}

void MeetingClientSession::updateDisplayConfiguration() {
  queue("updateDisplayConfiguration", onSharing([](Sharing& s) { s.updateDisplayConfiguration(true); }));
}

void MeetingClientSession::setCapturingEnable(bool enable) {
  queue("setCapturingEnable", onSharing([enable](Sharing& s) { s.setCapturingEnabled(enable); }));
}

void MeetingClientSession::promoteAsPresenter(types::SessionId attendee, bool takeControl) {
  queue("promoteAsPresenter",
        onSharing([attendee, takeControl](Sharing& s) { s.promoteAsPresenter(attendee, takeControl); }));
}

void MeetingClientSession::stopPresenter() {
  queue("stopPresenter", onSharing([](Sharing& s) { s.stopPresenter(); }));
}

void MeetingClientSession::stopBroadcastPromotion() {
  queue("stopBroadcastPromotion", onSharing([](Sharing& s) { s.stopPresenterPromotion(); }));
}

// --- bound, unguarded and deferred ---

void MeetingClientSession::startWatching() {
  bound(onSharing([](Sharing& s) { s.startWatching(); }));
}

void MeetingClientSession::stopWatching() {
  bound(onSharing([](Sharing& s) { s.stop(); }));
}

void MeetingClientSession::directorRequest(types::SessionId toWhom) {
  bound([toWhom](MeetingClient& c) { c.directorRequest(toWhom); });
}

void MeetingClientSession::directorPromote(types::SessionId toWhom) {
  bound([toWhom](MeetingClient& c) { c.directorPromote(toWhom); });
}

void MeetingClientSession::directorPromoteStatus(types::SessionId toWhom, uint32_t status) {
  bound([toWhom, status](MeetingClient& c) { c.directorPromoteStatus(toWhom, status); });
}

void MeetingClientSession::sendDirectorMouseData(types::SessionId toWhom, int32_t eventType, int32_t button,
                                                 int32_t clickCount, int32_t x, int32_t y, uint32_t flags) {
  bound([=](MeetingClient& c) { c.directorMouseData(toWhom, eventType, button, clickCount, x, y, flags); });
}

void MeetingClientSession::sendDirectorKeyboardData(types::SessionId toWhom, const std::string& characters,
                                                    int32_t keyCode, bool keyDown, bool autoRepeat,
                                                    uint32_t modifiers) {
  bound([=](MeetingClient& c) { c.directorKeyboardData(toWhom, characters, keyCode, keyDown, autoRepeat, modifiers); });
}

void MeetingClientSession::sendDirectorScrollWheelData(types::SessionId toWhom, int32_t value, int32_t delta,
                                                       uint32_t flags) {
  bound([=](MeetingClient& c) { c.directorScrollWheelData(toWhom, value, delta, flags); });
}

void MeetingClientSession::sendDirectorClipboardContent(types::SessionId toWhom) {
  bound([toWhom](MeetingClient& c) { c.directorClipboardContent(toWhom); });
}

void MeetingClientSession::presenterTakeControl(types::SessionId attendee) {
  bound([attendee](MeetingClient& c) { c.presenterTakeControl(attendee); });
}

void MeetingClientSession::presenterReleaseControl(types::SessionId attendee) {
  bound([attendee](MeetingClient& c) { c.presenterReleaseControl(attendee); });
}

void MeetingClientSession::startPresenting(bool force) {
  bound([force](MeetingClient& c) { c.startPresenting(force); });
}

void MeetingClientSession::setScreenMode() {
  bound([](MeetingClient& c) { c.setScreenMode(0); });
}

void MeetingClientSession::setWhiteboardMode() {
  bound([](MeetingClient& c) { c.setWhiteboardMode(); });
}

void MeetingClientSession::setWhiteboardSize(int32_t width, int32_t height) {
  bound([width, height](MeetingClient& c) { c.setWhiteboardSize(width, height); });
}

void MeetingClientSession::setRemoteWhiteboardAllowed(bool allowed) {
  bound([allowed](MeetingClient& c) { c.setRemoteWhiteboardAllowed(allowed); });
}

void MeetingClientSession::requestPainter(types::SessionId attendee) {
  bound([attendee](MeetingClient& c) {
    if (gn::ScreenSharingEngine* engine = c.getScreenSharingEngine())
      engine->requestPainter(static_cast<int32_t>(attendee.value));
  });
}

void MeetingClientSession::requestWhiteboardAction(types::SessionId attendee, types::WhiteboardAction action) {
  bound([attendee, action](MeetingClient& c) { c.requestWhiteboardAction(attendee, action); });
}

// --- direct ---

bool MeetingClientSession::isDesktopSharingEnabled() {
  auto s = sharingOf(client(), "isDesktopSharingEnabled");
  return s && s->isDesktopSharingEnabled();
}

bool MeetingClientSession::getCapturingEnable() {
  auto s = sharingOf(client(), "getCapturingEnable");
  return s && s->getCapturingEnable();
}

bool MeetingClientSession::isScreenSharingEnabled() {
  auto s = sharingOf(client(), "isScreenSharingEnabled");
  return s && s->isScreenSharingEnabled();
}

bool MeetingClientSession::isScreenSharingPaused() {
  auto s = sharingOf(client(), "isScreenSharingPaused");
  return s && s->isScreenSharingPaused();
}

bool MeetingClientSession::isPresenter() {
  auto s = sharingOf(client(), "isPresenter");
  return s && s->isPresenter();
}

types::SessionId MeetingClientSession::getPresenterId() {
  auto s = sharingOf(client(), "getPresenterId");
  return s ? s->getPresenterId() : types::SessionId{};
}

types::SessionId MeetingClientSession::getPresenterId(int32_t room, const std::vector<types::SessionId>& excluded) {
  auto s = sharingOf(client(), "getPresenterId");
  return s ? s->getScreenSharingPresenter(room, excluded) : types::SessionId{};
}

bool MeetingClientSession::hasPresenter() { return getPresenterId() != types::SessionId{}; }

types::SessionId MeetingClientSession::getPromotedId() {
  auto s = sharingOf(client(), "getPromotedId");
  return s ? s->getPromotedId() : types::SessionId{};
}

int32_t MeetingClientSession::getPromotionState() {
  auto s = sharingOf(client(), nullptr);
  return s ? s->getPromotionState() : 0;
}

types::SessionId MeetingClientSession::getDirectorId() {
  auto s = sharingOf(client(), "getDirectorId");
  return s ? s->getDirectorId() : types::SessionId{};
}

bool MeetingClientSession::isDirector() {
  auto s = sharingOf(client(), "isDirector");
  return s && s->isDirector();
}

bool MeetingClientSession::isScreenMode() {
  auto c = client();
  return c && c->isScreenMode();
}

bool MeetingClientSession::isWhiteboardMode() {
  auto c = client();
  return c && c->isWhiteboardMode();
}

bool MeetingClientSession::isRemoteWhiteboardAllowed() {
  auto c = client();
  return c && c->isRemoteWhiteboardAllowed();
}

// --- waited ---

RefObj::Ptr MeetingClientSession::whiteboardPainter() {
  auto self = shared_from_this();
  return postAndWait<RefObj::Ptr>(
      m_ioService,
      [self] {
        auto s = sharingOf(self->client(), nullptr);
        return s ? s->getPainter() : RefObj::Ptr{};
      },
      m_waitLimit)
      .first;
}

}  // namespace tb
