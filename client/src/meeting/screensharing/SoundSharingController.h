// The sharing of the computer's sound while the screen is shared. Until
// sound sharing is built: its state record, its change signals and the
// operations the screen-sharing controller and the share-item selection
// call, each applying the value to the record only.
// Thread: UI thread only.
#pragma once

#include <memory>

#include <boost/signals2/signal.hpp>

#include "ui/WithStateChangedSignal.h"

namespace Meeting {

class SoundSharingController : public std::enable_shared_from_this<SoundSharingController>,
                               public Controllers::WithStateChangedSignal {
 public:
  struct State {
    bool supported = false;
    bool installationInProgress = false;
    // The conference audio runs through the computer.
    bool canBeStarted = false;
    bool started = false;
    bool paused = false;
  };

  SoundSharingController() : Controllers::WithStateChangedSignal("meeting-screensharing-sound-change") {}

  // Stores the value and notifies when it changed and sound sharing is
  // supported.
  void setStarted(bool started) {
    if (!state.supported || state.started == started) return;
    state.started = started;
    changed();
  }
  void setPaused(bool paused) {
    if (!state.supported || state.paused == paused) return;
    state.paused = paused;
    changed();
  }
  // The sound device can take the computer's sound now.
  bool isDeviceReady() const { return deviceReady; }
  // Asks the device to get ready; its outcome comes through stateSignal.
  void prepareDevice() { ++prepareRequests; }

  State state;
  // Sound sharing can be used in this conference.
  bool available = false;
  bool deviceReady = true;
  int prepareRequests = 0;
  // The device's state: 0 while its installation runs, else ready or failed.
  boost::signals2::signal<void(int)> stateSignal;

 private:
  void changed() {
    stateSignal(state.installationInProgress ? 0 : 1);
    notifyStateChanged();
  }
};

}  // namespace Meeting
