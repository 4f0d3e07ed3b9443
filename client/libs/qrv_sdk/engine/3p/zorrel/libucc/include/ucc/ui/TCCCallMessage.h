// The conference-call record of a message whose meta "type" is "TCC": the
// call's outcome, the own user's state in it and the recordings of its
// parts. Read once at construction; never throws.
//
// Threads: the chat client's loop (it holds the message).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucc/ui/AMetaMessage.h"

namespace UCC::UI {

class AMessage;

class TCCCallMessage : public AMetaMessage {
 public:
  enum Status : uint32_t { kUnknown = 0, kFailed = 1, kFinished = 2, kMoved = 3, kLive = 4 };
  enum EndReason : uint32_t { kNoReason = 0, kRejected = 1, kUnanswered = 2 };

  struct Part {
    uint64_t id = 0;
    std::string recordingLink;
    std::string playerLink;
  };

  // The two bases are settings: where recording files lie and the address
  // of the recording player page; empty bases give empty links.
  TCCCallMessage(AMessage* message, const std::string& recordingBase, const std::string& playerBase);

  // Seconds between the message and its last edit.
  uint32_t duration() const;

  AMessage* message() const { return m_message.as<AMessage>(); }

  int32_t version = 1;
  uint32_t status = kUnknown;
  uint32_t endReason = kNoReason;
  uint32_t userState = 0;  // a user call state; 0 for version 1
  std::vector<Part> parts;

 private:
  RefObj::Ptr m_message;
};

}  // namespace UCC::UI
