// The copy button's model: the account's meeting invitation text, loaded on
// the first copy and put on the clipboard, and the button's state, which goes
// back to none 2,000 ms after a copy and 5,000 ms after a failed load. Its
// changes post "invitation-change".
//
// Thread: UI thread only. Owned by the home screen controller through a
// shared pointer; its slots refer to it weakly.
#pragma once

#include <boost/signals2/connection.hpp>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/WithStateChangedSignal.h"

namespace async {
class deferTask;
class job;
}

namespace Controllers {
class IAccount;
}

namespace Screen {

class Invitation : public std::enable_shared_from_this<Invitation>, public ::Controllers::WithStateChangedSignal {
 public:
  enum CopyState : int { kNone = 0, kCopied = 1, kCopying = 2, kCopyFailed = 3 };
  static constexpr uint32_t kCopiedResetMs = 2000;
  static constexpr uint32_t kFailedResetMs = 5000;

  // What the invitation needs around it; tests put recorders here.
  struct Services {
    std::function<std::shared_ptr<::Controllers::IAccount>()> account;
    std::function<void(const std::string& text)> copyToClipboard;
    // Runs the delayed resets; empty: the UI thread's task list.
    std::function<void(std::shared_ptr<async::job>)> schedule;
  };

  Invitation();
  ~Invitation() override;

  // Connects to the account's signals; the shared pointer must own it.
  void connect(Services services);
  void disconnect();

  // A view ("home", "profile") asks for the text on the clipboard.
  void copy(const std::string& from);

  // Handlers of the account's signals (public so that tests can replay them).
  void onAccountChanged();
  void onInvitationLoaded();

  int copyState() const { return copyState_; }
  const std::string& html() const { return html_; }
  const std::string& text() const { return text_; }
  const std::string& from() const { return from_; }
  bool resetPending() const { return resetTask_ != nullptr; }

 private:
  void copied();
  void scheduleReset(uint32_t delayMs);
  void cancelReset();

  Services services_;
  std::vector<boost::signals2::scoped_connection> connections_;
  int copyState_ = kNone;
  std::string html_;
  std::string text_;
  std::string from_;
  std::shared_ptr<async::deferTask> resetTask_;
};

}  // namespace Screen
