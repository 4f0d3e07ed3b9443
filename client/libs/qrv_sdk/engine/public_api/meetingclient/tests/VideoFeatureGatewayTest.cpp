// The video feature through the real SDK and the real video engine: two
// meeting sessions call the local service's SIP gateway into one conference.
// A presents a synthetic camera; B, with automatic receive, hears of it from
// the conference, starts its own video media and renders A's pictures.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/PulseDaemon.h"
#include "apigate/Api.h"
#include "qrv_test/LogCapture.h"
#include "localservice/LocalService.h"
#include "meetingclient/DelegatesProvider.h"
#include "meetingclient/MeetingClient.h"
#include "meetingclient/Notifications.h"
#include "meetingclient/VideoRenderer.h"
#include "meetingclient/src/MeetingAttendee.h"
#include "meetingclient/src/MeetingClient.h"
#include "meetingclient/src/MeetingClientSession.h"
#include "meetingclient/src/proxies/MeetingFeatures.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"
#include "voip/vie/ViEEngine.h"
#include "qrv_test/Eventually.h"

namespace video_feature_gateway_test {

using tb::types::SessionId;

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
  return qrv_test::eventually(condition, limit, std::chrono::milliseconds(20));
}

// The attendees whose video starts and stops, as the video delegate hears them.
class VideoEvents : public tb::IVideoNotificationsDelegate {
 public:
  void onAttendeeVideoStarted(const SessionId& id) override { add(started, id); }
  void onAttendeeVideoStopped(const SessionId& id) override { add(stopped, id); }
  bool hasStarted(uint32_t id) { return has(started, id); }
  bool hasStopped(uint32_t id) { return has(stopped, id); }

 private:
  void add(std::vector<uint32_t>& list, const SessionId& id) {
    std::lock_guard<std::mutex> guard(m_lock);
    list.push_back(static_cast<uint32_t>(id.value));
  }
  bool has(const std::vector<uint32_t>& list, uint32_t id) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (uint32_t v : list)
      if (v == id) return true;
    return false;
  }
  std::mutex m_lock;
  std::vector<uint32_t> started;
  std::vector<uint32_t> stopped;
};

// Counts the pictures of one receive stream and notes whose they are.
class CountingRenderer : public tb::VideoRenderer {
 public:
  explicit CountingRenderer(uint32_t stream) : tb::VideoRenderer(stream) {}
  void onFrame(const std::shared_ptr<gn::ViE::Frame>& frame) override {
    if (!frame || frame->bss) return;
    owner = frame->owner;
    ++frames;
  }
  std::atomic<int> frames{0};
  std::atomic<uint32_t> owner{0};
};

tb::MeetingSessionParameters callOf(const std::string& ws, const std::string& who, const std::string& number) {
  tb::MeetingSessionParameters call;
  call.phoneNumber = "5550100";
  call.meetingId = "777";
  call.wsURL = ws;
  call.email = who + "@example.test";
  call.callingName = who;
  call.wsToken = "TOKEN-" + who;
  call.userPhoneNumber = number;
  return call;
}

