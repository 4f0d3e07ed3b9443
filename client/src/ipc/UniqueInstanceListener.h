// The receiver of command lines forwarded by later instances.
#pragma once

#include <string>

namespace IPC {

// Called on the channel's worker thread "APP_MQ" (or, for texts kept while no
// listener was set, on the thread that sets the listener), under the
// channel's lock: an implementation only copies the text and hands it on.
class UniqueInstanceListener {
 public:
  virtual ~UniqueInstanceListener() = default;
  virtual void onInstanceMessage(const std::string& text) = 0;
};

}  // namespace IPC
