/*
 * Obtains the preview of one link and tells the owning MsgPreProcessor when it is settled. The
 * values come either from setResult() or from a load, whose success and failure both end in
 * report(). That passes to the UI thread, where the parser is marked done and the owner checks
 * whether it can go on.
 */
#include "ucc/ui/LinkPreviewParser.h"

#include "common/Processor.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/MsgPreProcessor.h"
#include "ucc/ui/NetClient.h"

namespace UCC::UI {

LinkPreviewParser::LinkPreviewParser(NetClient* client, MsgPreProcessor* owner)
    : OGMetaLoader(client->worker(), client->addressPolicy()), preProcessor(owner), m_client(client) {}

LinkPreviewParser::~LinkPreviewParser() = default;

void LinkPreviewParser::setResult(const std::string& url, const std::string& title, const std::string& description,
                                  const std::string& image) {
  setValues(url, title, description, image);
  // Marked as started too, so a later load() of this link does not fetch it again.
  m_started = true;
  done = true;
}

void LinkPreviewParser::load(const std::string& url) {
  if (m_started)
    return;
  m_started = true;
  start(url);
}

void LinkPreviewParser::onCompleted() {
  OGMetaLoader::onCompleted();
  report();
}

void LinkPreviewParser::onFailed() {
  OGMetaLoader::onFailed();
  report();
}

// A failed load also counts as done; otherwise one dead link would hold the message back.
void LinkPreviewParser::report() {
  NetClient* net = client();
  AClient* root = net->uiClient();
  if (!root)
    return;
  // Keeps the parser alive until the posted callable has run, even if its owner releases it
  // meanwhile.
  RefObj::Ptr self(this);
  root->postToUIThread([self] {
    auto* parser = self.as<LinkPreviewParser>();
    parser->done = true;
    // The owner clears preProcessor when it is cancelled or destroyed, so a late result ends here.
    if (!parser->client()->uiClient() || !parser->preProcessor)
      return;
    RefObj::Ptr owner(parser->preProcessor);
    owner.as<MsgPreProcessor>()->check();
  });
}

}  // namespace UCC::UI
