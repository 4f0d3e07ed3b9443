// The signed-in account's identity: its tokens and subscription keys.
#pragma once

#include <string>

namespace Controllers {

// The three tokens are credentials: never logged in the clear.
struct AccountIdentity {
  std::string access_token;
  std::string refresh_token;
  std::string version = "4";  // token version
  std::string ws_token;
  std::string subscription_id;
  bool managed = false;  // the subscription has a user id

  // Signed in with tokens: both tokens and the subscription are known.
  bool hasTokens() const { return !access_token.empty() && !refresh_token.empty() && !subscription_id.empty(); }
};

}  // namespace Controllers
