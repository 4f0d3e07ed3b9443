/*
 * Holds a message until the previews of its links are settled, then lets it go on. The constructor
 * fills parsers from the previews the message already has, and start() loads the others. Each
 * parser that finishes calls check() on the UI thread; once none is outstanding, complete()
 * reports a single time, and compose() turns the results into the message's app metadata. A null
 * m_chat marks a run that is completed or cancelled.
 */
#include "ucc/ui/MsgPreProcessor.h"

#include "common/Logger.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AppMetaMgr.h"
#include "ucc/ui/ChatMessagesManager.h"
#include "ucc/ui/LinkPreviewParser.h"
#include "ucc/ui/NetClient.h"

namespace UCC::UI {

MsgPreProcessor::MsgPreProcessor(AChat* chat, AMessage* message) : m_chat(chat), m_message(message) {
  QRV_LOG(Log::MA1, "UCC::UI::MsgPreProcessor[%p]::MsgPreProcessor(%p, %p)", static_cast<void*>(this),
          static_cast<void*>(chat), static_cast<void*>(message));
  AppMetaMgr meta;
  meta.parse(message->appMeta);
  // These parsers count as done at once, so known links are not fetched again.
  for (const AppMetaMgr::Link& link : meta.urls)
    parserFor(link.url)->setResult(link.url, link.title, link.description, link.img);
}

MsgPreProcessor::~MsgPreProcessor() {
  QRV_LOG(Log::MA1, "UCC::UI::MsgPreProcessor[%p]::~MsgPreProcessor(%p, %p)", static_cast<void*>(this),
          static_cast<void*>(m_chat), m_message.get());
  for (auto& entry : m_parsers) {
    // A posted report may keep the parser alive beyond this release, so its pointer back must be
    // cleared first.
    entry.second->preProcessor = nullptr;
    entry.second->release();
  }
}

AMessage* MsgPreProcessor::message() const { return m_message.as<AMessage>(); }

// One parser per link text, so a link that occurs twice is loaded once. The map owns the parser's
// first reference, which the destructor releases.
LinkPreviewParser* MsgPreProcessor::parserFor(const std::string& link) {
  auto it = m_parsers.find(link);
  if (it != m_parsers.end())
    return it->second;
  auto* parser = new LinkPreviewParser(m_chat->client(), this);
  m_parsers.emplace(link, parser);
  return parser;
}

void MsgPreProcessor::start(const std::vector<std::string>& links) {
  // A parser left from stored metadata or an earlier start stays in the map, but only current
  // links are marked for use.
  for (auto& entry : m_parsers)
    entry.second->inUse = false;
  m_links = links;
  for (const std::string& link : m_links) {
    LinkPreviewParser* parser = parserFor(link);
    parser->inUse = true;
    parser->load(link);
  }
  RefObj::Ptr self(this);
  AClient* root = m_chat ? m_chat->client()->uiClient() : nullptr;
  // With no links, or with all of them known beforehand, no parser would report, so one check is
  // posted here.
  if (root)
    root->postToUIThread([self] { self.as<MsgPreProcessor>()->check(); });
}

void MsgPreProcessor::check() {
  if (!m_chat)
    return;
  for (const auto& entry : m_parsers) {
    if (!entry.second->done) {
      LOG_DBG("UCC::UI::MsgPreProcessor[%p] url [%s] not ready", static_cast<void*>(this), entry.second->url().c_str());
      return;
    }
  }
  complete();
}

void MsgPreProcessor::complete() {
  AChat* chat = m_chat;
  if (!chat)
    return;
  QRV_LOG(Log::MA1, "UCC::UI::MsgPreProcessor[%p] for message %p completed", static_cast<void*>(this),
          m_message.get());
  // The completion may drop the last other reference to this object.
  RefObj::Ptr self(this);
  // Cleared before the callback, so that checks still queued return at once and the completion
  // cannot run twice.
  m_chat = nullptr;
  if (m_completion)
    m_completion(this);
  else
    chat->messages().onPreProcessed(this);
}

std::string MsgPreProcessor::compose() {
  AppMetaMgr meta;
  for (const std::string& link : m_links) {
    // Works after complete() has cleared m_chat, because start() made a parser for each of these
    // links and none has to be created here.
    LinkPreviewParser* parser = parserFor(link);
    // A link without a title, such as one whose load brought nothing, gets no preview.
    if (!parser->inUse || parser->ogTitle().empty())
      continue;
    meta.urls.push_back({parser->url(), parser->ogTitle(), parser->ogDescription(), parser->ogImage()});
  }
  meta.type = meta.urls.empty() ? AppMetaMgr::kNone : AppMetaMgr::kLinks;
  std::string text;
  meta.writeUrls(text);
  AMessage* msg = message();
  if (!msg->appMeta.empty()) {
    // The new links are merged into a copy, so the message itself stays unchanged when a sink
    // takes the text.
    std::string merged = msg->appMeta;
    AppMetaMgr::mergeUrls(merged, text);
    text = std::move(merged);
  }
  if (m_appMetaSink)
    m_appMetaSink(text);
  else
    msg->appMeta = text;
  return text;
}

// Loads that still run may finish, but they no longer reach this object, and the completion is not
// called.
void MsgPreProcessor::cancel() {
  m_chat = nullptr;
  for (auto& entry : m_parsers)
    entry.second->preProcessor = nullptr;
}

}  // namespace UCC::UI
