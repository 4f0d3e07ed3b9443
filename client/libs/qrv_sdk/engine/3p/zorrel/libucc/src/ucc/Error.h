// An error of the chat connection, handed to the client's listener.
// Reference counted.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"

namespace UCC {

class Error : public RefObj {
 public:
  enum Kind : uint32_t { LoginRefused = 2, ConnectionFailed = 3 };
  enum Category : uint32_t { CannotConnect = 1, AuthenticationFailed = 2, ConnectionLost = 3 };
  static constexpr uint32_t kNoCode = 0x10000;

  // Category 0, code kNoCode, empty texts.
  explicit Error(uint32_t kind) : kind(kind) {}

  uint32_t kind;
  uint32_t category = 0;
  std::string description;  // for the user
  uint32_t code = kNoCode;
  std::string message;      // the server's or the transport's own text
};

}  // namespace UCC
