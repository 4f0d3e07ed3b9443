// The process-wide watcher of audio endpoints, cameras and displays: three
// lists that other controllers read, rescanned when the system reports a
// change, with listeners told on the UI thread only when a list really
// changed. It also holds the playout and recording volumes that the audio
// devices controller applies to the running call.
//
// Threads: start, stop, the volumes and every notification on the UI thread;
// the getters from any thread (they copy under the monitor's lock).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/Observable.h"
#include "voip/vie/ViEEngine.h"

namespace Devices {

// The system's speakers and microphones by name, and its default ones (the
// devices of the communications role).
struct AudioDevices {
  std::vector<std::string> playoutDevices;
  std::string defaultPlayoutDevice;
  std::vector<std::string> recordDevices;
  std::string defaultRecordDevice;

  bool operator==(const AudioDevices&) const = default;
};

struct Display {
  int id = 0;
  std::string key;
  std::string name;

  bool operator==(const Display&) const = default;
};

class DevicesMonitorListener {
 public:
  virtual ~DevicesMonitorListener() = default;
  virtual void onAudioDevicesChanged() {}
  // No monitor sends it; the audio devices controller handles it.
  virtual void onDeviceVolumeChanged(const std::string& deviceName, bool isRecord) {
    (void)deviceName;
    (void)isRecord;
  }
  virtual void onVideoDevicesChanged() {}
  virtual void onDisplaysChanged() {}
};

class DevicesMonitor : public std::enable_shared_from_this<DevicesMonitor>,
                       public gn::Observable<DevicesMonitorListener> {
 public:
  virtual ~DevicesMonitor();
  // The monitor of this system.
  static std::shared_ptr<DevicesMonitor> create();

  virtual void start() {}
  virtual void stop() {}
  virtual bool hasVideoDevices() const { return false; }
  // Reads the cameras again now, on the calling thread; listeners are told
  // on the UI thread when the list changed.
  virtual void rescanVideoDevices() {}
  virtual std::vector<gn::ViE::Device> getVideoDevices() const { return {}; }
  virtual bool hasAudioDevices() const { return false; }
  virtual AudioDevices getAudioDevices() const { return {}; }
  virtual bool isVolumeSettable(const std::string& deviceName, bool isRecord) const;
  virtual int getVolume(const std::string& deviceName, bool isRecord) const;
  virtual void setVolume(const std::string& deviceName, bool isRecord, int volume);
  virtual void applyVolume(const std::string& deviceName, bool isRecord);
  virtual bool hasDisplays() const { return false; }
  virtual std::vector<Display> getDisplays() const { return {}; }
};

}  // namespace Devices
