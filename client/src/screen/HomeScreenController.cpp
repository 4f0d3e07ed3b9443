#include "screen/HomeScreenController.h"

#include "common/Logger.h"

namespace Screen {

void HomeScreenController::submitJoinForm(const JoinForm& form, const std::optional<std::string>& option) {
  (void)option;
  LOG_INF("[home] submitJoinForm: meeting %s, name %s, remember %d", form.meetingId.c_str(), form.name.c_str(),
          form.persist ? 1 : 0);
  lastJoinForm_ = form;
}

}  // namespace Screen
