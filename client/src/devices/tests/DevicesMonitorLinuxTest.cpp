#include "devices/DevicesMonitorLinux.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "qrv_test/PulseDaemon.h"
#include "application/MessageWindow.h"
#include "qrv_test/UiLoop.h"

namespace {

using qrv_test::PulseDaemon;

struct CountingListener : Devices::DevicesMonitorListener {
  void onAudioDevicesChanged() override { ++audio; }
  int audio = 0;
};

class DevicesMonitorLinuxTest : public ::testing::Test {
 protected:
  // Runs the UI thread until the condition holds or 20 s have passed.
  bool pumpUntil(const std::function<bool()>& condition) {
    auto* context = qrv_test::contextOf(window);
    if (!qrv_test::runLoopUntil(context, condition, std::chrono::seconds(20), [] {}, std::chrono::milliseconds(2))) return false;
    qrv_test::drainLoop(context);
    return true;
  }

  std::shared_ptr<Devices::DevicesMonitorLinux> startMonitor() {
    Devices::DevicesMonitorLinux::Options options;
    options.displays = false;
    auto monitor = std::make_shared<Devices::DevicesMonitorLinux>(options);
    monitor->addObserver(&listener);
    monitor->start();
    return monitor;
  }

  Application::MessageWindow window;
  CountingListener listener;
  qrv_test::ScopedCapture log;
};

TEST_F(DevicesMonitorLinuxTest, ListsSinksAndMicrophonesWithTheServerDefaults) {
  PulseDaemon daemon({{"headset", "Headset"}, {"speakers", "Speakers"}}, 1);
  ASSERT_EQ(daemon.error(), "");
  auto monitor = startMonitor();
  ASSERT_TRUE(pumpUntil([&] { return listener.audio == 1; }));
  EXPECT_TRUE(monitor->hasAudioDevices());
  // The sinks' monitors are no microphones.
  const Devices::AudioDevices expected{
      {"Headset", "Speakers"}, "Speakers", {"Headset-Mic", "Speakers-Mic"}, "Speakers-Mic"};
  EXPECT_EQ(monitor->getAudioDevices(), expected);
  EXPECT_EQ(monitor->audioRescans(), 1);

  // Stopping keeps the lists but forgets that they were scanned.
  monitor->stop();
  EXPECT_FALSE(monitor->hasAudioDevices());
  EXPECT_EQ(monitor->getAudioDevices(), expected);
  monitor->removeObserver(&listener);
}

// A burst of changes costs one rescan and one notification; an event that
// changes no name or default costs a rescan and no notification.
TEST_F(DevicesMonitorLinuxTest, BurstsCoalesceAndUnchangedListsStayQuiet) {
  PulseDaemon daemon({{"headset", "Headset"}}, 0);
  ASSERT_EQ(daemon.error(), "");
  auto monitor = startMonitor();
  ASSERT_TRUE(pumpUntil([&] { return listener.audio == 1; }));
  const int before = monitor->audioRescans();

  std::vector<std::string> loads;
  for (int i = 0; i < 5; ++i)
    loads.push_back("load-module module-null-sink sink_name=extra" + std::to_string(i) +
                    " sink_properties=device.description=Extra" + std::to_string(i));
  ASSERT_TRUE(daemon.pactl(loads));
  ASSERT_TRUE(pumpUntil([&] { return monitor->getAudioDevices().playoutDevices.size() == 6; }));
  EXPECT_EQ(monitor->audioRescans(), before + 1);

  // A volume change is a sink event that changes nothing we list.
  ASSERT_TRUE(daemon.pactl({"set-sink-volume headset 50%"}));
  ASSERT_TRUE(pumpUntil([&] { return monitor->audioRescans() == before + 2; }));
  EXPECT_EQ(listener.audio, 2);
  monitor->stop();
  monitor->removeObserver(&listener);
}

TEST_F(DevicesMonitorLinuxTest, WithoutASoundServerNothingIsScanned) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/qrv-native", 1);
  auto monitor = startMonitor();
  ASSERT_TRUE(pumpUntil([&] {
    return log->contains("No sound server: sound devices are not followed");
  }));
  ::unsetenv("PULSE_SERVER");
  EXPECT_FALSE(monitor->hasAudioDevices());
  EXPECT_EQ(listener.audio, 0);
  monitor->stop();
  monitor->removeObserver(&listener);
}

}  // namespace
