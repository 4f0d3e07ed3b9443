// The client's sound-sharing device: a stand-in that offers sound sharing and
// does nothing else. The meeting's sound-sharing controller reads the first
// query as "sharing supported" and then subscribes to the device.
//
// Threads: UI thread.
#pragma once

#include <memory>

#include "common/Observable.h"

namespace Devices {

class SoundSharingDeviceListener;

class SoundSharingDevice : public std::enable_shared_from_this<SoundSharingDevice>,
                           public gn::Observable<SoundSharingDeviceListener> {
 public:
  // 0 while an installation runs; 1, 2 and 3 without one.
  enum class State { installing = 0, stopped = 1, started = 2, failed = 3 };

  virtual ~SoundSharingDevice() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual bool isSupported() const = 0;
  virtual bool isAvailable() const = 0;
  virtual void reset() = 0;
  // The device can take the computer's sound now.
  virtual bool isDeviceReady() { return true; }
  // Looks again; the outcome comes as a state change.
  virtual void prepareDevice() {}

  // The device of this system.
  static std::shared_ptr<SoundSharingDevice> create();
};

class SoundSharingDeviceListener {
 public:
  virtual ~SoundSharingDeviceListener() = default;
  virtual void onStateChanged(SoundSharingDevice::State state) { (void)state; }
};

// The commands do nothing, both queries answer true, and it never reports a
// change of state.
class SoundSharingDeviceLinux : public SoundSharingDevice {
 public:
  void start() override {}
  void stop() override {}
  bool isSupported() const override { return true; }
  bool isAvailable() const override { return true; }
  void reset() override {}
};

}  // namespace Devices
