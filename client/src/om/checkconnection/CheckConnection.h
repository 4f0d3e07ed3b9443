// The script object "CheckConnection" that ScriptOM hands out (a controller
// adaptor over CheckConnection::CheckConnectionController): "start" and
// "stop" of the connection check, and "getState", which converts a copy of
// the controller's state. Without a controller it answers the neutral
// values: "getState" gives undefined, the methods do nothing.
//
// Threading: UI thread, like every script object.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "checkconnection/CheckConnectionController.h"
#include "om/ControllerAdaptor.h"
#include "ui/engine/Value.h"

namespace OM {

// The script texts of a stage's status and of the failed test; values
// outside the tables read "pending" and "online_configuration".
const char* checkStageStatusText(int32_t status);
const char* checkFailedTestText(int32_t stage);
// The state map, keys in the pages' order.
uie::Value checkConnectionStateToValue(const ::CheckConnection::CheckConnectionController::State& state);

class CheckConnection : public ControllerAdaptor<CheckConnection, ::CheckConnection::CheckConnectionController> {
 public:
  using ControllerAdaptor::ControllerAdaptor;

  uie::Value start();
  uie::Value stop();
  uie::Value getState();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~CheckConnection() override = default;
};

}  // namespace OM
