// The engine configuration the UI host applies before any window exists.
#pragma once

#include <string>

namespace Controllers {

class SciterConfig {
 public:
  // Grants the pages' scripts none of the engine's runtime features (file
  // and socket I/O, eval, system information).
  void apply();
  // Kept for configurations that name extra settings; this program has none.
  void apply(const std::string& extra);
};

}  // namespace Controllers
