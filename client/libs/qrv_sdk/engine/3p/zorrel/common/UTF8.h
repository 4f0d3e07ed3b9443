// UTF-8 decoding and encoding, validation and case mapping. Bad input never
// throws: it is logged at FLT and decodes as '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/StrRef.h"

namespace Utils {

// One range of a case table: first <= c < first + length maps to
// target + (c - first). Bits 0-23 of targetAndLength hold the target, bits
// 24-31 the length.
struct UnicodeRange {
  uint32_t first;
  uint32_t targetAndLength;
  uint32_t target() const { return targetAndLength & 0xFFFFFF; }
  uint32_t length() const { return targetAndLength >> 24; }
};

// From a letter's case-folded form to its other case, and the simple case
// folding; both sorted by first code point.
extern const UnicodeRange kToUpperTable[];
extern const size_t kToUpperTableSize;
extern const UnicodeRange kCaseFoldingTable[];
extern const size_t kCaseFoldingTableSize;

// Decodes the code point at the front and drops its bytes; 0 for an empty slice.
uint32_t nextCodePoint(StrRef& text);
uint32_t firstCodePoint(const StrRef& text);
// Appends the UTF-8 form (1 to 6 bytes); answers the bytes appended, 0 for
// values of 0x80000000 and above.
int appendUTF8(std::string& out, uint32_t codePoint);
bool isValidUTF8(const char* data, size_t length);
const UnicodeRange* findUnicodeRange(const UnicodeRange* table, size_t count, uint32_t codePoint);
bool isLowerCase(uint32_t codePoint);
bool isUpperCase(uint32_t codePoint);
// Appends the text with every code point that has a to-upper entry replaced;
// anything else, bad bytes included, is copied as it was.
void toUpperUTF8(std::string& out, const StrRef& text);

// A name, title or file name from outside as it may be shown and saved: C0
// and C1 controls, DEL, and the bidirectional embeddings, overrides,
// isolates and marks (U+202A-202E, U+2066-2069, U+200E, U+200F, U+061C)
// removed, which would otherwise reorder or hide what is shown ("evil" RLO
// "txt.exe" reads as ending in ".txt"). A run of them that holds a tab or a
// line break becomes one space between words (none at either end). Anything
// else, bad bytes included, is copied as it was.
std::string neutralizeText(const StrRef& text);

}  // namespace Utils
