// Pins an attendee to the main slot, for good or for 20 seconds with a
// countdown the lock button shows.
// Thread: UI thread only; the countdown is a job of the UI task list.
#pragma once

#include <cstdint>
#include <memory>

#include "async/Clock.h"
#include "async/Job.h"
#include "video/LayoutState.h"

namespace Video {

class TaskUnlockVideoPresenter : public async::task<TaskUnlockVideoPresenter> {
 public:
  static constexpr uint32_t kTickMs = 600;
  static constexpr uint32_t kDurationMs = 20000;

  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }
  // 99 when made; the percentage of the 20 s left once ticking.
  int32_t progress() const { return progress_; }

 protected:
  void run() override;

 private:
  void notifyProgress();

  async::TickMs nextTick_ = 0;
  bool cancelled_ = false;
  async::TickMs startTime_ = 0;
  int32_t progress_ = 99;
};

class LockManager {
 public:
  explicit LockManager(LayoutState& state) : state_(state) {}
  ~LockManager();
  LockManager(const LockManager&) = delete;
  LockManager& operator=(const LockManager&) = delete;

  // none unlocks.
  void lockPresenter(tb::types::SessionId id);
  void lockPresenterTimed(tb::types::SessionId id);
  bool isShownInMain(tb::types::SessionId id) const;
  void cancelUnlockTask();
  void startUnlockTask();
  const std::shared_ptr<TaskUnlockVideoPresenter>& unlockTask() const { return task_; }

 private:
  LayoutState& state_;
  std::shared_ptr<TaskUnlockVideoPresenter> task_;
};

}  // namespace Video
