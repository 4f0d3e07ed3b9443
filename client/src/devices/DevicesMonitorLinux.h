// The device monitor of this system: speakers and microphones from the sound
// server (a context subscribed to sink, source and server events), cameras
// from the kernel's "video4linux" device events, displays from XRandR events
// when there is a display. All of it runs on one thread, "WINDEVS".
//
// Each list has a timer: its first event arms it and later ones are absorbed,
// so a burst costs one rescan after the delay from the burst's first event.
// At start all three are armed with the short start delay.
//
// Threads: start, stop and the volumes on the UI thread; the getters from any
// thread (copies under m_lock); rescans on "WINDEVS"; listeners on the UI
// thread, posted with a reference to the monitor.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "adm/PulseWatcher.h"
#include "devices/DevicesMonitor.h"

namespace Devices {

namespace detail {
class CameraEvents;
class DisplayEvents;
}  // namespace detail

class DevicesMonitorLinux : public DevicesMonitor {
 public:
  struct Options {
    std::chrono::milliseconds startDelay{100};
    std::chrono::milliseconds videoDelay{1000};
    std::chrono::milliseconds audioDelay{500};
    std::chrono::milliseconds displayDelay{500};
    // The cameras as the meeting session's video feature lists them after a
    // refresh; nothing when there is no session or no video feature. Called on
    // "WINDEVS". Empty: no source of cameras yet.
    std::function<std::optional<std::vector<gn::ViE::Device>>()> cameras;
    // Whether to follow XRandR when a display can be opened.
    bool displays = true;
  };

  DevicesMonitorLinux();
  explicit DevicesMonitorLinux(Options options);
  ~DevicesMonitorLinux() override;

  void start() override;
  void stop() override;
  bool hasVideoDevices() const override;
  void rescanVideoDevices() override { refreshVideoDevices(); }
  std::vector<gn::ViE::Device> getVideoDevices() const override;
  bool hasAudioDevices() const override;
  AudioDevices getAudioDevices() const override;
  bool isVolumeSettable(const std::string& deviceName, bool isRecord) const override;
  int getVolume(const std::string& deviceName, bool isRecord) const override;
  void setVolume(const std::string& deviceName, bool isRecord, int volume) override;
  void applyVolume(const std::string& deviceName, bool isRecord) override;
  bool hasDisplays() const override;
  std::vector<Display> getDisplays() const override;

  // How many audio rescans ran since construction (any thread).
  int audioRescans() const { return m_audioRescans; }

 private:
  enum Timer { kVideoTimer = 1, kAudioTimer = 2, kDisplayTimer = 3 };

  void onReady();
  void onFired(int timer);
  void onFinished();
  void refreshVideoDevices();
  void refreshAudioDevices();
  void refreshDisplays();
  void post(void (DevicesMonitorListener::*call)());

  const Options m_options;
  gn::VoE::PulseWatcher m_watcher;
  std::atomic<int> m_audioRescans{0};

  // Loop thread only.
  std::unique_ptr<detail::CameraEvents> m_cameraEvents;
  std::unique_ptr<detail::DisplayEvents> m_displayEvents;

  mutable std::shared_mutex m_lock;  // guards everything below
  std::vector<gn::ViE::Device> m_videoDevices;
  bool m_videoScanned = false;
  AudioDevices m_audioDevices;
  bool m_audioScanned = false;
  std::vector<Display> m_displays;
  bool m_displaysScanned = false;
  int m_recordVolume = 100;
  int m_playoutVolume = 100;
};

}  // namespace Devices
