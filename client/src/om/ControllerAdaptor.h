// The base of script objects bound to one controller: it keeps the controller
// alive for as long as the script object lives. It listens to nothing; the
// controller posts its UI event on a change and the pages read again.
//
// Threading: UI thread, like every script object.
#pragma once

#include <memory>
#include <utility>

#include "ui/engine/Asset.h"

namespace OM {

template <class T, class Controller>
class ControllerAdaptor : public sciter::om::asset<T> {
 public:
  explicit ControllerAdaptor(std::shared_ptr<Controller> controller)
      : controller(std::move(controller)) {}

 protected:
  ~ControllerAdaptor() override = default;

  // May be empty where the program does not have the controller yet; the
  // object then answers neutral values.
  const std::shared_ptr<Controller> controller;
};

}  // namespace OM
