// The home screen's forms under the names its callers use: the form models'
// records, whose checks and limits (in bytes of UTF-8) hold for every caller.
#pragma once

#include "meeting/JoinOption.h"
#include "utils/FormModels.h"

namespace Screen {

using JoinForm = Utils::JoinForm;
using JoinCredentials = Utils::JoinForm;
using LoginForm = Utils::LoginForm;
using LoginCredentials = Utils::LoginForm;
using FormErrors = Utils::ValidationResult;

// What a command line adds to a join or host: passed on to the meeting
// controller untouched. The pages never set it.
using JoinOption = Meeting::JoinOption;
using OptionalJoinOption = Meeting::OptionalJoinOption;

}  // namespace Screen
