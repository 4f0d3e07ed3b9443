#include "screen/HomeScreenController.h"

#include "common/Logger.h"

namespace Screen {


}  // namespace Screen
