// The camera controller over a device monitor whose cameras a test sets, a
// video feature that records the capture calls, the preferences record and
// the task list on a manual clock: the camera list, unplugging, the uses of
// several holders, the capture-started report, capture failures and the
// preview holder's use; and the pages' script object over it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeVideoFeature.h"
#include "qrv_test/LogCapture.h"
#include "async/Clock.h"
#include "async/TaskList.h"
#include "registry/AppRegistry.h"
#include "meeting/MeetingController.h"
#include "om/devices/VideoDevices.h"
#include "om/settings/SettingsPanels.h"
#include "streams/StreamsController.h"
#include "preferences/Preferences.h"
#include "ui/UIEvents.h"
#include "ui/engine/Binding.h"
#include "video/VideoCapture.h"
#include "video/VideoDevicesController.h"

namespace {

using Video::VideoDevicesController;

class CameraMonitor : public Devices::DevicesMonitor {
 public:
  std::vector<gn::ViE::Device> getVideoDevices() const override { return cameras; }
  bool hasVideoDevices() const override { return true; }
  // Changes the list and tells the listeners, as the monitor does on the UI
  // thread after a rescan.
  void plug(std::vector<gn::ViE::Device> now) {
    cameras = std::move(now);
    notify([](Devices::DevicesMonitorListener* l) { l->onVideoDevicesChanged(); });
  }
  std::vector<gn::ViE::Device> cameras;
};

class CaptureFeature : public qrv_test::FakeVideoFeature {
 public:
  void enableSelfMirroring(bool on) override { calls.push_back(std::string("mirror ") + (on ? "on" : "off")); }
  void enableSelfView(bool on) override { calls.push_back(std::string("selfView ") + (on ? "on" : "off")); }
  void enableBlackFrames(bool on) override { calls.push_back(std::string("blackFrames ") + (on ? "on" : "off")); }
  void startVideoCapturing(const gn::ViE::Device& d, uint32_t w, uint32_t h, bool apply) override {
    calls.push_back("start " + d.uniqueId + " " + std::to_string(w) + "x" + std::to_string(h) +
                    (apply ? " apply" : ""));
  }
  void stopVideoCapturing(bool apply) override { calls.push_back(std::string("stop") + (apply ? " apply" : "")); }
  // Only the start and stop calls, in order.
  std::vector<std::string> captures() const {
    std::vector<std::string> out;
    for (const auto& c : calls)
      if (c.rfind("start ", 0) == 0 || c.rfind("stop", 0) == 0) out.push_back(c);
    return out;
  }
  std::vector<std::string> calls;
};

gn::ViE::Device camera(const std::string& id, const std::string& name) { return gn::ViE::Device(id, name); }

// A preview owner as the lobby is one: it counts the failures passed on.
class Preview : public Video::VideoCapture {
 public:
  int told = 0;

 protected:
  void onCaptureStateChanged() override { ++told; }
};

class VideoDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Below the times of the layout tests that run after these in this
    // program: the process-wide task list remembers when its next pass is due.
    static async::TickMs base = 1'000;
    base += 20'000;
    now_ = base;
    async::setClock([this] { return now_; });
    async::task_list::global().step();
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value&) { events.push_back(name); });
    Video::VideoCapture::setControllerSource([this] { return controller; });
  }
  void TearDown() override {
    Video::VideoCapture::setControllerSource(nullptr);
    if (controller && started_) controller->stop();
    controller.reset();
    async::task_list::global().drain();
    Controllers::setUIEventSink(nullptr);
    async::setClock(nullptr);
  }

  void start(std::vector<gn::ViE::Device> cameras, const std::string& chosen = "") {
    if (controller && started_) controller->stop();
    monitor->cameras = std::move(cameras);
    prefs.video.device_id = chosen;
    VideoDevicesController::Environment env;
    env.monitor = [this] { return monitor; };
    env.videoFeature = [this] { return withFeature ? std::shared_ptr<tb::meeting::MeetingVideoFeature>(feature) : nullptr; };
    env.preferences = [this] { return &prefs; };
    env.hasVideoAccess = [] { return true; };
    env.translate = [](const std::string& text) { return text; };
    controller = std::make_shared<VideoDevicesController>(env);
    controller->start();
    started_ = true;
    events.clear();
    feature->calls.clear();
  }
  // Steps the task list every 10 ms of the manual clock.
  void runFor(async::TickMs ms) {
    for (const async::TickMs end = now_ + ms; now_ < end;) {
      now_ += 10;
      async::task_list::global().step();
    }
  }
  int changes() const { return int(std::count(events.begin(), events.end(), "video-devices-change")); }
  std::string list() const {
    std::string out;
    for (const auto& e : controller->state().devicesList) out += (out.empty() ? "" : " | ") + e.name + "=" + e.id;
    return out;
  }

  std::shared_ptr<CameraMonitor> monitor = std::make_shared<CameraMonitor>();
  std::shared_ptr<CaptureFeature> feature = std::make_shared<CaptureFeature>();
  bool withFeature = true;
  Controllers::Preferences prefs;
  std::shared_ptr<VideoDevicesController> controller;
  std::vector<std::string> events;
  qrv_test::ScopedCapture log;

 private:
  async::TickMs now_ = 0;
  bool started_ = false;
};

