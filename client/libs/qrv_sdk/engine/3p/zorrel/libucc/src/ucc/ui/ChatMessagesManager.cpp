/*
 * Keeps one chat's messages ordered by time stamp and drives their life from local pending entry
 * to server-stamped message. Outgoing messages enter through addPending, wait in m_queue while
 * link pre-processing holds them or an earlier one back, go out as SendMessageAction, and get
 * their final stamp in approveMessage. Server messages enter through placeMessage, which first
 * tries to match them with pending ones, then updates or creates an entry. The read mark and
 * history loading work on the same m_history, and m_chat is told of changes as they happen. Most
 * entry points return early when m_chat is null.
 */
#include "ucc/ui/ChatMessagesManager.h"

#include <algorithm>
#include <atomic>

#include "InfoLog.h"
#include "common/Logger.h"
#include "ucc/Messages.h"
#include "ucc/ProgressStatus.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AMetaMessage.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AppMetaMgr.h"
#include "ucc/ui/ChatAction.h"
#include "ucc/ui/ForwardedMessage.h"
#include "ucc/ui/MsgPreProcessor.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/OutgoingMessage.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/RequestTracker.h"
#include "ucc/ui/TCCCallMessage.h"

namespace UCC::UI {

using infolog::ull;

namespace {

void* VP(const void* p) { return const_cast<void*>(p); }

// Shared by all managers in the process, so pending stamps do not repeat between chats until the
// 31-bit counter wraps; atomic, so concurrent callers get different values.
std::atomic<uint32_t> g_pendingCounter{0};

// Gives an empty list when the chat, its net client or the UI client is missing. editMessage then
// sees equal lists for the old and new text and starts no pre-processing.
std::vector<std::string> linksOf(AChat* chat, const std::string& text) {
  std::vector<std::string> links;
  NetClient* net = chat ? chat->client() : nullptr;
  if (AClient* ui = net ? net->uiClient() : nullptr)
    ui->extractLinks(text, links);
  return links;
}

// The status is read through a temporary TCCCallMessage built over the message, so nothing is
// cached and each call evaluates the message as it is now.
bool callFinished(AMessage* message) {
  TCCCallMessage call(message, std::string(), std::string());
  return call.status == TCCCallMessage::kFinished;
}

}  // namespace

// The upper half is kPendingHigh and the lower half a running number, so pending messages keep
// their order of creation within each value of the flag. The first call gives low part 1, or
// 0x80000001 with filesWithOption. The mask keeps the counter out of bit 31, which carries the
// flag alone.
MessageTS ChatMessagesManager::nextPendingTs(bool filesWithOption) {
  uint32_t low = (g_pendingCounter.fetch_add(1) + 1) & 0x7FFFFFFFu;
  if (filesWithOption)
    low |= 0x80000000u;
  return MessageTS((static_cast<uint64_t>(kPendingHigh) << 32) | low);
}

// Pre-processors are cancelled before the list lets go of them. Links between a call and its end
// entry are cleared in every message before the history is emptied, so a message that is still
// held elsewhere does not point at a partner that has gone.
ChatMessagesManager::~ChatMessagesManager() {
  for (auto& p : m_preProcessors)
    p.as<MsgPreProcessor>()->cancel();
  m_preProcessors.clear();
  m_queue.clear();
  for (size_t i = 0; i < m_history.size(); ++i)
    m_history.at(i)->link = nullptr;
  m_history.clear();
}

bool ChatMessagesManager::visible() const { return m_chat && (m_chat->flags & AChat::kVisible); }

// The empty stamp passed to updateMRS means "up to the newest server message", so a change in a
// chat on screen also moves the read mark forward.
void ChatMessagesManager::afterChange(AMessage* message) {
  if (!m_chat)
    return;
  m_chat->onMessageChanged(message, true);
  if (visible())
    updateMRS(MessageTS());
}

// --- Insertion ---------------------------------------------------------------------

bool ChatMessagesManager::addMessage(AMessage* message) {
  // Takes over the caller's reference without adding one; the message stays alive through the
  // history after this guard ends.
  RefObj::Ptr held = RefObj::Ptr::adopt(message);
  insertCounted(message);
  return true;
}

// The result of insert is passed on as the head flag, while whether the message is the newest is
// asked of the history afterwards, as a stamp can place it anywhere.
void ChatMessagesManager::insertCounted(AMessage* message) {
  const bool head = m_history.insert(message);
  if (m_chat)
    m_chat->onMessageInserted(message, head, m_history.newest() == message);
}

AMessage* ChatMessagesManager::findMessage(const MessageTS& ts) { return m_history.find(ts); }

void ChatMessagesManager::addMessage(const MessageInfo& info, bool history, bool approve) {
  placeMessage(info, history, approve);
}

// Returns the message that stands for info in the history, or null when there is no chat or the
// entry is ignored. The order of attempts matters: approving a pending message, then syncing one
// with the same stamp, then creating. Creating first would show an own message twice, once as
// pending and once as the server's copy.
AMessage* ChatMessagesManager::placeMessage(const MessageInfo& info, bool history, bool approve) {
  if (!m_chat)
    return nullptr;
  const auto* protocol = info.message.as<ChatMessage>();
  AMessage* result = nullptr;
  if (approve && info.kind == MessageInfo::kMessage && protocol && protocol->own) {
    // Pending messages sit at the newest end, so the walk runs backwards and stops at the first
    // one with a server stamp. An own message without a pending counterpart thus costs one step
    // when nothing is waiting.
    for (size_t i = m_history.size(); i-- > 0;) {
      AMessage* pending = m_history.at(i);
      if (!pending->isPending())
        break;
      if (!pending->activeAction) {
        LOG_PNC("UCC::UI::Achat found pending message with NULL chat action");
        continue;
      }
      // Approval can take the message out of the history, as approveMessage does when a copy
      // exists; this reference keeps it valid until the call returns.
      RefObj::Ptr keep(pending);
      if (pending->activeAction->approveByHistory(info)) {
        LOG_DBG("UCC::UI::ChatMessagesManager message %u.%u approved by history", info.ts.high(), info.ts.low());
        // Looked up by the server stamp, because approval may have re-stamped the pending message
        // or left another copy in its place. If nothing is found, the normal update or create path
        // below runs. The loop ends here, as its index may no longer fit the changed history.
        result = findMessage(info.ts);
        break;
      }
    }
  }
  if (!result) {
    if (AMessage* same = findMessage(info.ts)) {
      result = same;
      // A false result means info brought nothing new, so no one is notified and the read mark
      // stays where it is.
      if (same->sync(info)) {
        LOG_DBG("UCC::UI::ChatMessagesManager message %u.%u updated to %u.%u", same->ts.high(), same->ts.low(),
                same->editTs.high(), same->editTs.low());
        checkEndCall(same, !history);
        afterChange(same);
      } else {
        LOG_DBG("UCC::UI::ChatMessagesManager skip new message %u.%u - unchanged", info.ts.high(), info.ts.low());
      }
    } else if (m_chat->info().type == 4 && (info.kind == MessageInfo::kJoin || info.kind == MessageInfo::kLeave)) {
      LOG_DBG("UCC::UI ignore join/leave message %u.%u for conference chat", info.ts.high(), info.ts.low());
      return nullptr;
    } else {
      AMessage* message = m_chat->createMessage(info);
      RefObj::Ptr held = RefObj::Ptr::adopt(message);
      const bool head = m_history.insert(message);
      // Must follow the insertion, since it judges the message by its neighbours in the history. A
      // message that lands just after a finished call can be what makes an end entry necessary.
      checkEndCall(message, !history);
      LOG_DBG("UCC::UI::ChatMessagesManager message[%p] %u.%u, edit %u.%u added to history", VP(message),
              message->ts.high(), message->ts.low(), message->editTs.high(), message->editTs.low());
      if (!history)
        m_chat->onLiveMessage(message);
      m_chat->onMessageAdded(message, history);
      if (visible())
        updateMRS(MessageTS());
      m_chat->onMessageInserted(message, head, m_history.newest() == message);
      result = message;
    }
  }
  // Runs for updated, approved and new entries alike, so the current call gets the user data
  // whichever way it arrived. Only the call whose messageTs equals this entry's stamp is touched.
  if (result && result->metaKind == AMetaMessage::kTCC) {
    ACallInfo* call = m_chat->currentCall();
    if (call && call->messageTs == result->ts) {
      if (!result->userData.empty()) {
        LOG_DBG("UCC::UI::ChatMessagesManager call message %u.%u syn MUD value ...", result->ts.high(),
                result->ts.low());
        call->setMUD(*m_chat, result->userData);
      } else {
        LOG_DBG("UCC::UI::ChatMessagesManager call message %u.%u not have a user data", result->ts.high(),
                result->ts.low());
      }
    } else {
      LOG_DBG("UCC::UI::ChatMessagesManager call message %u.%u not for call %p", result->ts.high(), result->ts.low(),
              VP(call));
    }
  }
  return result;
}

// --- End-of-call entries -----------------------------------------------------------

void ChatMessagesManager::checkEndCall(AMessage* message, bool live) {
  if (!m_chat)
    return;
  AMessage* candidate = nullptr;
  if (message->metaKind == AMetaMessage::kTCC && message->kind == MessageInfo::kMessage)
    candidate = message;
  else if (AMessage* before = m_history.older(message); before && before->metaKind == AMetaMessage::kTCC &&
                                                         before->kind == MessageInfo::kMessage)
    candidate = before;
  // A set link means the end entry exists already, which keeps repeated updates of the same call
  // from adding more.
  if (!candidate || candidate->link)
    return;
  AMessage* next = m_history.newer(candidate);
  // Without a newer server message inside the span of the call, nothing separates start from end.
  // Pending messages do not count, as their stamps are only provisional.
  if (!next || next->isPending() || next->ts.value > candidate->editTs.value)
    return;
  if (!callFinished(candidate))
    return;
  MessageInfo record;
  record.chat = m_chat->id();
  record.kind = MessageInfo::kEndCall;
  // The last edit of the call serves as its end time and so decides where the entry is sorted.
  record.ts = candidate->editTs;
  record.user = candidate->authorUID;
  AMessage* entry = m_chat->createMessage(record);
  RefObj::Ptr held = RefObj::Ptr::adopt(entry);
  entry->flags |= AMessage::kSystem;
  entry->authorUID = candidate->authorUID;
  // The link is set in both directions: from the entry to its call, and from the call to its entry
  // for the check above. removeMessage clears both ends.
  entry->link = candidate;
  candidate->link = entry;
  const bool head = m_history.insert(entry);
  LOG_DBG("UCC::UI create EndCall message for %u.%u - %u.%u - %u.%u", candidate->ts.high(), candidate->ts.low(),
          candidate->editTs.high(), candidate->editTs.low(), entry->ts.high(), entry->ts.low());
  if (live)
    m_chat->onLiveMessage(entry);
  m_chat->onMessageAdded(entry, !live);
  if (visible())
    updateMRS(MessageTS());
  m_chat->onMessageInserted(entry, head, m_history.newest() == entry);
  // The call message was not edited, but it now has a linked end entry, so its display may need
  // refreshing.
  m_chat->onMessageChanged(candidate, true);
}

// --- Sending -----------------------------------------------------------------------

MsgPreProcessor* ChatMessagesManager::createPreProcessor(AMessage* message) {
  return new MsgPreProcessor(m_chat, message);
}

// A message counts as being pre-processed exactly while its processor is in m_preProcessors;
// isLocked and editMessage rely on that.
MsgPreProcessor* ChatMessagesManager::preProcessorOf(const AMessage* message) const {
  for (const auto& p : m_preProcessors)
    if (p.as<MsgPreProcessor>()->message() == message)
      return p.as<MsgPreProcessor>();
  return nullptr;
}

void ChatMessagesManager::dropPreProcessor(MsgPreProcessor* processor, bool cancel) {
  for (auto it = m_preProcessors.begin(); it != m_preProcessors.end(); ++it)
    if (it->as<MsgPreProcessor>() == processor) {
      // The reference is moved out before the erase, so the processor outlives its list entry and
      // can still be cancelled. By then the list no longer contains it, should cancel lead back
      // here.
      RefObj::Ptr keep = std::move(*it);
      m_preProcessors.erase(it);
      if (cancel)
        processor->cancel();
      return;
    }
}

// True when this message, or any older pending one, is still being pre-processed and has no action
// yet. This keeps sending in order: if A has links in work and B follows without links, B is
// locked as well, since the walk from the oldest message meets A first.
bool ChatMessagesManager::isLocked(const AMessage* message) const {
  for (size_t i = 0; i < m_history.size(); ++i) {
    AMessage* m = m_history.at(i);
    if (!m->isPending())
      continue;
    if (!m->activeAction && preProcessorOf(m))
      return true;
    // Newer messages cannot hold this one back, so the walk ends here, after the message itself
    // has been checked.
    if (m == message)
      break;
  }
  return false;
}

bool ChatMessagesManager::isQueued(const AMessage* message) const {
  return std::find(m_queue.begin(), m_queue.end(), message) != m_queue.end();
}

void ChatMessagesManager::queueSend(AMessage* message) {
  m_chat->startAction(new SendMessageAction(m_chat, message));
}

// Creates the local entry and, with noFiles, also sends or queues it. Without noFiles it returns
// after the insertion, with nothing queued, sent or searched for links. The returned pointer is
// not an extra reference; the history keeps the message alive.
AMessage* ChatMessagesManager::addPending(const MessageInfo& info, bool noFiles) {
  if (!m_chat)
    return nullptr;
  AMessage* message = m_chat->createMessage(info);
  RefObj::Ptr held = RefObj::Ptr::adopt(message);
  // Forwarded content is copied before the insertion, so listeners see the complete message, and
  // before the link search, so links in the forwarded text are handled too.
  if (const AMessage* forwarded = info.outgoing ? info.outgoing->forwardedMessage.as<AMessage>() : nullptr) {
    message->text = forwarded->text;
    message->altText = forwarded->altText;
    message->appMeta = forwarded->appMeta;
    message->entries = forwarded->entries;
    std::string meta;
    ForwardedMessage::buildMeta(meta, *forwarded, m_chat->persona());
    message->setMeta(meta);
  }
  insertCounted(message);
  if (!noFiles)
    return message;
  const std::vector<std::string> links = linksOf(m_chat, message->text);
  if (!links.empty()) {
    MsgPreProcessor* processor = createPreProcessor(message);
    // Listed before it starts, because preProcessorOf, isLocked and dropPreProcessor know only
    // listed processors. The list takes over the creation reference.
    m_preProcessors.push_back(RefObj::Ptr::adopt(processor));
    processor->start(links);
  }
  // Checked after the processor was listed, so a message with links of its own normally queues
  // behind itself and is sent from onPreProcessed through processQueue.
  if (isLocked(message)) {
    LOG_DBG("UCC::UI message %p is locked, add it to queue", VP(message));
    m_queue.push_back(message);
  } else {
    queueSend(message);
  }
  return message;
}

void ChatMessagesManager::onPreProcessed(MsgPreProcessor* processor) {
  // The list's reference is dropped on the next line, so this one must keep the processor alive
  // for compose and message below.
  RefObj::Ptr keep(processor);
  // Has to come before processQueue: while the processor is listed, its message counts as locked
  // and the queue would stop at it.
  dropPreProcessor(processor, false);
  processor->compose();
  AMessage* message = processor->message();
  if (!m_chat || !message)
    return;
  // This covers an edited message that already has a server stamp: it was never queued, so its
  // send starts here. Pending ones are left to the queue to keep their order. The index test skips
  // a message that was removed in the meantime.
  if (!message->isPending() && !message->activeAction && m_history.indexOf(message) < m_history.size()) {
    LOG_DBG("UCC::UI start action for message %p", VP(message));
    queueSend(message);
  }
  processQueue();
  afterChange(message);
}

// Sends from the front and stops at the first locked message, even if later ones are ready, so
// that order is kept. An entry that has gained an action in the meantime, for instance through
// deleteMessage, is dropped from the queue without a second send.
void ChatMessagesManager::processQueue() {
  while (!m_queue.empty()) {
    AMessage* message = m_queue.front();
    if (message->isPending() && isLocked(message)) {
      LOG_DBG("UCC::UI message %p still locked", VP(message));
      return;
    }
    m_queue.pop_front();
    if (!message->activeAction) {
      LOG_DBG("UCC::UI start action for queued message %p", VP(message));
      queueSend(message);
    } else {
      LOG_DBG("UCC::UI queued message %p already have action", VP(message));
    }
  }
}

// Gives a message its server stamp and moves it to the matching place. A message that is not in
// the history is ignored, since indexOf then gives a value not below the size.
void ChatMessagesManager::approveMessage(AMessage* message, MessageTS ts) {
  if (!m_chat || m_history.indexOf(message) >= m_history.size())
    return;
  RefObj::Ptr keep(message);
  const MessageTS former = message->ts;
  if (AMessage* copy = findMessage(ts); copy && copy != message) {
    // The server's copy came first: the pending one goes (its markers move
    // back while it still has its neighbours).
    LOG_PNC("UCC::UI::ChatMessagesManager::approveMessage message with TS %u.%u found", ts.high(), ts.low());
    for (AMember* m = m_chat->firstMember(); m; m = m->next)
      m->onMessageRemoved(message, *m_chat);
    m_history.unlink(message);
    message->ts = ts;
    // Taken out of the queue as well, or processQueue could send a message whose server copy is
    // already shown.
    m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), message), m_queue.end());
    m_chat->onMessageRemoved(message);
    return;
  }
  // The history is sorted by stamp, so the stamp may change only while the message is outside it;
  // changed in place, later lookups and neighbour checks would go wrong.
  m_history.unlink(message);
  message->ts = ts;
  // An edit stamp may not lie before the message's own stamp. The pending test is needed on top,
  // because a pending stamp sorts above server stamps and would pass the comparison.
  if (message->editTs.value < ts.value || isPending(message->editTs))
    message->editTs = ts;
  m_history.insert(message);
  checkEndCall(message, true);
  // The former stamp goes along so that receivers can still find what they stored under the
  // pending one.
  m_chat->onMessageSent(message, former);
  if (visible())
    updateMRS(MessageTS());
}

