/*
 * Keeps one chat's messages in a doubly linked list that the chat owns, and reports changes to the
 * chat list when one is attached. A sent message is stored first without an id and posted to the
 * network client; onSMS() later matches the answer to it and fills in the id. History sync works
 * by mark and sweep: startHistorySync() marks the stored messages, onSMS() unmarks those it finds
 * again, and finishHistorySync() removes the rest.
 */
#include "spc/AChat.h"

#include <atomic>
#include <utility>

#include "common/Logger.h"
#include "spc/AChatList.h"
#include "spc/Destination.h"
#include "spc/NetClient.h"

namespace SPC {

NetClient* AChat::netClient() const { return m_netClient.as<NetClient>(); }

namespace {

// Shared by all chats, so a sequence number identifies a message even while it has no id.
std::atomic<uint32_t> s_nextSequence{1};

void* ptr(const void* p) { return const_cast<void*>(p); }

bool isDeletion(int32_t status) { return status == 5 || status == 6; }

}  // namespace

// --- Message ---------------------------------------------------------------------------------------------

AChat::Message::Message(const SPP::SMSMessage& s)
    : sms(s), sequence(s_nextSequence.fetch_add(1)), postedTime(s.startTime) {
  QRV_LOG(::Log::MA1, "SPC::AChat::Message[%p]::Message()", ptr(this));
}

AChat::Message::~Message() { QRV_LOG(::Log::MA1, "SPC::AChat::Message[%p]::~Message()", ptr(this)); }

// Matches exactly the state sendSMS() creates; once onSMS() fills in a nonempty id the message is
// no longer pending.
bool AChat::Message::isPending() const {
  return sms.id.empty() && sms.direction == 2 && sms.status == 1 && sms.startTime == kPendingTime;
}

// Merges a possibly partial record: a zero or empty field means no news and leaves the stored
// value alone. isNew can only go from true to false.
bool AChat::Message::update(const SPP::SMSMessage& u) {
  bool changed = false;
  if (u.status != 0 && u.status != sms.status) {
    sms.status = u.status;
    changed = true;
  }
  if (u.stopTime != 0 && u.stopTime != sms.stopTime) {
    sms.stopTime = u.stopTime;
    changed = true;
  }
  if (!u.isNew && sms.isNew) {
    sms.isNew = false;
    changed = true;
  }
  if (!u.media.empty() && u.media != sms.media) {
    sms.media = u.media;
    changed = true;
  }
  return changed;
}

// --- AChat -----------------------------------------------------------------------------------------------

AChat::AChat(NetClient* netClient, const std::string& number, uint32_t lastTime)
    : m_netClient(netClient), m_number(normalizePhoneNumber(number)), m_displayNumber(number),
      m_lastTime(lastTime) {
  if (hasNonDigitAfterPlus(m_displayNumber))
    return;  // formatted already
  if (formatNorthAmericanNumber(m_number, m_displayNumber))
    return;
  if (!netClient)
    return;
  SPP::LookupRequest request;
  request.request = m_number;
  // Reached only when the number could not be formatted locally; the request id carries the number
  // with a "chat:" prefix.
  netClient->post([id = "chat:" + m_number, request](NetClient& n) { n.io_lookupNumber(id, request); });
}

AChat::~AChat() {
  for (Message* m = m_first; m;) {
    Message* next = m->next;
    delete m;
    m = next;
  }
}

size_t AChat::messageCount() const {
  size_t n = 0;
  for (Message* m = m_first; m; m = m->next)
    ++n;
  return n;
}

// The time only moves forward: with 100 stored, 100 and 90 are refused and 101 is taken.
bool AChat::updateLastTime(uint32_t time) {
  if (time <= m_lastTime)
    return false;
  m_lastTime = time;
  return true;
}

bool AChat::setDisplayNumber(const std::string& text) {
  if (text == m_displayNumber)
    return false;
  m_displayNumber = text;
  for (Message* m = m_first; m; m = m->next)
    m->sms.remote = text;
  return true;
}

// A null after inserts at the front; in an empty list the message becomes both first and last.
void AChat::insertAfter(Message* after, Message* message) {
  message->prev = after;
  message->next = after ? after->next : m_first;
  if (message->next)
    message->next->prev = message;
  else
    m_last = message;
  if (after)
    after->next = message;
  else
    m_first = message;
}

void AChat::unlink(Message* message) {
  (message->prev ? message->prev->next : m_first) = message->next;
  (message->next ? message->next->prev : m_last) = message->prev;
  message->prev = message->next = nullptr;
}

void AChat::removeMessage(Message* message) {
  // The message is out of the list but still valid while listeners are told, and is deleted only
  // afterwards.
  unlink(message);
  onMessageRemoved(message);
  delete message;
}

void AChat::onMessageAdded(Message* message) {
  if (list)
    list->onMessageAdded(this, message);
}

void AChat::onMessagePosted(Message* message, uint32_t, uint32_t) { onMessageChanged(message); }

void AChat::onMessageChanged(Message* message) {
  if (list)
    list->onMessageChanged(this, message);
}

void AChat::onMessageRemoved(Message* message) {
  if (list)
    list->onMessageRemoved(this, message);
}

// Walks from the end of the list and does one of three things: updates the message with the same
// id, completes a matching pending message, or inserts a new one at its place by start time.
void AChat::onSMS(const SPP::SMSMessage& u) {
  if (isDeletion(u.status)) {
    for (Message* r = m_last; r; r = r->prev)
      if (r->sms.id == u.id) {
        removeMessage(r);
        break;
      }
    return;
  }
  const bool full = !u.text.empty() || !u.local.empty();
  Message* remembered = nullptr;
  Message* end = nullptr;
  for (Message* r = m_last; r; r = r->prev) {
    if (!u.id.empty() && u.id == r->sms.id) {
      r->syncMark = false;
      if (r->update(u)) {
        LOG_DBG("SPP:: SMS [%s] changed", u.id.c_str());
        onMessageChanged(r);
      } else {
        LOG_DBG("SPP:: SMS [%s] is unchanged", u.id.c_str());
      }
      return;
    }
    // Numbers are compared in normalized form because the stored remote is the display text, which
    // may be formatted differently from the incoming one.
    if (u.direction == 2 && r->isPending() && normalizePhoneNumber(r->sms.remote) == normalizePhoneNumber(u.remote) &&
        r->sms.text == u.text) {
      // Both values are read before the record is overwritten, so that onMessagePosted() can pass
      // on the former start time.
      const uint32_t sequence = r->sequence;
      const uint32_t formerStart = r->postedTime;
      r->sms.id = u.id;
      r->sms.status = u.status;
      r->sms.startTime = u.startTime;
      r->sms.stopTime = u.stopTime;
      r->sms.reason = u.reason;
      r->postedTime = u.startTime;
      LOG_DBG("SPC:: SMS message to [%s] posted with id [%s]", u.remote.c_str(), u.id.c_str());
      onMessagePosted(r, sequence, formerStart);
      if (updateLastTime(u.startTime) && list)
        list->onChatChanged(this);
      return;
    }
    if (!u.id.empty()) {
      // An equal time does not end the walk, since the same id may still follow. With stored times
      // 10, 20, 20, 30, a new 20 goes after the second 20, a 25 also goes there, and a 5 goes to
      // the front.
      if (r->sms.startTime == u.startTime) {
        if (!remembered)
          remembered = r;
      } else if (r->sms.startTime < u.startTime) {
        end = r;
        break;
      }
    }
  }
  if (u.id.empty()) {
    LOG_PNC("SPC:: message with empty ID not found in history");
    return;
  }
  // A record without text and local number can update a known message but is not enough to create
  // one.
  if (!full) {
    LOG_DBG("SPC:: Ignore update not full message [%s]", u.id.c_str());
    return;
  }
  SPP::SMSMessage copy = u;
  std::string local;
  if (formatNorthAmericanNumber(normalizePhoneNumber(copy.local), local))
    copy.local = local;
  copy.remote = m_displayNumber;
  Message* message = createMessage(copy);
  insertAfter(remembered ? remembered : end, message);
  onMessageAdded(message);
}

void AChat::startHistorySync() {
  for (Message* m = m_first; m; m = m->next)
    m->syncMark = true;
}

void AChat::finishHistorySync(uint32_t count) {
  m_historyRequested = false;
  for (Message* m = m_first; m;) {
    // The successor is read first because removeMessage() deletes the current node.
    Message* next = m->next;
    if (m->syncMark) {
      LOG_DBG("SPP::AChat[%p] remove SMS %s by history sync", ptr(this), m->sms.id.c_str());
      removeMessage(m);
    }
    m = next;
  }
  onHistoryEnd(count);
}

// Repeats what may still be open: a history request not yet finished, and each message that is
// still pending.
void AChat::resync() {
  NetClient* n = netClient();
  if (m_historyRequested && n)
    n->post([digits = m_number](NetClient& c) { c.io_loadChatHistory(digits, kHistoryLimit); });
  for (Message* m = m_first; m; m = m->next) {
    if (!m->isPending())
      continue;
    LOG_EVT("SPC:: retransmit (or delay send) SMS to [%s] ..", m->sms.remote.c_str());
    // Unmarking keeps the unsent message from being removed by a history sync already started.
    m->syncMark = false;
    if (n)
      n->post([remote = m->sms.remote, text = m->sms.text,
               url = m->sms.media.empty() ? std::string() : m->sms.media.front()](NetClient& c) {
        c.io_sendSMS(remote, text, url);
      });
  }
}

// The message goes to the end of the list before any answer arrives. The chat keeps ownership of
// the returned pointer, which is valid until the message is removed.
AChat::Message* AChat::sendSMS(const std::string& text, const std::string& url) {
  SPP::SMSMessage sms;
  sms.remote = m_displayNumber;
  sms.text = text;
  sms.direction = 2;
  sms.status = 1;
  sms.startTime = kPendingTime;
  if (!url.empty())
    sms.media.push_back(url);
  Message* message = createMessage(sms);
  insertAfter(m_last, message);
  onMessageAdded(message);
  if (NetClient* n = netClient())
    n->post([remote = sms.remote, text, url](NetClient& c) { c.io_sendSMS(remote, text, url); });
  return message;
}

void AChat::requestHistory() {
  // Set even without a network client, so that a later resync() can send the request;
  // finishHistorySync() clears it.
  m_historyRequested = true;
  if (NetClient* n = netClient())
    n->post([digits = m_number](NetClient& c) { c.io_loadChatHistory(digits, kHistoryLimit); });
}

}  // namespace SPC
