// The sharing of the computer's sound while the screen is shared: whether it
// is possible on this machine (the sound-sharing device's answer, fixed at
// construction), whether it may start now (the conference's audio runs over
// the computer), and whether it is started and paused. Both flags reach the
// SDK's VoIP feature together in every apply; when the conference's audio
// leaves the computer, sound sharing stops with a notification.
//
// Thread: UI thread only (the device reports there too). Made by the
// screen-sharing controller, last of its companions, and destroyed with it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "devices/SoundSharingDevice.h"
#include "ui/WithStateChangedSignal.h"

namespace Meeting {

class SoundSharingController : public std::enable_shared_from_this<SoundSharingController>,
                               public Controllers::WithStateChangedSignal,
                               public Devices::SoundSharingDeviceListener {
 public:
  struct State {
    bool supported = false;
    bool installationInProgress = false;
    // The conference audio runs through the computer.
    bool canBeStarted = false;
    bool started = false;
    bool paused = false;
  };

  // device: the platform's device; empty makes this system's.
  explicit SoundSharingController(std::shared_ptr<Devices::SoundSharingDevice> device = {});
  ~SoundSharingController() override;

  // When supported and the conference audio runs through the computer.
  void setStarted(bool started);
  // When supported.
  void setPaused(bool paused);
  // Hands started and paused to the SDK's VoIP feature.
  void apply();
  // The device can take the computer's sound now.
  virtual bool isDeviceReady();
  // Asks the device to get ready; its outcome comes through stateSignal.
  virtual void prepareDevice();

  // The device's state.
  void onStateChanged(Devices::SoundSharingDevice::State state) override;

  // Public for the audio controller's signal and tests.
  void onMeetingActive(bool active);
  void onAudioChanged();
  // A desktop notification (tests replace it).
  std::function<void(const std::string&)> notifyUser;

  State state;
  // Sound sharing can be used in this conference.
  bool available = false;
  // Every device state, as its number (0 installing; 1, 2 and 3 not).
  boost::signals2::signal<void(int)> stateSignal;

 private:
  void changed() { notifyStateChanged(); }

  std::shared_ptr<Devices::SoundSharingDevice> device_;
  boost::signals2::scoped_connection meetingConnection_;
  boost::signals2::scoped_connection audioConnection_;
  bool listening_ = false;
};

}  // namespace Meeting