// The new text goes to a running action if there is one, otherwise into the message followed by a
// new send. Links decide the rest: an unchanged list keeps the existing URL metadata, a changed
// one restarts or creates a pre-processor, and an emptied one without a processor only strips the
// URL metadata.
void ChatMessagesManager::editMessage(const EditMessageInfo& edit) {
  AMessage* message = edit.message;
  if (!m_chat || !message)
    return;
  RefObj::Ptr keep(message);
  // Worked on as a copy, since edit is const and the URL data may be merged in or stripped before
  // use.
  std::string appMeta = edit.appMeta;
  const std::vector<std::string> oldLinks = linksOf(m_chat, message->text);
  const std::vector<std::string> newLinks = linksOf(m_chat, edit.text);
  MsgPreProcessor* running = preProcessorOf(message);
  if (oldLinks == newLinks) {
    if (appMeta != message->appMeta) {
      LOG_DBG("UCC::UI:: message URLs unchanged after edit, copy old from [%s]", message->appMeta.c_str());
      AppMetaMgr::mergeUrls(appMeta, message->appMeta);
    }
  } else {
    LOG_DBG("UCC::UI:: message URLs changed after edit (%u vs %u)", static_cast<unsigned>(oldLinks.size()),
            static_cast<unsigned>(newLinks.size()));
    // A processor already at work is restarted with the new list, even an empty one, so a message
    // never has two and its completion still triggers the send.
    if (running) {
      running->start(newLinks);
    } else if (newLinks.empty()) {
      if (!appMeta.empty())
        AppMetaMgr::stripUrls(appMeta);
    } else {
      running = createPreProcessor(message);
      m_preProcessors.push_back(RefObj::Ptr::adopt(running));
      running->start(newLinks);
    }
  }
  if (ChatMessageAction* action = message->activeAction) {
    LOG_DBG("UCC::UI::AChat set new text for message with active action");
    action->setText(edit.text);
    action->setEntries(edit.items);
    action->setAppMeta(appMeta);
  } else {
    message->text = edit.text;
    message->entries = edit.items;
    message->appMeta = appMeta;
    // While a processor is listed the send is left to onPreProcessed; sending here too would put
    // the text out before its links are composed.
    if (!preProcessorOf(message))
      queueSend(message);
  }
  afterChange(message);
}