const gn::ViE::Device A = camera("cam-a", "Camera A");
const gn::ViE::Device B = camera("cam-b", "Camera B");
const gn::ViE::Device C = camera("cam-c", "Camera C");

TEST_F(VideoDevicesTest, TheListIsHeadedByTheAutomaticChoiceOfTheFirstCamera) {
  struct Case {
    const char* name;
    std::vector<gn::ViE::Device> cameras;
    const char* list;
  };
  const Case cases[] = {
      {"none", {}, ""},
      {"one", {A}, "Automatically selected - Camera A=auto | Camera A=cam-a"},
      {"two", {A, B}, "Automatically selected - Camera A=auto | Camera A=cam-a | Camera B=cam-b"},
  };
  for (const auto& c : cases) {
    start(c.cameras);
    EXPECT_EQ(list(), c.list) << c.name;
    EXPECT_EQ(controller->state().ready, !c.cameras.empty()) << c.name;
    EXPECT_EQ(controller->state().currentDeviceId, "auto") << c.name;
    controller->stop();
    EXPECT_EQ(prefs.video.device_id, "auto") << c.name;
  }
  // The text comes from the catalogue with the camera's name in its place.
  VideoDevicesController::Environment env;
  env.monitor = [this] { return monitor; };
  env.translate = [](const std::string&) { return std::string("Auto: %s (chosen)"); };
  auto translated = std::make_shared<VideoDevicesController>(env);
  monitor->cameras = {A};
  translated->start();
  EXPECT_EQ(translated->state().devicesList.front().name, "Auto: Camera A (chosen)");
  translated->stop();
}

TEST_F(VideoDevicesTest, UnpluggingFollowsTheChoiceAndRestartsOnlyWhenTheCameraInUseChanged) {
  struct Case {
    const char* name;
    std::vector<gn::ViE::Device> before;
    const char* chosen;
    std::vector<gn::ViE::Device> after;
    std::vector<std::string> captures;  // after the first start
    int events;
    const char* currentAfter;
    bool readyAfter;
  };
  const Case cases[] = {
      // The capture's stop and start post their own changes.
      {"every camera unplugged", {A, B}, "auto", {}, {"stop apply"}, 2, "auto", false},
      {"chosen B unplugged", {A, B}, "cam-b", {A}, {"stop apply", "start cam-a 1280x720 apply"}, 3, "auto", true},
      {"a third camera added", {A, B}, "cam-b", {A, B, C}, {}, 0, "cam-b", true},
      {"auto: a camera added after the first", {A}, "auto", {A, B}, {}, 0, "auto", true},
      {"auto: the first camera replaced", {A, B}, "auto", {B}, {"stop apply", "start cam-b 1280x720 apply"}, 3,
       "auto", true},
  };
  for (const auto& c : cases) {
    start(c.before, c.chosen);
    ASSERT_TRUE(controller->acquireCapture()) << c.name;
    feature->calls.clear();
    events.clear();
    monitor->plug(c.after);
    EXPECT_EQ(feature->captures(), c.captures) << c.name;
    EXPECT_EQ(changes(), c.events) << c.name;
    EXPECT_EQ(controller->state().currentDeviceId, c.currentAfter) << c.name;
    EXPECT_EQ(controller->state().ready, c.readyAfter) << c.name;
    // The use stays counted through every change.
    EXPECT_EQ(controller->useCount(), 1) << c.name;
    controller->releaseCapture();
  }
}

