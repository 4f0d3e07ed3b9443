// The token manager's copy of a token reply for the log: whatever the
// server sends, no string value of it survives the mask (a masked JSON text
// reads back with "***" as its only string value, so the seeds' tokens
// never show), and a text that is not JSON is shown by its length alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "common/JSONParser.h"
#include "common/JSONTree.h"
#include "support/QuietLog.h"
#include "ucc/ui/AcessTokenManager.h"

namespace fuzz_token_reply {

void onlyMasked(const JSON::Entry* entry) {
  if (!entry)
    return;
  if (entry->kind() == JSON::kString) {
    if (static_cast<const JSON::Value*>(entry)->text().view() != "***") {
      std::fprintf(stderr, "a string value survived the mask\n");
      std::abort();
    }
  } else if (entry->kind() == JSON::kObject) {
    for (const JSON::Member& m : static_cast<const JSON::Object*>(entry)->members())
      onlyMasked(m.value());
  } else if (entry->kind() == JSON::kArray) {
    const auto* array = static_cast<const JSON::Array*>(entry);
    for (uint32_t i = 0; i < array->size(); ++i)
      onlyMasked(array->at(i));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string body(reinterpret_cast<const char*>(data), size);
  const std::string masked = UCC::UI::AcessTokenManager::maskedReply(body);
  if (masked == "<" + std::to_string(size) + " bytes, not JSON>")
    return 0;
  JSON::Object back;
  try {
    back.parse(masked);
  } catch (const std::exception&) {
    std::fprintf(stderr, "the masked copy of a JSON text is not JSON\n");
    std::abort();
  }
  onlyMasked(&back);
  return 0;
}

}  // namespace fuzz_token_reply