// Deletion is a send with empty text and metadata; the entry itself stays in the history here. The
// pre-processor is cancelled first, so it cannot compose link data for the deleted message.
void ChatMessagesManager::deleteMessage(AMessage* message) {
  if (!m_chat || !message)
    return;
  RefObj::Ptr keep(message);
  if (MsgPreProcessor* running = preProcessorOf(message))
    dropPreProcessor(running, true);
  if (ChatMessageAction* action = message->activeAction) {
    LOG_DBG("UCC::UI::AChat delete message with active action");
    action->setText(std::string());
    action->setAltText(std::string());
    // A transaction is closed through commit with empty text instead of having its metadata
    // cleared.
    if (auto* transaction = dynamic_cast<TransactionAction*>(action)) {
      transaction->commit(std::string(), false);
    } else {
      action->setMeta(std::string());
      action->setAppMeta(std::string());
    }
  } else {
    auto* send = new SendMessageAction(m_chat, message);
    send->setText(std::string());
    send->setMeta(std::string());
    send->setAppMeta(std::string());
    send->setAltText(std::string());
    m_chat->startAction(send);
  }
  message->quotedText.clear();
  afterChange(message);
  // The dropped pre-processor may have been what locked later messages, so the queue gets another
  // chance.
  processQueue();
}

