// The popup service's answer after a meeting: the reader must never fail
// on it; a text it cannot parse leaves the list as it was, and reading the
// same text again gives the same entries.
//
// Input: the answer's body as the service sent it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "meeting/postmeeting/JsonParse.h"
#include "support/QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<Meeting::PopupEntry> entries;
  const bool parsed = Meeting::parseJSON(text, entries, "");
  if (!parsed && !entries.empty()) abort();
  std::vector<Meeting::PopupEntry> again;
  if (Meeting::parseJSON(text, again, "") != parsed || again.size() != entries.size()) abort();
  for (size_t i = 0; i < entries.size(); ++i)
    if (entries[i].uid != again[i].uid || entries[i].content.type != again[i].content.type) abort();
  std::vector<Meeting::PopupEntry> keyed;
  Meeting::parseJSON(text, keyed, "ads");
  return 0;
}
