// Waits, one pass of the task list at a time, until no post-meeting popup is
// shown, so that what follows a meeting (hiding the window, closing the
// application) comes after the popup.
//
// Thread: UI thread only; a job of the task list.
#pragma once

#include "async/Job.h"

namespace Meeting {

class TaskAwaitPopups : public async::task<TaskAwaitPopups> {
 public:
  TaskAwaitPopups() = default;
  ~TaskAwaitPopups() = default;

 protected:
  void run() override;
};

}  // namespace Meeting
