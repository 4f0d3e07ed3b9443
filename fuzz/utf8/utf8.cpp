// UTF-8 checks, decoding, case mapping and the cleaning of names over
// arbitrary bytes: names, chat texts and file names reach them straight from
// peers.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/StrRef.h"
#include "common/UTF8.h"
#include "support/Fail.h"
#include "support/QuietLog.h"

namespace fuzz_utf8 {

using Fuzz::fail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const char* bytes = reinterpret_cast<const char*>(data);
  const Utils::StrRef text(bytes, static_cast<uint32_t>(size));
  const bool valid = Utils::isValidUTF8(bytes, size);

  // Decoding always moves forward, and what it yields encodes again.
  std::u32string decoded;
  std::string reencoded;
  Utils::StrRef rest = text;
  while (!rest.isEmpty()) {
    const uint32_t before = rest.length();
    const uint32_t cp = Utils::nextCodePoint(rest);
    if (rest.length() >= before)
      fail("nextCodePoint did not consume input");
    decoded.push_back(cp);
    (void)Utils::isLowerCase(cp);
    (void)Utils::isUpperCase(cp);
    if (Utils::appendUTF8(reencoded, cp) == 0)
      fail("a decoded code point does not encode");
  }
  // Overlong forms are accepted and come back shortest, so the bytes may
  // differ; the code points may not.
  if (!Utils::isValidUTF8(reencoded.data(), reencoded.size()))
    fail("the encoder wrote invalid UTF-8");
  Utils::StrRef again(reencoded);
  for (char32_t cp : decoded) {
    if (Utils::nextCodePoint(again) != cp)
      fail("encoding and decoding changed a code point");
  }

  std::string upper;
  Utils::toUpperUTF8(upper, text);
  if (valid && !Utils::isValidUTF8(upper.data(), upper.size()))
    fail("upper case of valid UTF-8 is not valid");
  std::string upperAgain;
  Utils::toUpperUTF8(upperAgain, Utils::StrRef(upper));
  if (valid && upperAgain != upper)
    fail("upper case is not stable");

  // A cleaned name is well-formed, holds nothing that hides or turns text,
  // and stays as it is when cleaned again.
  const std::string clean = Utils::neutralizeText(text);
  if (Utils::replaceInvalidUtf8(clean) != clean)
    fail("a cleaned name is not well-formed UTF-8");
  if (clean.size() > 3 * size)
    fail("a cleaned name grew beyond one replacement per byte");
  for (size_t i = 0; i < clean.size(); ++i) {
    const auto b = static_cast<uint8_t>(clean[i]);
    const auto next = i + 1 < clean.size() ? static_cast<uint8_t>(clean[i + 1]) : 0;
    const auto third = i + 2 < clean.size() ? static_cast<uint8_t>(clean[i + 2]) : 0;
    if (b < 0x20 || b == 0x7F || (b == 0xC2 && next >= 0x80 && next <= 0x9F))
      fail("a cleaned name holds a control");
    const bool embedding = next == 0x80 && third >= 0xAA && third <= 0xAE;
    const bool isolate = next == 0x81 && third >= 0xA6 && third <= 0xA9;
    if (b == 0xE2 && (embedding || isolate))
      fail("a cleaned name holds a direction embedding, override or isolate");
  }
  if (Utils::neutralizeText(Utils::StrRef(clean)) != clean)
    fail("cleaning a cleaned name changed it");
  return 0;
}

}  // namespace fuzz_utf8
