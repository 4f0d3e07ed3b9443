// The resources an account's resource password can protect.
#pragma once

#include <array>
#include <string_view>

namespace Settings {

// In the order of the security panel's "resourcePasswordScope" object.
inline constexpr std::array<std::string_view, 5> resourcePasswordScopeNames = {
    "meeting", "meeting_wall", "meeting_resources", "meeting_schedule", "radio"};

}  // namespace Settings
