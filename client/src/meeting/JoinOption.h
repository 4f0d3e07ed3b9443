// The names the home screen knows the join flags by.
#pragma once

#include <functional>

#include "meeting/MeetingTypes.h"

namespace Meeting {

using JoinOption = JoinOptions;
using OptionalJoinOption = OptionalJoinOptions;
// Called once the user may go ahead with a new meeting.
using ConfirmedCallback = std::function<void(const OptionalJoinOption&)>;

}  // namespace Meeting
