// The lobby's earlier name of the dial-in number list.
#pragma once

#include "phone/DialInNumberList.h"

namespace Phone {

using PhoneNumbersInfo = DialInNumberList;

}  // namespace Phone
