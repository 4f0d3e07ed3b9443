/*
 * Asks for one group's info over a channel and reports the card and owner, or the failure, to the
 * UI. Both handlers do the same: they check that the client is alive, take what they need from the
 * packet, and post a closure that checks again before it calls the UI.
 */
#include "ucc/ui/UCCGroupInfoRequest.h"

#include "common/Logger.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/ContactInfo.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucp/pkt/SessionPackets.h"

namespace UCC::UI {

namespace {

using infolog::ull;
using UCP::PKT::KVPacket;

constexpr uint32_t kCardKey = 0x5D;
constexpr uint32_t kOwnerKey = 0x53;

UCP::PKT::ObjectInfo* groupInfoPacket(uint32_t channel, uint64_t groupId) {
  auto* packet = new UCP::PKT::ObjectInfo(UCP::PKT::ObjectInfo::ObjectGroup, 1, 0);
  packet->setObjectId(groupId);
  packet->setChannel(static_cast<uint8_t>(channel));
  return packet;
}

}  // namespace

UCCGroupInfoRequest::UCCGroupInfoRequest(NetClient& net, ClientImpl& client, uint32_t channel, uint64_t groupId,
                                         uint32_t clientToken)
    : UCCRequest("UCCGroupInfo", net, client, groupInfoPacket(channel, groupId)), m_groupId(groupId),
      m_clientToken(clientToken) {}

uint64_t UCCGroupInfoRequest::readAnswer(const KVPacket& ok, ContactInfo& card) {
  uint64_t owner = 0;
  // Entries may come in any order. The owner is 0 when absent, and the last one wins if it is
  // repeated; unknown entries are logged and passed over.
  for (KVPacket::Cursor c = ok.cursor(); KVPacket::hasEntry(c);) {
    // The card is read in place, so this branch goes round the skipItem below, which would swallow
    // the entry after it. A 0x5D entry that doesn't open a group is treated as unknown.
    if (c.number() == kCardKey && KVPacket::isGroupStart(c)) {
      card.readFrom(c, false);
      // The card's end marker, when it has one.
      if (KVPacket::hasEntry(c))
        KVPacket::skipEntry(c);
      continue;
    }
    if (c.number() == kOwnerKey)
      owner = KVPacket::getU64(c);
    else
      LOG_PNC("UCC::UI skip entry 0x%08X in group info", c.key());
    KVPacket::skipItem(c);
  }
  return owner;
}

void UCCGroupInfoRequest::onOk(UCP::PKT::BasePacket& packet) {
  LOG_DBG("UCC::UI::UCCGroupInfoRequest[%p] receive info for group %llu", static_cast<void*>(this), ull(m_groupId));
  auto* net = m_net.as<NetClient>();
  if (!net->isClientAlive(m_clientToken))
    return;
  RefObj::Ptr info = RefObj::Ptr::adopt(new ContactInfo());
  // The packet is read here, before posting, so the closure carries only the finished card and
  // plain values.
  const uint64_t owner = readAnswer(static_cast<const KVPacket&>(packet), *info.as<ContactInfo>());
  const uint64_t persona = net->uidForChannel(packet.channel());
  const uint64_t groupId = m_groupId;
  const uint32_t token = m_clientToken;
  // The closure captures copies and not this, so it doesn't need the request to outlive the post;
  // hold keeps a reference to the network client.
  net->post(token, [hold = m_net, info, persona, groupId, owner, token] {
    auto* client = hold.as<NetClient>();
    // The client may have gone between the post and this call, so the first check is not enough.
    if (!client->isClientAlive(token))
      return;
    if (AClient* ui = client->uiClient())
      ui->onGroupInfo(persona, groupId, owner, info.as<ContactInfo>());
  });
}

void UCCGroupInfoRequest::onError(UCP::PKT::BasePacket& packet) {
  auto* net = m_net.as<NetClient>();
  if (!net->isClientAlive(m_clientToken))
    return;
  uint32_t code = 0;
  Utils::StrRef text;
  static_cast<UCP::PKT::Error&>(packet).read(code, text);
  // The text is printed by its length because a StrRef need not end in a null character.
  LOG_FLT("UCC::UI get group info %llu failed: 0x%08X, %.*s", ull(m_groupId), code, static_cast<int>(text.length()),
          text.data());
  const uint64_t persona = net->uidForChannel(packet.channel());
  const uint64_t groupId = m_groupId;
  const uint32_t token = m_clientToken;
  net->post(token, [hold = m_net, persona, groupId, token] {
    auto* client = hold.as<NetClient>();
    if (!client->isClientAlive(token))
      return;
    if (AClient* ui = client->uiClient())
      ui->onGroupFailed(persona, groupId);
  });
}

}  // namespace UCC::UI
