#include "ui/SciterConfig.h"

#include "ui/engine/EngineSettings.h"

namespace Controllers {

void SciterConfig::apply() { uie::setOption(uie::EngineOption::ScriptRuntimeFeatures, 15); }

void SciterConfig::apply(const std::string&) {}

}  // namespace Controllers
