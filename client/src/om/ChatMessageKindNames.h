// The names chat messages carry as their "type" in the chat script objects.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace OM {

// Message kind -> name; a call-information entry takes the name of kind 4.
// Readers look a kind up with at(), which throws std::out_of_range for a kind
// without a row.
extern const std::map<int32_t, std::string> chatMessageKindNames;

}  // namespace OM