TEST_F(VideoDevicesTest, ACameraPluggedBackInStartsCaptureForTheUseStillHeld) {
  start({A});
  ASSERT_TRUE(controller->acquireCapture());
  monitor->plug({});
  feature->calls.clear();
  events.clear();
  monitor->plug({B});
  EXPECT_EQ(feature->captures(), (std::vector<std::string>{"stop apply", "start cam-b 1280x720 apply"}));
  EXPECT_TRUE(controller->state().ready);
  EXPECT_GE(changes(), 1);
}

TEST_F(VideoDevicesTest, TwoHoldersStartCaptureOnceAndTheLastReleaseStopsIt) {
  start({A, B});
  EXPECT_TRUE(controller->acquireCapture());
  EXPECT_TRUE(controller->acquireCapture());
  EXPECT_EQ(feature->calls, (std::vector<std::string>{"mirror on", "start cam-a 1280x720 apply", "selfView on"}));
  controller->releaseCapture();
  EXPECT_EQ(feature->captures().size(), 1u);
  controller->releaseCapture();
  EXPECT_EQ(feature->captures().back(), "stop apply");
  EXPECT_EQ(controller->useCount(), 0);
  // A release with no use held gives back nothing.
  controller->releaseCapture();
  EXPECT_EQ(controller->useCount(), 0);
  EXPECT_EQ(feature->captures().size(), 2u);
}

TEST_F(VideoDevicesTest, WithoutCamerasOrFeatureNothingStartsAndTheReasonIsLogged) {
  start({});
  EXPECT_FALSE(controller->acquireCapture());
  EXPECT_TRUE(log->contains("Video devices are not ready"));
  start({A}, "cam-gone");
  // A choice no camera has falls back to auto when the list is built.
  EXPECT_EQ(controller->state().currentDeviceId, "auto");
  withFeature = false;
  EXPECT_TRUE(controller->acquireCapture());
  EXPECT_TRUE(log->contains("No valid TB video feature found"));
  EXPECT_FALSE(controller->state().captureInProgress);
}

TEST_F(VideoDevicesTest, CaptureIsReportedStartedOneSecondLaterUnlessStoppedBefore) {
  start({A});
  int reported = 0;
  controller->captureStateChanged.connect([&](bool on) { reported += on ? 1 : -100; });
  ASSERT_TRUE(controller->acquireCapture());
  EXPECT_TRUE(controller->state().captureInProgress);
  EXPECT_FALSE(controller->state().captureStarted);
  runFor(800);
  EXPECT_FALSE(controller->state().captureStarted);
  runFor(400);
  EXPECT_FALSE(controller->state().captureInProgress);
  EXPECT_TRUE(controller->state().captureStarted);
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(changes(), 2);

  // A stop within the second cancels the report.
  controller->releaseCapture();
  ASSERT_TRUE(controller->acquireCapture());
  runFor(500);
  controller->releaseCapture();
  reported = 0;
  runFor(2000);
  EXPECT_EQ(reported, 0);
  EXPECT_FALSE(controller->state().captureStarted);
  EXPECT_FALSE(controller->state().captureInProgress);
}

TEST_F(VideoDevicesTest, ACaptureFailureTakesEveryUseAndTellsItsReason) {
  struct Case {
    bool flag;
    VideoDevicesController::StartFailedReason reason;
  };
  for (const Case c : {Case{true, VideoDevicesController::unknownFailure},
                       Case{false, VideoDevicesController::cameraInUse}}) {
    start({A});
    std::vector<int> reasons;
    controller->captureStartFailed.connect([&](VideoDevicesController::StartFailedReason r) { reasons.push_back(r); });
    ASSERT_TRUE(controller->acquireCapture());
    ASSERT_TRUE(controller->acquireCapture());
    feature->calls.clear();
    controller->onVideoCaptureFailed(c.flag);
    EXPECT_EQ(reasons, std::vector<int>{c.reason});
    EXPECT_EQ(controller->useCount(), 0);
    EXPECT_EQ(feature->captures(), std::vector<std::string>{"stop apply"});
    // The started report of the failed start never comes.
    runFor(1500);
    EXPECT_FALSE(controller->state().captureStarted);
    // The next use starts capture again.
    feature->calls.clear();
    ASSERT_TRUE(controller->acquireCapture());
    EXPECT_EQ(feature->captures(), std::vector<std::string>{"start cam-a 1280x720 apply"});
    controller->releaseCapture();
  }
}

