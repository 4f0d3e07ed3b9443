#include "voe/VoETypes.h"

#include <sys/stat.h>

namespace gn {

std::string MediaResources::resolve(const std::string& name) const {
  if (!overrideFolder.empty()) {
    std::string path = overrideFolder + name;
    struct stat st;
    // Any kind of entry counts: the override only has to be present.
    if (::lstat(path.c_str(), &st) == 0) return path;
  }
  return defaultFolder + name;
}

}  // namespace gn
