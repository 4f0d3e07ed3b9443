#include "spc/PhoneNumber.h"

#include <cstring>

namespace {

constexpr size_t kMaxCompact = 250;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSeparator(char c) { return c != '\0' && std::strchr("/.()- ", c) != nullptr; }
bool isSpecial(char c) { return c != '\0' && std::strchr("*#N,;", c) != nullptr; }

// Length of a "(", blanks, "0", blanks, ")" group starting at i, or 0.
size_t trunkGroupLength(const std::string& s, size_t i) {
  size_t j = i + 1;
  while (j < s.size() && s[j] == ' ') ++j;
  if (j >= s.size() || s[j] != '0') return 0;
  ++j;
  while (j < s.size() && s[j] == ' ') ++j;
  if (j >= s.size() || s[j] != ')') return 0;
  return j + 1 - i;
}

const char* const kLongMasks[] = {
    "xx (xxx) xxx-xxxx",     "xxx (xxx) xxx-xxxx",     "xxxx (xxx) xxx-xxxx",
    "xxxxx (xxx) xxx-xxxx",  "xxxxxx (xxx) xxx-xxxx",  "xxxxxxx (xxx) xxx-xxxx",
    "xxxxxxxx (xxx) xxx-xxxx"};
const char* const kShortMasks[] = {"xx ",     "xxx ",     "xxxx ",    "xxxxx ",
                                   "xxxxxx ", "xxxxxxx ", "xxxxxxxx "};

}  // namespace

unsigned decimalDigitCount(uint64_t value) {
  unsigned n = 0;
  for (; value; value /= 10) ++n;
  return n;
}

unsigned classifyPhoneNumber(const std::string& number) {
  if (number.size() < 4) return 0;
  unsigned flags = 0;
  unsigned digits = 0;
  for (char c : number) {
    if (c == '+') {
      if (!(flags & (kPhoneLeadingPlus | kPhoneManyDigits | kPhoneSpecial)))
        flags |= kPhoneLeadingPlus;
    } else if (isDigit(c)) {
      if (flags & kPhoneSpecial) continue;
      if (++digits > 3) flags |= kPhoneManyDigits;
    } else if (isSeparator(c)) {
      flags |= kPhoneSeparator;
    } else if (isSpecial(c)) {
      flags |= kPhoneSpecial;
    } else {
      return 0;
    }
  }
  return flags;
}

std::string compactPhoneNumber(const std::string& number, bool keepPlus, bool keepSpecial,
                               int* firstSpecialAt) {
  if (firstSpecialAt) *firstSpecialAt = -1;
  std::string out;
  bool special = false;
  for (size_t i = 0; i < number.size() && out.size() < kMaxCompact; ++i) {
    const char c = number[i];
    if (isDigit(c)) {
      out += c;
    } else if (c == '+') {
      if (keepPlus && out.empty()) out += c;
    } else if (c == '(' && !special) {
      if (const size_t n = trunkGroupLength(number, i)) i += n - 1;
    } else if (isSpecial(c)) {
      if (!keepSpecial) break;
      if (firstSpecialAt && *firstSpecialAt == -1) *firstSpecialAt = static_cast<int>(out.size());
      special = true;
      out += c;
    }
  }
  return out;
}

std::string phoneNumberDigits(const std::string& number, bool keepPlus) {
  return compactPhoneNumber(number, keepPlus, false);
}

const PhoneCountry* findCallingCountry(const std::string& text, int length) {
  size_t l = text.size();
  if (length >= 0 && static_cast<size_t>(length) <= text.size()) l = static_cast<size_t>(length);
  if (l < 2 || text[0] != '+') return nullptr;
  uint32_t value = 0;
  for (size_t i = 1; i <= 6 && i < l && isDigit(text[i]); ++i)
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  for (; value != 0; value /= 10) {
    if (value == 1) return &kPhoneCountries[0];
    size_t lo = 0, hi = kPhoneCountryCount;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      const uint32_t code = kPhoneCountries[mid].callingCode;
      if (code == value) return &kPhoneCountries[mid];
      if (code < value)
        lo = mid + 1;
      else
        hi = mid;
    }
  }
  return nullptr;
}

const PhoneCountry* countryOfPhoneNumber(const std::string& number) {
  return findCallingCountry(compactPhoneNumber(number, true, false), -1);
}

std::string applyPhoneMask(const std::string& text, const char* mask) {
  if (!mask || text.empty()) return text;
  std::string out;
  size_t i = 0;
  for (const char* m = mask; *m && i < text.size() && out.size() < kMaxCompact; ++m)
    out += *m == 'x' ? text[i++] : *m;
  while (i < text.size() && out.size() < kMaxCompact) out += text[i++];
  return out;
}

std::string formatPhoneNumber(const std::string& number, bool dropSpecialTail) {
  if (!(classifyPhoneNumber(number) & kPhoneManyDigits)) return number;
  int p = -1;
  const std::string c = compactPhoneNumber(number, true, !dropSpecialTail, &p);
  const size_t e = p >= 0 ? static_cast<size_t>(p) : c.size();
  if (e != 0 && c[0] == '+') {
    const PhoneCountry* row = findCallingCountry(c, p);
    if (!row) return number;
    const unsigned f = decimalDigitCount(row->callingCode);
    if (e < f + 1 + 4) return number;
    if (f < 1 || f > 7) return c;
    const bool tenDigits = e - f - 1 == 10;
    return applyPhoneMask(c, tenDigits ? kLongMasks[f - 1] : kShortMasks[f - 1]);
  }
  if (e < 4) return number;
  if (e == 10) return applyPhoneMask(c, "(xxx) xxx-xxxx");
  if (e == 11 && c[0] == '1') return applyPhoneMask(c, "+x (xxx) xxx-xxxx");
  return c;
}
