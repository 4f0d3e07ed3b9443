#include "ipc/UniqueInstance.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/Logger.h"
#include "ipc/UniqueInstanceListener.h"
#include "ipc/UniqueObject.h"

namespace IPC {

std::string instanceSuffix(const std::filesystem::path& folder) {
  // FNV-1a over the folder's path.
  uint32_t digest = 2166136261u;
  for (unsigned char c : folder.string()) digest = (digest ^ c) * 16777619u;
  char suffix[40];
  std::snprintf(suffix, sizeof suffix, "_%u_%08x", static_cast<unsigned>(::geteuid()), digest);
  return suffix;
}

std::string queueName(const std::string& instanceName, const std::filesystem::path& folder) {
  return "MQ_" + instanceName + instanceSuffix(folder);
}

UniqueInstance::UniqueInstance() = default;

UniqueInstance::~UniqueInstance() {
  setListener(nullptr);
  queue.reset();
  uniqueObject.reset();
}

void UniqueInstance::setChannelLogFilter(LogFilter filter) {
  logFilter_ = std::move(filter);
  if (queue) queue->setLogFilter(logFilter_);
}

bool UniqueInstance::startListening(const std::string& instanceName) {
  const std::filesystem::path folder =
      options_.folder.empty() ? runtimeFolder() : options_.folder;
  uniqueObject = std::make_shared<UniqueObjectLinux>(instanceName, folder, options_.restartWait);
  if (options_.refuseStartsDuringAStop && uniqueObject->isOwner() &&
      uniqueObject->previousStoppedAfter(options_.startedAt ? options_.startedAt : processStartTime())) {
    LOG_WRN("[UniqueInstance] Started while the running instance was closing: this start does not take its place");
    startedDuringAStop_ = true;
    // Let go untouched: the other starts of that moment read the same.
    uniqueObject.reset();
    return true;
  }
  queue = std::make_unique<MessageQueue>(queueName(instanceName, folder), options_.limits);
  queue->setListener(this);
  queue->setLogFilter(logFilter_);
  startReceivingIfOwner();
  return true;
}

void UniqueInstance::startReceivingIfOwner() {
  if (!queue || !uniqueObject || !uniqueObject->isOwner()) return;
  if (!queue->receiving()) uniqueObject->markClosing(false);
  queue->startReceiving();
}

void UniqueInstance::setClosing(bool closing) {
  std::vector<std::pair<std::string, Answer>> turnedAway;
  {
    std::lock_guard lock(lock_);
    if (closing_ == closing) return;
    closing_ = closing;
    if (closing) turnedAway.swap(pending_);
  }
  if (uniqueObject && uniqueObject->isOwner()) uniqueObject->markClosing(closing);
  for (const auto& [text, answer] : turnedAway)
    if (answer) answer(kAnswerClosing);
}

void UniqueInstance::setListener(UniqueInstanceListener* listener) {
  std::lock_guard lock(lock_);
  listener_ = listener;
  if (!listener_) return;
  std::vector<std::pair<std::string, Answer>> kept;
  kept.swap(pending_);
  for (const auto& [text, answer] : kept) listener_->onInstanceMessage(text, answer);
}

void UniqueInstance::onMessage(const std::string& text, const Answer& answer) {
  std::lock_guard lock(lock_);
  if (closing_) {
    LOG_WRN("[command line] The program is closing: a forwarded command line is turned away");
    if (answer) answer(kAnswerClosing);
    return;
  }
  if (listener_) {
    listener_->onInstanceMessage(text, answer);
    return;
  }
  if (pending_.size() >= kMaxPending) {
    LOG_WRN("[UniqueInstance] Not started yet, a forwarded command line is dropped");
    if (answer) answer(kAnswerFull);
    return;
  }
  pending_.emplace_back(text, answer);
}

std::optional<std::string> UniqueInstance::forward(const std::string& text) {
  if (!queue) return std::nullopt;
  std::shared_ptr<UniqueObject> object = uniqueObject;
  // The owner makes its queue just after it took the lock and removes it
  // just before it lets go: a start in between waits for the one or the
  // other rather than taking the missing queue for a failure.
  const auto until = std::chrono::steady_clock::now() + options_.answerWait;
  for (;;) {
    while (!queue->exists()) {
      if (object && object->ownerGone()) return std::string(kAnswerGone);
      if (std::chrono::steady_clock::now() >= until) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    bool gone = false;
    std::optional<std::string> answer = queue->sendAndWait(text, options_.answerWait, [object, &gone] {
      gone = object && object->ownerGone();
      return gone;
    });
    if (answer) return answer;
    if (gone) return std::string(kAnswerGone);
    // The queue went away between the look and the send: its owner is
    // letting go, so wait for it to be gone (or for a queue again).
    if (queue->exists() || std::chrono::steady_clock::now() >= until) return answer;
  }
}

}  // namespace IPC
