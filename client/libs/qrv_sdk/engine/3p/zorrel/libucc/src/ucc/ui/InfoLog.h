// Log-argument helpers of the object informations and contact cards.
#pragma once

#include <cstdint>

namespace UCC::UI::infolog {

inline unsigned long long ull(uint64_t v) { return static_cast<unsigned long long>(v); }
inline const char* yesNo(bool on) { return on ? "YES" : "NO"; }

}  // namespace UCC::UI::infolog

// A chat id's arguments for "%c:%llX:%llX@%llu".
#define INFO_CHAT_ARGS(id)                                                                         \
  (id).letter(), ::UCC::UI::infolog::ull((id).high), ::UCC::UI::infolog::ull((id).low), \
      ::UCC::UI::infolog::ull((id).owner)
