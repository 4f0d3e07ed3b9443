// The home screen.
// Thread: UI thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "screen/JoinForm.h"

namespace Screen {

class HomeScreenController : public std::enable_shared_from_this<HomeScreenController> {
 public:
  // Validates the form, keeps it in the join history and starts the join.
  // Until the home screen is built it is logged and kept as the last form.
  void submitJoinForm(const JoinForm& form, const std::optional<std::string>& option = std::nullopt);

  const std::optional<JoinForm>& lastJoinForm() const { return lastJoinForm_; }

 private:
  std::optional<JoinForm> lastJoinForm_;
};

}  // namespace Screen
