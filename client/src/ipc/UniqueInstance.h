// The single-instance channel: the named single-owner object that makes one
// process the primary instance, and the message queue through which later
// instances hand their command lines to it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ipc/MessageQueue.h"
#include "ipc/MessageQueueListener.h"

namespace IPC {

class UniqueObject;
class UniqueInstanceListener;

// Where the channel lives; tests point it at folders of their own.
struct ChannelOptions {
  // The lock file's folder; empty means runtimeFolder().
  std::filesystem::path folder;
  MessageQueueLimits limits;
  // How long "--restart" waits for the previous owner.
  std::chrono::milliseconds restartWait{5000};
  // How long a forwarding start waits for the running instance's answer;
  // a running instance that is still starting answers once it has.
  std::chrono::milliseconds answerWait{30000};
  // A start that finds the object free but began while the instance before
  // was still stopping does not become the primary instance: it came for
  // the program that was closing (see startedDuringAStop). A restart, which
  // waits for the old instance on purpose, leaves this off.
  bool refuseStartsDuringAStop = false;
  // When this start began, on the boot clock; 0: the process's start.
  int64_t startedAt = 0;
};

// What makes a shared-memory name this instance's own: "_", the user id, "_"
// and a digest of the lock file's folder. Shared-memory names are global to
// the machine, so the user id keeps users apart and the folder keeps separate
// sessions (and test runs) apart.
std::string instanceSuffix(const std::filesystem::path& folder);
// The queue's name: "MQ_", the instance name and the instance's suffix.
std::string queueName(const std::string& instanceName, const std::filesystem::path& folder);

// Texts that arrive while no listener is set are kept (up to kMaxPending) and
// handed to the next listener when it is set, so a command line forwarded
// while the primary is still starting is not lost; one more is answered
// kAnswerFull at once.
//
// Thread: startListening, setListener and destruction on the UI thread;
// onMessage on the queue's worker "APP_MQ". lock_ guards listener_ and
// pending_; a listener is never called after it has been cleared.
class UniqueInstance : public MessageQueueListener {
 public:
  static constexpr size_t kMaxPending = 16;
  // The answers a receiver gives: the text was carried out, or kept to be
  // carried out later; it was turned away because the receiver is busy, has
  // no room to keep it, or is closing.
  static constexpr const char* kAnswerTaken = "taken";
  static constexpr const char* kAnswerKept = "kept";
  static constexpr const char* kAnswerBusy = "busy";
  static constexpr const char* kAnswerFull = "full";
  static constexpr const char* kAnswerClosing = "closing";
  // Not a receiver's answer: what forward gives when the receiver ended
  // without answering.
  static constexpr const char* kAnswerGone = "gone";

  UniqueInstance();
  // Clears the listener, destroys the queue (stopping its worker), then
  // releases the single-owner object.
  ~UniqueInstance() override;
  UniqueInstance(const UniqueInstance&) = delete;
  UniqueInstance& operator=(const UniqueInstance&) = delete;

  void setChannelOptions(ChannelOptions options) { options_ = std::move(options); }
  // Masks what the channel writes to the log.
  void setChannelLogFilter(LogFilter filter);

  // Takes the single-owner object and makes the queue; only the owner starts
  // receiving. Answers true. A start that came during the previous owner's
  // stop lets go of the object at once and makes no queue.
  bool startListening(const std::string& instanceName);
  bool startedDuringAStop() const { return startedDuringAStop_; }
  // Starts receiving once this process owns the object (after a wait for a
  // previous owner); does nothing otherwise or when already receiving.
  void startReceivingIfOwner();

  // Sets or clears (null) the listener; a new listener first receives the
  // texts kept meanwhile, in order.
  void setListener(UniqueInstanceListener* listener);

  // The program has begun to stop (or called the stop off): from now on
  // every text is answered kAnswerClosing on the channel's worker, the texts
  // kept meanwhile too, as the program's loop may not run any more. The
  // lock file says so for a start that finds the object free afterwards.
  void setClosing(bool closing);

  void onMessage(const std::string& text, const Answer& answer) override;

  // A later instance: hands the text to the owner's queue and waits for its
  // answer (answerWait), kAnswerGone once the owner has ended without one.
  // Empty when it was not delivered or not answered.
  std::optional<std::string> forward(const std::string& text);

 protected:
  std::shared_ptr<UniqueObject> uniqueObject;
  std::unique_ptr<MessageQueue> queue;
  ChannelOptions options_;

 private:
  std::recursive_mutex lock_;
  UniqueInstanceListener* listener_ = nullptr;  // guarded by lock_
  std::vector<std::pair<std::string, Answer>> pending_;  // guarded by lock_
  bool closing_ = false;  // guarded by lock_
  bool startedDuringAStop_ = false;
  LogFilter logFilter_;
};

}  // namespace IPC
