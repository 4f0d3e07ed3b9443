// Hexadecimal, IPv4/IPv6 and path text helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Utils {

// Pairs of hex characters to bytes (characters are not validated); answers
// length / 2. An odd last character is left over and logged.
uint32_t hex2bin(const char* text, uint32_t length, uint8_t* output);
uint32_t hex2binText(const char* text, uint8_t* output);

// "%i.%i.%i.%i", most significant byte first; answers buffer.
const char* ip2str(char* buffer, size_t size, uint32_t address);
// Dotted text to an address; a missing part counts as 0.
uint32_t str2ip(const char* text);
uint32_t str2ipSlice(const char* text, size_t length);

// Room ip6str needs, terminator included.
constexpr size_t kIp6StrSize = 40;
// Lower-case groups with the longest zero run (of the first seven groups)
// written as "::"; buffer must hold kIp6StrSize bytes. Answers buffer.
const char* ip6str(char* buffer, const uint8_t address[16]);

// Appends a path segment with exactly one '/' between.
void appendPath(std::string& path, const std::string& segment);

}  // namespace Utils
