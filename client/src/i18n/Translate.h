// Translation of user-visible texts through the process's global locale.
//
// Threads: any. The global locale is replaced as a whole by the locale
// controller; a lookup keeps the copy of the locale it started with.
#pragma once

#include <locale>
#include <string>

namespace I18n {

// The catalogue's translation of `text` (the English wording is the message
// id); `text` itself when the locale carries no catalogue or no entry, and the
// empty string for an empty or null text.
std::string translate(const char* text, const std::locale& locale = std::locale());
std::string translate(const std::string& text, const std::locale& locale = std::locale());

// Replaces the first `placeholder` of `text` with `value`, as plain text. A
// translated text is catalogue content and never serves as a printf format,
// so a stray "%n" or "%s" in a catalogue cannot read or write memory.
std::string fillPlaceholder(std::string text, const std::string& placeholder, const std::string& value);

}  // namespace I18n
