// UTF-8 decoding and encoding, validation and case mapping. Bad input never
// throws: it is logged at FLT and decodes as '?'.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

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

// A name, title or file name from outside as it may be shown and saved,
// so that it cannot pass for another's or turn the text around it: C0 and
// C1 controls and DEL removed, an escape sequence whole (ESC "[" or U+009B
// with its parameters, intermediates and final byte; ESC "]", "P", "X", "^"
// or "_" or their 8-bit forms up to BEL, ESC "\" or U+009C, else to the
// end; ESC, intermediates and a final byte), and the bidirectional
// embeddings, overrides and isolates (U+202A-202E, U+2066-2069) removed: a
// page isolates each name itself. The marks a right-to-left name needs
// (U+200E, U+200F, U+061C) stay. A run of removed characters that holds a
// tab or a line break becomes one space between words (none at either
// end). Each maximal ill-formed UTF-8 part becomes U+FFFD.
std::string neutralizeText(const StrRef& text);
// A name as the program puts it into a sentence of its own ("%s joined the
// meeting"): cleaned as above and set in an isolate of its own (U+2068 FIRST
// STRONG ISOLATE ... U+2069 POP DIRECTIONAL ISOLATE), so that the sentence
// reads the same whichever way the name runs. An empty name stays empty.
std::string isolatedName(const StrRef& name);
// A sentence the program made around names, cleaned as neutralizeText cleans
// a name except that each isolate placed around a name (U+2068 up to the next
// U+2069) stays, its content cleaned; an isolate left open or an end without
// its start is removed.
std::string neutralizeSentence(const StrRef& text);
// The text with every ill-formed UTF-8 sequence (a stray or missing
// continuation byte, an overlong form, a surrogate, a value beyond U+10FFFF)
// replaced by U+FFFD, one per maximal ill-formed part; well-formed text comes
// back unchanged.
std::string replaceInvalidUtf8(std::string_view text);

}  // namespace Utils
