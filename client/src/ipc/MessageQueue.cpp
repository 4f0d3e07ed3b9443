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
#include <algorithm>
#include <atomic>
#include <memory>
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

// A sender's answer queue: the queue's name, "_r" and the sender's process
// id. The separator between the text and that name is a zero byte, which no
// command line holds.
constexpr char kReplySeparator = '\0';
constexpr const char* kReplySuffix = "_r";
constexpr size_t kMaxAnswer = 64;

std::string replyQueueName(const std::string& queue) { return queue + kReplySuffix + std::to_string(::getpid()); }

bool isReplyQueueOf(const std::string& queue, const std::string& reply) {
  const std::string prefix = queue + kReplySuffix;
  if (reply.size() <= prefix.size() || reply.size() > prefix.size() + 10 || reply.rfind(prefix, 0) != 0) return false;
  return reply.find_first_not_of("0123456789", prefix.size()) == std::string::npos;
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
      std::string text(buffer.data(), received);
      Answer answer;
      if (const size_t at = text.find(kReplySeparator); at != std::string::npos) {
        answer = answerFor(text.substr(at + 1));
        text.resize(at);
      }
      {
        std::lock_guard lock(listenerLock_);
        if (listener_) listener_->onMessage(text, answer);
      }
      LOG_INF("[MessageQueue] message received: %s", forLog(text).c_str());
    }
  } catch (const bip::interprocess_exception& e) {
    LOG_FLT("[MessageQueue] Couldn't create message queue %s %s", name_.c_str(), e.what());
  }
}

Answer MessageQueue::answerFor(const std::string& replyQueue) const {
  if (!isReplyQueueOf(name_, replyQueue)) {
    LOG_WRN("[MessageQueue] a text names no answer queue of %s; it gets no answer", name_.c_str());
    return {};
  }
  auto answered = std::make_shared<std::atomic<bool>>(false);
  return [replyQueue, answered](const std::string& answer) {
    if (answered->exchange(true)) return;
    try {
      std::string why;
      if (!ownedByThisUser(replyQueue, why)) {
        LOG_WRN("[MessageQueue] cannot answer %s: %s", replyQueue.c_str(), why.c_str());
        return;
      }
      bip::message_queue queue(bip::open_only, replyQueue.c_str());
      if (!queue.try_send(answer.data(), std::min(answer.size(), kMaxAnswer), 0))
        LOG_WRN("[MessageQueue] cannot answer %s: its queue is full", replyQueue.c_str());
    } catch (const bip::interprocess_exception& e) {
      // The sender stopped waiting and removed its queue.
      LOG_WRN("[MessageQueue] cannot answer %s: %s", replyQueue.c_str(), e.what());
    }
  };
}

std::optional<std::string> MessageQueue::sendAndWait(const std::string& text, std::chrono::milliseconds wait,
                                                     const std::function<bool()>& receiverGone) {
  const std::string replyName = replyQueueName(name_);
  std::unique_ptr<bip::message_queue> reply;
  try {
    bip::message_queue::remove(replyName.c_str());
    reply = std::make_unique<bip::message_queue>(bip::create_only, replyName.c_str(), 1, kMaxAnswer,
                                                 bip::permissions(0600));
  } catch (const bip::interprocess_exception& e) {
    LOG_FLT("[MessageQueue] Couldn't create message queue %s %s", replyName.c_str(), e.what());
    return std::nullopt;
  }
  struct Remove {
    const std::string& name;
    ~Remove() { bip::message_queue::remove(name.c_str()); }
  } remove{replyName};
  if (!send(text + kReplySeparator + replyName)) return std::nullopt;
  char buffer[kMaxAnswer];
  bip::message_queue::size_type received = 0;
  unsigned int priority = 0;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  try {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      if (reply->timed_receive(buffer, sizeof buffer, received, priority, deadlineAfter(std::min(left, kGoneCheck))))
        return std::string(buffer, received);
      // A receiver that ended may have answered just before it went.
      if (receiverGone && receiverGone()) {
        if (reply->try_receive(buffer, sizeof buffer, received, priority)) return std::string(buffer, received);
        LOG_WRN("[MessageQueue] the receiver of %s ended without an answer", name_.c_str());
        return std::nullopt;
      }
    }
  } catch (const bip::interprocess_exception& e) {
    LOG_FLT("[MessageQueue] Couldn't receive from message queue %s %s", replyName.c_str(), e.what());
    return std::nullopt;
  }
  LOG_WRN("[MessageQueue] no answer from the receiver of %s within %lld ms", name_.c_str(),
          static_cast<long long>(wait.count()));
  return std::nullopt;
}

bool MessageQueue::exists() const {
  const int fd = ::shm_open(("/" + name_).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;
  ::close(fd);
  return true;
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
      LOG_FLT("[MessageQueue] Couldn't send message: %s", forLog(text.substr(0, text.find(kReplySeparator))).c_str());
      return false;
    }
    LOG_INF("[MessageQueue] The message has been sent: %s", forLog(text.substr(0, text.find(kReplySeparator))).c_str());
    return true;
  } catch (const bip::interprocess_exception& e) {
    LOG_FLT("[MessageQueue] Couldn't open message queue %s %s", name_.c_str(), e.what());
    return false;
  }
}

}  // namespace IPC
