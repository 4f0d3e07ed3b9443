// The call start parameters and the chat message, each with its fixed JSON
// form.
#pragma once

#include <cstdint>
#include <string>

namespace gn {

struct CallStartParams {
  std::string sbcUrl;
  std::string toNumber;
  std::string userName;
  std::string userEmail;
  std::string userNumber;
  std::string userToken;  // a credential: only ever inside a notice's "info"
  uint32_t chatMode = 3;
  uint32_t sessionId = 0;
  uint32_t sessionKey = 0;

  // The nine members in order, without spaces.
  std::string toJSON() const;
  // Throws the JSON reader's Exception on malformed text.
  static CallStartParams fromJSON(const std::string& text);

  void setEmail(const std::string& email) { userEmail = email; }
  void setDisplayName(const std::string& name) { userName = name; }
};

struct ChatMessage {
  std::string from;
  std::string to;
  std::string text;
  std::string meta;

  std::string toJSON() const;
  static ChatMessage fromJSON(const std::string& text);
};

// The number to call as a log line may show it: up to its second '_', then
// "***" (the meeting client puts the host PIN after it).
std::string maskedNumber(const std::string& number);

}  // namespace gn
