// The client's sound-sharing device. The meeting's sound-sharing controller
// reads the first query as "sharing supported" and then subscribes to the
// device.
//
// Threads: UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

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

  // The device of this system, or the maker's (a test's) while one is set.
  static std::shared_ptr<SoundSharingDevice> create();
  static void setMaker(std::function<std::shared_ptr<SoundSharingDevice>()> maker);
};

class SoundSharingDeviceListener {
 public:
  virtual ~SoundSharingDeviceListener() = default;
  virtual void onStateChanged(SoundSharingDevice::State state) { (void)state; }
};

// The computer's sound on a PulseAudio desktop: what leaves the speakers is
// the default sink's monitor source, which the voice engine captures. Sharing
// is offered while the preference ("screen_sharing" "sound_sharing") allows
// it and the sound server names a default sink with a monitor; the device is
// ready while that monitor exists. Nothing is installed here, so the device
// never reports an installation (state 0): prepareDevice looks again and
// then reports, on the UI thread, stopped (ready) or failed. start and stop do nothing: the engine
// captures and mixes.
class SoundSharingDeviceLinux : public SoundSharingDevice {
 public:
  struct Environment {
    // The preference; unset: the application's preferences (on without them).
    std::function<bool()> allowed;
    // The default sink's monitor source, empty when there is none or the
    // server does not answer; unset: the sound server is asked.
    std::function<std::string()> defaultMonitor;
  };

  explicit SoundSharingDeviceLinux(Environment environment = {});

  void start() override {}
  void stop() override {}
  bool isSupported() const override;
  bool isAvailable() const override { return isSupported(); }
  void reset() override {}
  bool isDeviceReady() override;
  void prepareDevice() override;

  // Asks the sound server (PULSE_SERVER or the user's) for its default
  // sink's monitor source; empty without an answer within a second.
  static std::string askDefaultMonitor();

 private:
  Environment env_;
};

}  // namespace Devices