void ChatMessagesManager::removeMessage(AMessage* message) {
  if (!message || m_history.indexOf(message) >= m_history.size())
    return;
  RefObj::Ptr keep(message);
  m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), message), m_queue.end());
  if (m_chat)
    for (AMember* m = m_chat->firstMember(); m; m = m->next)
      m->onMessageRemoved(message, *m_chat);
  // Member markers have been moved by now; after this the message no longer has neighbours to move
  // them to.
  m_history.unlink(message);
  // Only the link is cut. The partner, call or end entry, remains in the history.
  if (message->link) {
    message->link->link = nullptr;
    message->link = nullptr;
  }
  if (m_chat)
    m_chat->onMessageRemoved(message);
}

void ChatMessagesManager::onMessageDeliveryStatus(const DeliveryStatus& status) {
  if (!m_chat)
    return;
  const UserChatID& id = m_chat->id();
  AMessage* message = findMessage(status.message);
  if (!message) {
    LOG_DBG("UCC::UI::AChat[%p] %c:%llX:%llX message %u.%u not found for MDS", VP(m_chat), id.letter(), ull(id.high),
            ull(id.low), status.message.high(), status.message.low());
    return;
  }
  if (message->applyMDS(status)) {
    LOG_DBG("UCC::UI::AChat[%p] %c:%llX:%llX MDS %u.%u accepted for message %u.%u", VP(m_chat), id.letter(),
            ull(id.high), ull(id.low), status.status.high(), status.status.low(), status.message.high(),
            status.message.low());
    afterChange(message);
  } else {
    LOG_DBG("UCC::UI::AChat[%p] %c:%llX:%llX MDS %u.%u ignored for message %u.%u", VP(m_chat), id.letter(),
            ull(id.high), ull(id.low), status.status.high(), status.status.low(), status.message.high(),
            status.message.low());
  }
}

