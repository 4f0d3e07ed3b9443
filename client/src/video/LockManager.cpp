/*
 * Locks a presenter through the video feature, records it in the shared LayoutState and, for a
 * timed lock, runs a countdown task that unlocks through the current controller. Each new lock
 * first cancels the countdown of the one before.
 */
#include "video/LockManager.h"

#include "async/TaskList.h"
#include "common/Logger.h"
#include "meetingclient/MeetingFeatures.h"
#include "ui/UIEvents.h"
#include "video/LayoutServices.h"
#include "video/VideoController.h"

namespace Video {

LockManager::~LockManager() { cancelUnlockTask(); }

void LockManager::lockPresenter(tb::types::SessionId id) {
  LOG_EVT("[video][lock] lockPresenter %u", id.value);
  state_.timedUnlockTarget = kNoSession;
  cancelUnlockTask();
  state_.lockedPresenter = id;
  if (auto& lookup = layoutServices().videoFeature)
    if (auto feature = lookup()) feature->selectVideoPresenter(0, state_.lockedPresenter);
  state_.presenterLocked = !isNone(state_.lockedPresenter);
}

void LockManager::lockPresenterTimed(tb::types::SessionId id) {
  // Must come first: lockPresenter() clears timedUnlockTarget and cancels the running countdown,
  // so it would wipe both if called after them.
  lockPresenter(id);
  state_.timedUnlockTarget = id;
  startUnlockTask();
}

// Looks for the slot of stream 0, which sits in the preview when a locked layout puts the share
// there, and compares its owner.
bool LockManager::isShownInMain(tb::types::SessionId id) const {
  const Slot* slot = nullptr;
  if (state_.mainSlot && state_.mainSlot->stream == 0) slot = state_.mainSlot;
  if (!slot && state_.previewSlot && state_.previewSlot->stream == 0) slot = state_.previewSlot;
  if (!slot)
    for (const Slot* s : state_.grid)
      if (s->stream == 0) slot = s;
  if (!slot) return false;
  if (slot->owner == id) return true;
  return isNone(id) && state_.presenterLocked && state_.screenSharing && state_.sidebarClosed;
}

void LockManager::cancelUnlockTask() {
  if (!task_) return;
  LOG_EVT("[video] Cancel Unlock task");
  task_->cancel();
  task_.reset();
}

void LockManager::startUnlockTask() {
  LOG_INF("[video][lock] Start unlock task");
  cancelUnlockTask();
  task_ = std::make_shared<TaskUnlockVideoPresenter>();
  async::task_list::add(task_);
}

void TaskUnlockVideoPresenter::run() {
  // The body is re-entered after each yield, so what must last between ticks is kept in members,
  // not locals.
  BOOST_ASIO_CORO_REENTER(this) {
    LOG_EVT("[video] Task Unlock Started");
    startTime_ = async::now();
    --progress_;
    nextTick_ = startTime_ + kTickMs;
    for (;;) {
      while (async::now() < nextTick_) BOOST_ASIO_CORO_YIELD;
      // Checked once the tick is due, so a cancelled task may linger for up to 600 ms but ends
      // before it can unlock.
      if (cancelled_) return;
      {
        const async::TickMs now = async::now();
        const async::TickMs elapsed = now - startTime_;
        if (elapsed >= kDurationMs) {
          if (auto controller = currentVideoController()) {
            LOG_EVT("[video] Timely unlock");
            controller->unlockPresenter();
          }
          return;
        }
        // Percentage left, rounded down: 5000 ms gives (2000000 - 500000) / 20000 = 75. The
        // duration check above keeps the difference positive.
        progress_ = static_cast<int32_t>((2000000 - elapsed * 100) / 20000);
        notifyProgress();
        nextTick_ = now + kTickMs;
      }
    }
  }
}

void TaskUnlockVideoPresenter::notifyProgress() {
  if (!currentVideoController()) return;
  LOG_INF("[video][lock] notify unlock progress=%d", progress_);
  postUIEventInt("meeting-slot-change", 0);
}

}  // namespace Video
