// Decides when registered sources are asked for their notification: a source
// registered once is served on the next pass of the task list; one registered
// again before it was served waits for a quiet time after its latest
// registration, and its entries are then served one per pass, passes being
// kLaterDelayMs apart. At most one notification is shown per pass.
// Thread: UI thread only; passes run from the task list (async::defer).
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>

#include "async/Clock.h"
#include "notifications/Notification.h"

namespace Notifications {

class NotificationCenter;

// How the queue shows what it takes from its sources.
struct Display {
  // False while nothing may be shown (the "progress" screen, a meeting being
  // joined or left); what is taken then is dropped, not kept for later.
  std::function<bool()> mayShow;
  // The centre that shows notifications; null when there is none.
  std::function<NotificationCenter*()> center;
};

// The application's rule: nothing is shown on the "progress" screen (7), nor
// while a meeting is being joined (meeting state 1) or left (3).
bool mayShowNotifications(int screen, int meetingState);

class NotificationQueue : public std::enable_shared_from_this<NotificationQueue> {
 public:
  enum Post { PostNow = 0, PostLater = 1 };
  static constexpr uint32_t kLaterDelayMs = 2500;
  static constexpr async::TickMs kQuietMs = 5000;

  explicit NotificationQueue(Display display) : display_(std::move(display)) {}

  // Appends one entry for the source and schedules a pass. Must be owned by a
  // shared pointer.
  void addSource(const std::shared_ptr<Source>& source);
  // Afterwards nothing is scheduled or shown; passes already scheduled keep
  // the queue alive until they run and then do nothing.
  void stop() { stopped_ = true; }
  bool stopped() const { return stopped_; }

  void schedule(Post kind);
  void process(Post kind);

  size_t entries() const { return sources_.size(); }

 private:
  struct Registration {
    uint32_t count = 0;
    // Time of the latest repeated registration; empty while the source may be
    // served at once.
    std::optional<async::TickMs> lastTick;
  };

  Display display_;
  std::list<std::shared_ptr<Source>> sources_;
  std::map<Source*, Registration> registry_;
  bool nowPending_ = false;
  bool laterPending_ = false;
  bool stopped_ = false;
};

}  // namespace Notifications