TEST_F(VideoDevicesTest, ChoosingACamera) {
  start({A, B});
  ASSERT_TRUE(controller->acquireCapture());
  feature->calls.clear();
  events.clear();
  // The first camera's own id is the camera auto stands for: no restart.
  controller->setCurrentDevice("cam-a");
  EXPECT_EQ(controller->state().currentDeviceId, "cam-a");
  EXPECT_TRUE(feature->captures().empty());
  EXPECT_EQ(changes(), 1);
  controller->setCurrentDevice("auto");
  EXPECT_EQ(controller->state().currentDeviceId, "auto");
  EXPECT_TRUE(feature->captures().empty());
  EXPECT_EQ(changes(), 2);
  // Another camera restarts capture on it.
  controller->setCurrentDevice("cam-b");
  EXPECT_EQ(feature->captures(), (std::vector<std::string>{"stop apply", "start cam-b 1280x720 apply"}));
  EXPECT_EQ(changes(), 5);  // stop, start, the choice
  // The same id, or one no entry has, changes nothing and posts nothing.
  events.clear();
  feature->calls.clear();
  controller->setCurrentDevice("cam-b");
  controller->setCurrentDevice("cam-zzz");
  EXPECT_EQ(controller->state().currentDeviceId, "cam-b");
  EXPECT_TRUE(feature->calls.empty());
  EXPECT_EQ(changes(), 0);
  controller->stop();
  EXPECT_EQ(prefs.video.device_id, "cam-b");
}

TEST_F(VideoDevicesTest, APreviewHolderThatMissedAFailureNeverGivesBackAnotherHoldersUse) {
  start({A});
  Preview preview;
  preview.start();
  ASSERT_TRUE(preview.acquire());
  // The failure takes every use, the preview's too, while the preview does
  // not forward failures.
  controller->onVideoCaptureFailed(true);
  EXPECT_FALSE(preview.held);
  EXPECT_EQ(preview.told, 0);
  // The meeting takes a use since; the preview's stop must not end it.
  ASSERT_TRUE(controller->acquireCapture());
  preview.stop();
  EXPECT_EQ(controller->useCount(), 1);
  EXPECT_NE(feature->captures().back(), "stop apply");

  // A preview shown again follows failures again and, forwarding, is told
  // the reason.
  preview.forwarding = true;
  preview.start();
  ASSERT_TRUE(preview.acquire());
  controller->onVideoCaptureFailed(false);
  EXPECT_EQ(preview.told, 1);
  EXPECT_FALSE(preview.failedUnknown);
  EXPECT_TRUE(preview.failedInUse);
  EXPECT_FALSE(preview.held);
}

