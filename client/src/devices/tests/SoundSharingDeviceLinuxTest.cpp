// The computer-sound device against a private sound server: offered only
// while the preference allows it and the server's default sink has a
// monitor, and its readiness looked up again on every prepare.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <glib.h>

#include "qrv_test/PulseDaemon.h"
#include "application/MessageWindow.h"
#include "devices/SoundSharingDevice.h"
#include "qrv_test/UiLoop.h"

namespace sound_sharing_device_test {

using Devices::SoundSharingDevice;
using Devices::SoundSharingDeviceLinux;
using qrv_test::PulseDaemon;

class RecordingListener : public Devices::SoundSharingDeviceListener {
 public:
  void onStateChanged(SoundSharingDevice::State state) override { states.push_back(static_cast<int>(state)); }
  std::vector<int> states;
};

// What a device reports: supported, ready, and the state one prepare reports.
struct Seen {
  bool supported, ready;
  std::vector<int> prepared;
  bool operator==(const Seen&) const = default;
};

// Runs the UI thread until nothing is left to do.
void pump(Application::MessageWindow& window) { qrv_test::drainLoop(qrv_test::contextOf(window)); }

// The state a prepare reports: only afterwards, on the UI thread.
std::vector<int> prepare(Application::MessageWindow& window, SoundSharingDeviceLinux& device) {
  RecordingListener listener;
  device.addObserver(&listener);
  device.prepareDevice();
  EXPECT_EQ(listener.states, std::vector<int>{}) << "told at once";
  pump(window);
  device.removeObserver(&listener);
  return listener.states;
}

Seen look(Application::MessageWindow& window, bool allowed) {
  auto device = std::make_shared<SoundSharingDeviceLinux>(
      SoundSharingDeviceLinux::Environment{.allowed = [allowed] { return allowed; }, .defaultMonitor = {}});
  Seen seen{device->isSupported(), device->isDeviceReady(), {}};
  seen.prepared = prepare(window, *device);
  return seen;
}

TEST(SoundSharingDeviceLinux, OfferedOnlyWithTheDefaultSinksMonitorAndThePreference) {
  Application::MessageWindow window;
  {
    SCOPED_TRACE("no sound server");
    EXPECT_EQ(SoundSharingDeviceLinux::askDefaultMonitor(), "");
    EXPECT_EQ(look(window, true), (Seen{false, false, {3}}));
  }
  PulseDaemon daemon({{"speakers", "Speakers"}, {"headset", "Headset"}}, 1);
  ASSERT_EQ(daemon.error(), "");
  EXPECT_EQ(SoundSharingDeviceLinux::askDefaultMonitor(), "headset.monitor");
  {
    SCOPED_TRACE("a default sink with its monitor");
    EXPECT_EQ(look(window, true), (Seen{true, true, {1}}));
  }
  {
    SCOPED_TRACE("turned off in the preferences");
    EXPECT_EQ(look(window, false), (Seen{false, true, {1}}));
  }
  {
    SCOPED_TRACE("the default sink went away: looked up again");
    auto device = std::make_shared<SoundSharingDeviceLinux>(
        SoundSharingDeviceLinux::Environment{.allowed = [] { return true; }, .defaultMonitor = {}});
    ASSERT_TRUE(device->isSupported());
    // The remap source over the monitor goes first, then the sink itself.
    ASSERT_TRUE(daemon.pactl({"unload-module module-remap-source"}));
    ASSERT_TRUE(daemon.pactl({"unload-module module-null-sink"}));
    // The server unloads modules a moment after it answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (device->isDeviceReady() && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_FALSE(device->isDeviceReady());
    EXPECT_EQ(prepare(window, *device), (std::vector<int>{3})) << "failed, never installing";
  }
}

TEST(SoundSharingDeviceLinux, AServerWithoutADefaultSinkOffersNothing) {
  Application::MessageWindow window;
  PulseDaemon daemon({}, 0);
  ASSERT_EQ(daemon.error(), "");
  EXPECT_EQ(SoundSharingDeviceLinux::askDefaultMonitor(), "");
  EXPECT_EQ(look(window, true), (Seen{false, false, {3}}));
}

}  // namespace sound_sharing_device_test
