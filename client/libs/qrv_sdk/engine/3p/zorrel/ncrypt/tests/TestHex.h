// Hex helpers shared by the ncrypt tests.
#pragma once

#include <cstdint>
#include <string>

inline std::string toHex(const void* data, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(digits[p[i] >> 4]);
    s.push_back(digits[p[i] & 15]);
  }
  return s;
}

inline std::string toHex(const std::string& s) { return toHex(s.data(), s.size()); }

inline std::string fromHex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}
