// A version as text through a printf-style format.
#pragma once

#include <string>

#include "common/Version.h"

namespace Version {

// major, minor and build, each as an unsigned 32-bit number passed as an
// unsigned long, through format; "%lu.%lu.%lu" when format is empty.
std::string toString(const Utils::Version& version, const std::string& format = {});

}  // namespace Version
