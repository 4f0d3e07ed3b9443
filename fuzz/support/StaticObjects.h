// The process's static objects (the packet types' shared instances and the
// like), made before the first input as the SDK makes them at its start.
#pragma once

#include "common/SOM.h"

namespace Fuzz {

// Call at the start of every input; the objects are made once per process.
inline void createStaticObjects() {
  static const bool created = [] {
    Utils::SOM::instance().createAll();
    return true;
  }();
  (void)created;
}

}  // namespace Fuzz
