// Checks and reshaping of short texts: e-mail addresses, participant names,
// dialling strings, codes, durations, URL components and HTML entities, plus
// whole-file reading and path conversion. All texts are UTF-8.
//
// Threads: any; the only shared data are the compiled expressions, built once
// on first use and then only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Utils::replaceInvalidUtf8 and Utils::neutralizeText, which the callers of
// these helpers use with them.
#include "common/UTF8.h"

namespace Utils {

// Whole-text matches; false for anything else, never a log line.
bool isValidEmail(const std::string& text);
// 4 to 15 ASCII digits and nothing else.
bool isValidPhoneNumber(const std::string& text);
// Letters and digits of any script, "_", "-", ".", "@", "+", blank, "$",
// "&", "!" and the apostrophe; the empty name passes.
bool isValidName(const std::string& name);

// Drops "+", "(", ")", blanks, "-" and "."; with keepPlus a leading "+" of the
// input is put back in front.
std::string cleanPhoneNumber(const std::string& number, bool keepPlus);
// cleanPhoneNumber(number, true) without the expression.
std::string stripPhoneFormatting(const std::string& number);
// The cleaned digits when they form a valid number, else the empty text.
std::string validPhoneDigits(const std::string& number);

// "123-456-789"; six characters and the empty code come back unchanged.
std::string groupDigits(const std::string& code);
std::string withPoundSign(const std::string& code);
std::string betweenPoundSigns(const std::string& code);

// "mm:ss" below an hour, "hh:mm:ss" from an hour on (hours not capped).
std::string formatDuration(uint32_t seconds);
// Every byte but letters, digits and "-_.~" as "%XX" (upper case).
std::string urlEncode(const std::string& text);
// "&lt;", "&gt;" and "&amp;" in one pass; the output is not scanned again.
std::string unescapeHtmlEntities(const std::string& text);
// Splits at each separator character; empty tokens are kept.
std::vector<std::string> split(const std::string& text, const std::string& separators);

// All bytes of the file; empty when it cannot be opened.
std::vector<uint8_t> readFile(const std::filesystem::path& path);
// Paths are bytes on this platform, which by convention hold UTF-8.
std::string pathToUtf8(const std::filesystem::path& path);
std::filesystem::path utf8ToPath(const std::string& text);

}  // namespace Utils