// --- Read mark ---------------------------------------------------------------------

bool ChatMessagesManager::setMRS(const MRSInfo& mrs) {
  // A newer mark is taken, and so is an equal one while an action is open, as that confirms it.
  // With the mark at 50, an incoming 50 finishes the open action, a second 50 changes nothing, and
  // 40 is refused but may make an open action run again.
  const bool take = mrs.first.value > m_mrs.first.value || (mrs.first == m_mrs.first && m_mrsAction);
  if (take) {
    if (MRSAction* action = m_mrsAction) {
      // Cleared before finish, so a call back into forgetMRSAction finds nothing to clear and no
      // one reuses the finished action.
      m_mrsAction = nullptr;
      action->finish();
    }
    m_mrs = mrs;
    return true;
  }
  if (m_mrsAction)
    m_mrsAction->rerunIfOpen();
  return false;
}

void ChatMessagesManager::forgetMRSAction(MRSAction* action) {
  // The comparison keeps an old action that ends late from clearing a newer one.
  if (m_mrsAction == action)
    m_mrsAction = nullptr;
}

// Moves the own read mark, only ever forward, and reports it. An empty stamp selects the newest
// message with a server stamp; if there is none, the mark stays empty and the comparison below
// ends the call.
void ChatMessagesManager::updateMRS(const MessageTS& ts) {
  if (!m_chat)
    return;
  MessageTS mark = ts;
  if (mark.isNone())
    for (size_t i = m_history.size(); i-- > 0;)
      if (const AMessage* newest = m_history.at(i); !newest->isPending()) {
        // A server copy that was never edited may carry no edit stamp: its
        // own stamp stands in, else a shown chat would never be read.
        mark = newest->editTs.value > newest->ts.value ? newest->editTs : newest->ts;
        break;
      }
  const UserChatID& id = m_chat->id();
  if (mark.value <= m_mrs.first.value) {
    LOG_DBG("UCC::UI Keep current MRS %u.%u (new is %u.%u) for chat %p [%c:%llX:%llX]", m_mrs.first.high(),
            m_mrs.first.low(), mark.high(), mark.low(), VP(m_chat), id.letter(), ull(id.high), ull(id.low));
    return;
  }
  LOG_DBG("UCC::UI Update MRS from %u.%u to %u.%u for chat %p [%c:%llX:%llX], chat visible: %s", m_mrs.first.high(),
          m_mrs.first.low(), mark.high(), mark.low(), VP(m_chat), id.letter(), ull(id.high), ull(id.low),
          infolog::yesNo(visible()));
  // Stored before anything is sent, so repeated calls for the same position return early instead
  // of reporting it again.
  m_mrs.first = mark;
  const AChatInfo& info = m_chat->info();
  // The mark goes through a chat action only for a member who is not blocked. With global flag 0x2
  // set, the user bits under 0x300 must also be exactly 0x100: 0x100 passes, 0x300 and 0 do not.
  // Otherwise it is sent directly through the protocol client.
  const bool viaChat = m_chat->isMember() && (!(info.globalFlags & 0x2) || (info.userFlags & 0x300) == 0x100) &&
                       !(m_chat->flags & AChat::kBlocked);
  if (viaChat) {
    // An open action just gets the higher mark, so there is one action per chat however fast
    // messages arrive.
    if (m_mrsAction) {
      m_mrsAction->setReadMark(mark);
      return;
    }
    m_mrsAction = new MRSAction(m_chat, mark);
    m_chat->startAction(m_mrsAction);
    return;
  }
  if (MRSAction* action = m_mrsAction) {
    m_mrsAction = nullptr;
    action->finish();
  }
  APersona* persona = m_chat->persona();
  NetClient* net = m_chat->client();
  if (persona && persona->ready() && net && net->protocolClient()) {
    net->protocolClient()->sendMRS(static_cast<uint32_t>(persona->channel() < 0 ? 0 : persona->channel()), id, mark);
    return;
  }
  LOG_PNC("UCC::UI::Chat[%p] %c:%llX:%llX@%llu owner not ready", VP(m_chat), INFO_CHAT_ARGS(id));
}

