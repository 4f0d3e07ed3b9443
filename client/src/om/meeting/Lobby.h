// The script object "Lobby": the participant's lobby between joining a
// meeting and being in it (the audio choice, the camera preview, dial-in,
// the wait for admission). A controller adaptor over the meeting
// controller's Meeting::LobbyController: every method reads the lobby's
// state or calls one lobby operation; the lobby announces each change with
// "meeting-lobby-change".
//
// Threading: UI thread, like every script object. Made by the meeting
// script object on the first read of "lobby" and kept across meetings.
#pragma once

#include <cstdint>
#include <string>

#include "om/ControllerAdaptor.h"
#include "ui/engine/Value.h"

namespace Meeting {
class LobbyController;
}

namespace OM {

class Lobby : public ControllerAdaptor<Lobby, ::Meeting::LobbyController> {
 public:
  using ControllerAdaptor::ControllerAdaptor;

  uie::Value getState();
  void setDialNumber(int32_t id);
  void continueWithVoIP();
  void continueWithDialIn();
  void requestClose();
  void cancel();
  void openPreferences();
  void back();
  void chooseAudioOption();
  void selectAudioOption(std::string option);
  void toggleCapture();
  void copyNumberToClipboard();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Lobby() override = default;
};

}  // namespace OM
