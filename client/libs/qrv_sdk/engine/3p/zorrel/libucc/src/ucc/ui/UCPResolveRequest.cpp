/*
 * Builds resolve requests for users and chats and applies the answers to objects the resolver
 * already holds. addUser() and addChat() append one closed group each to the packet. A reply first
 * has to match the resolver's pending cookie; its entries are then walked with one cursor that
 * each record reader leaves just past its own record. onResolveCompleted() or onResolveFailed() is
 * called last.
 */
#include "ucc/ui/UCPResolveRequest.h"

#include <cstring>
#include <string>

#include "common/Logger.h"
#include "common/StrRef.h"
#include "ucc/ClientImpl.h"
#include "ucc/GuestInfo.h"
#include "ucc/ProgressStatus.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/DefaultResolver.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/UCPUserInfo.h"
#include "ucp/pkt/SessionPackets.h"

namespace UCC::UI {

using infolog::ull;
using UCP::PKT::KVPacket;

namespace {

// Reads eight little-endian bytes whatever the host's byte order or the alignment of p. Starting
// at p[7], the bytes 01 02 followed by zeros give 0x0201, or 513. The cast to uint8_t keeps bytes
// from 0x80 up from being sign-extended.
uint64_t le64(const char* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i)
    v = v << 8 | static_cast<uint8_t>(p[i]);
  return v;
}

void readMembers(Utils::StrRef text, ChatInfoData& out) {
  const char* p = text.data();
  // Each member takes 24 bytes: the id and two 64-bit marks. A shorter tail is ignored, so 50
  // bytes give two members. If an id is repeated, the later marks win.
  for (uint32_t left = text.length(); left >= 24; left -= 24, p += 24)
    out.members[le64(p)] = MRSInfo{le64(p + 8), le64(p + 16)};
}

// One guest block; kept only once the chat id is known.
void takeGuest(KVPacket::Cursor& c, const UserChatID& chat, Resolver* r, ChatInfoData& out) {
  GuestInfo block;
  // Read before any check, so the cursor gets past the block even when the guest is then dropped.
  readGuestInfo(c, block);
  if (chat.isNull()) {
    LOG_PNC("UCC::UI::UCPResolveRequest guests list before chat ID");
    return;
  }
  // Without a resolver the guests are only parsed, which still keeps the cursor in step.
  if (!r)
    return;
  AGuestInfo* guest = r->getGuest(chat, block.guestId);
  if (!guest)
    return;
  out.guests.emplace(block.guestId, RefObj::Ptr(guest));
  guest->update(block);
}

// The guest list at its key-30 entry. As a group (type 0) it ends at its
// own marker; as a U32 it holds that many blocks. The cursor is left on the
// entry after the list.
void readGuests(KVPacket::Cursor& c, uint64_t owner, Resolver* r, ChatInfoData& out) {
  // The record's id has no owner yet, since that is filled in at the very end, so the full id is
  // composed here from the owner known so far. An owner entry counts for the guests only if it
  // comes before them.
  const UserChatID chat = out.id.isNull() ? UserChatID() : UserChatID(out.id.high, out.id.low, owner);
  if (c.isMarker()) {
    KVPacket::skipEntry(c);
    while (KVPacket::hasEntry(c)) {
      if (c.isMarker()) {  // the list's own end
        KVPacket::skipEntry(c);
        return;
      }
      takeGuest(c, chat, r, out);
    }
    return;
  }
  // The count is not relied on alone: with a count of 3 and two blocks left, the loop stops after
  // two.
  const uint32_t count = KVPacket::getU32(c);
  KVPacket::skipEntry(c);
  for (uint32_t i = 0; i < count && KVPacket::hasEntry(c); ++i)
    takeGuest(c, chat, r, out);
}

}  // namespace

void appendResolveUser(KVPacket& packet, uint64_t uid) {
  // The closing marker separates this user from the next one in the packet.
  packet.putU64(0x41, uid);
  packet.putGroupEnd();
}

void appendResolveChat(KVPacket& packet, const UserChatID& chat, uint32_t ownerChannel) {
  packet.putChatId(0x16, chat.wire());
  // Zero means there is no owner channel to name, so the entry is left out.
  if (ownerChannel != 0)
    packet.putU32(0x52, ownerChannel);
  packet.putGroupEnd();
}