TEST_F(VideoDevicesTest, TheScriptObjectShowsTheStateAndChoosesACamera) {
  start({A});
  uie::AssetHolder<OM::VideoDevices> object(new OM::VideoDevices(controller));
  const uie::Value state = uie::callMethod(object.get(), "getState", {});
  std::vector<std::string> keys;
  for (const auto& e : state.entries()) keys.push_back(uie::Value(e.first).toUtf8());
  EXPECT_EQ(keys, (std::vector<std::string>{"ready", "devicesList", "currentDeviceId", "captureInProgress",
                                            "captureStarted", "permissionsGranted"}));
  const uie::Value& entries = *state.get("devicesList");
  ASSERT_EQ(entries.length(), 2u);
  EXPECT_EQ(entries.at(0).getOr("name").toUtf8(), "Automatically selected - Camera A");
  EXPECT_EQ(entries.at(0).getOr("id").toUtf8(), "auto");
  EXPECT_EQ(entries.at(1).getOr("id").toUtf8(), "cam-a");
  EXPECT_TRUE(uie::callMethod(object.get(), "hasDevices", {}).boolValue());
  uie::callMethod(object.get(), "selectDevice", {uie::Value("cam-a")});
  EXPECT_EQ(controller->state().currentDeviceId, "cam-a");
  EXPECT_TRUE(uie::callMethod(object.get(), "openSystemPreferences", {}).isUndefined());

  monitor->plug({});
  const uie::Value empty = uie::callMethod(object.get(), "getState", {});
  EXPECT_EQ(empty.get("devicesList")->length(), 0u);
  EXPECT_FALSE(empty.getOr("ready").boolValue());
  EXPECT_FALSE(uie::callMethod(object.get(), "hasDevices", {}).boolValue());
}

// The settings' Video tab: one camera use while it shows, the failure
// reasons it shows, and the preview stream outside meetings only.
TEST_F(VideoDevicesTest, TheSettingsVideoPanelHoldsOneUseAndThePreviewOutsideMeetings) {
  start({A, B});
  auto& c = Application::App::instance().controllers;
  c.videoDevices = controller;
  auto streams = std::make_shared<Streams::StreamsController>();
  streams->start();
  c.streams = streams;
  auto meeting = std::make_shared<Meeting::MeetingController>();
  c.meeting = meeting;
  struct Reset {
    ~Reset() {
      auto& c = Application::App::instance().controllers;
      c.videoDevices.reset();
      if (c.streams) c.streams->stop();
      c.streams.reset();
      c.meeting.reset();
    }
  } reset;
  uie::AssetHolder<OM::VideoPanel> panel(new OM::VideoPanel(nullptr));
  uie::som_asset_t* tab = panel.get();
  auto preview = streams->getStream(256);
  ASSERT_TRUE(preview);

  uie::callMethod(tab, "panelShown", {uie::Value(true)});
  uie::callMethod(tab, "panelShown", {uie::Value(true)});
  EXPECT_EQ(controller->useCount(), 1) << "shown twice takes one use";
  EXPECT_TRUE(preview->isStarted());
  uie::callMethod(tab, "selectDevice", {uie::Value("cam-b")});
  EXPECT_EQ(controller->state().currentDeviceId, "cam-b");
  EXPECT_EQ(controller->useCount(), 1);

  struct Failure {
    bool flag;  // as the engine reports it
    bool unknown, alreadyUsed;
  } failures[] = {{true, true, false}, {false, false, true}};
  for (const Failure& f : failures) {
    controller->onVideoCaptureFailed(f.flag);
    const uie::Value errors = uie::getProperty(tab, "errors");
    EXPECT_EQ(errors.getOr("capture_unknown").boolValue(), f.unknown);
    EXPECT_EQ(errors.getOr("capture_already_used").boolValue(), f.alreadyUsed);
    EXPECT_EQ(controller->useCount(), 0);
    uie::callMethod(tab, "refreshCapture", {});  // the failure took the use: Refresh takes a new one
    EXPECT_EQ(controller->useCount(), 1);
    EXPECT_FALSE(uie::getProperty(tab, "errors").getOr("capture_unknown").boolValue());
  }
  uie::callMethod(tab, "panelShown", {uie::Value(false)});
  EXPECT_EQ(controller->useCount(), 0);
  EXPECT_FALSE(preview->isStarted());
  controller->onVideoCaptureFailed(true);  // hidden: nothing changes
  EXPECT_FALSE(uie::getProperty(tab, "errors").getOr("capture_unknown").boolValue());

  // In a meeting the meeting's video owns the preview stream.
  meeting->setState(2);
  uie::callMethod(tab, "panelShown", {uie::Value(true)});
  EXPECT_FALSE(preview->isStarted());
  EXPECT_EQ(controller->useCount(), 1);
  preview->start();
  uie::callMethod(tab, "panelShown", {uie::Value(false)});
  EXPECT_TRUE(preview->isStarted());
  preview->stop();
  EXPECT_EQ(controller->useCount(), 0);
}

}  // namespace
