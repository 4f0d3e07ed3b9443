// Masking of secret values in texts that are about to be logged: URLs,
// request heads and form or JSON bodies.
#pragma once

#include <string>

#include "common/StrRef.h"

namespace Protocols::HTTP {

// A copy of the text with the values of the parameters "access_token",
// "refresh_token", "password", "client_secret", "code", "ws_token",
// "access_code", "resource_password" and "subscriber_pin" (in queries, form
// bodies and JSON members), of Authorization headers and of the path segment
// after "shared_configs/" (a shared-configuration token) replaced by "***".
std::string maskSecrets(Utils::StrRef text);

}  // namespace Protocols::HTTP
