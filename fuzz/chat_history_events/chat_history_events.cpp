// A chat's message history fed events as the server and the user make them:
// messages (also history pages, own ones, join and leave entries, call
// messages with their end), edits of held stamps, delivery statuses, read
// marks, sends of the user and their confirmations, deletions; and the
// user-data, invite-meta and forward-meta texts of the history's messages.
//
// Input: lines; each line's first byte picks the event (low nibble) and its
// flags (high nibble), the next bytes a stamp's high and low parts (one byte
// each, so that stamps meet), the rest is the event's text.
// Checks after every event: the messages stay in stamp order with every
// pending one after every confirmed one, each message is held once, the
// unread count matches a count of its own, and every end-of-call pair
// points both ways.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/ChatRoom.h"
#include "support/Lines.h"
#include "support/QuietLog.h"
#include "ucc/ConfInvite.h"
#include "ucc/Messages.h"
#include "ucc/ui/AChat.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/ChatAction.h"
#include "ucc/ui/ForwardedMessage.h"
#include "ucc/ui/OutgoingMessage.h"

namespace fuzz_chat_history_events {

using Fuzz::fail;
using Fuzz::kMe;
using Fuzz::kRoom;
using Fuzz::kSenders;

void check(UCC::UI::AChat& chat) {
  auto& history = chat.messages();
  std::set<const UCC::UI::AMessage*> seen;
  bool pendingSeen = false;
  uint64_t last = 0;
  size_t n = 0;
  for (UCC::UI::AMessage* m = history.oldest(); m; m = history.newer(m)) {
    if (!seen.insert(m).second)
      fail("a message is held twice");
    if (m->ts.value < last)
      fail("the history is out of stamp order");
    last = m->ts.value;
    if (m->isPending())
      pendingSeen = true;
    else if (pendingSeen)
      fail("a confirmed message after a pending one");
    if (m->link && m->link->link != m)
      fail("an end-of-call pair points one way");
    ++n;
  }
  if (n != history.size())
    fail("the history's count differs from its messages");
  uint32_t unread = 0;
  for (size_t i = history.size(); i-- > 0;) {
    const UCC::UI::AMessage* m = history.history().at(i);
    if (m->isPending())
      continue;
    if (m->ts.value <= history.mrs().first.value)
      break;
    if (m->authorUID != kMe && !(m->flags & UCC::UI::AMessage::kSystem))
      ++unread;
  }
  if (unread != history.unreadCount())
    fail("the unread count differs from the messages after the read mark");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  Fuzz::ChatRoom room([](UCC::UI::AChatInfo&) {});
  auto& chat = room.chat();
  std::vector<RefObj::Ptr> sent;  // the user's messages, pending or not

  Fuzz::forEachLine(data, size, [&](const std::string& line) {
    if (line.size() < 3)
      return;
    const auto control = static_cast<uint8_t>(line[0]);
    const uint64_t ts = (static_cast<uint64_t>(static_cast<uint8_t>(line[1])) << 32) | static_cast<uint8_t>(line[2]);
    const std::string text = line.substr(3);
    const uint64_t sender = kSenders[(control >> 4) & 3];
    switch (control & 0x0F) {
      case 0:
      case 1: {  // a message, live or from a history page; an own one may confirm a send
        auto* m = new UCC::ChatMessage();
        m->stamp = ts;
        m->edited = ts + ((control & 0x40) ? 5 : 0);
        m->sender = sender;
        m->own = sender == kMe;
        m->text = text;
        if (control & 0x80)
          m->texts[UCC::ChatMessage::Text16] = R"({"type":"TCC","status":"finished"})";
        UCC::UI::MessageInfo entry;
        entry.chat = kRoom;
        entry.ts = ts;
        entry.message = RefObj::Ptr::adopt(m);
        chat.messages().addMessage(entry, (control & 0x0F) == 1, true);
        break;
      }
      case 2: {  // a join or leave entry
        UCC::UI::MessageInfo entry;
        entry.chat = kRoom;
        entry.kind = (control & 0x10) ? UCC::UI::MessageInfo::kLeave : UCC::UI::MessageInfo::kJoin;
        entry.ts = ts;
        entry.user = sender;
        chat.messages().addMessage(entry, false, false);
        break;
      }
      case 3: {  // a delivery status
        UCC::UI::DeliveryStatus status;
        status.chat = kRoom;
        status.message = ts;
        status.status = ts + 1;
        status.text69 = text;
        chat.messages().onMessageDeliveryStatus(status);
        break;
      }
      case 4: {  // a read mark, the server's or the user's
        if (control & 0x10)
          chat.messages().updateMRS(ts);
        else
          chat.messages().setMRS(UCC::MRSInfo{ts, 0});
        break;
      }
      case 5: {  // the user sends
        UCC::UI::OutgoingMessage out;
        out.text = text;
        chat.sendMessage(out);
        if (out.createdMessage)
          sent.push_back(out.createdMessage);
        break;
      }
      case 6: {  // the server confirms one of the sends
        if (sent.empty())
          break;
        auto* m = sent[ts % sent.size()].as<UCC::UI::AMessage>();
        if (m->isPending())
          chat.messages().approveMessage(m, ts);
        break;
      }
      case 7:  // the user edits or deletes one of the messages
      case 8: {
        if (chat.messages().size() == 0)
          break;
        UCC::UI::AMessage* m = chat.messages().history().at(ts % chat.messages().size());
        if ((control & 0x0F) == 7)
          chat.editMessage(m, text, {});
        else
          chat.deleteMessage(m);
        break;
      }
      case 9: {  // user data of the call message, as a call reads it
        RefObj::Ptr invite = RefObj::Ptr::adopt(new UCC::ConfInvite());
        invite.as<UCC::ConfInvite>()->texts[2] = text;  // the invite's meta, read on construction
        invite.as<UCC::ConfInvite>()->value44 = ts;
        RefObj::Ptr call = RefObj::Ptr::adopt(new UCC::UI::TCCCallInfo(invite.as<UCC::ConfInvite>()));
        call.as<UCC::UI::TCCCallInfo>()->setMUD(chat, text);
        break;
      }
      case 10: {  // forwarding a message whose meta is the text
        RefObj::Ptr m = RefObj::Ptr::adopt(new UCC::UI::AMessage());
        m.as<UCC::UI::AMessage>()->metaText = text;
        m.as<UCC::UI::AMessage>()->ts = ts;
        m.as<UCC::UI::AMessage>()->authorUID = sender;
        std::string meta;
        UCC::UI::ForwardedMessage::buildMeta(meta, *m.as<UCC::UI::AMessage>(), room.persona());
        break;
      }
      default:
        break;
    }
    check(chat);
  });
  return 0;
}

}  // namespace fuzz_chat_history_events
