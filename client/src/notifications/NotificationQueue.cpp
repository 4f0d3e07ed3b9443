#include "notifications/NotificationQueue.h"

#include "async/DeferTask.h"
#include "common/Logger.h"
#include "meeting/MeetingTypes.h"
#include "notifications/NotificationCenter.h"

namespace Notifications {

bool mayShowNotifications(int screen, int meetingState) {
  constexpr int kProgressScreen = 7;
  return screen != kProgressScreen &&
         (meetingState == Meeting::kMeetingNone || meetingState == Meeting::kMeetingRunning);
}

void NotificationQueue::addSource(const std::shared_ptr<Source>& source) {
  if (!source) return;
  const async::TickMs now = async::now();
  auto it = registry_.find(source.get());
  if (it != registry_.end()) {
    ++it->second.count;
    it->second.lastTick = now;
  } else {
    // A first registration is served at once, however long the machine has
    // been up (the clock may still be below the quiet time).
    registry_.emplace(source.get(), Registration{1, std::nullopt});
  }
  sources_.push_back(source);
  schedule(PostNow);
}

void NotificationQueue::schedule(Post kind) {
  if (stopped_) return;
  uint32_t delay;
  if (kind == PostNow) {
    if (nowPending_) return;
    nowPending_ = true;
    delay = 0;
  } else if (kind == PostLater) {
    if (laterPending_) return;
    laterPending_ = true;
    delay = kLaterDelayMs;
  } else {
    return;
  }
  // The job holds the queue until it has run.
  auto self = shared_from_this();
  async::defer([self, kind] { self->process(kind); }, delay);
}

void NotificationQueue::process(Post kind) {
  if (kind == PostNow) nowPending_ = false;
  if (kind == PostLater) laterPending_ = false;
  if (stopped_ || sources_.empty()) return;

  const async::TickMs now = async::now();
  std::shared_ptr<Notification> result;
  for (auto it = sources_.begin(); it != sources_.end() && !result;) {
    // Kept alive while its next() runs, although its entry goes.
    std::shared_ptr<Source> source = *it;
    auto reg = registry_.find(source.get());
    if (reg == registry_.end()) {
      LOG_WRN("Error. Must not be missing");
    } else if (reg->second.lastTick && now - *reg->second.lastTick < kQuietMs) {
      ++it;
      continue;
    } else if (reg->second.count < 2) {
      registry_.erase(reg);
    } else {
      --reg->second.count;
      reg->second.lastTick.reset();
    }
    it = sources_.erase(it);
    result = source->next();
  }

  if (result) {
    NotificationCenter* center = display_.center ? display_.center() : nullptr;
    const bool mayShow = !display_.mayShow || display_.mayShow();
    if (center && mayShow) {
      auto shown = std::make_shared<Notification>(*result);
      if (shown->title.empty()) shown->title = "Quorvane";
      center->current = shown;
      center->showNotification(shown);
    }
  }

  if (!sources_.empty()) schedule(PostLater);
}

}  // namespace Notifications
