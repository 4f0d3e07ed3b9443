// The join form of the home screen.
#pragma once

#include <optional>
#include <string>

namespace Screen {

struct JoinForm {
  std::string name;
  std::string email;
  std::string meetingId;
  std::string fourthText;
  bool remember = false;
  std::optional<std::string> extra;
};

}  // namespace Screen
