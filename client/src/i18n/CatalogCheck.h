// Checks a compiled message catalogue (gettext ".mo" bytes) before the
// catalogue reader sees it. That reader trusts the file: it follows offsets
// without bounds, reads strings up to their terminating zero, divides by the
// hash table's size minus two and evaluates the plural formula by recursion
// with plain int arithmetic. A file that would lead it outside the bytes, into
// a division fault or a deep recursion is refused here, with the reason.
//
// Threads: pure function.
#pragma once

#include <string>
#include <string_view>

namespace I18n {

// The limits put on the plural formula of a catalogue's header.
constexpr size_t kMaxPluralFormulaLength = 1024;
constexpr int kMaxPluralFormulaDepth = 64;

// True when `bytes` is a catalogue the reader can use safely. Otherwise false,
// with the reason (naming the field and its offset) in `reason`.
//
// Checked: the magic number in either byte order, a major revision of 0 or 1,
// at least one string, both string tables and every string inside the bytes,
// each string followed by its terminating zero, the hash table inside the
// bytes, of a usable size and naming only existing strings, and a plural
// formula the reader evaluates without a fault: at most 1024 characters,
// nested at most 64 deep, and dividing (or taking the remainder) only by a
// number written out that is not -1. The order of the strings is not checked:
// the reader finds them through the hash table or its own map, never by
// binary search.
bool checkCatalog(std::string_view bytes, std::string& reason);

// The plural formula alone, as the reader compiles it (the text after
// "plural=" in the header, up to ';' or a line end). An empty formula or one
// the reader cannot compile is harmless: it falls back to English plurals.
bool checkPluralFormula(std::string_view formula, std::string& reason);

}  // namespace I18n
