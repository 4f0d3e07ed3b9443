/*
 * Turns server replies to chat requests into progress calls on the client's listener. A reply
 * reaches a request through onOk, onFailed or, for packets that are neither, onOther. These build
 * or complete a ProgressStatus, and onResult hands it to the listener slot of that request
 * together with the cookie. History and chat loads also accept other packet types, since their
 * content arrives that way. Casts of packet() to a concrete type rely on each request having been
 * built with the matching packet.
 */
#include "ucc/Requests.h"

#include "common/Logger.h"
#include "ucc/Chats.h"
#include "ucc/ClientImpl.h"
#include "ucc/Messages.h"
#include "ucc/ProgressStatus.h"
#include "ucp/pkt/ChatPackets.h"
#include "ucp/pkt/MessagePackets.h"
#include "ucp/pkt/SessionPackets.h"

namespace UCC {

using UCP::PKT::BasePacket;
using UCP::PKT::KVPacket;
namespace PKT = UCP::PKT;

namespace {

// A number entry of either width.
uint64_t getNumber(const KVPacket::Cursor& c) {
  // Any entry that is not U32 is read as U64, so callers can take a key whose width varies without
  // checking it first.
  if (c.entryType() == KVPacket::EntryU32) return KVPacket::getU32(c);
  return KVPacket::getU64(c);
}

}  // namespace

uint32_t CookieRequest::channel() const { return packet()->channel(); }

// ---------------------------------------------------------------------------
// History

HistoryRequest::HistoryRequest(ClientImpl& client, BasePacket* packet, uint32_t cookie, uint32_t value)
    : CookieRequest(client, packet, "HistoryRequest", cookie),
      m_value(value),
      m_sync(static_cast<PKT::HistoryRequest*>(packet)->kind() == PKT::HistoryRequest::Sync) {}

uint32_t HistoryRequest::kind() const { return static_cast<PKT::HistoryRequest*>(packet())->kind(); }

// Recent chats do not pass through here from this class's own handlers: onOk and onFailed send
// them to uccRecentChatsProgress, which also takes m_value.
void HistoryRequest::onResult(const ProgressStatus& status) {
  m_client.listener().uccHistoryProgress(channel(), m_cookie, kind(), status);
}

// A recent-chats reply is a run of records, each closed by a marker, then one more marker, then
// the closing values. For example 22, 25, M, 22, M, M, 11 gives two Item reports, and readOkValues
// starts at the last 11. Other kinds have no such list and take the inherited path.
void HistoryRequest::onOk(BasePacket& packet) {
  if (kind() != PKT::HistoryRequest::RecentChats) {
    CookieRequest::onOk(packet);
    return;
  }
  const uint64_t owner = m_client.uidForChannel(packet.channel());
  KVPacket::Cursor c = static_cast<KVPacket&>(packet).cursor();
  // A marker where a record should begin is the end of the list, so a reply that starts with a
  // marker reports no items.
  while (KVPacket::hasEntry(c) && !c.isMarker()) {
    ProgressStatus item;
    item.state = ProgressStatus::Item;
    for (; KVPacket::hasEntry(c) && !c.isMarker(); KVPacket::skipEntry(c)) {
      switch (c.number()) {
        case 11: item.version = KVPacket::getU64(c); break;
        case 22:
          item.objectId = UserChatID(KVPacket::getChatId(c), owner);
          item.kind = item.objectId.kind();
          break;
        // Key 25 may come in either width; the count keeps the low 32 bits.
        case 25: item.count = static_cast<uint32_t>(getNumber(c)); break;
        case 51: item.value = getNumber(c); break;
        default: LOG_PNC("UCC:: Unexpected key 0x%08X in recent chats response", c.key()); break;
      }
    }
    // Steps over the marker that closed this record. It has to come before the null check below,
    // or the continue would leave the cursor on the marker and end the list early.
    if (KVPacket::hasEntry(c)) KVPacket::skipEntry(c);
    if (item.objectId.isNull()) {
      LOG_PNC("Skip ZERO chat ID in recent response");
      continue;
    }
    m_client.listener().uccRecentChatsProgress(channel(), m_cookie, item, m_value);
  }
  // Skips the marker that ended the list, so that readOkValues begins with the closing values.
  if (KVPacket::hasEntry(c)) KVPacket::skipEntry(c);
  ProgressStatus status;
  readOkValues(status, c, owner);
  // The closing report goes to the same slot as the items, after all of them, so a listener tells
  // them apart by the status state.
  m_client.listener().uccRecentChatsProgress(channel(), m_cookie, status, m_value);
}

void HistoryRequest::onFailed(const ProgressStatus& status) {
  if (kind() == PKT::HistoryRequest::RecentChats)
    m_client.listener().uccRecentChatsProgress(channel(), m_cookie, status, m_value);
  else
    m_client.listener().uccHistoryProgress(channel(), m_cookie, kind(), status);
}

void HistoryRequest::onOther(BasePacket& packet) {
  switch (packet.type()) {
    case PKT::TypeChatMessage: {
      ChatMessage* message = ChatMessage::read(static_cast<PKT::AMessage&>(packet),
                                               m_client.uidForChannel(packet.channel()), m_cookie, m_sync);
      // Takes over the reference that read returned without adding one, and drops it on return. A
      // listener that wants the message for longer must take its own.
      RefObj::Ptr keep = RefObj::Ptr::adopt(message);
      m_client.listener().uccChatMessage(packet.channel(), message);
      return;
    }
    case PKT::TypeRoomJoin:
    case PKT::TypeRoomKick:
    // Room events inside a history carry the same sync mark as messages, here as 1 or 0.
    case PKT::TypeRoomLeave: dispatchRoomEvent(m_client, packet, m_sync ? 1 : 0); return;
    default: LOG_PNC("UCC:: Unsuported packet %u as history response", packet.type()); return;
  }
}

// ---------------------------------------------------------------------------
// Chat load

void ChatLoadRequest::onResult(const ProgressStatus& status) {
  m_client.listener().loadChatProgress(channel(), m_cookie, status);
}

void ChatLoadRequest::onFailed(const ProgressStatus& status) { onResult(status); }

// The launch packet is itself the successful answer, so the Done status is built from its fields
// instead of from an Ok.
void ChatLoadRequest::onOther(BasePacket& packet) {
  if (packet.type() != PKT::TypePChatLaunch) {
    LOG_PNC("UCC:: ignore packet %u for PCL", packet.type());
    return;
  }
  auto& reply = static_cast<PKT::PChatLaunch&>(packet);
  ProgressStatus status;
  status.state = ProgressStatus::Done;
  status.objectId = UserChatID(reply.chatId(), m_client.uidForChannel(packet.channel()));
  status.value = reply.chatTag();
  status.version = reply.value();
  RefObj::Ptr chat = m_client.chats().getOrCreatePrivate(status.objectId, packet.channel(), reply.chatTag());
  // The chat takes in the launch data before the listener hears of it, so a handler that looks the
  // chat up finds it current. If no chat could be had, the result is still reported.
  if (chat) chat.as<PrivateChatImpl>()->onLaunch(reply);
  onResult(status);
}

// ---------------------------------------------------------------------------
// The Ok-or-Error requests

void StartRoomRequest::onResult(const ProgressStatus& status) {
  m_client.listener().uccStartRoomProgress(channel(), m_cookie, status);
}

// Serves two kinds of request and picks the slot by the type of the packet that was sent. The
// user-data slot gets no channel; it gets the data type in value instead, replacing whatever the
// reply had put there, on failure as well.
void ListenerCallRequest::onResult(const ProgressStatus& status) {
  if (packet()->type() == PKT::TypeMessageUserData) {
    m_client.listener().uccMessageUserDataProgress(channel(), m_cookie, status);
    return;
  }
  ProgressStatus withType = status;
  withType.value = static_cast<PKT::UserData*>(packet())->userDataType();
  m_client.listener().uccUserDataProgress(m_cookie, withType);
}

void ChatMessageRequest::onResult(const ProgressStatus& status) {
  m_client.listener().uccChatMessageProgress(channel(), m_cookie, status);
}

// Reads the reply itself because the id may come in two forms: key 4 fills only the high half and
// leaves low as it was, while key 22 fills both. If both keys come, the later one decides high.
void ChatMessageRequest::onOk(BasePacket& packet) {
  ProgressStatus status;
  status.state = ProgressStatus::Done;
  for (KVPacket::Cursor c = static_cast<KVPacket&>(packet).cursor(); KVPacket::hasEntry(c); KVPacket::skipEntry(c)) {
    switch (c.number()) {
      case 4: status.objectId.high = KVPacket::getU64(c); break;
      case 11: status.version = KVPacket::getU64(c); break;
      case 22: {
        const UCP::WireChatId chat = KVPacket::getChatId(c);
        status.objectId.high = chat.high;
        status.objectId.low = chat.low;
        break;
      }
      default: LOG_PNC("UCC:: unsuported key entry 0x%08x in message OK response", c.key()); break;
    }
  }
  onResult(status);
}

void ConfInviteRequest::onResult(const ProgressStatus& status) {
  // The chat id comes from the invitation that was sent, split over value and value2, so the
  // listener knows the chat on success and failure alike.
  ProgressStatus withChat = status;
  const UCP::WireChatId chat = static_cast<PKT::CnfInvite*>(packet())->chatId();
  withChat.value = chat.high;
  withChat.value2 = chat.low;
  m_client.listener().uccConfInvProgress(channel(), m_cookie, withChat);
}

void SetRoomSubjectRequest::onResult(const ProgressStatus& status) {
  m_client.listener().uccRoomSubjectProgress(channel(), m_cookie, status);
}

// Adds the room from the request packet, so a failure report names the room whose subject was to
// change whatever the error reply held.
void SetRoomSubjectRequest::onFailed(const ProgressStatus& status) {
  ProgressStatus withChat = status;
  withChat.objectId =
      UserChatID(static_cast<PKT::RoomUpdate*>(packet())->chatId(), m_client.uidForChannel(packet()->channel()));
  onResult(withChat);
}

void JoinRequest::onResult(const ProgressStatus& status) {
  m_client.listener().uccRoomJoinProgress(channel(), m_cookie, status);
}

void KickRequest::onResult(const ProgressStatus& status) {
  m_client.listener().uccRoomKickProgress(channel(), m_cookie, status);
}

void LeaveRequest::onResult(const ProgressStatus& status) {
  m_client.listener().uccRoomLeaveProgress(channel(), m_cookie, status);
}

}  // namespace UCC
