// UTF-8 checks, decoding and case mapping over arbitrary bytes: names,
// chat texts and file names reach them straight from peers.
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
  return 0;
}

}  // namespace fuzz_utf8
