// The script object "VirtualBackground" that ScriptOM hands out as
// "virtualBackground": the state of the user's camera background (no
// effect, blur, built-in or own pictures), the choice, the user's own
// pictures and the add-on's installation, over
// Video::VirtualBackgroundController.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "om/ControllerAdaptor.h"
#include "ui/engine/Value.h"

namespace Video {
class VirtualBackgroundController;
}

namespace OM {

class VirtualBackground : public ControllerAdaptor<VirtualBackground, ::Video::VirtualBackgroundController> {
 public:
  using ControllerAdaptor::ControllerAdaptor;

  uie::Value getState();
  void selectVirtualBackground(std::string effect);
  // file: the token of a picture the user chose in a file dialog.
  void addCustomVirtualBackground(std::string file);
  void removeCustomVirtualBackground(std::string effect);
  void cancelInstall();
  std::string getErrorMessage();
  void reinstallAddon();
  void UIUpdateVirtualBackgroundState();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~VirtualBackground() override = default;
};

}  // namespace OM