// Reads one chat record up to its end marker or the end of the packet. Fields without an entry
// stay as the caller set them. False means no chat id was found, but the cursor has moved past the
// record in that case too.
bool readResolveChatRecord(KVPacket::Cursor& c, uint64_t defaultOwner, Resolver* r, ChatInfoData& out, uint64_t& la) {
  uint64_t owner = defaultOwner;
  std::string propertyName;
  bool haveName = false;
  while (KVPacket::hasEntry(c)) {
    const uint32_t key = c.key();
    // A key below 0x01000000 has type 0, which closes the record. The guest list also opens with a
    // type 0 entry, so number 0x1E is exempt; without that exception, the record would end at its
    // guests.
    if (key < 0x01000000 && c.number() != 0x1E) {  // the record's end
      KVPacket::skipEntry(c);
      break;
    }
    switch (c.number()) {
      case 0x0B: la = KVPacket::getU64(c); break;
      case 0x0D: out.version = KVPacket::getU64(c); break;
      case 0x0E: out.profile.title = KVPacket::readString(c); break;
      case 0x16: {
        const UCP::WireChatId id = KVPacket::getChatId(c);
        out.id.high = id.high;
        out.id.low = id.low;
        break;
      }
      case 0x18: out.mrs.first = KVPacket::getU64(c); break;
      case 0x1E: readGuests(c, owner, r, out); continue;  // the cursor is past the list
      case 0x28: out.uuid = KVPacket::readString(c); break;
      case 0x32: readMembers(KVPacket::getString(c), out); break;
      case 0x33: out.mrs.second = KVPacket::getU64(c); break;
      case 0x40:
        out.profile.appMeta = KVPacket::readString(c);
        // Takes no argument and has only the profile to work from, so it must follow the line that
        // stores appMeta.
        out.profile.readDescription();
        break;
      case 0x4E: out.lastUsedNumber = KVPacket::getU64(c); break;
      case 0x4F: out.userFlags = KVPacket::getU32(c); break;
      case 0x53: owner = KVPacket::getU64(c); break;
      // Only the lowest bit counts: 3 gives true, 2 gives false.
      case 0x5E: out.lastUsedNumberOtt = (KVPacket::getU32(c) & 1) != 0; break;
      case 0x6F: out.globalFlags = KVPacket::getU32(c); break;
      case 0x72:
        // Properties come as a name entry followed by a value entry. The name is kept here until
        // its value turns up.
        propertyName = KVPacket::readString(c);
        haveName = true;
        break;
      case 0x73: {
        const Utils::StrRef value = KVPacket::getString(c);
        if (haveName && propertyName == "hub_id") {
          out.hubId = value.toUInt64();
        } else {
          LOG_WRN("UCC::UI Ignore chat propery [%.*s] => [%.*s]", static_cast<int>(propertyName.size()),
                  propertyName.data(), static_cast<int>(value.length()), value.data());
        }
        break;
      }
      default: LOG_WRN("UCC::UI::UCPResolveRequest skip entry 0x%x (chat)", key); break;
    }
    KVPacket::skipEntry(c);
  }
  if (out.id.isNull())
    return false;
  // Set after the loop, so the id and owner entries may come in either order.
  out.id.owner = owner;
  return true;
}

// Follows the same end rule as the chat reader, but has no nested list to exempt. A missing uid is
// not reported; the caller sees it if uid is still 0.
void readResolveUserRecord(KVPacket::Cursor& c, ResolveUserRecord& out) {
  while (KVPacket::hasEntry(c)) {
    const uint32_t key = c.key();
    if (key < 0x01000000) {
      KVPacket::skipEntry(c);
      return;
    }
    switch (c.number()) {
      case 0x03: out.displayName = KVPacket::readString(c); break;
      case 0x08: out.firstName = KVPacket::readString(c); break;
      case 0x09: out.lastName = KVPacket::readString(c); break;
      case 0x0A: out.email = KVPacket::readString(c); break;
      case 0x41: out.uid = KVPacket::getU64(c); break;
      case 0x43: out.profile = KVPacket::readString(c); break;
      case 0x48: out.phone = KVPacket::readString(c); break;
      case 0x4C: out.value76 = KVPacket::getU64(c); break;
      case 0x6E: out.value110 = KVPacket::getU32(c); break;
      case 0x75: out.value117 = KVPacket::getU64(c); break;
      case 0x81: out.value129 = KVPacket::getU32(c); break;
      case 0x82: out.value130 = KVPacket::getU32(c); break;
      default: LOG_WRN("UCC::UI::UCPResolveRequest skip entry 0x%x (user)", key); break;
    }
    KVPacket::skipEntry(c);
  }
}

namespace {

bool accepted(NetClient* net, DefaultResolver& r, uint32_t requestId, const char* op) {
  if (!net || !net->uiClient()) {
    LOG_DBG("UCC::UI::UCPResolveRequest::%s ignored for NC %p", op, static_cast<void*>(net));
    return false;
  }
  // Only the answer to the pending request counts. With request 8 pending, a late reply to 7 is
  // ignored and changes nothing.
  if (r.resolveCookie() != requestId) {
    LOG_DBG("UCC::UI::UCPResolveRequest::%s ignored request %u (pending %u)", op, requestId, r.resolveCookie());
    return false;
  }
  return true;
}

}  // namespace

