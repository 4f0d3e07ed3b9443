// UTF-8 and wide text (UTF-32 in wchar_t on this platform) for the interfaces
// that match or hand over wide text.
#pragma once

#include <string>
#include <string_view>

namespace Utils {

// Both convert up to the first zero character. Ill-formed input (a bad
// UTF-8 sequence, a surrogate or a value beyond U+10FFFF) becomes U+FFFD
// rather than an error, so a conversion never fails.
std::wstring utf8ToWide(std::string_view text);
std::string wideToUtf8(std::wstring_view text);

}  // namespace Utils
