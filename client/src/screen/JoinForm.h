// The home screen's join form under the name its callers use.
#pragma once

#include "utils/FormModels.h"

namespace Screen {

using JoinForm = Utils::JoinForm;

}  // namespace Screen
