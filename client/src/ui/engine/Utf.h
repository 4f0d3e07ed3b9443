// Text conversions between the native side (UTF-8) and script values
// (UTF-16). Malformed input never fails: each malformed sequence becomes one
// "?", so a peer's bytes can always be shown.
#pragma once

#include <string>
#include <string_view>

namespace uie {

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text);

// ASCII-only lower-casing, as used for archive names.
std::u16string asciiLower(std::u16string_view text);

}  // namespace uie