// Counts only what is loaded. The walk goes from the newest message and stops at the first one
// covered by the mark, which the sorting allows. With the mark at 20 and messages at 10, 20, 30
// (own) and 40, the result is 1.
uint32_t ChatMessagesManager::unreadCount() const {
  const uint64_t own = m_chat ? m_chat->id().owner : 0;
  uint32_t count = 0;
  for (size_t i = m_history.size(); i-- > 0;) {
    const AMessage* m = m_history.at(i);
    if (m->isPending())
      continue;
    if (m->ts.value <= m_mrs.first.value)
      break;
    if (m->authorUID != own && !(m->flags & AMessage::kSystem))
      ++count;
  }
  return count;
}

// The newest loaded message that is neither pending, own nor system decides alone. If there is
// none, the mark is compared with the chat's la value, so a chat without loaded history can still
// show as unread.
bool ChatMessagesManager::hasUnread() const {
  for (size_t i = m_history.size(); i-- > 0;) {
    const AMessage* m = m_history.at(i);
    if (m->isPending() || (m->flags & (AMessage::kOwn | AMessage::kSystem)))
      continue;
    if (m->ts.isNone())
      break;
    return m->ts.value > m_mrs.first.value;
  }
  return m_chat && m_mrs.first.value < m_chat->info().la;
}

