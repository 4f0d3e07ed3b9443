// Base64, splitting and lower-casing of texts; stateless free functions used
// across the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Utils {

// Standard alphabet, "=" padding, no line breaks.
std::string base64Encode(const void* data, size_t length);
std::string base64Encode(const std::vector<uint8_t>& bytes);
// Trailing "=" are dropped; an "=" elsewhere counts as 0. Any character
// outside the standard alphabet throws
// boost::archive::iterators::dataflow_exception.
std::vector<uint8_t> base64DecodeBytes(const std::string& text);
// The decoded bytes up to the first zero byte.
std::string base64Decode(const std::string& text);

// Runs of separators count as one; a separator at the start gives an empty
// first piece, separators at the end no empty last piece.
std::vector<std::string> splitByChar(const std::string& text, char separator);
// Byte by byte through the C library's lower-case mapping.
std::string toLower(const std::string& text);

}  // namespace Utils
