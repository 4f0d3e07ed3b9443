// The receiver of command lines forwarded by later instances.
#pragma once

#include <string>

#include "ipc/MessageQueueListener.h"

namespace IPC {

// Called on the channel's worker thread "APP_MQ" (or, for texts kept while no
// listener was set, on the thread that sets the listener), under the
// channel's lock: an implementation only copies the text and the answer and
// hands them on; it answers the sender once it knows whether it takes the
// text.
class UniqueInstanceListener {
 public:
  virtual ~UniqueInstanceListener() = default;
  virtual void onInstanceMessage(const std::string& text, const Answer& answer) = 0;
};

}  // namespace IPC
