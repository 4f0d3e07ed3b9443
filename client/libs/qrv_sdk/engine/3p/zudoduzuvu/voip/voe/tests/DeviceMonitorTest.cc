#include "voe/DeviceMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "qrv_test/PulseDaemon.h"
#include "common/Logger.h"

namespace gn {
namespace VoE {
namespace {

// The engine's side as plain state: lists, volumes, and a selection that
// calls the monitor back with the device at the index, as the engine does.
class FakeEngine : public DeviceMonitor::Engine {
 public:
  void onDevicesChanged() override { ++changes; }
  void setDevice(int32_t index, bool apply, bool playout, bool isDefault) override {
    selections.push_back({index, playout, isDefault});
    const auto& list = playout ? playout_ : record;
    // `shift` stands for lists that change again while the engine selects.
    size_t at = static_cast<size_t>(index) + shift;
    if (apply && monitor && at < list.size()) monitor->setCurrentDevice(list[at], !playout, isDefault);
  }
  std::vector<Device> playoutDevices() override { return playout_; }
  std::vector<Device> recordDevices() override { return record; }
  uint32_t microphoneVolume() override {
    ++volumeReads;
    return micVolume;
  }
  uint32_t speakerVolume() override {
    ++volumeReads;
    return spkVolume;
  }

