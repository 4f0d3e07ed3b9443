// What a UI windows controller tells its listeners about tracked windows.
// Callers name these notifications in two ways (opened/closed and
// registered/unregistered, with or without the handle); a listener overrides
// one name of each pair and the defaults forward to the others.
//
// Threading: called on the UI thread.
#pragma once

#include <string>

#include "ui/engine/Element.h"

namespace Controllers {

struct UIWindowsControllerListener {
  virtual ~UIWindowsControllerListener() = default;

  // A tracked window's page has loaded.
  virtual void onWindowOpened(const std::string& id, uie::NativeHandle handle) {
    onWindowRegistered(id, handle);
  }
  // A tracked window has gone.
  virtual void onWindowClosed(const std::string& id) { onWindowUnregistered(id); }

  virtual void onWindowRegistered(const std::string& id, uie::NativeHandle /*handle*/) {
    onWindowOpened(id);
  }
  virtual void onWindowUnregistered(const std::string& /*id*/) {}
  // For listeners that need only the id.
  virtual void onWindowOpened(const std::string& /*id*/) {}
};

}  // namespace Controllers
