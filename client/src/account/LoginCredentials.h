// What a sign-in, or a meeting hosted without signing in, is given.
#pragma once

#include <cstdint>
#include <string>

namespace Controllers {

struct LoginCredentials {
  std::string login;
  std::string password;
  std::string accessToken;
  std::string refreshToken;
  std::string extraText;
  int32_t extraNumber = 0;
  // Set: sign the application in with these (and keep them) before hosting.
  // Clear: host with them directly.
  bool signIn = false;
};

}  // namespace Controllers
