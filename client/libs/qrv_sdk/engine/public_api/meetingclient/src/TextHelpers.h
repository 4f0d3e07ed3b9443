// Two text helpers of the real-time notification parser.
#pragma once

#include <string>
#include <vector>

namespace tb {

// Splits at each occurrence of the delimiter (at least one character); with
// splitAll false only at the first, the whole remainder being the second
// piece. Empty pieces are kept only with keepEmpty.
std::vector<std::string> splitText(const std::string& text, const std::string& delimiter, bool keepEmpty,
                                   bool splitAll);

// Removes every character of the set from the end, then from the start, in
// place, and returns the text.
std::string& trimText(std::string& text, const std::string& characters);

}  // namespace tb
