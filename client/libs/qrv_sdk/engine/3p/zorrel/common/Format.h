// printf-style formatting that appends to a std::string.
#pragma once

#include <cstdarg>
#include <string>

namespace Utils {

// Appends the formatted text; an empty result or a formatting error appends
// nothing. Short texts (up to 1,022 characters) cost no heap allocation beyond
// the string's own growth.
void vformat(std::string& out, const char* format, va_list args)
    __attribute__((format(printf, 2, 0)));
void format(std::string& out, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

}  // namespace Utils
