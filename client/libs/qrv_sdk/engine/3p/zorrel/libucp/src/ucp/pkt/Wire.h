// Little-endian fields of chat packets, and the two halves of a chat id as
// they travel. Every access goes through memcpy: packet fields sit at any
// alignment.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace UCP {

namespace Wire {

// std::byteswap is C++23; only a big-endian host would call this.
template <class U>
constexpr U byteswap(U value) {
  U out = 0;
  for (size_t i = 0; i < sizeof(U); ++i) {
    out = static_cast<U>((out << 8) | (value & 0xFF));
    value = static_cast<U>(value >> 8);
  }
  return out;
}

template <class T>
inline T get(const uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1)
    value = static_cast<T>(byteswap(static_cast<std::make_unsigned_t<T>>(value)));
  return value;
}

template <class T>
inline void put(uint8_t* at, T value) {
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1)
    value = static_cast<T>(byteswap(static_cast<std::make_unsigned_t<T>>(value)));
  std::memcpy(at, &value, sizeof value);
}

inline uint16_t u16(const uint8_t* at) { return get<uint16_t>(at); }
inline uint32_t u32(const uint8_t* at) { return get<uint32_t>(at); }
inline uint64_t u64(const uint8_t* at) { return get<uint64_t>(at); }

}  // namespace Wire

// The 16 bytes of a chat id on the wire: high part, then low part. The
// owner that completes a chat id is never sent; the receiver knows it from
// the packet's channel.
struct WireChatId {
  uint64_t high = 0;
  uint64_t low = 0;

  bool isNull() const { return high == 0 && low == 0; }
  bool operator==(const WireChatId&) const = default;
};

// A user id whose most significant byte is 0x01 stands for a telephone
// number rather than an account.
inline bool isPhoneNumberUID(uint64_t uid) { return (uid >> 56) == 0x01; }

}  // namespace UCP
