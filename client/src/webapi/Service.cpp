#include "webapi/Service.h"

#include "common/Logger.h"

namespace WebAPI {


}  // namespace WebAPI
