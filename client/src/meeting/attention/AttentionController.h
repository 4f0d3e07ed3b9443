// Draws the user's attention to unread team-chat messages: one count, shown
// as the dock's badge, and the main window flagged for ten seconds whenever
// it changes to a value other than zero. In a meeting (without SMS) only the
// meeting's own chat counts.
// Thread: UI thread only.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "uiwindows/UIWindowsControllerListener.h"

namespace Team {
class TeamChat;
}

namespace AttentionController {

// What leaves the controller for the desktop; tests put recorders here.
struct AttentionActions {
  std::function<void(uint32_t count)> setBadge;
  // 1 flags the main window, 0 stops.
  std::function<void(int kind)> flash;
};

class AttentionController : public std::enable_shared_from_this<AttentionController>,
                            public ::Controllers::UIWindowsControllerListener {
 public:
  AttentionController();
  // Follows the meeting controller and team chat.
  void init();
  void clearConnections();
  void onWindowOpened(const std::string& windowId) override;

  void setAttention(uint32_t count);
  uint32_t attention() const { return attention_; }
  void setActions(AttentionActions actions) { actions_ = std::move(actions); }

  void onMeetingChanged();
  void onMeetingStateChanged(bool inMeeting);
  // Signed out: the total unread count.
  void onHomeScreenChanged();
  void onChatUnreadChanged(Team::TeamChat* chat, uint32_t count);

  static constexpr uint32_t kFlashMs = 10000;

 private:
  void stopFlashing();
  bool inMeeting() const;
  bool isSmsAvailable() const;
  uint32_t totalUnread() const;
  // The running meeting's team chat; null without one.
  Team::TeamChat* meetingChat() const;
  uint32_t meetingChatUnread() const;

  uint32_t attention_ = 0;
  AttentionActions actions_;
  std::vector<boost::signals2::scoped_connection> connections_;
};

}  // namespace AttentionController
