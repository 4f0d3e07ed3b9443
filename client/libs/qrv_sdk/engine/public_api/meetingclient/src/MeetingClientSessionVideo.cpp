// The session's video entries: the video controller's wish, automatic
// receive and black frames, the video media, the two video commands, the
// client's video settings and the queries behind the public video feature.
#include <boost/asio/post.hpp>

#include <exception>

#include "common/Logger.h"
#include "meetingclient/src/CaptureHandler.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/VideoController.h"
#include "meetingclient/src/VideoEngineProxy.h"

namespace tb {

namespace {

// The client for a direct video query; warns without one.
std::shared_ptr<MeetingClient> videoClientOrWarn(const std::shared_ptr<MeetingClient>& client, const char* name) {
  if (!client) LOG_WRN("%s: meeting client is not configured", name);
  return client;
}

}  // namespace

// --- queued ---

void MeetingClientSession::enableVideo() {
  queue("enableVideo", [this](MeetingClient& c) {
    // One more step: it runs at once, already on the worker.
    boost::asio::dispatch(*m_ioService, [client = c.shared_from_this()] {
      if (auto video = client->getVideoController()) video->enableVideo();
    });
  });
}

void MeetingClientSession::disableVideo(bool notify) {
  queue("disableVideo", [notify](MeetingClient& c) {
    if (auto video = c.getVideoController()) video->disableVideo(notify);
  });
}

void MeetingClientSession::enableAutoVideoReceive(bool on) {
  queue("enableAutoVideoReceive", [on](MeetingClient& c) {
    if (auto video = c.getVideoController()) video->enableAutoVideoReceive(on);
  });
}

void MeetingClientSession::enableBlackFrames(bool on) {
  if (!client()) return;
  bound([on](MeetingClient& c) {
    if (auto video = c.getVideoController()) video->enableBlackFrames(on);
  });
}

void MeetingClientSession::enableExternalCapture(bool on) {
  queue("enableExternalCapture", [on](MeetingClient& c) { c.enableExternalCapture(on); });
}

void MeetingClientSession::startVideoCall(bool presenter, bool force) {
  queue("startVideoCall", [this, presenter, force](MeetingClient& c) {
    boost::asio::dispatch(*m_ioService, [client = c.shared_from_this(), presenter, force] {
      if (auto video = client->getVideoController()) video->startVideoCall(presenter, force);
    });
  });
}

void MeetingClientSession::stopVideoCall() {
  queue("stopVideoCall", [this](MeetingClient& c) {
    boost::asio::dispatch(*m_ioService, [client = c.shared_from_this()] { client->stopVideoCall(false); });
  });
}

void MeetingClientSession::rejectVideo() {
  queue("rejectVideo", [this](MeetingClient& c) {
    boost::asio::dispatch(*m_ioService, [client = c.shared_from_this()] {
      if (auto video = client->getVideoController()) video->rejectVideo();
    });
  });
}

void MeetingClientSession::promoteVideoGroup(int32_t group, bool enable) {
  queue("promoteVideoGroup", [group, enable](MeetingClient& c) {
    if (auto video = c.getVideoController()) video->promoteVideoGroup(group, enable);
  });
}

void MeetingClientSession::setViewLayoutFormat(const std::pair<uint32_t, uint32_t>& minimum,
                                               const std::pair<uint32_t, uint32_t>& maximum) {
  queue("setViewLayoutFormat", [minimum, maximum](MeetingClient& c) { c.setViewLayoutFormat(minimum, maximum); });
}

void MeetingClientSession::setViewLayoutFlags(int32_t flags) {
  queue("setViewLayoutFlags", [flags](MeetingClient& c) { c.setViewLayoutFlags(flags); });
}

void MeetingClientSession::setExternalDevCapability(const gn::ViE::DevCapability& capability) {
  queue("setExternalDevCapability", [capability](MeetingClient& c) { c.setExternalDevCapability(capability); });
}

// --- waited ---

bool MeetingClientSession::isVideoEnabled() {
  auto c = videoClientOrWarn(client(), "isVideoEnabled");
  auto video = c ? c->getVideoController() : nullptr;
  if (!video) return false;
  return postAndWait<bool>(m_ioService, [video] { return video->isVideoEnabled(); }, m_waitLimit).first;
}

bool MeetingClientSession::isAutoVideoReceiveEnabled() {
  auto c = videoClientOrWarn(client(), "isAutoVideoReceiveEnabled");
  auto video = c ? c->getVideoController() : nullptr;
  if (!video) return false;
  return postAndWait<bool>(m_ioService, [video] { return video->isAutoVideoReceiveEnabled(); }, m_waitLimit).first;
}

bool MeetingClientSession::isBlackFramesEnabled() {
  auto c = client();
  auto video = c ? c->getVideoController() : nullptr;
  if (!video) return false;
  return postAndWait<bool>(m_ioService, [video] { return video->isBlackFramesEnabled(); }, m_waitLimit).first;
}

bool MeetingClientSession::isVideoAvailable() {
  auto c = videoClientOrWarn(client(), "isVideoAvailable");
  if (!c) return false;
  return postAndWait<bool>(m_ioService, [c] { return c->getVideoController() != nullptr; }, m_waitLimit).first;
}

gn::ViE::DevCapability MeetingClientSession::externalDevCapability() {
  auto c = videoClientOrWarn(client(), "externalDevCapability");
  if (!c) return {};
  return postAndWait<gn::ViE::DevCapability>(m_ioService, [c] { return c->externalDevCapability(); }, m_waitLimit)
      .first;
}

void MeetingClientSession::setConferenceMode(const types::ConferenceMode& mode) {
  auto c = videoClientOrWarn(client(), "setConferenceMode");
  if (!c) return;
  postAndWait<void>(
      m_ioService,
      [c, mode] {
        try {
          c->setConferenceMode(mode);
        } catch (const std::exception& e) {
          LOG_WRN("setConferenceMode: %s", e.what());
        }
      },
      m_waitLimit);
}

// --- direct ---

int32_t MeetingClientSession::getVideoSource(types::SessionId attendee) {
  auto c = videoClientOrWarn(client(), "getVideoSource");
  if (!c) return 0;
  auto video = c->getVideoController();
  return video ? video->getVideoSource(attendee) : -1;
}

types::ConferenceMode MeetingClientSession::getConferenceMode() {
  auto c = videoClientOrWarn(client(), "getConferenceMode");
  return c ? c->getConferenceMode() : types::ConferenceMode{};
}

bool MeetingClientSession::isVideoCallActive() {
  auto c = videoClientOrWarn(client(), "isVideoCallActive");
  return c && (c->getOwnMediaFlags() & 4) != 0;
}

bool MeetingClientSession::isVideoPresenter() {
  auto c = videoClientOrWarn(client(), "isVideoPresenter");
  return c && c->isVideoPresenter();
}

bool MeetingClientSession::isVideoProposed() {
  auto own = getAttendee(getSessionId());
  return own && own->isVideoProposed();
}

types::SessionId MeetingClientSession::videoPresenter(uint32_t sourceType) {
  auto c = videoClientOrWarn(client(), "videoPresenter");
  auto video = c ? c->getVideoController() : nullptr;
  return video ? video->videoPresenter(sourceType) : types::SessionId{0};
}

void MeetingClientSession::setCaptureHandler(CaptureHandlerProvider* provider) {
  auto c = videoClientOrWarn(client(), "setCaptureHandler");
  if (c) c->setCaptureHandler(provider ? provider->getCaptureHandler(1) : nullptr);
}

bool MeetingClientSession::onExternalCaptureFrame(const uint8_t* data, uint32_t length, int32_t format,
                                                  int32_t width, int32_t height) {
  auto c = videoClientOrWarn(client(), "onExternalCaptureFrame");
  return c && c->onExternalCaptureFrame(data, length, format, width, height);
}

// --- through the video engine proxy ---

void MeetingClientSession::rewindSecondaryStreams(bool forward, uint32_t steps) {
  if (auto proxy = videoEngine()) proxy->rewindSecondaryStreams(forward, steps);
}

std::vector<uint32_t> MeetingClientSession::getPresenters(int32_t first, int32_t count) {
  auto proxy = videoEngine();
  return proxy ? proxy->getPresenters(first, count) : std::vector<uint32_t>{};
}

int32_t MeetingClientSession::getPresentersStackHead(uint32_t* presenter) {
  auto proxy = videoEngine();
  if (!proxy) return 0;
  uint32_t head = presenter ? *presenter : 0;
  int32_t result = proxy->getPresentersStackHead(head);
  if (presenter) *presenter = head;
  return result;
}

}  // namespace tb
