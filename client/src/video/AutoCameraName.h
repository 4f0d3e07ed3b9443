// The camera choice that lets the camera controller pick the camera itself.
#pragma once

#include <string_view>

namespace Video {

inline constexpr std::string_view autoCameraName = "auto";

}  // namespace Video
