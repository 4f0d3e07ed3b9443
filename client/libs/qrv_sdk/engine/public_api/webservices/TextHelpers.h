// Base64, splitting and lower-casing of texts; stateless free functions used
// across the program. The decoders are the base library's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Base64.h"

namespace Utils {

// Standard alphabet, "=" padding, no line breaks.
std::string base64Encode(const void* data, size_t length);
std::string base64Encode(const std::vector<uint8_t>& bytes);

// Runs of separators count as one; a separator at the start gives an empty
// first piece, separators at the end no empty last piece.
std::vector<std::string> splitByChar(const std::string& text, char separator);
// Byte by byte through the C library's lower-case mapping.
std::string toLower(const std::string& text);

}  // namespace Utils
