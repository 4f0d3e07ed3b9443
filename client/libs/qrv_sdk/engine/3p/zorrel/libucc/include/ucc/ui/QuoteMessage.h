// The quote part of a message whose meta "type" is "quote": which message
// it quotes and who wrote that one; and the writer of that meta for a new
// message.
//
// Threads: the chat client's loop.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"
#include "ucc/ui/AMetaMessage.h"

namespace UCC::UI {

class AMessage;
class APersona;

class QuoteMessage : public AMetaMessage {
 public:
  // Reads the message's meta text; a failure is logged and keeps what was
  // read so far.
  explicit QuoteMessage(AMessage* message);

  // Appends the quote meta of a message quoting `quoted` to text. The own
  // user's display name comes from the persona's own user record.
  static void write(std::string& text, const AMessage& quoted, const APersona& persona);

  AMessage* message() const { return m_message.as<AMessage>(); }

  uint64_t sentTS = 0;
  uint64_t authorUID = 0;
  std::string authorGuestId;
  std::string authorName;
  std::string quotedText;

 private:
  RefObj::Ptr m_message;
};

}  // namespace UCC::UI
