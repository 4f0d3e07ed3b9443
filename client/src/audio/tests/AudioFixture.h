// The audio devices controller over a real device monitor and a private
// sound server, with a recording stand-in for the session's audio feature
// and a recording UI event sink.
#pragma once

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "qrv_test/PulseDaemon.h"
#include "application/MessageWindow.h"
#include "audio/AudioDevicesController.h"
#include "devices/AudioFeature.h"
#include "devices/DevicesMonitorLinux.h"
#include "platform/privacy/PrivacyManager.h"
#include "preferences/Preferences.h"
#include "ui/UIEvents.h"
#include "qrv_test/UiLoop.h"

namespace qrv_test {

// Records every call as one line of text.
class RecordingAudioFeature : public Devices::AudioFeature {
 public:
  void setPlayoutDeviceByName(const std::string& n, const std::string& d) override { add("playout " + n + "|" + d); }
  void setRecordDeviceByName(const std::string& n, const std::string& d) override { add("record " + n + "|" + d); }
  void checkPlayoutDeviceByName(const std::string& n, const std::string& d) override {
    add("checkPlayout " + n + "|" + d);
  }
  void checkRecordDeviceByName(const std::string& n, const std::string& d) override {
    add("checkRecord " + n + "|" + d);
  }
  void stopPlayoutDevicesCheck() override { add("stopPlayoutCheck"); }
  void stopRecordDevicesCheck() override { add("stopRecordCheck"); }
  void enableAutomaticGainControl(bool on, int mode) override {
    add("agc " + std::to_string(on) + " " + std::to_string(mode));
  }
  void enableNoiseSuppression(bool on, int level) override {
    add("ns " + std::to_string(on) + " " + std::to_string(level));
  }
  void setRecordingVolume(int v) override { add("recordVolume " + std::to_string(v)); }
  void setPlayoutVolume(int v) override { add("playoutVolume " + std::to_string(v)); }

  bool has(const std::string& call) const {
    for (const auto& c : calls)
      if (c == call) return true;
    return false;
  }
  std::vector<std::string> calls;

 private:
  void add(std::string c) { calls.push_back(std::move(c)); }
};

class AudioFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    if (controller) controller->stop();
    if (monitor) monitor->stop();
    Devices::setAudioFeatureLookup(nullptr);
    Controllers::setUIEventSink(nullptr);
    PrivacyManager::resetTestHooks();
  }

  // Starts a sound server with these sinks (each with its "-Mic"), the
  // monitor, and the controller over both; waits until the lists are built.
  void startWith(const std::vector<PulseDaemon::Sink>& sinks, size_t defaultSink) {
    daemon = std::make_unique<PulseDaemon>(sinks, defaultSink);
    ASSERT_EQ(daemon->error(), "");
    Devices::DevicesMonitorLinux::Options options;
    options.displays = false;
    monitor = std::make_shared<Devices::DevicesMonitorLinux>(options);
    monitor->start();
    ASSERT_TRUE(pumpUntil([&] { return monitor->hasAudioDevices(); }));
    if (withFeature) Devices::setAudioFeatureLookup([this] { return feature; });
    Controllers::setUIEventSink([this](const std::string& name, const uie::Value& value) {
      events.push_back(name);
      lastValues[name] = value;
    });
    Audio::AudioDevicesController::Environment env;
    env.monitor = [this] { return std::static_pointer_cast<Devices::DevicesMonitor>(monitor); };
    env.preferences = [this] { return &preferences; };
    env.conferenceAudio = [this] { return conference; };
    env.microphoneAccessible = [this] {
      const bool granted = microphoneCheck ? microphoneCheck() : PrivacyManager::isMicrophoneAccessible();
      ++microphoneChecksDone;
      return granted;
    };
    env.showMicrophoneRefused = [] { PrivacyManager::showAccessRefused(PrivacyManager::kMicrophone); };
    controller = std::make_shared<Audio::AudioDevicesController>(env);
    startController();
  }

  // Starts the controller and waits for the access check it makes off the
  // UI thread, so that a test's own check is not taken for it.
  void startController() {
    const int before = microphoneChecksDone;
    controller->start();
    ASSERT_TRUE(pumpUntil([&] { return microphoneChecksDone > before; }));
  }

  // Runs the UI thread until the condition holds or 20 s have passed, then
  // everything already queued.
  bool pumpUntil(const std::function<bool()>& condition) {
    auto* context = qrv_test::contextOf(window);
    if (!qrv_test::runLoopUntil(context, condition, std::chrono::seconds(20), [] {}, std::chrono::milliseconds(2)))
      return false;
    qrv_test::drainLoop(context);
    return true;
  }

  // The index of the module whose arguments hold `needle`, or "" when none.
  std::string moduleIndex(const std::string& needle) {
    std::string out;
    if (FILE* p = ::popen("pactl list short modules", "r")) {
      char line[1024];
      while (std::fgets(line, sizeof line, p))
        if (std::string(line).find(needle) != std::string::npos && out.empty())
          out = std::string(line).substr(0, std::string(line).find('\t'));
      ::pclose(p);
    }
    return out;
  }

  int count(const std::string& event) const {
    int n = 0;
    for (const auto& e : events) n += e == event;
    return n;
  }

  Application::MessageWindow window;
  std::unique_ptr<PulseDaemon> daemon;
  std::shared_ptr<Devices::DevicesMonitorLinux> monitor;
  std::shared_ptr<RecordingAudioFeature> feature = std::make_shared<RecordingAudioFeature>();
  bool withFeature = true;
  Controllers::Preferences preferences;
  std::optional<Audio::AudioDevicesController::ConferenceAudio> conference;
  // Replaces the real microphone check when set (it may run on the
  // controller's worker).
  // Set while no check runs (the controller's worker calls it).
  std::function<bool()> microphoneCheck;
  std::atomic<int> microphoneChecksDone{0};
  std::shared_ptr<Audio::AudioDevicesController> controller;
  std::vector<std::string> events;
  // The value each event name last carried.
  std::map<std::string, uie::Value> lastValues;
  ScopedCapture log;
};

}  // namespace qrv_test
