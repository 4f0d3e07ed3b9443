// What the application fills before it sends a message through a chat.
//
// Threads: the chat client's loop.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/RefObj.h"

namespace UCC::UI {

class AMessage;

struct OutgoingMessage {
  struct File {
    std::string path;
    std::string name;  // the part of the path after its last '/' or '\'
    int32_t kind = 0;
    std::string extra;
    uint64_t size = 0;
    uint64_t sent = 0;
  };

  // Appends a file to upload.
  void addFile(const std::string& path, int32_t kind);
  // Quotes message (or nothing) with the text shown for the quote.
  void setQuote(AMessage* message, const std::string& text);
  AMessage* quoted() const { return quotedMessage.as<AMessage>(); }

  std::string localId;
  std::string text;
  RefObj::Ptr quotedMessage;
  std::string quotedText;
  RefObj::Ptr forwardedMessage;
  uint64_t authorUID = 0;
  std::string guestName;
  int32_t authorNumber = -1;
  std::vector<File> files;
  uint32_t transactionOptions = 0;
  std::vector<std::array<uint8_t, 16>> items;
  // Set by the chat's sendMessage.
  RefObj::Ptr createdMessage;
};

}  // namespace UCC::UI
