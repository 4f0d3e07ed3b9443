// The home screen.
// Thread: UI thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "screen/JoinForm.h"

namespace Screen {

class HomeScreenController : public std::enable_shared_from_this<HomeScreenController> {
 public:
  // The home screen's pages.
  enum Page : int { kHomePage = 0, kJoinPage = 1, kLoginPage = 2, kSsoWaitPage = 3, kSchedulePage = 4 };

  // Second construction step, after make_shared.
  void init();

  // Validates the form, keeps it in the join history and starts the join.
  // Until the home screen is built it is logged and kept as the last form.
  void submitJoinForm(const JoinForm& form, const std::optional<std::string>& option = std::nullopt);

  const std::optional<JoinForm>& lastJoinForm() const { return lastJoinForm_; }

  int page() const { return page_; }
  // Entering or leaving the sso_wait page runs ssoWaitChanged, through
  // which the screen controller shows or hides the sidebar.
  void setPage(int page, bool notify);
  std::function<void()> ssoWaitChanged;
  // Back to the home page (going home while home is shown).
  void home();
  // The home screen is shown (true) or left.
  void activate(bool active);
  bool active() const { return active_; }
  // A join or host failed: the home screen shows why. Until it is built the
  // kind is logged.
  void onEnterConferenceResult(int kind);
  // At stop: no connections, no invitation.
  void clearConnections();

 private:
  std::optional<JoinForm> lastJoinForm_;
  int page_ = kHomePage;
  bool active_ = false;
};

}  // namespace Screen
