// The dial-in number offered when an account's subscription yields none.
#pragma once

#include "webapi/DialInNumber.h"

namespace Controllers {

extern const web::DialInNumber defaultDialInNumber;

}  // namespace Controllers
