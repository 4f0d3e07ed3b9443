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
};

}  // namespace Meeting
