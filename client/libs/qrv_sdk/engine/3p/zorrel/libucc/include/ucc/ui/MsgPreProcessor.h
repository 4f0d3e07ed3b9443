// The link-preview step of a message that is being sent: it collects a
// preview for each link of the text and then hands itself to the chat's
// message history, which lets the message's send go on. This form has no
// preview loader yet: a started pre-processor completes on the next turn
// of the chat client's loop and composes nothing.
//
// Threads: the chat client's loop. Reference counted: the posted check
// holds it.
#pragma once

#include <string>
#include <vector>

#include "common/RefObj.h"

namespace UCC::UI {

class AChat;
class AMessage;

class MsgPreProcessor : public RefObj {
 public:
  MsgPreProcessor(AChat* chat, AMessage* message);

  // (Re)starts with the links of the message's text, then checks on the
  // next loop turn.
  virtual void start(const std::vector<std::string>& links);
  // Completes when every preview is ready.
  virtual void check();
  // Writes the collected previews into the message's app meta.
  virtual void compose() {}
  // The message was deleted or edited: nothing is handed over any more.
  virtual void cancel() { m_chat = nullptr; }

  AChat* chat() const { return m_chat; }
  AMessage* message() const;
  const std::vector<std::string>& links() const { return m_links; }

 protected:
  ~MsgPreProcessor() override;
  // Hands the finished pre-processor to the chat's history.
  void complete();

 private:
  AChat* m_chat;  // not counted; null once completed or cancelled
  RefObj::Ptr m_message;
  std::vector<std::string> m_links;
};

}  // namespace UCC::UI
