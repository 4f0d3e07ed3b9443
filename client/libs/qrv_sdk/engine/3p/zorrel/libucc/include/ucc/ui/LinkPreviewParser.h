// One link's preview for a message pre-processor: either filled from a
// preview the message already carries (setResult) or loaded once from the
// page (load). Its end is reported to the pre-processor on the chat
// client's loop.
//
// Threads: made, filled, started and read on the chat client's loop; the
// load runs on the network worker (OGMetaLoader). Reference counted: the
// pre-processor holds one reference, a posted completion another; the
// parser holds the network client.
#pragma once

#include <string>

#include "common/RefObj.h"
#include "ucc/ui/OGMetaLoader.h"

namespace UCC::UI {

class MsgPreProcessor;
class NetClient;

class LinkPreviewParser : public OGMetaLoader {
 public:
  LinkPreviewParser(NetClient* client, MsgPreProcessor* preProcessor);

  void setResult(const std::string& url, const std::string& title, const std::string& description,
                 const std::string& image);
  // Loads the page, only when no address has been set yet.
  void load(const std::string& url);

  NetClient* client() const { return m_client.as<NetClient>(); }

  // Set and read by the pre-processor on the chat client's loop.
  MsgPreProcessor* preProcessor = nullptr;  // not counted; cleared by the pre-processor
  bool done = false;                        // a result (loaded, failed or given) is there
  bool inUse = false;                       // a link of the current text

 protected:
  ~LinkPreviewParser() override;
  void onCompleted() override;
  void onFailed() override;

 private:
  void report();

  RefObj::Ptr m_client;
  bool m_started = false;
};

}  // namespace UCC::UI
