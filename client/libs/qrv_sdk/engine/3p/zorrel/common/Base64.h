// Base64 decoding for the web-service and meeting code: the standard
// alphabet only (RFC 4648), unlike NCrypt::Base64 which also takes the
// URL-safe one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Utils {

// Trailing '=' are dropped; an '=' before the end counts as zero bits. Any
// other character outside the alphabet throws
// boost::archive::iterators::dataflow_exception (a std::exception) with
// "attempt to decode a value not in base64 char set".
std::vector<uint8_t> base64DecodeBytes(const std::string& text);
// The decoded bytes up to the first zero byte, as text.
std::string base64Decode(const std::string& text);

}  // namespace Utils
