// The computer-sound device against a private sound server: offered only
// while the preference allows it and the server's default sink has a
// monitor, and its readiness looked up again on every prepare.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "PulseDaemon.h"
#include "devices/SoundSharingDevice.h"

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

Seen look(bool allowed) {
  SoundSharingDeviceLinux device({.allowed = [allowed] { return allowed; }, .defaultMonitor = {}});
  RecordingListener listener;
  device.addObserver(&listener);
  Seen seen{device.isSupported(), device.isDeviceReady(), {}};
  device.prepareDevice();
  device.removeObserver(&listener);
  seen.prepared = listener.states;
  return seen;
}

TEST(SoundSharingDeviceLinux, OfferedOnlyWithTheDefaultSinksMonitorAndThePreference) {
  {
    SCOPED_TRACE("no sound server");
    EXPECT_EQ(SoundSharingDeviceLinux::askDefaultMonitor(), "");
    EXPECT_EQ(look(true), (Seen{false, false, {3}}));
  }
  PulseDaemon daemon({{"speakers", "Speakers"}, {"headset", "Headset"}}, 1);
  ASSERT_EQ(daemon.error(), "");
  EXPECT_EQ(SoundSharingDeviceLinux::askDefaultMonitor(), "headset.monitor");
  {
    SCOPED_TRACE("a default sink with its monitor");
    EXPECT_EQ(look(true), (Seen{true, true, {1}}));
  }
  {
    SCOPED_TRACE("turned off in the preferences");
    EXPECT_EQ(look(false), (Seen{false, true, {1}}));
  }
  {
    SCOPED_TRACE("the default sink went away: looked up again");
    SoundSharingDeviceLinux device({.allowed = [] { return true; }, .defaultMonitor = {}});
    ASSERT_TRUE(device.isSupported());
    RecordingListener listener;
    device.addObserver(&listener);
    // The remap source over the monitor goes first, then the sink itself.
    ASSERT_TRUE(daemon.pactl({"unload-module module-remap-source"}));
    ASSERT_TRUE(daemon.pactl({"unload-module module-null-sink"}));
    // The server unloads modules a moment after it answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (device.isDeviceReady() && std::chrono::steady_clock::now() < deadline) {
    }
    EXPECT_FALSE(device.isDeviceReady());
    device.prepareDevice();
    device.removeObserver(&listener);
    EXPECT_EQ(listener.states, (std::vector<int>{3})) << "failed, never installing";
  }
}

TEST(SoundSharingDeviceLinux, AServerWithoutADefaultSinkOffersNothing) {
  PulseDaemon daemon({}, 0);
  ASSERT_EQ(daemon.error(), "");
  EXPECT_EQ(SoundSharingDeviceLinux::askDefaultMonitor(), "");
  EXPECT_EQ(look(true), (Seen{false, false, {3}}));
}

}  // namespace sound_sharing_device_test
