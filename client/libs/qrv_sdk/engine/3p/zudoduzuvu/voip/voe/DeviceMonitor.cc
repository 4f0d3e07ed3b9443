/*
 * Turns sound server events into device re-selections and listener calls. An event arms a timer;
 * when it fires, the endpoints are listed again and compared with the stored snapshot, and a
 * difference goes to the engine as onDevicesChanged. The engine later runs processDeviceListChange
 * on its loop, which selects the remembered devices again through setDevice; that calls back
 * setCurrentDevice, where the result is accepted or a retry is asked for. Volumes are polled from
 * the engine, not taken from these events.
 */
#include "voe/DeviceMonitor.h"

#include <exception>
#include <thread>

#include "adm/PulseWatcher.h"
#include "common/Logger.h"

namespace gn {
namespace VoE {

namespace {

constexpr int kRefreshTimer = 1;

Device toDevice(const PulseEndpoint& e) { return Device(e.name, e.guid); }

std::vector<Device> toDevices(const std::vector<PulseEndpoint>& list) {
  std::vector<Device> out;
  out.reserve(list.size());
  for (const auto& e : list) out.push_back(toDevice(e));
  return out;
}

}  // namespace

DeviceMonitor::DeviceMonitor(Engine& engine) : DeviceMonitor(engine, Timing{}) {}

DeviceMonitor::DeviceMonitor(Engine& engine, Timing timing) : m_engine(engine), m_timing(timing) {
  LOG_EVT("Starting system events listening...");
  m_watcher = std::make_unique<PulseWatcher>(
      "WINDEVS", PulseWatcher::Handlers{
                     // The devices as the engine has just listed them are the
                     // starting point: only a later change is worth a rebuild.
                     [this] {
                       refresh(false);
                       m_watching = true;
                     },
                     [](PulseWatcher::Failure failure, int code) {
                       // A machine without a sound server is a set-up, not a fault.
                       if (PulseWatcher::noServer(failure, code))
                         LOG_INF("No sound server: sound devices are not followed");
                       else if (failure == PulseWatcher::Failure::connect)
                         LOG_FLT("Failed to create audio device enumerator (%08x)", static_cast<unsigned>(code));
                       else
                         LOG_FLT("Failed to register audio endpoint notification callback (%08x)",
                                 static_cast<unsigned>(code));
                     },
                     [this] { m_watcher->arm(kRefreshTimer, m_timing.coalesce); },
                     [this](int) { refresh(true); },
                     {},
                 });
  // Started only once m_watcher is assigned, because the handlers reach the watcher through that
  // member.
  if (!m_watcher->start()) LOG_FLT("Failed to create devices monitor thread");
  LOG_EVT("Started system events listening");
}

DeviceMonitor::~DeviceMonitor() {
  close();
  // The handlers capture this, so the watcher stops while the members they use still exist.
  m_watcher->stop();
}

void DeviceMonitor::refresh(bool report) {
  PulseEndpoints endpoints;
  // A listing cut short keeps what came, as an enumeration that fails midway.
  m_watcher->list(endpoints);
  // Filled by position: playout and record have the same types, so swapping them would still
  // compile.
  Snapshot fresh{toDevices(endpoints.playout), toDevice(endpoints.defaultPlayout), toDevices(endpoints.record),
                 toDevice(endpoints.defaultRecord)};
  std::unique_lock<std::shared_mutex> guard(m_snapshotLock);
  // Vectors compare in order, so the same devices listed in another order count as a change.
  if (fresh == m_snapshot) return;
  m_snapshot = std::move(fresh);
  if (report) m_engine.onDevicesChanged();
}

void DeviceMonitor::reselect(bool recording) {
  const Device& current = recording ? m_record : m_playout;
  if (current.guid.empty() && current.name.empty()) return;
  const bool wasDefault = recording ? m_recordDefault : m_playoutDefault;
  int32_t index = 0;
  bool isDefault = true;
  // A device that was the default follows the default, whichever device that is now. Another one
  // is looked up by guid, since its index may have moved; if it is gone, index 0 and isDefault
  // stand and the default replaces it.
  if (!wasDefault) {
    const auto list = recording ? m_engine.recordDevices() : m_engine.playoutDevices();
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].guid == current.guid) {
        index = static_cast<int32_t>(i);
        isDefault = false;
        break;
      }
    }
  }
  m_engine.setDevice(index, true, !recording, isDefault);
}

