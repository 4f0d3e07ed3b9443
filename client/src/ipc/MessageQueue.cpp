#include "ipc/MessageQueue.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/exceptions.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <boost/interprocess/permissions.hpp>
#include <vector>

#include "common/Logger.h"
#include "common/Processor.h"
#include "ipc/MessageQueueListener.h"

namespace bip = boost::interprocess;

namespace IPC {

namespace {

boost::posix_time::ptime deadlineAfter(std::chrono::milliseconds ms) {
  return boost::posix_time::microsec_clock::universal_time() +
         boost::posix_time::milliseconds(ms.count());
}

// The queue lives in a POSIX shared-memory object of the same name. A queue
// that another user made (or one readable by others) could hand our command
// line, secrets and all, to someone else: such a queue is not used.
bool ownedByThisUser(const std::string& name, std::string& why) {
  const int fd = ::shm_open(("/" + name).c_str(), O_RDONLY, 0);
  if (fd < 0) {
    why = "No such file or directory";
    return false;
  }
  struct stat st {};
  const bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
  ::close(fd);
  if (!ok) why = "the queue is not private to this user";
  return ok;
}

}  // namespace

struct MessageQueue::Impl {
  std::unique_ptr<bip::message_queue> queue;
};

MessageQueue::MessageQueue(std::string name, MessageQueueLimits limits)
    : name_(std::move(name)), limits_(limits), impl_(std::make_unique<Impl>()) {}

MessageQueue::~MessageQueue() {
  if (worker_) {
    running_ = false;
    wakeReceiver();
    worker_->stop(true);
    worker_.reset();
  }
  impl_->queue.reset();
  if (created_) bip::message_queue::remove(name_.c_str());
}

void MessageQueue::setListener(MessageQueueListener* listener) {
  std::lock_guard lock(listenerLock_);
  listener_ = listener;
}

std::string MessageQueue::forLog(const std::string& text) const {
  return logFilter_ ? logFilter_(text) : text;
}

void MessageQueue::startReceiving() {
  if (worker_) return;
  // The queue exists before this returns, so a later instance started at
  // once finds it.
  try {
    bip::message_queue::remove(name_.c_str());
    bip::permissions ownerOnly(0600);
    impl_->queue = std::make_unique<bip::message_queue>(
        bip::create_only, name_.c_str(), limits_.maxMessages, limits_.maxMessageSize, ownerOnly);
    created_ = true;
  } catch (const bip::interprocess_exception& e) {
    LOG_FLT("[MessageQueue] Couldn't create message queue %s %s", name_.c_str(), e.what());
    return;
  }
  worker_ = std::make_unique<ASIO::Processor>("APP_MQ");
  running_ = true;
  worker_->start();
  boost::asio::post(worker_->m_ioService, [this] { receiveLoop(); });
}

// The receiver sleeps in a blocking receive (no polling while idle), so a
// stop has to wake it: an empty message of the highest priority, put in
// without waiting. When the queue is full the receiver is not asleep and sees
// the stop on its next turn anyway.
void MessageQueue::wakeReceiver() {
  try {
    impl_->queue->try_send("", 0, kWakePriority);
  } catch (const bip::interprocess_exception& e) {
    LOG_FLT("[MessageQueue] Couldn't wake the receiver of %s %s", name_.c_str(), e.what());
  }
}

void MessageQueue::receiveLoop() {
  bip::message_queue& queue = *impl_->queue;
  try {
    std::vector<char> buffer(limits_.maxMessageSize);
    while (running_) {
      bip::message_queue::size_type received = 0;
      unsigned int priority = 0;
      queue.receive(buffer.data(), buffer.size(), received, priority);
      // Whatever woke us after a stop (the wake-up or a late text) is not
      // handed on: the owner is tearing the listener down.
      if (!running_) break;
      const std::string text(buffer.data(), received);
      {
        std::lock_guard lock(listenerLock_);
        if (listener_) listener_->onMessage(text);
      }
      LOG_INF("[MessageQueue] message received: %s", forLog(text).c_str());
    }
  } catch (const bip::interprocess_exception& e) {
    LOG_FLT("[MessageQueue] Couldn't create message queue %s %s", name_.c_str(), e.what());
  }
}

bool MessageQueue::send(const std::string& text) {
  try {
    std::string why;
    if (!ownedByThisUser(name_, why)) {
      LOG_FLT("[MessageQueue] Couldn't open message queue %s %s", name_.c_str(), why.c_str());
      return false;
    }
    bip::message_queue queue(bip::open_only, name_.c_str());
    if (text.size() > queue.get_max_msg_size()) {
      LOG_FLT("[MessageQueue] Couldn't open message queue %s the message is longer than %zu bytes",
              name_.c_str(), static_cast<size_t>(queue.get_max_msg_size()));
      return false;
    }
    if (!queue.timed_send(text.data(), text.size(), 0, deadlineAfter(limits_.sendTimeout))) {
      LOG_FLT("[MessageQueue] Couldn't send message: %s", forLog(text).c_str());
      return false;
    }
    LOG_INF("[MessageQueue] The message has been sent: %s", forLog(text).c_str());
    return true;
  } catch (const bip::interprocess_exception& e) {
    LOG_FLT("[MessageQueue] Couldn't open message queue %s %s", name_.c_str(), e.what());
    return false;
  }
}

}  // namespace IPC
