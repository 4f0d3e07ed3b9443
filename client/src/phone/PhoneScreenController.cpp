#include "phone/PhoneScreenController.h"

#include "common/Logger.h"

namespace Phone {


}  // namespace Phone
