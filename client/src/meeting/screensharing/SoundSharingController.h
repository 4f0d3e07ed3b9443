// The sharing of the computer's sound while the screen is shared. Until
// sharing is built: its state record and change signal, driven by whoever
// holds it.
// Thread: UI thread only.
#pragma once

#include <memory>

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

  State state;
  // Sound sharing can be used in this conference.
  bool available = false;
};

}  // namespace Meeting
