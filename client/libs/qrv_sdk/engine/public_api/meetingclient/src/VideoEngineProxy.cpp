/*
 * Passes the application's video calls on to the meeting client in three ways. Most changes are
 * posted to the client's io service through queue and return at once, while several queries go
 * through postAndWait and block the caller for a limited time. Device lists, render frames and the
 * video dump are handled directly on the calling thread. Without a client, changes are dropped and
 * queries give empty or zero answers.
 */
#include "meetingclient/src/VideoEngineProxy.h"

#include <boost/asio/post.hpp>

#include <cmath>
#include <string>

#include "common/Logger.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/PostAndWait.h"

namespace tb {

namespace {

std::string text(const gn::ViE::VideoFormat& f) {
  return std::to_string(f.width) + "x" + std::to_string(f.height) + "@" + std::to_string(f.fps);
}

}  // namespace

VideoEngineProxy::VideoEngineProxy(std::shared_ptr<MeetingClient> client_) : client(std::move(client_)) {}

VideoEngineProxy::~VideoEngineProxy() = default;

// Scores each format by its distance from the wanted size and from 30 frames per second, and
// returns the one with the lowest score. The size dominates, the rate mainly decides between
// formats of like size.
gn::ViE::VideoFormat VideoEngineProxy::chooseCaptureFormat(const std::vector<gn::ViE::VideoFormat>& formats,
                                                           uint32_t width, uint32_t height) {
  gn::ViE::VideoFormat sizeOnly{static_cast<int32_t>(width), static_cast<int32_t>(height), 0};
  // With no candidates the wanted size itself goes back, with fps 0.
  if (formats.empty()) return sizeOnly;
  // Nothing is near a wanted size of nothing (the score would divide by 0).
  uint32_t sum = width + height;
  if (sum == 0) return formats.front();
  const float total = static_cast<float>(sum);
  int64_t best = 2147483647;
  gn::ViE::VideoFormat chosen = sizeOnly;
  for (const auto& f : formats) {
    // The size miss in thousandths of the wanted width plus height, cut to a whole number: wanting
    // 1280x720, a 640x480 format misses by 640 + 240 = 880 of 2000 and gets 440. The differences
    // are taken in 64 bits, as unsigned ones would wrap below 0.
    float distance = std::trunc(1000.0f *
                                static_cast<float>(std::llabs(int64_t(f.width) - width) +
                                                   std::llabs(int64_t(f.height) - height)) /
                                total);
    // Every 3 frames per second away from 30 cost one point, so 1280x720@15 gets 5 and still beats
    // 640x480@30 with its 440.
    float rate = static_cast<float>(std::abs(f.fps - 30)) / 30.0f * 10.0f;
    float score = distance + rate;
    LOG_INF("[capture] candidate =%s p = %f", text(f).c_str(), static_cast<double>(score));
    // Strictly less, so of two equal scores the earlier format stays.
    if (score < static_cast<float>(best)) {
      best = static_cast<int64_t>(score);
      chosen = f;
      // No score can be below 0, so the rest need not be looked at.
      if (score == 0.0f) break;
    }
  }
  return chosen;
}

// Posts a job and returns without waiting for it. The job owns a reference to the proxy, which
// must itself be held by a shared_ptr. The client is tested here, which is why the bodies use
// p.client untested. Bodies must capture their arguments by value, because the caller may have
// returned before they run.
template <class Body>
void VideoEngineProxy::queue(Body body) {
  if (!client) return;
  boost::asio::post(client->ioService(), [self = shared_from_this(), body = std::move(body)] { body(*self); });
}

std::vector<gn::ViE::Device> VideoEngineProxy::getCaptureDevices() {
  return client ? client->getCaptureDevices() : std::vector<gn::ViE::Device>{};
}

gn::ViE::Device VideoEngineProxy::getCaptureDevice() {
  if (!client) return {};
  // The job holds the proxy through self, so the proxy stays valid even if the wait ends before
  // the job has run.
  auto self = shared_from_this();
  return postAndWait<gn::ViE::Device>(
             &client->ioService(), [self] { return self->client->getCaptureDevice(); }, kWaitLimitSeconds)
      .first;
}

void VideoEngineProxy::startVideoCapturing(const gn::ViE::Device& device, uint32_t width, uint32_t height) {
  // Set on the caller's thread, ahead of the job, so the request shows at once. A default-built
  // device means no capture and clears it.
  m_captureRequested.exchange(device != gn::ViE::Device{});
  queue([device, width, height](VideoEngineProxy& p) { p.onStartVideoCapturing(device, width, height); });
}

// Runs as a queued job, so the device's formats are read and scored there and not on the caller's
// thread.
void VideoEngineProxy::onStartVideoCapturing(const gn::ViE::Device& device, uint32_t width, uint32_t height) {
  if (!client) return;
  gn::ViE::VideoFormat chosen = chooseCaptureFormat(client->getDeviceCapabilities(device), width, height);
  LOG_INF("VideoEngineProxy::onStartVideoCapturing - %s", text(chosen).c_str());
  client->startVideoCapturing(device, chosen);
}

// The format is taken as given, without the scoring that the width and height overload does.
void VideoEngineProxy::startVideoCapturing(const gn::ViE::Device& device, const gn::ViE::VideoFormat& format) {
  m_captureRequested.exchange(device != gn::ViE::Device{});
  queue([device, format](VideoEngineProxy& p) { p.client->startVideoCapturing(device, format); });
}

// Stopping is a start with a default-built device and format; it goes through the same queue as
// the starts.
void VideoEngineProxy::stopVideoCapturing() {
  m_captureRequested.exchange(false);
  queue([](VideoEngineProxy& p) { p.client->startVideoCapturing(gn::ViE::Device{}, gn::ViE::VideoFormat{}); });
}

gn::ViE::VideoFormat VideoEngineProxy::getCaptureCapability() {
  if (!client) return {};
  auto self = shared_from_this();
  return postAndWait<gn::ViE::VideoFormat>(
             &client->ioService(), [self] { return self->client->getCaptureCapability(); }, kWaitLimitSeconds)
      .first;
}

std::vector<gn::ViE::VideoFormat> VideoEngineProxy::getDeviceCapabilities(const gn::ViE::Device& device) {
  return client ? client->getDeviceCapabilities(device) : std::vector<gn::ViE::VideoFormat>{};
}

void VideoEngineProxy::enableSelfView(bool on) {
  queue([on](VideoEngineProxy& p) { p.client->enableSelfView(on); });
}

void VideoEngineProxy::enableSelfMirroring(bool on) {
  queue([on](VideoEngineProxy& p) { p.client->enableSelfMirroring(on); });
}

void VideoEngineProxy::setRenderFormat(int32_t format) {
  queue([format](VideoEngineProxy& p) { p.client->setRenderFormat(format); });
}

void VideoEngineProxy::applyVideoSettings() {
  queue([](VideoEngineProxy& p) { p.client->applyVideoSettings(); });
}

// The job shares ownership of the renderer, so the caller may drop its own reference right away.
void VideoEngineProxy::addVideoRenderer(const std::shared_ptr<VideoRenderer>& renderer) {
  queue([renderer](VideoEngineProxy& p) { p.client->addVideoRenderer(renderer); });
}

void VideoEngineProxy::stopVideoRenderer(uint32_t streamIndex) {
  queue([streamIndex](VideoEngineProxy& p) { p.client->removeVideoRenderer(streamIndex); });
}

void VideoEngineProxy::removeVideoRenderer(const std::shared_ptr<VideoRenderer>& renderer) {
  // Tested before queuing, since the job reads the stream index from the renderer.
  if (!renderer) return;
  // The job keeps the renderer: until the removal has run a frame may still
  // reach it.
  queue([renderer](VideoEngineProxy& p) { p.client->removeVideoRenderer(renderer->streamIndex()); });
}

gn::ViE::Statistics VideoEngineProxy::getVideoStatistics() {
  if (!client) return {};
  auto self = shared_from_this();
  return postAndWait<gn::ViE::Statistics>(
             &client->ioService(), [self] { return self->client->getVideoStatistics(); }, kWaitLimitSeconds)
      .first;
}

void VideoEngineProxy::forceCaptureOveruse(bool on) {
  queue([on](VideoEngineProxy& p) { p.client->forceCaptureOveruse(on); });
}

void VideoEngineProxy::enableRenderOveruse(bool on) {
  queue([on](VideoEngineProxy& p) { p.client->enableRenderOveruse(on); });
}

ScreenSharingStats VideoEngineProxy::getScreenSharingStats() {
  if (!client) return {};
  auto self = shared_from_this();
  return postAndWait<ScreenSharingStats>(
             &client->ioService(), [self] { return self->client->getScreenSharingStats(); }, kWaitLimitSeconds)
      .first;
}

void VideoEngineProxy::selectVideoPresenter(uint32_t sourceType, types::SessionId presenter) {
  queue([sourceType, presenter](VideoEngineProxy& p) { p.client->selectPresenter(sourceType, presenter); });
}

void VideoEngineProxy::lockVideoPresenter(uint32_t sourceType, bool lock) {
  queue([sourceType, lock](VideoEngineProxy& p) { p.client->lockVideoPresenter(sourceType, lock); });
}

// An empty map asks for nothing, so no job is queued. Otherwise the job carries its own copy of
// the map.
void VideoEngineProxy::selectSourceQualities(const std::map<uint32_t, int32_t>& qualities) {
  if (qualities.empty()) return;
  queue([qualities](VideoEngineProxy& p) { p.client->selectSourceQualities(qualities); });
}

void VideoEngineProxy::selectSourceQuality(uint32_t source, int32_t quality) {
  queue([source, quality](VideoEngineProxy& p) { p.client->selectSourceQuality(source, quality); });
}

void VideoEngineProxy::resetSourcesQuality() {
  queue([](VideoEngineProxy& p) { p.client->resetSourcesQuality(); });
}

bool VideoEngineProxy::isVideoEngineRunning() { return client && client->getVideoEngineFlag(); }

// Goes straight to the client, so fetching a frame does not wait behind queued jobs. Null without
// a client.
std::shared_ptr<gn::ViE::Frame> VideoEngineProxy::lockRenderFrame(uint32_t sourceType) {
  return client ? client->lockRenderFrame(sourceType) : nullptr;
}

void VideoEngineProxy::releaseRenderFrame(const std::shared_ptr<gn::ViE::Frame>& frame) {
  if (client) client->releaseRenderFrame(frame);
}

// Takes the client's lending path only if it lends through this very slot; any other lender gets
// the ordinary locked frame.
std::shared_ptr<gn::ViE::Frame> VideoEngineProxy::lentRenderFrame(const VideoEngineSlot& lender, uint32_t sourceType) {
  if (client && client->lendsFramesThrough(lender)) return client->lentRenderFrame(sourceType);
  return lockRenderFrame(sourceType);
}

// Chooses the path afresh by the same question as lentRenderFrame, so it needs the lender the
// frame was fetched with.
void VideoEngineProxy::releaseLentRenderFrame(const VideoEngineSlot& lender,
                                              const std::shared_ptr<gn::ViE::Frame>& frame) {
  if (client && client->lendsFramesThrough(lender))
    client->releaseLentRenderFrame(frame);
  else
    releaseRenderFrame(frame);
}

void VideoEngineProxy::suspendFeed(bool on) {
  queue([on](VideoEngineProxy& p) { p.client->suspendFeed(on); });
}

// The dump calls run on the caller's thread, so they can overtake changes still waiting in the
// queue.
void VideoEngineProxy::configureVideoDump(const VideoDumpConfig& config) {
  if (client) client->captureHandler().configureDump(config);
}

void VideoEngineProxy::setVideoDumpMetadata(const std::string& metadata) {
  if (client) client->captureHandler().setDumpMetadata(metadata);
}

void VideoEngineProxy::startVideoDump() {
  if (client) client->startVideoDump();
}

void VideoEngineProxy::stopVideoDump() {
  if (client) client->stopVideoDump();
}

void VideoEngineProxy::rewindSecondaryStreams(bool forward, uint32_t steps) {
  queue([forward, steps](VideoEngineProxy& p) { p.client->rewindSecondaryStreams(forward, steps); });
}

// Returns 0 and leaves presenter untouched when there is no client or the wait ends without an
// answer.
int32_t VideoEngineProxy::getPresentersStackHead(uint32_t& presenter) {
  if (!client) return 0;
  auto self = shared_from_this();
  auto [answer, done] = postAndWait<std::pair<int32_t, uint32_t>>(
      &client->ioService(),
      [self] {
        // The job fills its own variable and returns both values as a pair. Writing to the
        // caller's reference would be wrong if the job ran after the wait had ended.
        uint32_t head = 0;
        int32_t result = self->client->getPresentersStackHead(head);
        return std::make_pair(result, head);
      },
      kWaitLimitSeconds);
  if (!done) return 0;
  presenter = answer.second;
  return answer.first;
}

// The range is captured by value and handed to the client unchecked; without a client the list is
// empty.
std::vector<uint32_t> VideoEngineProxy::getPresenters(int32_t first, int32_t count) {
  if (!client) return {};
  auto self = shared_from_this();
  return postAndWait<std::vector<uint32_t>>(
             &client->ioService(), [self, first, count] { return self->client->getPresenters(first, count); },
             kWaitLimitSeconds)
      .first;
}

}  // namespace tb
