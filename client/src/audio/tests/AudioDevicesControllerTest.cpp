#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "AudioFixture.h"

namespace {

using qrv_test::AudioFixture;
using State = Audio::AudioDevicesController::State;

const std::vector<qrv_test::PulseDaemon::Sink> kHeadsetAndSpeakers = {{"headset", "Headset"},
                                                                     {"speakers", "Speakers"}};

// The chosen headset goes away and comes back: the controller falls back to
// the system's default and returns to the headset without a click, while the
// preferences keep naming the headset throughout.
TEST_F(AudioFixture, UnpluggedChoiceFallsBackAndReturns) {
  preferences.audio.speakers = "Headset";
  startWith(kHeadsetAndSpeakers, 1);
  ASSERT_TRUE(pumpUntil([&] { return controller->getState().playoutDevicesList.size() == 3; }));
  EXPECT_EQ(controller->getState().currentPlayoutDevice, "Headset");
  EXPECT_TRUE(feature->has("playout Headset|Speakers"));

  const std::string module = moduleIndex("sink_name=headset ");
  ASSERT_FALSE(module.empty());
  events.clear();
  feature->calls.clear();
  ASSERT_TRUE(daemon->pactl({"unload-module " + module}));
  ASSERT_TRUE(pumpUntil([&] { return controller->getState().currentPlayoutDevice == "Same as System"; }));
  EXPECT_EQ(controller->getState().playoutDevicesList, (std::vector<std::string>{"Same as System", "Speakers"}));
  EXPECT_TRUE(feature->has("playout Speakers|Speakers"));
  EXPECT_GE(count("audio-devices-change"), 1);
  EXPECT_EQ(preferences.audio.speakers, "Headset");

  feature->calls.clear();
  ASSERT_TRUE(daemon->pactl({"load-module module-null-sink sink_name=headset sink_properties=device.description=Headset"}));
  ASSERT_TRUE(pumpUntil([&] { return controller->getState().currentPlayoutDevice == "Headset"; }));
  EXPECT_TRUE(feature->has("playout Headset|Speakers"));
  EXPECT_EQ(preferences.audio.speakers, "Headset");
}

TEST_F(AudioFixture, ListLineShowsTheCurrentDeviceThenEachEntry) {
  startWith({{"headset", "Headset"}}, 0);
  ASSERT_TRUE(pumpUntil([&] { return !controller->getState().playoutDevicesList.empty(); }));
  EXPECT_TRUE(log->contains("[AudioDevices] Playout device list: (Same as System) [Same as System][Headset]"));
  EXPECT_TRUE(log->contains("[AudioDevices] Record device list: (Same as System) [Same as System][Headset-Mic]"));
}

// What a choice of device does for names in and out of the list.
TEST_F(AudioFixture, ChoosingDevices) {
  startWith(kHeadsetAndSpeakers, 1);
  ASSERT_TRUE(pumpUntil([&] { return controller->getState().playoutDevicesList.size() == 3; }));
  struct Row {
    const char* label;
    const char* name;
    const char* current;  // afterwards
    bool event;
  };
  const std::vector<Row> rows = {
      {"unknown name", "Nowhere", "Same as System", false},
      {"empty name", "", "Same as System", false},
      {"current name", "Same as System", "Same as System", false},
      {"listed name", "Headset", "Headset", true},
      {"back to the system's", "Same as System", "Same as System", true},
  };
  for (const Row& row : rows) {
    events.clear();
    controller->setPlayoutDevice(row.name);
    EXPECT_EQ(controller->getState().currentPlayoutDevice, row.current) << row.label;
    EXPECT_EQ(count("audio-devices-change"), row.event ? 1 : 0) << row.label;
  }
  // A new microphone forgets the remembered volume.
  controller->setRecordDevice("Headset-Mic");
  controller->setRecordDeviceVolume(30);
  EXPECT_EQ(controller->customMic(), "Headset-Mic");
  controller->setRecordDevice("Speakers-Mic");
  EXPECT_EQ(controller->customMic(), "");
  EXPECT_EQ(preferences.audio.mic, "Speakers-Mic");
}

// Volumes reach the monitor and the engine within 0..100; a volume set on a
// named microphone is remembered and set again when a meeting starts.
TEST_F(AudioFixture, VolumesAndTheRememberedMicrophoneVolume) {
  startWith(kHeadsetAndSpeakers, 1);
  ASSERT_TRUE(pumpUntil([&] { return controller->getState().recordDevicesList.size() == 3; }));
  struct Row {
    int asked;
    int applied;
  };
  for (const Row& row : std::vector<Row>{{40, 40}, {150, 100}, {-20, 0}}) {
    feature->calls.clear();
    controller->setPlayoutDeviceVolume(row.asked);
    EXPECT_EQ(controller->getState().playoutDeviceVolume, row.applied) << row.asked;
    EXPECT_EQ(monitor->getVolume("", false), row.applied) << row.asked;
    EXPECT_TRUE(feature->has("playoutVolume " + std::to_string(row.applied))) << row.asked;
  }
  // Without auxiliary events no volume event.
  EXPECT_EQ(count("audio-volume-change"), 0);

  // On "Same as System" nothing is remembered.
  controller->setRecordDeviceVolume(55);
  EXPECT_EQ(controller->customMic(), "");
  controller->setRecordDevice("Headset-Mic");
  controller->setRecordDeviceVolume(70);
  EXPECT_EQ(controller->customMic(), "Headset-Mic");
  EXPECT_EQ(controller->customMicVolume(), 70);
  EXPECT_EQ(preferences.audio.custom_mic, "");  // saved with the next save
  controller->storePreferences();
  EXPECT_EQ(preferences.audio.custom_mic, "Headset-Mic");
  EXPECT_EQ(preferences.audio.custom_mic_volume, 70u);

  // Entering a meeting applies it again, also when the value is unchanged.
  feature->calls.clear();
  controller->applyMicrophoneVolume();
  EXPECT_TRUE(feature->has("recordVolume 70"));
}

// Device tests and levels: nothing while auxiliary events are off; levels are
// the engine's × 10 and each change is an event.
TEST_F(AudioFixture, DeviceTestsAndLevels) {
  startWith(kHeadsetAndSpeakers, 1);
  ASSERT_TRUE(pumpUntil([&] { return controller->getState().recordDevicesList.size() == 3; }));
  feature->calls.clear();
  controller->checkPlayoutDevice();
  controller->checkRecordDevice();
  EXPECT_TRUE(feature->calls.empty());
  EXPECT_FALSE(controller->getState().recordDeviceCheckInProgress);

  controller->enableAuxEvents(true);
  ASSERT_TRUE(pumpUntil([&] { return controller->getState().recordDeviceCheckInProgress; }));
  EXPECT_TRUE(feature->has("checkRecord Same as System|Speakers-Mic"));
  events.clear();
  controller->onRecordCheckLevel(0, 7);
  controller->onRecordCheckLevel(0, 7);
  EXPECT_EQ(controller->getState().recordDeviceLevel, 70);
  EXPECT_EQ(count("audio-level-change"), 1);
  // Each level event carries both levels as the state holds them.
  const auto carried = [&](int record, int playout) {
    const uie::Value& v = lastValues["audio-level-change"];
    const uie::Value* r = v.get("recordDeviceLevel");
    const uie::Value* p = v.get("playoutDeviceLevel");
    return r && p && r->intReading() == record && p->intReading() == playout;
  };
  EXPECT_TRUE(carried(70, 0));

  controller->checkPlayoutDevice();
  EXPECT_TRUE(controller->getState().playoutDeviceCheckInProgress);
  controller->onPlayoutCheckLevel(0, 5, false);
  EXPECT_EQ(controller->getState().playoutDeviceLevel, 50);
  EXPECT_TRUE(carried(70, 50));
  feature->calls.clear();
  controller->onPlayoutCheckLevel(0, 0, true);
  EXPECT_FALSE(controller->getState().playoutDeviceCheckInProgress);
  EXPECT_EQ(controller->getState().playoutDeviceLevel, 0);
  // The microphone test starts again after the speaker test.
  EXPECT_TRUE(feature->has("checkRecord Same as System|Speakers-Mic"));

  // Conference levels: the microphone level stays while the conference is
  // muted; the speaker level is shown when no speaker test runs.
  conference = Audio::AudioDevicesController::ConferenceAudio{true, true};
  controller->onAudioLevels(3, 4);
  EXPECT_EQ(controller->getState().recordDeviceLevel, 70);
  EXPECT_EQ(controller->getState().playoutDeviceLevel, 40);
  EXPECT_TRUE(carried(70, 40));

  controller->enableAuxEvents(false);
  EXPECT_FALSE(controller->getState().recordDeviceCheckInProgress);
  EXPECT_TRUE(feature->has("stopRecordCheck"));
}

// Turning auxiliary events on applies the remembered microphone volume
// unless a conference's call audio already runs.
TEST_F(AudioFixture, AuxEventsReapplyTheMicrophoneVolumeOutsideACall) {
  preferences.audio.mic = "Headset-Mic";
  preferences.audio.custom_mic = "Headset-Mic";
  preferences.audio.custom_mic_volume = 35;
  startWith(kHeadsetAndSpeakers, 1);
  ASSERT_TRUE(pumpUntil([&] { return controller->getState().currentRecordDevice == "Headset-Mic"; }));
  for (bool inCall : {true, false}) {
    conference = Audio::AudioDevicesController::ConferenceAudio{false, inCall};
    controller->enableAuxEvents(false);
    feature->calls.clear();
    controller->enableAuxEvents(true);
    EXPECT_EQ(feature->has("recordVolume 35"), !inCall) << inCall;
  }
}

// The record streams the sound server has open.
int recordStreams() {
  int n = 0;
  if (FILE* p = ::popen("pactl list short source-outputs", "r")) {
    char line[1024];
    while (std::fgets(line, sizeof line, p)) ++n;
    ::pclose(p);
  }
  return n;
}

// Showing the devices answers while the sound server is held back: the page
// hears at once and the microphone test waits for the access check, which
// runs off the UI thread. Stopped listening while the check is still open,
// nothing starts and no stream is left behind.
TEST_F(AudioFixture, ShowingTheDevicesDoesNotWaitForTheSoundServer) {
  startWith(kHeadsetAndSpeakers, 1);
  ASSERT_TRUE(pumpUntil([&] { return controller->getState().recordDevicesList.size() == 3; }));
  const int streamsBefore = recordStreams();
  std::atomic<bool> checked{false};
  const std::thread::id uiThread = std::this_thread::get_id();
  std::atomic<bool> checkedOnUIThread{false};
  microphoneCheck = [&] {
    checkedOnUIThread = std::this_thread::get_id() == uiThread;
    const bool granted = PrivacyManager::isMicrophoneAccessible();
    checked = true;
    return granted;
  };

  for (const char* ending : {"still listening", "stopped listening", "controller stopped"}) {
    SCOPED_TRACE(ending);
    checked = false;
    events.clear();
    feature->calls.clear();
    ASSERT_EQ(::kill(daemon->pid(), SIGSTOP), 0);
    controller->enableAuxEvents(true);
    EXPECT_EQ(count("audio-devices-change"), 1);
    EXPECT_FALSE(controller->getState().recordDeviceCheckInProgress);
    EXPECT_FALSE(feature->has("checkRecord Same as System|Speakers-Mic"));
    const std::string end = ending;
    if (end != "still listening") controller->enableAuxEvents(false);
    if (end == "controller stopped") {
      // Stopping waits for the check, so the server is let go from another
      // thread.
      std::thread resume([pid = daemon->pid()] { ::kill(pid, SIGCONT); });
      controller->stop();
      resume.join();
    } else {
      ASSERT_EQ(::kill(daemon->pid(), SIGCONT), 0);
    }
    ASSERT_TRUE(pumpUntil([&] { return checked.load(); }));
    EXPECT_FALSE(checkedOnUIThread);
    if (end == "still listening") {
      ASSERT_TRUE(pumpUntil([&] { return controller->getState().recordDeviceCheckInProgress; }));
      EXPECT_TRUE(feature->has("checkRecord Same as System|Speakers-Mic"));
      EXPECT_TRUE(controller->getState().permissionsGranted);
      controller->enableAuxEvents(false);
    } else {
      // The dropped answer starts nothing.
      controller->stop();
      ASSERT_TRUE(pumpUntil([] { return true; }));
      EXPECT_FALSE(feature->has("checkRecord Same as System|Speakers-Mic"));
      EXPECT_FALSE(controller->getState().recordDeviceCheckInProgress);
      EXPECT_EQ(recordStreams(), streamsBefore);
      startController();
    }
  }
}

// Only the newest access check counts: turned off and on again while the
// first check is still open, its answer neither shows the refusal box nor
// starts a second microphone test.
TEST_F(AudioFixture, OnlyTheNewestMicrophoneCheckCounts) {
  std::vector<std::string> boxes;
  PrivacyManager::TestHooks hooks;
  hooks.showBox = [&](const PrivacyManager::AccessBox& box) { boxes.push_back(box.title); };
  PrivacyManager::setTestHooks(hooks);
  startWith(kHeadsetAndSpeakers, 1);
  ASSERT_TRUE(pumpUntil([&] { return controller->getState().recordDevicesList.size() == 3; }));
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> checks{0};
  microphoneCheck = [&, released] {
    // The first check is held open and refused; later ones are allowed.
    if (++checks > 1) return true;
    released.wait_for(std::chrono::seconds(20));
    return false;
  };
  controller->enableAuxEvents(true);
  controller->enableAuxEvents(false);
  controller->enableAuxEvents(true);
  feature->calls.clear();
  release.set_value();
  ASSERT_TRUE(pumpUntil([&] { return controller->getState().recordDeviceCheckInProgress && checks == 2; }));
  // Both answers have reached the UI thread once the worker is done.
  controller->stop();
  ASSERT_TRUE(pumpUntil([] { return true; }));
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(controller->getState().permissionsGranted);
  int started = 0;
  for (const auto& call : feature->calls) started += call == "checkRecord Same as System|Speakers-Mic";
  EXPECT_EQ(started, 1);

  // A controller stopped and dropped while its check is open is not called
  // back.
  startController();
  std::promise<void> hold;
  std::shared_future<void> held = hold.get_future().share();
  std::atomic<bool> entered{false};
  microphoneCheck = [&, held] {
    entered = true;
    held.wait_for(std::chrono::seconds(20));
    return false;
  };
  controller->enableAuxEvents(true);
  ASSERT_TRUE(pumpUntil([&] { return entered.load(); }));
  hold.set_value();
  controller->stop();
  controller.reset();
  ASSERT_TRUE(pumpUntil([] { return true; }));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(AudioFixture, SwitchesNeedTheSessionsAudioFeature) {
  withFeature = false;
  startWith(kHeadsetAndSpeakers, 1);
  ASSERT_TRUE(pumpUntil([&] { return controller->getState().recordDevicesList.size() == 3; }));
  EXPECT_TRUE(log->contains("[AudioController] No valid TB voip feature found"));
  const auto entries = log->entries();
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& e) {
    return e.level == Log::FLT && e.message == "[AudioController] No valid TB voip feature found";
  })) << "applied without the feature";
  events.clear();
  controller->setKrispEnabled(false);
  controller->setAutoAdjustLevel(true);
  EXPECT_TRUE(controller->getKrispEnabled());
  EXPECT_FALSE(controller->getState().autoAdjustLevel);
  EXPECT_TRUE(events.empty());
  // The volume is kept, though nothing could be applied.
  controller->setPlayoutDeviceVolume(20);
  EXPECT_EQ(controller->getState().playoutDeviceVolume, 20);

  Devices::setAudioFeatureLookup([this] { return feature; });
  controller->setKrispEnabled(false);
  EXPECT_FALSE(controller->getKrispEnabled());
  EXPECT_TRUE(feature->has("ns 0 4"));
  EXPECT_EQ(count("krisp-enable-change"), 1);
}

}  // namespace
