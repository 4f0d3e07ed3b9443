// The receiving end of a message queue.
#pragma once

#include <functional>
#include <string>

namespace IPC {

// How the receiver answers the sender of one text: callable on any thread,
// once (later calls do nothing). Empty when the sender waits for no answer.
using Answer = std::function<void(const std::string& answer)>;

// Called on the queue's worker thread "APP_MQ", under the queue's lock.
class MessageQueueListener {
 public:
  virtual ~MessageQueueListener() = default;
  virtual void onMessage(const std::string& text, const Answer& answer) {
    (void)text;
    (void)answer;
  }
};

}  // namespace IPC
