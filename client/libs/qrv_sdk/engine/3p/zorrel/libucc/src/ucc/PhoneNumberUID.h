// User ids made from telephone numbers: the number's decimal value with the
// most significant byte or-ed with 0x01 (UCP::isPhoneNumberUID tells them
// apart from account user ids).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ucp/pkt/Wire.h"

namespace UCC {

using UCP::isPhoneNumberUID;

// Digits count (wrapping at 64 bits); blanks, '(', ')', '+' and '-' are
// skipped; any other character is skipped with a PNC line. A number of 0
// (an empty text too) is logged and still gets the 0x01 byte.
uint64_t phoneNumberToUID(const char* text, size_t length);
inline uint64_t phoneNumberToUID(const std::string& text) { return phoneNumberToUID(text.data(), text.size()); }

// Appends "+" and the decimal value of the low 56 bits ("+" alone for 0).
void uidToPhoneNumber(uint64_t uid, std::string& out);

}  // namespace UCC
