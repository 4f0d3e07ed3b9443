// The engine configuration the UI host applies before any window exists.
#pragma once

#include <string>

namespace Controllers {

class SciterConfig {
 public:
  // Lets the pages' scripts use file and socket I/O, eval and system
  // information.
  void apply();
  // Kept for configurations that name extra settings; this program has none.
  void apply(const std::string& extra);
};

}  // namespace Controllers
