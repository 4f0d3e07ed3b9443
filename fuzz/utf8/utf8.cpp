// UTF-8 checks, decoding, case mapping and the cleaning of names and of
// the sentences made around them over arbitrary bytes: names, chat texts and
// file names reach them straight from peers.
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

  // A name set into a sentence is the cleaned name in one isolate, or
  // nothing; a cleaned sentence holds only whole isolates, none nested,
  // and nothing else a cleaned name could not hold.
  const std::string fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9";
  const std::string isolated = Utils::isolatedName(text);
  if (isolated != (clean.empty() ? std::string() : fsi + clean + pdi))
    fail("an isolated name is not the cleaned name in one isolate");
  const std::string sentence = Utils::neutralizeSentence(text);
  if (Utils::replaceInvalidUtf8(sentence) != sentence)
    fail("a cleaned sentence is not well-formed UTF-8");
  std::string outside;
  bool inside = false;
  for (size_t at = 0; at < sentence.size();) {
    const std::string_view here = std::string_view(sentence).substr(at, 3);
    if (here == fsi || here == pdi) {
      if (inside == (here == fsi))
        fail("a cleaned sentence holds a nested, unopened or unclosed isolate");
      inside = !inside;
      at += 3;
      continue;
    }
    outside.push_back(sentence[at++]);
  }
  if (inside)
    fail("a cleaned sentence holds an isolate left open");
  if (Utils::neutralizeText(Utils::StrRef(outside)) != outside)
    fail("a cleaned sentence holds what a cleaned name may not");
  if (Utils::neutralizeSentence(Utils::StrRef(sentence)) != sentence)
    fail("cleaning a cleaned sentence changed it");
  return 0;
}

}  // namespace fuzz_utf8
