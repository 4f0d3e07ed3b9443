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

// With a translation context and/or a plural form. Without a catalogue entry
// the plural forms answer the singular id for a count of 1 and the plural id
// for every other count.
std::string translateContext(const std::string& context, const std::string& text,
                             const std::locale& locale = std::locale());
std::string translatePlural(const std::string& singular, const std::string& plural, int count,
                            const std::locale& locale = std::locale());
std::string translateContextPlural(const std::string& context, const std::string& singular,
                                   const std::string& plural, int count, const std::locale& locale = std::locale());

// The plural form for the count with the count substituted by Boost.Format
// ("%d" and "%1%" both take it). Format errors are switched off: a form
// without a directive comes out unchanged, a directive without its argument
// stays empty, and nothing throws.
std::string formatPlural(const std::string& singular, const std::string& plural, int count);

// Replaces the first `placeholder` of `text` with `value`, as plain text. A
// translated text is catalogue content and never serves as a printf format,
// so a stray "%n" or "%s" in a catalogue cannot read or write memory.
std::string fillPlaceholder(std::string text, const std::string& placeholder, const std::string& value);

}  // namespace I18n