// --- Older history -----------------------------------------------------------------

void ChatMessagesManager::requestHistory(uint32_t quantity) {
  if (!m_chat)
    return;
  const UserChatID& id = m_chat->id();
  if (quantity == 0) {
    LOG_PNC("UCC::UI Ignore history request for chat %c:%llX:%llX@%llu with zero quantity", INFO_CHAT_ARGS(id));
    return;
  }
  // A nonzero m_requested means a request is outstanding, so only one runs at a time.
  if (m_requested != 0) {
    LOG_DBG("UCC::UI Ignore history request for chat %c:%llX:%llX@%llu, have pending request", INFO_CHAT_ARGS(id));
    return;
  }
  LOG_DBG("UCC::UI request load history for chat %c:%llX:%llX@%llu quantity %u", INFO_CHAT_ARGS(id), quantity);
  m_requested = quantity;
  // Unlike m_requested this survives the answer; resync uses it to repeat the last request and to
  // see whether history was ever asked for.
  m_lastQuantity = quantity;
  APersona* persona = m_chat->persona();
  // If the persona is not ready the request stays marked, and onChatStarted sends it later.
  if (persona && persona->ready() && !id.isNull())
    sendHistoryRequest();
}

// Callers must have checked m_chat and set m_requested. m_loadFrom is the first stamp of the
// previous answer, so each request continues where the last one ended.
void ChatMessagesManager::sendHistoryRequest() {
  APersona* persona = m_chat->persona();
  NetClient* net = m_chat->client();
  if (!persona || !net || !net->protocolClient())
    return;
  const UserChatID& id = m_chat->id();
  LOG_DBG("UCC::UI send loaded history request for chat %c:%llX:%llX@%llu, first TS %u.%u", INFO_CHAT_ARGS(id),
          m_loadFrom.high(), m_loadFrom.low());
  const uint32_t cookie = net->protocolClient()->requestHistory(
      static_cast<uint32_t>(persona->channel() < 0 ? 0 : persona->channel()), id, m_loadFrom, m_requested, -1);
  // The tracker's callback holds a reference to the chat, so this manager still exists when the
  // answer comes.
  RefObj::Ptr chat(m_chat);
  net->requestTrackers().add(new F1RequestTracker(cookie, [chat](const ProgressStatus& s) {
    chat.as<AChat>()->messages().onHistoryAnswer(s);
  }));
}