bool applyResolveReply(NetClient* net, DefaultResolver& r, uint32_t requestId, const KVPacket& ok,
                       uint64_t defaultOwner) {
  if (!accepted(net, r, requestId, "onOk"))
    return false;
  LOG_DBG("UCC::UI Process resolve response for request %u ...", requestId);
  // Entries are applied before completion is signalled, so the resolver finds its users and chats
  // already updated.
  applyResolveEntries(r, ok.cursor(), defaultOwner);
  r.onResolveCompleted();
  return true;
}

void applyResolveEntries(Resolver& r, KVPacket::Cursor c, uint64_t defaultOwner) {
  while (KVPacket::hasEntry(c)) {
    const uint32_t key = c.key();
    // The whole key is compared, type and number. A chat id entry opens a chat record and a 64-bit
    // uid entry opens a user record.
    if (key == KVPacket::makeKey(KVPacket::EntryChatId, 0x16)) {
      ChatInfoData record;
      uint64_t la = 0;
      // The reader has already consumed the record, so going on from here cannot loop on the same
      // entry.
      if (!readResolveChatRecord(c, defaultOwner, &r, record, la))
        continue;
      LOG_DBG("UCC::UI reseive resolve response for chat %c:%llX:%llX@%llu", INFO_CHAT_ARGS(record.id));
      if (AChatInfo* chat = r.findChat(record.id)) {
        chat->updateFromInfo(record, r, la);
        // Members named only now are asked for by the next resolve (with
        // members resolution on); else the chat would wait for them forever.
        chat->requestMembers(r);
      } else
        LOG_PNC("UCC::UI chat object %c:%llX:%llX@%llu not found", INFO_CHAT_ARGS(record.id));
    } else if (key == KVPacket::makeKey(KVPacket::EntryU64, 0x41)) {
      ResolveUserRecord record;
      readResolveUserRecord(c, record);
      if (record.uid == 0) {
        LOG_PNC("UCC::UI unknown UID received in resolve response");
      } else if (auto* user = dynamic_cast<UCPUserInfo*>(r.findUser(record.uid))) {
        user->updateFromRecord(record, false);
      } else {
        LOG_PNC("UCC::UI user %llu not found", ull(record.uid));
      }
    } else {
      LOG_PNC("UCC::UI skip entry 0x%08x in resolve response", key);
      // Moves past the unknown entry, without which the loop would never end.
      KVPacket::skipEntry(c);
    }
  }
}

bool failResolve(NetClient* net, DefaultResolver& r, uint32_t requestId, uint32_t code, const std::string& text) {
  if (!accepted(net, r, requestId, "onError"))
    return false;
  // Reached only for the pending request, so a late error cannot fail a newer one.
  r.onResolveFailed(code, text);
  return true;
}

// --- Requests ----------------------------------------------------------------

UCCRequest::UCCRequest(const char* name, NetClient& net, ClientImpl& client, UCP::PKT::BasePacket* packet)
    : BaseRequest(client, packet, name), m_net(&net) {}

UCCRequest::~UCCRequest() = default;

UCPResolveRequest::UCPResolveRequest(NetClient& net, ClientImpl& client, DefaultResolver& resolver)
    : UCCRequest("UCPResolveRequest", net, client, new UCP::PKT::ResolveRequest(128)), m_resolver(&resolver) {
  const uint32_t channel = resolver.channel();
  // A resolver without a channel of its own leaves the packet's channel untouched.
  if (channel != Resolver::kNoChannel)
    packet()->setChannel(static_cast<uint8_t>(channel));
  QRV_LOG(Log::MA2, "UCC::UI::UCPResolveRequest[%p]::UCPResolveRequest()", static_cast<void*>(this));
}

UCPResolveRequest::~UCPResolveRequest() {
  QRV_LOG(Log::MA2, "UCC::UI::UCPResolveRequest[%p]::~UCPResolveRequest()", static_cast<void*>(this));
}

void UCPResolveRequest::addUser(uint64_t uid) { appendResolveUser(*static_cast<KVPacket*>(packet()), uid); }

void UCPResolveRequest::addChat(const UserChatID& chat) {
  uint32_t channel = 0;
  // A chat of the main user is sent without an owner channel. For another owner, the channel tells
  // the server on whose behalf the chat is resolved.
  if (chat.owner != m_client.myUID())
    channel = m_client.channelForUID(chat.owner);
  appendResolveChat(*static_cast<KVPacket*>(packet()), chat, channel);
}

void UCPResolveRequest::onOk(UCP::PKT::BasePacket& packet) {
  // The uid behind the reply's channel becomes the owner of chats whose record names none.
  applyResolveReply(m_net.as<NetClient>(), *m_resolver.as<DefaultResolver>(), id(),
                    static_cast<const KVPacket&>(packet), m_client.uidForChannel(packet.channel()));
}

void UCPResolveRequest::onFailed(const ProgressStatus& status) {
  failResolve(m_net.as<NetClient>(), *m_resolver.as<DefaultResolver>(), id(), status.code, status.text);
}

}  // namespace UCC::UI
