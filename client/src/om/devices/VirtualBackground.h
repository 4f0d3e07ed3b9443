// The script object "VirtualBackground" that ScriptOM hands out
// (a controller adaptor over Video::VirtualBackgroundController).
// Until its members are built it answers the neutral values that pages get
// without a running controller: "getState" gives undefined.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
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

  uie::Value getState() { return uie::Value(); }

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~VirtualBackground() override = default;
};

}  // namespace OM
