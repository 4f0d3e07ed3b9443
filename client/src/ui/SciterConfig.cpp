#include "ui/SciterConfig.h"

#include "ui/engine/EngineSettings.h"

namespace Controllers {

// Pages get no file or socket I/O, no eval and no system information: they
// reach the program only through the bridge's own script objects.
void SciterConfig::apply() { uie::setOption(uie::EngineOption::ScriptRuntimeFeatures, 0); }

void SciterConfig::apply(const std::string&) {}

}  // namespace Controllers
