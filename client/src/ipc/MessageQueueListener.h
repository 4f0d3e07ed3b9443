// The receiving end of a message queue.
#pragma once

#include <string>

namespace IPC {

// Called on the queue's worker thread "APP_MQ", under the queue's lock.
class MessageQueueListener {
 public:
  virtual ~MessageQueueListener() = default;
  virtual void onMessage(const std::string& text) { (void)text; }
};

}  // namespace IPC
