// Watches the system's audio endpoints for the voice engine. This form raises
// no events of its own: it keeps what the engine tells it (the devices it
// selected) and answers the engine's checks; the watching comes later.
//
// Threads: the voice engine's loop.
#pragma once

#include <cstdint>

#include "voe/VoETypes.h"

namespace gn {
namespace VoE {

class DeviceMonitor {
 public:
  DeviceMonitor();
  ~DeviceMonitor();

  // The engine selected `device` for the direction (record or playout).
  void onDeviceSelected(const Device& device, bool record, bool isDefault);
  // The engine's 1 s housekeeping tick.
  void periodicCheck() {}
  // The engine rebuilt its device manager after a list change.
  void update() {}
  void stop() { m_stopped = true; }

  const Device& playoutDevice() const { return m_playout; }
  const Device& recordDevice() const { return m_record; }
  bool playoutIsDefault() const { return m_playoutDefault; }
  bool recordIsDefault() const { return m_recordDefault; }
  uint32_t selections() const { return m_selections; }
  bool stopped() const { return m_stopped; }

 private:
  Device m_playout;
  Device m_record;
  bool m_playoutDefault = false;
  bool m_recordDefault = false;
  uint32_t m_selections = 0;
  bool m_stopped = false;
};

}  // namespace VoE
}  // namespace gn
