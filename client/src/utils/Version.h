// A program or system version: major, minor and build.
#pragma once

namespace Utils {

struct Version {
  unsigned long major = 0;
  unsigned long minor = 0;
  unsigned long build = 0;
  bool operator==(const Version&) const = default;
};

}  // namespace Utils
