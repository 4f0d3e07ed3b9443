/*
 * Builds a conference invite record from a received packet: fixed fields come from the packet's
 * accessors, the rest from a walk over its key-value entries. Construction, copying and
 * destruction are logged with the object's address.
 */
#include "ucc/ConfInvite.h"

#include <memory>

#include "common/Logger.h"
#include "ucp/pkt/MessagePackets.h"

#define LOG_MA1(...) QRV_LOG(::Log::MA1, __VA_ARGS__)

namespace UCC {

ConfInvite::ConfInvite() { LOG_MA1("UCC::ConfInvite[%p]::ConfInvite()", static_cast<void*>(this)); }

// The base is default-constructed, so the copy starts its own reference count instead of
// inheriting the source's.
ConfInvite::ConfInvite(const ConfInvite& o)
    : RefObj(),
      chat(o.chat),
      sender(o.sender),
      texts(o.texts),
      callId(o.callId),
      value44(o.value44),
      value64(o.value64),
      linked(o.linked),
      cancelled(o.cancelled),
      own(o.own),
      invitation(o.invitation) {
  LOG_MA1("UCC::ConfInvite[%p]::ConfInvite()", static_cast<void*>(this));
}

ConfInvite::~ConfInvite() { LOG_MA1("UCC::ConfInvite[%p]::~ConfInvite()", static_cast<void*>(this)); }

// The caller owns the returned object; until then the unique_ptr frees it if reading throws.
ConfInvite* ConfInvite::read(const UCP::PKT::CnfInvite& packet, uint64_t owner, uint64_t loginUid) {
  using UCP::PKT::KVPacket;
  std::unique_ptr<ConfInvite> invite(new ConfInvite);
  invite->chat = UserChatID(packet.chatId(), owner);
  invite->sender = packet.sender();
  // Compared with the login's uid, not with owner, which only goes into the chat id.
  invite->own = invite->sender == loginUid;
  invite->cancelled = packet.hasFlags(UCP::PKT::FlagWithdrawn);
  invite->value64 = packet.edited();
  invite->invitation = packet.invitation() != 0;
  invite->callId = packet.callId();
  // Entries may come in any order; an absent one leaves its field at the default, and a repeated
  // one overwrites the earlier value.
  for (KVPacket::Cursor c = packet.cursor(); KVPacket::hasEntry(c); KVPacket::skipEntry(c)) {
    switch (c.number()) {
      case 3: invite->texts[0] = KVPacket::readString(c); break;
      case 14: invite->texts[1] = KVPacket::readString(c); break;
      case 2: invite->texts[2] = KVPacket::readString(c); break;
      case 15: invite->texts[3] = KVPacket::readString(c); break;
      case 38: invite->linked = KVPacket::getChatId(c); break;
      case 44: invite->value44 = KVPacket::getU64(c); break;
      // Known but not kept, so it does not reach the log below.
      case 39: break;
      default: LOG_PNC("Ignore KV Entry 0x%08X in ConfInvite", c.key()); break;
    }
  }
  return invite.release();
}

}  // namespace UCC
