/*
 * Writes numbers as base-62 text with an alphabet that can be replaced at run time.
 */
#include "ucc/ui/LinkNumber.h"

#include <algorithm>

namespace UCC::UI::LinkNumber {

const char* const kDefaultAlphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

namespace {

// A function-local static is built on first use, so the order of static initialisation does not
// matter.
std::string& current() {
  static std::string alphabet(kDefaultAlphabet);
  return alphabet;
}

}  // namespace

bool setAlphabet(const std::string& alphabet) {
  if (alphabet.size() != 62)
    return false;
  // Sorted as a copy, since the order in the original gives each character its digit value; equal
  // neighbours reveal a duplicate.
  std::string sorted = alphabet;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    return false;
  current() = alphabet;
  return true;
}

const std::string& alphabet() { return current(); }

void append(std::string& out, uint64_t number) {
  // Eleven digits hold the largest 64-bit number, as 62^11 is about 5.2e19.
  char digits[12];
  size_t count = 0;
  const std::string& a = current();
  // Digits come out lowest first and are appended in reverse: with the default alphabet 125 gives
  // '1', then '2', and is written "21". Zero appends nothing.
  while (number) {
    digits[count++] = a[number % 62];
    number /= 62;
  }
  while (count)
    out.push_back(digits[--count]);
}

}  // namespace UCC::UI::LinkNumber
