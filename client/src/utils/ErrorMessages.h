// User texts for error codes.
#pragma once

#include <string>

namespace Utils {

// The text shown for a failed web call or sign-in.
std::string webErrorMessage(int code);

}  // namespace Utils
