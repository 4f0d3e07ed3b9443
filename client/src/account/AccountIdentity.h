// The identity's type belongs to the web API's layer, whose token store it fills.
#pragma once

#include "webapi/AccountIdentity.h"
