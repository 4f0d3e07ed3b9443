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

gn::ViE::VideoFormat VideoEngineProxy::chooseCaptureFormat(const std::vector<gn::ViE::VideoFormat>& formats,
                                                           uint32_t width, uint32_t height) {
  gn::ViE::VideoFormat sizeOnly{static_cast<int32_t>(width), static_cast<int32_t>(height), 0};
  if (formats.empty()) return sizeOnly;
  // Nothing is near a wanted size of nothing (the score would divide by 0).
  uint32_t sum = width + height;
  if (sum == 0) return formats.front();
  const float total = static_cast<float>(sum);
  int64_t best = 2147483647;
  gn::ViE::VideoFormat chosen = sizeOnly;
  for (const auto& f : formats) {
    float distance = std::trunc(1000.0f *
                                static_cast<float>(std::llabs(int64_t(f.width) - width) +
                                                   std::llabs(int64_t(f.height) - height)) /
                                total);
    float rate = static_cast<float>(std::abs(f.fps - 30)) / 30.0f * 10.0f;
    float score = distance + rate;
    LOG_INF("[capture] candidate =%s p = %f", text(f).c_str(), static_cast<double>(score));
    if (score < static_cast<float>(best)) {
      best = static_cast<int64_t>(score);
      chosen = f;
      if (score == 0.0f) break;
    }
  }
  return chosen;
}

template <class Body>
void VideoEngineProxy::queue(Body body) {
  if (!client) return;
  boost::asio::post(client->ioService(), [self = shared_from_this(), body = std::move(body)] { body(*self); });
}

std::vector<gn::ViE::Device> VideoEngineProxy::getCaptureDevices() { return client->getCaptureDevices(); }

gn::ViE::Device VideoEngineProxy::getCaptureDevice() {
  auto self = shared_from_this();
  return postAndWait<gn::ViE::Device>(
             &client->ioService(), [self] { return self->client->getCaptureDevice(); }, kWaitLimitSeconds)
      .first;
}

void VideoEngineProxy::startVideoCapturing(const gn::ViE::Device& device, uint32_t width, uint32_t height) {
  queue([device, width, height](VideoEngineProxy& p) { p.onStartVideoCapturing(device, width, height); });
}

void VideoEngineProxy::onStartVideoCapturing(const gn::ViE::Device& device, uint32_t width, uint32_t height) {
  if (!client) return;
  gn::ViE::VideoFormat chosen = chooseCaptureFormat(client->getDeviceCapabilities(device), width, height);
  LOG_INF("VideoEngineProxy::onStartVideoCapturing - %s", text(chosen).c_str());
  client->startVideoCapturing(device, chosen);
}

void VideoEngineProxy::startVideoCapturing(const gn::ViE::Device& device, const gn::ViE::VideoFormat& format) {
  queue([device, format](VideoEngineProxy& p) { p.client->startVideoCapturing(device, format); });
}

void VideoEngineProxy::stopVideoCapturing() {
  queue([](VideoEngineProxy& p) { p.client->startVideoCapturing(gn::ViE::Device{}, gn::ViE::VideoFormat{}); });
}

gn::ViE::VideoFormat VideoEngineProxy::getCaptureCapability() {
  auto self = shared_from_this();
  return postAndWait<gn::ViE::VideoFormat>(
             &client->ioService(), [self] { return self->client->getCaptureCapability(); }, kWaitLimitSeconds)
      .first;
}

std::vector<gn::ViE::VideoFormat> VideoEngineProxy::getDeviceCapabilities(const gn::ViE::Device& device) {
  return client->getDeviceCapabilities(device);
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

}  // namespace tb
