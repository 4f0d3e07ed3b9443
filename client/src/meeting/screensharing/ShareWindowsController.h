// The frames drawn around what is shared. Until they are built: the state
// the screen-sharing controller sets and its change event.
// Thread: UI thread only.
#pragma once

#include <cstdint>

#include "ui/UIEvents.h"

namespace Meeting {

class ScreenSharingController;
class WhiteboardController;

class ShareWindowsController {
 public:
  struct State {
    bool shown = false;
    int32_t display = -1;
    bool whiteboardWindowShown = false;
  };

  void start(ScreenSharingController* /*owner*/, WhiteboardController* /*whiteboard*/) { started = true; }
  void stop() {
    started = false;
    state = {};
  }
  void show(int32_t display) {
    state.shown = true;
    state.display = display;
  }
  void hide() { state.shown = false; }
  // Posts "share-windows-change" when the flag changed.
  void setWhiteboardWindowShown(bool shown) {
    if (state.whiteboardWindowShown == shown) return;
    state.whiteboardWindowShown = shown;
    ::postUIEvent("share-windows-change");
  }

  State state;
  bool started = false;
};

}  // namespace Meeting
