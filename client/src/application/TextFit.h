// Fitting texts into the fixed sizes of desktop notifications.
#pragma once

#include <cstddef>
#include <string>

namespace Application {

// A text of fewer than n characters (code points) is copied whole; a longer
// one becomes its first n - 6 characters followed by "...". A sequence is
// never cut, and what is not valid UTF-8 becomes U+FFFD, so the result is
// always valid UTF-8. n below 7 is taken as 7.
std::string copyTruncated(const std::string& text, size_t n);

}  // namespace Application
