// The dial-in number offered when an account's subscription yields none.
#pragma once

#include "webapi/webdata/Subscription.h"

namespace Controllers {

extern const web::DialInNumber defaultDialInNumber;

}  // namespace Controllers
