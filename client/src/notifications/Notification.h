// A desktop notification and the sources that produce them.
// Thread: UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace Notifications {

// What a click on a shown notification does (Notification::kind).
enum Kind : int32_t {
  kindPlain = 0,         // only brings up the main window
  kindAttendeeList = 1,  // shows the running meeting's attendee list
  kindChat = 2,          // opens the chat chatId
  kindUpdates = 3,       // opens the settings on "updates"
  kindProfile = 4,       // opens the settings on "profile"
};

// A plain record; shared by pointer once posted.
struct Notification {
  int32_t kind = kindPlain;
  std::string title;  // UTF-8; "Quorvane" when empty at display time
  std::string text;   // UTF-8
  bool sound = true;  // false: shown without the notification sound
  std::array<uint8_t, 16> chatId{};  // only for kindChat
};

// A producer of notifications on demand. Owned through shared pointers.
class Source {
 public:
  virtual ~Source() = default;
  // The notification to show now, or empty when there is nothing to show.
  virtual std::shared_ptr<Notification> next() = 0;
};

// Finished notifications, served oldest first.
class PlainSource : public Source {
 public:
  void push(std::shared_ptr<Notification> notification) { queue_.push_back(std::move(notification)); }
  std::shared_ptr<Notification> next() override;
  size_t size() const { return queue_.size(); }

 private:
  std::deque<std::shared_ptr<Notification>> queue_;
};

}  // namespace Notifications
