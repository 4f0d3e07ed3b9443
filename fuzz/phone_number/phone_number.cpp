// Phone-number and destination texts as they arrive from peers and users.
#include <cstdint>
#include <string>

#include "spc/Destination.h"
#include "spc/PhoneNumber.h"
#include "support/QuietLog.h"

namespace fuzz_phone_number {

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Collects a number from the results below; being unsigned, it wraps on overflow, which is
  // harmless as the total is never checked.
  size_t sink = 0;
  sink += formatPhoneNumber(text).size();
  sink += formatPhoneNumber(text, true).size();
  sink += classifyPhoneNumber(text);
  sink += phoneNumberDigits(text, true).size();
  int at = 0;
  sink += compactPhoneNumber(text, false, true, &at).size();
  if (const PhoneCountry* c = countryOfPhoneNumber(text)) sink += c->callingCode;
  // The third argument runs from -1 to 7 with the input's length: 9 bytes give 0 - 1 = -1, 17 give
  // 8 - 1 = 7. The cast comes before the subtraction, so that -1 is computed as an int and not
  // wrapped as a size_t.
  if (const PhoneCountry* c = findCallingCountry(text, static_cast<int>(size % 9) - 1))
    sink += c->callingCode;
  sink += applyPhoneMask(text, "(xxx) xxx-xxxx").size();
  SPC::Destination d(text);
  // The results are read from the copy, so copying a Destination is exercised along with parsing
  // it.
  SPC::Destination copy = d;
  sink += copy.kindName().size() + copy.value().size();
  sink += SPC::normalizePhoneNumber(text).size();
  std::string out;
  sink += SPC::hasNonDigitAfterPlus(text) + SPC::formatNorthAmericanNumber(text, out);
  // Keeps the results alive against the optimiser.
  volatile size_t keep = sink;
  (void)keep;
  return 0;
}

}  // namespace fuzz_phone_number
