#include "phone/PhoneClient.h"

#include "common/Logger.h"

namespace Phone {


}  // namespace Phone