void DeviceMonitor::processDeviceListChange() {
  LOG_EVT("DeviceMonitor got device list changed event");
  // Three attempts with two pauses between them: at the default 50 ms the engine's loop is held
  // for about 100 ms at most.
  int attempts = 3;
  m_updating = true;
  for (;;) {
    m_retryNeeded = false;
    reselect(true);
    reselect(false);
    if (!m_retryNeeded) break;
    LOG_WRN("Failed to update devices");
    if (--attempts == 0) break;
    std::this_thread::sleep_for(m_timing.retry);
  }
  m_updating = false;
  // Still set after a third failed attempt; left so, it would make setCurrentDevice ignore every
  // later device.
  m_retryNeeded = false;
  // Iterates a copy, so a listener may add or remove listeners from within its call.
  const std::set<Listener*> listeners = m_listeners;
  for (Listener* listener : listeners) {
    try {
      listener->onDeviceListUpdated();
    } catch (const std::exception& e) {
      LOG_FLT("DeviceMonitor's listener(%p) failed to handle event about devices list changes: %s",
              static_cast<void*>(listener), e.what());
    }
  }
}

void DeviceMonitor::setCurrentDevice(const Device& device, bool recording, bool isDefault) {
  Device& current = recording ? m_record : m_playout;
  bool& currentDefault = recording ? m_recordDefault : m_playoutDefault;
  if ((device != current || isDefault != currentDefault) && !m_retryNeeded) {
    // The same endpoint under a new name is the device asked for: only the
    // lists changing under the update (another endpoint at the index) calls
    // for a retry.
    const bool renamed = !current.guid.empty() && device.guid == current.guid;
    // Example: reselect found the guid at index 2, but by the time setDevice runs another endpoint
    // sits there. The remembered device is kept, so the next attempt searches for it again.
    if (m_updating && !isDefault && !renamed) {
      m_retryNeeded = true;
      return;
    }
    current = device;
    currentDefault = isDefault;
    LOG_EVT("Changed current %s device to %s:%s%s", recording ? "record" : "playout", device.name.c_str(),
            device.guid.c_str(), isDefault ? " DEFAULT" : "");
  }
  // No percentage equals -1, so the next poll that runs reports both volumes even when unchanged.
  m_lastRecordVolume = -1;
  m_lastPlayoutVolume = -1;
  pollVolumes();
}

void DeviceMonitor::pollVolumes() {
  if (m_listeners.empty() || m_updating) return;
  auto report = [this](const Device& device, uint32_t (Engine::*read)(), int& last, bool recording) {
    if (device.guid.empty() && device.name.empty()) return;
    const uint32_t raw = (m_engine.*read)();
    // Truncates to a percentage: 128 gives 50, 255 gives 100. Neighbouring raw values can share
    // one and are then not reported again.
    const int volume = static_cast<int>(static_cast<float>(raw) / 255.0f * 100);
    if (volume == last) return;
    last = volume;
    const std::set<Listener*> listeners = m_listeners;
    for (Listener* listener : listeners) listener->onVolumeChanged(volume, recording);
  };
  report(m_record, &Engine::microphoneVolume, m_lastRecordVolume, true);
  report(m_playout, &Engine::speakerVolume, m_lastPlayoutVolume, false);
}

void DeviceMonitor::close() {
  if (m_closed) return;
  m_closed = true;
  LOG_EVT("Closing...");
  m_listeners.clear();
}

}  // namespace VoE
}  // namespace gn
