// Collects link previews for an outgoing message before it is sent: one
// LinkPreviewParser per distinct link, previews the message's app meta
// already carries taken without loading, and once every preview is there
// the collected previews written into the message's app meta (its APP META
// block, merged with what it held).
//
// The messages manager makes it, calls start with the links of the text and
// keeps it in its list (next, prev); when every parser is done the
// pre-processor hands itself to the completion, by default the chat's
// messages manager, which calls compose and sends the message. cancel stops
// it when the message is deleted or edited meanwhile.
//
// Threads: the chat client's loop. Reference counted: the manager's list,
// a posted check and a parser's posted completion each hold one.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/RefObj.h"

namespace UCC::UI {

class AChat;
class AMessage;
class LinkPreviewParser;

class MsgPreProcessor : public RefObj {
 public:
  // Another completion than the chat's messages manager (its start of the
  // send action).
  using Completion = std::function<void(MsgPreProcessor*)>;
  // Where the composed app meta goes when the message has a send action.
  using AppMetaSink = std::function<void(const std::string&)>;

  MsgPreProcessor(AChat* chat, AMessage* message);

  void setCompletion(Completion completion) { m_completion = std::move(completion); }
  void setAppMetaSink(AppMetaSink sink) { m_appMetaSink = std::move(sink); }

  LinkPreviewParser* parserFor(const std::string& link);
  virtual void start(const std::vector<std::string>& links);
  // Completes once every parser is done.
  virtual void check();
  // Writes the previews of the links in use into the message's app meta
  // (or the sink); returns the text written.
  virtual std::string compose();
  virtual void cancel();

  AChat* chat() const { return m_chat; }
  AMessage* message() const;
  const std::vector<std::string>& links() const { return m_links; }
  size_t parserCount() const { return m_parsers.size(); }

  // The messages manager's list of running pre-processors.
  MsgPreProcessor* next = nullptr;
  MsgPreProcessor* prev = nullptr;

 protected:
  ~MsgPreProcessor() override;
  // Hands the finished pre-processor to its completion, once.
  void complete();
  void setLinks(const std::vector<std::string>& links) { m_links = links; }

 private:
  AChat* m_chat;  // null once completed or cancelled
  RefObj::Ptr m_message;
  std::map<std::string, LinkPreviewParser*> m_parsers;  // one reference each
  std::vector<std::string> m_links;
  Completion m_completion;
  AppMetaSink m_appMetaSink;
};

}  // namespace UCC::UI
