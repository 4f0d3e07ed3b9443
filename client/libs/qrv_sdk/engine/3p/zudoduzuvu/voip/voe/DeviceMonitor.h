// Watches the system's speakers and microphones for the voice engine. Its
// thread ("WINDEVS") follows the sound server; when the active devices or the
// defaults really changed it tells the engine, which rebuilds its device
// manager and asks the monitor to re-select the devices in use. It remembers
// which playout and recording device the engine uses and reports their
// volumes to its listeners.
//
// Threads: the watching on the monitor's own thread (it only calls the
// engine's onDevicesChanged); everything else — processDeviceListChange,
// setCurrentDevice, pollVolumes, close, the listeners — on the engine's loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <vector>

#include "voe/VoETypes.h"

namespace gn {
namespace VoE {

class PulseWatcher;

class DeviceMonitor {
 public:
  // What the monitor needs of the voice engine.
  class Engine {
   public:
    virtual ~Engine() = default;
    // Any thread: the devices changed; the engine later runs
    // processDeviceListChange on its loop.
    virtual void onDevicesChanged() = 0;
    // Engine loop: selects the device at that index of the engine's list and,
    // when `apply`, calls back setCurrentDevice.
    virtual void setDevice(int32_t index, bool apply, bool playout, bool isDefault) = 0;
    // Engine loop: the engine's lists, index 0 the system's default device.
    virtual std::vector<Device> playoutDevices() = 0;
    virtual std::vector<Device> recordDevices() = 0;
    // Engine loop: 0..255.
    virtual uint32_t microphoneVolume() = 0;
    virtual uint32_t speakerVolume() = 0;
  };

  class Listener {
   public:
    virtual ~Listener() = default;
    virtual void onDeviceListUpdated() {}
    // 0..100.
    virtual void onVolumeChanged(int volume, bool recording) {
      (void)volume;
      (void)recording;
    }
  };

  struct Timing {
    std::chrono::milliseconds coalesce{500};
    std::chrono::milliseconds retry{50};
  };

  // `engine` must outlive the monitor. Starts watching at once.
  explicit DeviceMonitor(Engine& engine);
  DeviceMonitor(Engine& engine, Timing timing);
  ~DeviceMonitor();
  DeviceMonitor(const DeviceMonitor&) = delete;
  DeviceMonitor& operator=(const DeviceMonitor&) = delete;

  void processDeviceListChange();
  void setCurrentDevice(const Device& device, bool recording, bool isDefault);
  void pollVolumes();
  // Empties the listener set; the watching goes on until destruction.
  void close();

  void addListener(Listener* listener) { m_listeners.insert(listener); }
  void removeListener(Listener* listener) { m_listeners.erase(listener); }
  // Whether the periodic volume check has anyone to tell.
  bool hasListeners() const { return !m_listeners.empty(); }

  // Any thread: the starting devices are known and changes are followed.
  bool watching() const { return m_watching; }

  const Device& recordDevice() const { return m_record; }
  const Device& playoutDevice() const { return m_playout; }
  bool recordIsDefault() const { return m_recordDefault; }
  bool playoutIsDefault() const { return m_playoutDefault; }

 private:
  struct Snapshot {
    std::vector<Device> render;
    Device defaultRender;
    std::vector<Device> capture;
    Device defaultCapture;
    bool operator==(const Snapshot&) const = default;
  };

  // Takes the devices as the server lists them; with `report`, tells the
  // engine when they differ from the last ones.
  void refresh(bool report);
  void reselect(bool recording);

  Engine& m_engine;
  const Timing m_timing;

  // Engine loop only.
  Device m_record;
  Device m_playout;
  bool m_recordDefault = false;
  bool m_playoutDefault = false;
  int m_lastRecordVolume = -1;
  int m_lastPlayoutVolume = -1;
  bool m_updating = false;
  bool m_retryNeeded = false;
  std::set<Listener*> m_listeners;
  bool m_closed = false;

  std::shared_mutex m_snapshotLock;  // guards m_snapshot
  Snapshot m_snapshot;
  std::atomic<bool> m_watching{false};
  std::unique_ptr<PulseWatcher> m_watcher;
};

}  // namespace VoE
}  // namespace gn
