// The script object "Screen" that ScriptOM hands out
// (a controller adaptor over Screen::ScreenController).
// Until its members are built it answers the neutral values that pages get
// without a running controller: "getState" gives undefined.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <utility>

#include "om/ControllerAdaptor.h"
#include "ui/engine/Value.h"

namespace Screen {
class ScreenController;
}

namespace OM {

class Screen : public ControllerAdaptor<Screen, ::Screen::ScreenController> {
 public:
  using ControllerAdaptor::ControllerAdaptor;

  uie::Value getState() { return uie::Value(); }

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~Screen() override = default;
};

}  // namespace OM