TEST(VideoFeatureGatewayTest, APresentsItsCameraAndBReceivesItAutomatically) {
  qrv_test::PulseDaemon pulse({{"speaker", "Speaker"}}, 0);
  ASSERT_EQ(pulse.error(), "");
  ::setenv("QRV_SYNTHETIC_CAMERAS", "1", 1);
  Testing::LocalService service;
  service.start();
  const std::string ws = service.sipGatewayUrl();
  ASSERT_FALSE(ws.empty());

  // The channels' lines and the conference's notices, shown when a step fails.
  qrv_test::ScopedCapture log;
  auto trail = [&] {
    std::string out;
    for (auto& m : log->messages())
      if (m.rfind("Channel(id=", 0) == 0 || m.find("NOTIFY-") != std::string::npos) out += m.substr(0, 200) + "\n";
    return out;
  };
  ASSERT_TRUE(tb::InitAPI());
  {
    auto client = tb::meeting::MeetingClient::instance();
    ASSERT_TRUE(client);
    tb::SessionNotificationsNullDelegate sessionDelegate;
    VideoEvents aEvents;
    tb::meeting::MeetingClientParameters params;
    params.delegates = tb::DelegatesProvider::create();
    params.delegates->setSessionNotificationsDelegate(&sessionDelegate);
    params.delegates->setVideoNotificationsDelegate(&aEvents);
    ASSERT_TRUE(client->init(params));
    ASSERT_TRUE(client->start());
    auto a = std::dynamic_pointer_cast<tb::meeting::MeetingSessionProxy>(client->session());
    ASSERT_TRUE(a);
    ASSERT_NE(a->startCall(callOf(ws, "ann", "5550199")), tb::types::CallId{});
    auto aCore = a->lockSession();
    ASSERT_TRUE(aCore && aCore->client());
    ASSERT_TRUE(waitUntil([&] { return aCore->client()->isCallActive(); }));

    // B: a second session on the SDK's worker, with its own delegates.
    VideoEvents bEvents;
    tb::SessionNotificationsNullDelegate bSessionDelegate;
    tb::DelegatesProvider bDelegates;
    bDelegates.setSessionNotificationsDelegate(&bSessionDelegate);
    bDelegates.setVideoNotificationsDelegate(&bEvents);
    auto bCore = std::make_shared<tb::MeetingClientSession>();
    bCore->setIOService(aCore->ioService());
    bCore->setDelegates(&bDelegates);
    ASSERT_TRUE(bCore->initClient());
    tb::meeting::MeetingSessionProxy b(nullptr, bCore);
    auto* bVideo = b.videoFeature();
    ASSERT_NE(b.startCall(callOf(ws, "bob", "5550198")), tb::types::CallId{});
    ASSERT_TRUE(waitUntil([&] { return bCore->client() && bCore->client()->isCallActive(); }));
    // The call's controllers are made with it.
    bVideo->enableAutoReceive(true);
    ASSERT_TRUE(bVideo->isAutoVideoReceiveEnabled());
    const uint32_t aId = static_cast<uint32_t>(aCore->getSessionId().value);
    const uint32_t bId = static_cast<uint32_t>(bCore->getSessionId().value);
    ASSERT_NE(aId, 0u);
    ASSERT_NE(bId, 0u);
    ASSERT_TRUE(waitUntil([&] { return bCore->getAttendee(SessionId{aId}) != nullptr; }));
    tb::types::ConferenceMode mode;
    mode.recvStreams = 4;
    mode.layout = 1;
    bVideo->setConferenceMode(mode);
    bVideo->setRenderFormat(static_cast<int32_t>(gn::ViE::PixelFormat::I420));
    auto renderer = std::make_shared<CountingRenderer>(0);
    bVideo->addVideoRenderer(renderer);

    // A starts the synthetic camera and presents it.
    auto* aVideo = a->videoFeature();
    const auto cameras = aVideo->getVideoDevices();
    ASSERT_FALSE(cameras.empty());
    aVideo->setConferenceMode(mode);
    aVideo->startVideoCapturing(cameras[0], 1280, 720, true);
    EXPECT_TRUE(aVideo->start(1, false));

    // B hears of it and starts its own video media, receive only.
    EXPECT_TRUE(waitUntil([&] { return bEvents.hasStarted(aId); }));
    ASSERT_TRUE(waitUntil([&] { return bVideo->isVideoCallActive(); })) << trail();
    EXPECT_FALSE(bVideo->isVideoPresenter());
    // A's pictures reach B's renderer of stream 0.
    ASSERT_TRUE(waitUntil([&] { return renderer->frames.load() > 5; }))
        << trail();
    EXPECT_EQ(renderer->owner.load(), aId);
    EXPECT_EQ(bVideo->getVideoSource(aId), 0);

    // A frame lent through the feature: an I420 picture of the layer's size.
    std::shared_ptr<gn::ViE::Frame> frame;
    ASSERT_TRUE(waitUntil([&] {
      if (frame) bVideo->releaseRenderFrame(frame);
      frame = bVideo->acquireRenderFrame(0);
      return frame && frame->width > 0;
    }));
    EXPECT_EQ(frame->pixelFormat, gn::ViE::PixelFormat::I420);
    EXPECT_TRUE(frame->width == 1280 || frame->width == 640 || frame->width == 320) << frame->width;
    EXPECT_EQ(frame->width * 9, frame->height * 16);
    EXPECT_NE(frame->plane(0), nullptr);
    bVideo->releaseRenderFrame(frame);
    frame.reset();

    // A stops: B hears it and stops its video media.
    EXPECT_TRUE(aVideo->stop());
    EXPECT_TRUE(waitUntil([&] { return bEvents.hasStopped(aId); }));
    EXPECT_TRUE(waitUntil([&] { return !bVideo->isVideoCallActive(); }));

    bVideo->removeVideoRenderer(renderer);
    EXPECT_TRUE(b.close());
    bCore.reset();
    aCore.reset();
    EXPECT_TRUE(a->close());
    a.reset();
    // The calls are over: the engine lends no render frame any more.
    auto engine = gn::ViE::Engine::instance();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(waitUntil([&] { return engine->renderFrameCount() == 0; })) << engine->renderFrameCount();
    engine.reset();
    EXPECT_TRUE(client->deinit());
  }
  EXPECT_TRUE(tb::Release());
  ::unsetenv("QRV_SYNTHETIC_CAMERAS");
}

}  // namespace video_feature_gateway_test
