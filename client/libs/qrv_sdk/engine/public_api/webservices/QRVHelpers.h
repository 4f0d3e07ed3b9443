// Helpers of the API adapters: path-part encoding and the signature digest.
#pragma once

#include <string>

namespace tb::web::QRV {

// ASCII letters, digits and "-._~" stay; every other byte becomes "%" and
// two upper-case hexadecimal digits.
std::string urlEncode(const std::string& text);

// The form encoding of a query value: ASCII letters, digits and
// "!'()*-._~" stay, a space becomes "+", every other byte "%" and two
// lower-case hexadecimal digits.
std::string formUrlEncode(const std::string& text);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256Hex(const std::string& bytes);

// The text between two double quotes; callers escape it first.
std::string quoted(const std::string& text);

// The text as a JSON string value: escaped, between double quotes.
std::string jsonString(const std::string& text);

}  // namespace tb::web::QRV
