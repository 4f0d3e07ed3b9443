// How a meeting ended, as the conference hands it to the screens; the same
// record is the last update-check result that the softphone and chat keep.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Meeting {

struct MeetingResult {
  enum Kind : int { kUpdateRequired = 2, kAlert = 3 };

  struct AlertButton {
    std::string action;
    std::string text;
    bool isDefault = false;
  };
  struct Alert {
    std::string caption;
    std::string text;
    int number = 0;
    std::vector<AlertButton> buttons;
  };

  int kind = 0;
  std::optional<Alert> alert;  // with kind 3
  // What the home screen tells the user about a failed entry: whether the
  // failure concerns the user's own account (hosting) rather than the
  // meeting's, the web-service result code of a failed look-up (kind 5) and
  // the session's end reason (kind 6).
  bool ownAccount = true;
  int code = 0;
  std::string reason;
};

}  // namespace Meeting
