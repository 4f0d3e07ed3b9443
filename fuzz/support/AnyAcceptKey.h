// A WebSocket client (Base: the protocol class) whose handshake check lets
// a wrong Sec-WebSocket-Accept value through: our request key is random, so
// no fuzz input can carry its accept value, and the frames after the answer
// would never be reached. Every other fault of the answer still throws.
#pragma once

#include <cstdint>
#include <cstring>
#include <exception>

namespace Fuzz {

template <class Base>
class AnyAcceptKey : public Base {
 public:
  using Base::Base;
  void verifyHandshakeResponse(const char* text, uint32_t length) override {
    try {
      Base::verifyHandshakeResponse(text, length);
    } catch (const std::exception& e) {
      if (std::strstr(e.what(), "[Sec-WebSocket-Accept] mismatch") == nullptr) throw;
    }
  }
};

}  // namespace Fuzz
