// A meeting whose fake SDK session has a video feature that records the
// video calls, with a camera controller over cameras the test sets: for the
// tests of the meeting's video call and of its script objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FakeVideoFeature.h"
#include "MeetingFixture.h"
#include "meeting/MeetingController.h"
#include "meeting/video/VideoCallController.h"
#include "platform/privacy/PrivacyManager.h"
#include "preferences/Preferences.h"
#include "ui/engine/Value.h"
#include "video/VideoDevicesController.h"

namespace qrv_test {

// Records the video call's starts and stops and the capture calls, and
// answers the host's video proposal.
class CallVideoFeature : public FakeVideoFeature {
 public:
  bool start(int32_t kind, bool force) override {
    calls.push_back("start " + std::to_string(kind) + (force ? " force" : ""));
    return true;
  }
  bool stop() override {
    calls.push_back("stop");
    return true;
  }
  bool isVideoProposed() override { return proposed; }
  void startVideoCapturing(const gn::ViE::Device& d, uint32_t, uint32_t, bool) override {
    calls.push_back("capture " + d.uniqueId);
  }
  void stopVideoCapturing(bool) override { calls.push_back("capture stop"); }
  gn::ViE::Statistics getVideoStatistics() override { return statistics; }
  tb::ScreenSharingStats getScreenSharingStats() override { return sharingStatistics; }
  void forceCaptureOveruse(bool on) override { calls.push_back(on ? "overuse on" : "overuse off"); }
  // The video call's own calls only (start and stop).
  std::vector<std::string> modes() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind("capture", 0) != 0) out.push_back(c);
    return out;
  }

  bool proposed = true;
  std::vector<std::string> calls;
  gn::ViE::Statistics statistics;
  tb::ScreenSharingStats sharingStatistics;
};

// A script map's keys in their order.
inline std::vector<std::string> mapKeys(const uie::Value& map) {
  std::vector<std::string> keys;
  for (const auto& e : map.entries()) keys.push_back(uie::Value(e.first).toUtf8());
  return keys;
}

class VideoSession : public FakeSession {
 public:
  tb::meeting::MeetingVideoFeature* videoFeature() override { return withFeature ? feature.get() : nullptr; }
  std::shared_ptr<CallVideoFeature> feature = std::make_shared<CallVideoFeature>();
  bool withFeature = true;
};

class CameraList : public Devices::DevicesMonitor {
 public:
  std::vector<gn::ViE::Device> getVideoDevices() const override { return cameras; }
  void plug(std::vector<gn::ViE::Device> now) {
    cameras = std::move(now);
    notify([](Devices::DevicesMonitorListener* l) { l->onVideoDevicesChanged(); });
  }
  std::vector<gn::ViE::Device> cameras{gn::ViE::Device("cam-1", "Camera 1")};
};

class VideoMeetingFixture : public MeetingFixture {
 protected:
  void SetUp() override {
    session = videoSession;
    MeetingFixture::SetUp();
    // The camera check grants the synthetic cameras.
    ::setenv("QRV_SYNTHETIC_CAMERAS", "1", 1);
    PrivacyManager::resetTestHooks();
    Video::VideoDevicesController::Environment env;
    env.monitor = [this] { return cameras; };
    env.videoFeature = [this] { return std::shared_ptr<tb::meeting::MeetingVideoFeature>(videoSession, videoSession->feature.get()); };
    env.translate = [](const std::string& text) { return text; };
    devices = std::make_shared<Video::VideoDevicesController>(env);
    Application::App::instance().controllers.videoDevices = devices;
    devices->start();
    subscription()->products = {"meeting", "video"};
  }
  void TearDown() override {
    devices->stop();
    PrivacyManager::resetTestHooks();
    ::unsetenv("QRV_SYNTHETIC_CAMERAS");
    MeetingFixture::TearDown();
  }

  std::shared_ptr<web::Subscription> subscription() { return web->subscriptions["number:+15550100/123456"]; }

  // Enters the peer meeting as attendee 42 beside the others (id, media
  // flags; 4 sends video); host: the local attendee is the host.
  // prepare: changes the SDK attendees before the meeting reads them.
  std::shared_ptr<Meeting::VideoCallController> enter(std::vector<std::pair<uint32_t, uint32_t>> others = {},
                                                      bool host = false, std::function<void()> prepare = {}) {
    attendeeSdk->attendees.clear();
    auto self = attendeeSdk->add(42, 1);
    self->setSelf(true);
    if (host) self->setRole(tb::types::CallRole::Moderator);
    for (auto [id, flags] : others) attendeeSdk->add(id, flags);
    if (prepare) prepare();
    if (host)
      meeting->hostMeeting(subscription(), std::nullopt);
    else
      meeting->joinPeerMeeting(Meeting::PeerMeeting{"+15550100", "123456"});
    runFor(130);
    joined();
    runFor(400);
    auto video = Meeting::currentVideoCallController();
    EXPECT_TRUE(video);
    return video;
  }
  void leave() {
    hungUp();
    runFor(2000);
  }
  // An attendee's media changed, as the SDK tells it.
  void mediaOf(uint32_t id, uint32_t flags) {
    attendeeSdk->attendees[id]->setMediaFlags(flags);
    Application::App::instance().adaptors.bundledAttendee.deliver(
        [id, flags](auto* d) { d->onAttendeeMediaChanged(tb::types::SessionId{id}, flags); });
  }
  int callChanges() const { return int(std::count(events.begin(), events.end(), "meeting-video-call-change")); }
  std::vector<std::string>& featureCalls() { return videoSession->feature->calls; }

  std::shared_ptr<VideoSession> videoSession = std::make_shared<VideoSession>();
  std::shared_ptr<CameraList> cameras = std::make_shared<CameraList>();
  std::shared_ptr<Video::VideoDevicesController> devices;
};

}  // namespace qrv_test
