// A named inter-process message queue (boost::interprocess) carrying single
// texts from later instances of the program to the primary one.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ipc/MessageQueueListener.h"

namespace ASIO {
class Processor;
}

namespace IPC {

// Turns a text into the form that may be logged (secrets masked).
using LogFilter = std::function<std::string(const std::string&)>;

struct MessageQueueLimits {
  // The largest text; longer ones cannot be sent.
  size_t maxMessageSize = 65535;
  // Texts the queue holds before a sender has to wait.
  size_t maxMessages = 8;
  // Not used by the receiver any more: it blocks until a text arrives and a
  // stop wakes it at once. Kept so that callers that set it still build.
  std::chrono::milliseconds receiveTimeout{1000};
  // How long a sender waits for room in a full queue before giving up.
  std::chrono::milliseconds sendTimeout{1000};
};

// The receiving side removes a queue left behind under its name, creates it
// owner-only and then, on its own worker "APP_MQ", hands every received text
// to the listener. The sending side opens the existing queue (never creates
// it) and checks that it belongs to this user before it puts a text in.
//
// Thread: made, started and destroyed on the UI thread; send on any thread;
// the listener is called on "APP_MQ" under listenerLock_.
class MessageQueue {
 public:
  MessageQueue(std::string name, MessageQueueLimits limits = {});
  // Stops the worker, wakes its blocked receive and joins it, then removes
  // the queue when this object created it.
  ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  void setListener(MessageQueueListener* listener);
  void setLogFilter(LogFilter filter) { logFilter_ = std::move(filter); }

  // Creates the queue, then starts the worker and its receive loop; a second
  // call does nothing.
  void startReceiving();
  bool receiving() const { return running_.load(); }

  // Puts the text in as one message; waits up to the send timeout while the
  // queue is full. False, with a FLT line, when the text was not delivered.
  bool send(const std::string& text);
  // The same with a private queue of this process for the receiver's
  // answer, which it then waits for up to `wait`, or until `receiverGone`
  // (asked every kGoneCheck while it waits) says that the receiver has
  // ended. Empty when the text was not delivered (FLT line) or no answer
  // came (WRN line).
  std::optional<std::string> sendAndWait(const std::string& text, std::chrono::milliseconds wait,
                                         const std::function<bool()>& receiverGone = {});
  static constexpr std::chrono::milliseconds kGoneCheck{100};
  // Whether the receiver's queue is there to be sent to (it is made when
  // the receiver starts receiving and removed when the receiver ends).
  bool exists() const;

  const std::string& name() const { return name_; }

 private:
  struct Impl;

  void receiveLoop();
  void wakeReceiver();
  // Above what senders use (0), so the wake-up is taken before queued texts.
  static constexpr unsigned int kWakePriority = 1;
  std::string forLog(const std::string& text) const;
  // The answer to a received text that names its sender's queue; empty for
  // a text without one or with a name that is not this queue's own form.
  Answer answerFor(const std::string& replyQueue) const;

  const std::string name_;
  const MessageQueueLimits limits_;
  LogFilter logFilter_;
  std::recursive_mutex listenerLock_;
  MessageQueueListener* listener_ = nullptr;  // guarded by listenerLock_
  std::atomic<bool> running_{false};
  std::atomic<bool> created_{false};  // this object created the named queue
  std::unique_ptr<Impl> impl_;  // the created queue, used by the worker
  std::unique_ptr<ASIO::Processor> worker_;
};

}  // namespace IPC
