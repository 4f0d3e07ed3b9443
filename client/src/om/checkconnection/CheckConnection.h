// The script object "CheckConnection" that ScriptOM hands out
// (a controller adaptor over CheckConnection::CheckConnectionController).
// Until its members are built it answers the neutral values that pages get
// without a running controller: "getState" gives undefined.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <utility>

#include "om/ControllerAdaptor.h"
#include "ui/engine/Value.h"

namespace CheckConnection {
class CheckConnectionController;
}

namespace OM {

class CheckConnection : public ControllerAdaptor<CheckConnection, ::CheckConnection::CheckConnectionController> {
 public:
  using ControllerAdaptor::ControllerAdaptor;

  uie::Value getState() { return uie::Value(); }

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~CheckConnection() override = default;
};

}  // namespace OM
