// Reads the popup service's reply into its entries.
//
// Thread: any; no shared state.
#pragma once

#include <string>
#include <vector>

#include "meeting/postmeeting/PopupRecords.h"

namespace Meeting {

// Parses text and reads the value named key (the root when key is empty):
// its "ads" array, one entry per element, in order. False, with an FLT line,
// when text is not JSON. A member of the wrong type ends the reading with an
// FLT line; the entries completed before it stay and the answer is true.
// Values that are not objects where an object is expected are skipped.
bool parseJSON(const std::string& text, std::vector<PopupEntry>& entries, const std::string& key);

}  // namespace Meeting
