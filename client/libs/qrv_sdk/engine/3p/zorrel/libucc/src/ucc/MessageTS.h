// A message time stamp: a u64 that orders the messages of a chat and marks
// read and delivery positions (also a group chat's version and the server
// time); 0 means none. Written "%u.%u", the high 32 bits first.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace UCC {

struct MessageTS {
  uint64_t value = 0;

  constexpr MessageTS() = default;
  constexpr MessageTS(uint64_t v) : value(v) {}  // NOLINT: a stamp is its number

  constexpr uint32_t high() const { return static_cast<uint32_t>(value >> 32); }
  constexpr uint32_t low() const { return static_cast<uint32_t>(value); }
  constexpr bool isNone() const { return value == 0; }
  std::string text() const;

  constexpr auto operator<=>(const MessageTS&) const = default;
};

}  // namespace UCC
