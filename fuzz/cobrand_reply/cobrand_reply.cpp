// The configuration server's answer for a brand: the reader must never
// fail on it, and a package name it lets through must stay one component
// of the data folder.
//
// Input: the answer's body as the server sent it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "screen/CobrandData.h"
#include "support/QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string text(reinterpret_cast<const char*>(data), size);
  Screen::CobrandData record;
  Screen::parseJson(text, record, "cobrand");
  for (const std::string& candidate : {Screen::lastUrlSegment(record.resources), Screen::lastUrlSegment(text)}) {
    if (!Screen::isSafePathComponent(candidate)) continue;
    const std::filesystem::path folder("/data");
    const std::filesystem::path joined = (folder / candidate).lexically_normal();
    if (joined.parent_path() != folder || joined.filename() != candidate) abort();
  }
  const std::string encoded = Screen::percentEncode(text);
  // Only unreserved bytes and escapes reach a query.
  for (char c : encoded)
    if (!Screen::isSafePathComponent(std::string(1, c)) && c != '.' && c != '%' && c != '~') abort();
  return 0;
}