void ChatMessagesManager::onHistoryAnswer(const ProgressStatus& status) {
  if (!m_chat)
    return;
  const UserChatID& id = m_chat->id();
  if (status.state == ProgressStatus::Done) {
    const auto count = static_cast<uint32_t>(status.value);
    const MessageTS first(status.version);
    LOG_DBG("UCC::UI loaded %u messages for chat %c:%llX:%llX@%llu, first TS %u.%u", count, INFO_CHAT_ARGS(id),
            first.high(), first.low());
    if (!first.isNone())
      m_loadFrom = first;
    // Fewer messages than asked for means the start of the history is reached: 30 of 50 sets the
    // flag, 50 of 50 does not. It has to be worked out before m_requested is reset.
    m_exhausted = count < m_requested;
    // Reset before the chat is told, so its handler can request the next portion at once.
    m_requested = 0;
    m_chat->onHistoryLoaded(count);
    return;
  }
  if (status.state == ProgressStatus::Failed) {
    LOG_PNC("UCC::UI Can't load history for chat %c:%llX:%llX@%llu, error:%u [%s]", INFO_CHAT_ARGS(id), status.code,
            status.text.c_str());
    // An aborted request (the connection went) stays marked so that the
    // resynchronisation sends it again; a refusal frees the request, or
    // history could not be asked for again until a reconnection.
    if (status.code != ProgressStatus::kAborted)
      m_requested = 0;
    m_chat->onHistoryLoadFailed(status.code, status.text);
    return;
  }
  LOG_DBG("UCC::UI unknown load history status %u", status.state);
}

void ChatMessagesManager::onChatStarted() {
  if (!m_chat)
    return;
  APersona* persona = m_chat->persona();
  if (persona && persona->ready() && m_requested != 0)
    sendHistoryRequest();
}

// Repeats an outstanding history request, then, for chats of type 3 whose history was asked for
// before, syncs from the newest message with a server stamp. If no such message is loaded, the
// last quantity is requested again, unless a request is already outstanding.
void ChatMessagesManager::resync() {
  if (!m_chat)
    return;
  if (m_requested != 0)
    sendHistoryRequest();
  if (m_chat->info().type != 3 || m_lastQuantity == 0)
    return;
  const UserChatID& id = m_chat->id();
  for (size_t i = m_history.size(); i-- > 0;) {
    const AMessage* m = m_history.at(i);
    if (m->isPending())
      continue;
    LOG_DBG("UCC::UI:: sync history for channel %c:%llX:%llX from %u.%u", id.letter(), ull(id.high), ull(id.low),
            m->ts.high(), m->ts.low());
    APersona* persona = m_chat->persona();
    NetClient* net = m_chat->client();
    if (persona && net && net->protocolClient())
      net->protocolClient()->requestChatSync(static_cast<uint32_t>(persona->channel() < 0 ? 0 : persona->channel()),
                                             m->ts, id);
    return;
  }
  if (m_requested == 0) {
    LOG_DBG("UCC::UI:: re-request history for channel %c:%llX:%llX", id.letter(), ull(id.high), ull(id.low));
    requestHistory(m_lastQuantity);
  }
}

}  // namespace UCC::UI
