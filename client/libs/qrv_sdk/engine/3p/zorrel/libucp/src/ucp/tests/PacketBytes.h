// Test helpers: packets written by hand as hex, received packets built from
// such bytes the way the connection builds them, and the bytes a built
// packet holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "ucp/pkt/BasePacket.h"

namespace ucp_test {

using Bytes = std::vector<uint8_t>;

// Hex written by hand: byte pairs ("1a"), "zN" for N zero bytes, "HH*N" for
// the byte HH N times; blanks and '|' (a reader's separator) are ignored.
inline Bytes hex(const std::string& text) {
  Bytes out;
  std::istringstream in(text);
  std::string token;
  while (in >> token) {
    if (token == "|") continue;
    if (token[0] == 'z') {
      out.insert(out.end(), std::stoul(token.substr(1)), 0);
      continue;
    }
    const size_t star = token.find('*');
    const uint8_t byte = static_cast<uint8_t>(std::stoul(token.substr(0, 2), nullptr, 16));
    if (token.size() != 2 && star != 2) throw std::invalid_argument("bad hex token " + token);
    out.insert(out.end(), star == std::string::npos ? 1 : std::stoul(token.substr(3)), byte);
  }
  return out;
}

// The same with the size field (the first four bytes) set to the length.
inline Bytes sized(const std::string& text) {
  Bytes out = hex(text);
  const auto n = static_cast<uint32_t>(out.size());
  for (int i = 0; i < 4 && i < static_cast<int>(n); ++i) out[i] = static_cast<uint8_t>(n >> (8 * i));
  return out;
}

inline std::string toHex(const uint8_t* data, size_t n) {
  std::string out;
  char digits[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(digits, sizeof digits, i ? " %02x" : "%02x", data[i]);
    out += digits;
  }
  return out;
}
inline std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }

inline Bytes bytesOf(const UCP::PKT::BasePacket& p) { return Bytes(p.data(), p.data() + p.size()); }

// Releases the holder's reference.
struct Release {
  void operator()(UCP::PKT::BasePacket* p) const { p->release(); }
};
template <class P>
using Held = std::unique_ptr<P, Release>;

template <class P>
Held<P> hold(P* p) {
  return Held<P>(p);
}

// The connection's way: the receive constructor from the first 16 bytes,
// then the rest of the packet read into it.
template <class P>
Held<P> receive(const Bytes& bytes) {
  Held<P> p(new P(bytes.data()));
  const size_t rest = std::min<size_t>(p->size(), bytes.size()) - UCP::PKT::BasePacket::kHeaderSize;
  std::memcpy(p->mutableData() + UCP::PKT::BasePacket::kHeaderSize, bytes.data() + UCP::PKT::BasePacket::kHeaderSize,
              rest);
  return p;
}

// The text of the Exception that f raises; "" when it raises none.
template <class F>
std::string raised(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace ucp_test
