// What a sign-in, or a meeting hosted without signing in, is given.
#pragma once

#include <cstdint>
#include <string>

namespace Controllers {

// The password and the two tokens are credentials: never logged in the clear.
struct LoginCredentials {
  std::string login;  // the account's e-mail address
  std::string password;
  std::string access_token;  // handed in by a sign-in link
  std::string refresh_token;
  std::string site_tag;  // carried, not read by the sign-in
  // Single-sign-on provider: 0 none, 1 "google_oauth2", 2 "facebook",
  // 3 "apple", 4 "qrv_ad", 5 "unc".
  int32_t sso_brand = 0;
  // Remember the user's input. The command line's links set it to sign the
  // application in (and keep the sign-in) before hosting; clear, the meeting
  // is hosted with the credentials directly.
  bool persist = false;
};

}  // namespace Controllers
