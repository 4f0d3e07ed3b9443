// Display formatting of dialled and received numbers, their classification
// and digits, and the country of an international number by its calling
// code. Pure functions over one constant table; any thread may call them.
//
// Character classes: digits; separators "/.()- "; special characters
// "*#N,;" (dial-string keys and pauses). A text with any other character is
// never reformatted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct PhoneCountry {
  const char* alpha2;  // ISO 3166-1 alpha-2
  const char* alpha3;  // ISO 3166-1 alpha-3
  uint32_t callingCode;
};

constexpr size_t kPhoneCountryCount = 233;
// Ascending by calling code; 1 stands twice, US before CA.
extern const PhoneCountry kPhoneCountries[kPhoneCountryCount];

enum PhoneNumberFlags : unsigned {
  kPhoneLeadingPlus = 1,   // a '+' before the fourth digit and any special
  kPhoneManyDigits = 2,    // more than three digits before the first special
  kPhoneSeparator = 4,     // at least one separator
  kPhoneSpecial = 8,       // at least one special character
};

// The text the windows show; callers in this program pass
// dropSpecialTail = false, so a dial-string tail follows the formatted part.
std::string formatPhoneNumber(const std::string& number, bool dropSpecialTail = false);
// 0 for texts shorter than 4 or with a character outside the classes.
unsigned classifyPhoneNumber(const std::string& number);
// Digits (and the leading '+' when keepPlus) up to the first special.
std::string phoneNumberDigits(const std::string& number, bool keepPlus);
// The country of an international number, or null.
const PhoneCountry* countryOfPhoneNumber(const std::string& number);
// Digits, a leading '+' when keepPlus, a "(0)" trunk group dropped, and with
// keepSpecial the special characters from the first one on (whose position
// goes to firstSpecialAt, -1 when none); at most 250 characters.
std::string compactPhoneNumber(const std::string& number, bool keepPlus, bool keepSpecial,
                               int* firstSpecialAt = nullptr);
// The longest calling code of up to six digits after a leading '+' within
// the first length characters (-1: the whole text); null when none.
const PhoneCountry* findCallingCountry(const std::string& text, int length = -1);
inline const PhoneCountry* findCountryForNumber(const std::string& text, int length = -1) {
  return findCallingCountry(text, length);
}
// Each 'x' of the mask takes the next character of the text, other mask
// characters are copied; the rest of the text follows the mask.
std::string applyPhoneMask(const std::string& text, const char* mask);
// 0 for 0.
unsigned decimalDigitCount(uint64_t value);
