/*
 * Converts a telephone number's text to a tagged 64-bit id and back; punctuation and leading zeros
 * do not survive the trip.
 */
#include "ucc/PhoneNumberUID.h"

#include "common/Logger.h"

namespace UCC {

uint64_t phoneNumberToUID(const char* text, size_t length) {
  // The precision of %.*s is an int, so the length is capped for the log lines only.
  const int shown = static_cast<int>(length > INT32_MAX ? INT32_MAX : length);
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      value = value * 10 + static_cast<uint64_t>(c - '0');
      continue;
    }
    if (c == ' ' || c == '(' || c == ')' || c == '+' || c == '-') continue;
    LOG_PNC("Bad char '%c' in phone number [%.*s]", c, shown, text);
  }
  if (value == 0) LOG_PNC("Convert phone number [%.*s] to zero UID", shown, text);
  // "+1 (23)" has the value 123 and gives 0x010000000000007B.
  return value | 0x0100000000000000ull;
}

void uidToPhoneNumber(uint64_t uid, std::string& out) {
  out += '+';
  const uint64_t number = uid & 0x00FFFFFFFFFFFFFFull;
  if (number) out += std::to_string(number);
}

}  // namespace UCC
