// Reading the version out of a Linux kernel release text.
#pragma once

#include <string_view>

namespace Installer {

// Whether `release` (uname's release text, such as "6.1.0-18-amd64") names a
// kernel of at least major.minor. The numbers are compared as numbers, major
// first. A text that does not begin with "<major>.<minor>" answers false.
bool kernelReleaseAtLeast(std::string_view release, unsigned major, unsigned minor);

}  // namespace Installer
