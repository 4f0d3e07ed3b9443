#include "ucc/ui/MsgPreProcessor.h"

#include "common/Logger.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/NetClient.h"

namespace UCC::UI {

MsgPreProcessor::MsgPreProcessor(AChat* chat, AMessage* message) : m_chat(chat), m_message(message) {
  LOG_DBG("UCC::UI::MsgPreProcessor[%p]::MsgPreProcessor(%p, %p)", static_cast<void*>(this), static_cast<void*>(chat),
          static_cast<void*>(message));
}

MsgPreProcessor::~MsgPreProcessor() {
  LOG_DBG("UCC::UI::MsgPreProcessor[%p]::~MsgPreProcessor(%p, %p)", static_cast<void*>(this),
          static_cast<void*>(m_chat), m_message.get() ? static_cast<void*>(message()) : nullptr);
}

AMessage* MsgPreProcessor::message() const { return m_message.as<AMessage>(); }

void MsgPreProcessor::start(const std::vector<std::string>& links) {
  m_links = links;
  NetClient* net = m_chat ? m_chat->client() : nullptr;
  AClient* ui = net ? net->uiClient() : nullptr;
  if (!ui)
    return;
  RefObj::Ptr self(this);
  ui->postToUIThread([self] { self.as<MsgPreProcessor>()->check(); });
}

void MsgPreProcessor::check() { complete(); }

void MsgPreProcessor::complete() {
  AChat* chat = m_chat;
  if (!chat)
    return;
  LOG_DBG("UCC::UI::MsgPreProcessor[%p] for message %p completed", static_cast<void*>(this),
          static_cast<void*>(message()));
  m_chat = nullptr;
  chat->messages().onPreProcessed(this);
}

}  // namespace UCC::UI