  struct Selection {
    int32_t index;
    bool playout;
    bool isDefault;
  };
  DeviceMonitor* monitor = nullptr;
  std::vector<Device> playout_;
  std::vector<Device> record;
  std::vector<Selection> selections;
  size_t shift = 0;
  std::atomic<int> changes{0};
  uint32_t micVolume = 0;
  uint32_t spkVolume = 0;
  int volumeReads = 0;
};

struct VolumeListener : DeviceMonitor::Listener {
  void onVolumeChanged(int volume, bool recording) override { reports.push_back({volume, recording}); }
  void onDeviceListUpdated() override { ++updates; }
  std::vector<std::pair<int, bool>> reports;
  int updates = 0;
};

DeviceMonitor::Timing fastRetry() {
  DeviceMonitor::Timing t;
  t.retry = std::chrono::milliseconds(1);
  return t;
}

int countOf(qrv_test::ScopedCapture& log, const std::string& line) {
  int n = 0;
  for (const auto& m : log->messages()) n += m == line;
  return n;
}

// The thread field of a formatted line: its second bracketed field.
std::string threadField(const std::string& formatted) {
  const size_t open = formatted.find('[', formatted.find(']'));
  const size_t close = formatted.find(']', open);
  return open == std::string::npos || close == std::string::npos ? std::string() : formatted.substr(open, close - open);
}

// The messages logged by the calling thread, which logs a marker to know its
// own field.
std::vector<std::string> linesOfThisThread(qrv_test::ScopedCapture& log) {
  LOG_EVT("thread marker");
  const auto entries = log->entries();
  std::string own;
  for (const auto& e : entries)
    if (e.message == "thread marker") own = threadField(e.formatted);
  std::vector<std::string> out;
  for (const auto& e : entries)
    if (threadField(e.formatted) == own && e.message != "thread marker") out.push_back(e.message);
  return out;
}

const Device kHeadset("Headset", "alsa.headset");
const Device kSpeakers("Speakers", "alsa.speakers");
const Device kDock("Dock", "usb.dock");

// How the microphone in use is selected again after the list changed.
TEST(VoEDeviceMonitor, ReselectsTheDeviceInUseAfterAListChange) {
  struct Row {
    const char* label;
    std::vector<Device> list;  // index 0: the system default
    size_t shift;
    int32_t index;
    bool isDefault;
    Device after;
    int failedPasses;
  };
  const Device renamed("Headset (USB)", kHeadset.guid);
  const std::vector<Row> rows = {
      {"moved", {kSpeakers, kDock, kHeadset}, 0, 2, false, kHeadset, 0},
      {"removed", {kSpeakers, kDock}, 0, 0, true, kSpeakers, 0},
      {"renamed", {kSpeakers, renamed}, 0, 1, false, renamed, 0},
      {"lists change during the update", {kSpeakers, kHeadset, kDock}, 1, 1, false, kHeadset, 3},
  };
  for (const Row& row : rows) {
    qrv_test::ScopedCapture log;
    FakeEngine engine;
    engine.record = {kHeadset};
    DeviceMonitor monitor(engine, fastRetry());
    engine.monitor = &monitor;
    monitor.setCurrentDevice(kHeadset, true, false);
    engine.record = row.list;
    engine.shift = row.shift;
    engine.selections.clear();

    monitor.processDeviceListChange();
    ASSERT_FALSE(engine.selections.empty()) << row.label;
    EXPECT_EQ(engine.selections.back().index, row.index) << row.label;
    EXPECT_FALSE(engine.selections.back().playout) << row.label;
    EXPECT_EQ(engine.selections.back().isDefault, row.isDefault) << row.label;
    EXPECT_EQ(monitor.recordDevice(), row.after) << row.label;
    EXPECT_EQ(monitor.recordIsDefault(), row.isDefault) << row.label;
    EXPECT_EQ(engine.selections.size(), static_cast<size_t>(row.failedPasses ? row.failedPasses : 1)) << row.label;
    // The logger folds repeated lines (unless another thread logs between),
    // so the passes are counted by the selections above.
    EXPECT_EQ(countOf(log, "Failed to update devices") > 0, row.failedPasses > 0) << row.label;
    if (row.isDefault) {
      EXPECT_EQ(countOf(log, "Changed current record device to Speakers:alsa.speakers DEFAULT"), 1) << row.label;
    }
  }
}

TEST(VoEDeviceMonitor, DefaultChoiceStaysTheDefaultAndNoDeviceIsLeftAlone) {
  FakeEngine engine;
  engine.playout_ = {kSpeakers, kHeadset};
  DeviceMonitor monitor(engine, fastRetry());
  engine.monitor = &monitor;
  VolumeListener listener;
  monitor.addListener(&listener);
  monitor.setCurrentDevice(kSpeakers, false, true);
  engine.playout_ = {kHeadset, kSpeakers};  // the default moved to the headset
  monitor.processDeviceListChange();
  // Only the playout device is set, so only it is selected again.
  ASSERT_EQ(engine.selections.size(), 1u);
  EXPECT_TRUE(engine.selections[0].playout);
  EXPECT_EQ(engine.selections[0].index, 0);
  EXPECT_EQ(monitor.playoutDevice(), kHeadset);
  EXPECT_EQ(listener.updates, 1);
}

TEST(VoEDeviceMonitor, VolumesAreReportedOnTheHundredScaleWhenTheyChange) {
  FakeEngine engine;
  DeviceMonitor monitor(engine, fastRetry());
  engine.monitor = &monitor;
  monitor.setCurrentDevice(kHeadset, true, false);
  // Without listeners no volume is read.
  monitor.pollVolumes();
  EXPECT_EQ(engine.volumeReads, 0);

  VolumeListener listener;
  monitor.addListener(&listener);
  const std::vector<std::pair<uint32_t, int>> scale = {{128, 50}, {255, 100}, {0, 0}};
  for (auto [raw, expected] : scale) {
    engine.micVolume = raw;
    monitor.pollVolumes();
    ASSERT_FALSE(listener.reports.empty());
    EXPECT_EQ(listener.reports.back(), std::make_pair(expected, true)) << raw;
  }
  const size_t reported = listener.reports.size();
  monitor.pollVolumes();  // unchanged
  EXPECT_EQ(listener.reports.size(), reported);

  // The logger folds a repeated line; the lines around keep that visible.
  // What the monitor's watching thread logs meanwhile (with no sound server
  // to follow, that it has none) is not part of the sequence.
  qrv_test::ScopedCapture log;
  LOG_EVT("before close");
  monitor.close();
  monitor.close();
  LOG_EVT("after close");
  EXPECT_EQ(linesOfThisThread(log), (std::vector<std::string>{"before close", "Closing...", "after close"}));
  monitor.pollVolumes();
  EXPECT_EQ(listener.reports.size(), reported);
}

// Against a real sound server: the devices found at start are the starting
// point, a burst of new sinks is one report, a later event another.
TEST(VoEDeviceMonitor, WatchesTheSoundServerAndCoalescesBursts) {
  qrv_test::PulseDaemon daemon({{"headset", "Headset"}}, 0);
  ASSERT_EQ(daemon.error(), "");
  FakeEngine engine;
  DeviceMonitor monitor(engine);
  auto waitFor = [&](const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
  };
  ASSERT_TRUE(waitFor([&] { return monitor.watching(); }));
  std::vector<std::string> loads;
  for (int i = 0; i < 5; ++i)
    loads.push_back("load-module module-null-sink sink_name=more" + std::to_string(i) +
                    " sink_properties=device.description=More" + std::to_string(i));
  ASSERT_TRUE(daemon.pactl(loads));
  ASSERT_TRUE(waitFor([&] { return engine.changes >= 1; }));
  ASSERT_TRUE(daemon.pactl({"load-module module-null-sink sink_name=last sink_properties=device.description=Last"}));
  ASSERT_TRUE(waitFor([&] { return engine.changes >= 2; }));
  EXPECT_EQ(engine.changes, 2);
}

}  // namespace
}  // namespace VoE
}  // namespace gn
