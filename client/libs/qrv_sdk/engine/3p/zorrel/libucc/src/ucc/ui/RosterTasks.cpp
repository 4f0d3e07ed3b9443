/*
 * Turns roster, group, contact and recent-call answers into tasks that bring them to the UI. The
 * contact and recent-call tasks work alike: a read method turns packet entries into items,
 * requestObjects asks the resolver for the users they mention and notes the unresolved ones,
 * isReady drains that waiting list, and ui_exec hands over the result. The readers share a cursor
 * with the items they fill, so a branch that has read a whole group must not skip again.
 */
#include "ucc/ui/RosterTasks.h"

#include <cstdio>

#include "common/Logger.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AContactsList.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/ContactInfo.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/RequestTracker.h"
#include "ucc/ui/Resolver.h"
#include "ucp/pkt/ChatPackets.h"
#include "ucp/pkt/SessionPackets.h"

namespace UCC::UI {

using UCP::PKT::KVPacket;

// --- GroupInfoTask -----------------------------------------------------------

uint64_t readRosterGroup(KVPacket::Cursor& c, ContactInfo& card) {
  // The owner entry is optional and is recognised only as the first entry at the cursor; without
  // it the owner comes back as 0. With entry 83 holding 7001, the result is 7001 and the card is
  // read from the entry after it.
  constexpr uint32_t kOwnerKey = 83;
  uint64_t owner = 0;
  if (KVPacket::hasEntry(c) && c.number() == kOwnerKey) {
    owner = KVPacket::getU64(c);
    KVPacket::skipEntry(c);
  }
  card.readFrom(c, false);
  return owner;
}

GroupInfoTask::GroupInfoTask(uint64_t groupId, uint64_t owner, ContactInfo* info)
    : m_groupId(groupId), m_owner(owner), m_info(info) {}

void GroupInfoTask::exec(NetClient& client, Resolver& r) {
  // The resolver holds the group before the base step runs, so that step can rely on it.
  r.setGroup(m_groupId, m_owner, *info());
  ResolvTask::exec(client, r);
}

void GroupInfoTask::ui_exec(NetClient& client, uint64_t personaId) {
  AClient* ui = client.uiClient();
  if (!ui || !ui->findPersona(personaId))
    return;
  ui->onGroupInfo(personaId, m_groupId, m_owner, info());
}

// --- ContactInfoTask ---------------------------------------------------------

ContactInfoTask::ContactInfoTask(uint32_t, uint32_t clientToken, bool bothClients)
    : m_clientToken(clientToken), m_bothClients(bothClients) {}

void ContactInfoTask::read(const KVPacket& packet, bool final) {
  m_final = final;
  // The loop header has no increment because each branch moves the cursor itself: readFrom for a
  // contact group, the skipItem at the bottom for the rest. Leaving the contact case with break
  // would drop the entry after it.
  for (KVPacket::Cursor c = packet.cursor(); KVPacket::hasEntry(c);) {
    switch (c.number()) {
      case 0x5D: {
        RefObj::Ptr contact = RefObj::Ptr::adopt(new ContactInfo());
        contact.as<ContactInfo>()->readFrom(c, true);
        m_contacts.push_back(std::move(contact));
        continue;  // the reader stood on the group and went past its end
      }
      case 0x0D: m_version = KVPacket::getU64(c); break;
      case 0x67: m_fullList = true; break;
      case 0x68: m_removedIds.push_back(KVPacket::getU64(c)); break;
      default: LOG_PNC("UCC::UI skip entry 0x%08X in contacts response", c.key()); break;
    }
    KVPacket::skipItem(c);
  }
}

void ContactInfoTask::requestObjects(Resolver& r) {
  for (const RefObj::Ptr& contact : m_contacts) {
    const uint64_t uid = contact.as<ContactInfo>()->userId;
    // A contact without a user id is still delivered, but never delays the task.
    if (uid == 0)
      continue;
    AUserInfo* user = r.getUser(uid);
    if (user && !user->resolved())
      m_waiting.push_back(user);
  }
}

bool ContactInfoTask::isReady(Resolver&) {
  for (size_t i = 0; i < m_waiting.size();) {
    // A resolved user is overwritten by the last entry, so i stays put to test the one moved in,
    // and order is not kept. With A resolved and B and C pending, A, B, C becomes C, B.
    if (m_waiting[i]->resolved()) {
      m_waiting[i] = m_waiting.back();
      m_waiting.pop_back();
    } else {
      ++i;
    }
  }
  return m_waiting.empty();
}

void ContactInfoTask::ui_exec(NetClient& client, uint64_t personaId) {
  AClient* ui = client.uiClient();
  AContactsList* list = ui && ui->findPersona(personaId) ? ui->contactsList(personaId) : nullptr;
  if (!list)
    return;
  // The full sync has to start before any change is applied, and only the final packet closes it
  // with the version. Removals go first, so an id found in both lists is handed over as a contact
  // last.
  if (m_fullList)
    list->startFullSync();
  for (uint64_t id : m_removedIds)
    list->removeContact(id);
  for (const RefObj::Ptr& contact : m_contacts)
    list->onContactInfo(contact.as<ContactInfo>());
  if (m_final)
    list->finishSync(m_version);
}

// --- RequestTrackerTask ------------------------------------------------------

RequestTrackerTask::RequestTrackerTask(uint32_t requestId, const ProgressStatus& status)
    : m_requestId(requestId), m_status(status) {
  QRV_LOG(Log::MA2, "UCC::UI::RequestTrackerTask[%p]::RequestTrackerTask(%u)", static_cast<void*>(this), requestId);
}

RequestTrackerTask::~RequestTrackerTask() {
  QRV_LOG(Log::MA2, "UCC::UI::RequestTrackerTask[%p]::~RequestTrackerTask(%u)", static_cast<void*>(this),
          m_requestId);
}

void RequestTrackerTask::ui_exec(NetClient& client, uint64_t) { client.requestTrackers().process(m_requestId, m_status); }

std::string RequestTrackerTask::describe() const { return "RequestTracker for " + std::to_string(m_requestId); }

// --- RecentCallsTask ---------------------------------------------------------

void RecentCallsTask::readAnswer(const UCP::PKT::CallMessage& packet, uint64_t persona) {
  personaId = persona;
  count = packet.count();
  lastTs = packet.stamp();
  if (packet.command() == 4) {
    flags |= kGroupAnswer;
    groupId = packet.groupId();
    groupKind = packet.groupKind() == 2;
  }
  // Exactly one of the two flags is added: callFlags 0x3 has the low bit set and gives
  // kSyncAnswer, 0x2 gives kPageComplete.
  flags |= (packet.callFlags() & 0x1) ? kSyncAnswer : kPageComplete;
  items.reserve(count);
  for (KVPacket::Cursor c = packet.cursor(); KVPacket::hasEntry(c);) {
    // A plain entry numbered 0x76 fails the second test and is logged and skipped, not parsed as a
    // call.
    if (c.number() == 0x76 && KVPacket::isGroupStart(c)) {
      items.emplace_back().readFrom(c, true);
      continue;
    }
    LOG_PNC("UCC::UI skip entry 0x%08X in recents response", c.key());
    KVPacket::skipItem(c);
  }
}

void RecentCallsTask::readLive(const UCP::PKT::CallMessage& packet, uint64_t persona) {
  personaId = persona;
  // A live packet is read as a single call record, so count, lastTs and flags keep their values.
  KVPacket::Cursor c = packet.cursor();
  items.emplace_back().readFrom(c, true);
}

void RecentCallsTask::requestObjects(Resolver& r) {
  for (const CallPeerInfo& info : items) {
    if (info.peerId == 0 || isPhoneNumberId(info.peerId))
      continue;
    AUserInfo* user = r.getUser(info.peerId);
    if (user && !user->resolved())
      m_waiting.push_back(info.peerId);
  }
}

bool RecentCallsTask::isReady(Resolver& r) {
  // Waiting is by id, with a fresh lookup each time; a user the resolver no longer finds counts as
  // settled and cannot hold the calls back.
  std::erase_if(m_waiting, [&](uint64_t id) {
    AUserInfo* user = r.findUser(id);
    return !user || user->resolved();
  });
  return m_waiting.empty();
}

void RecentCallsTask::ui_exec(NetClient& client, uint64_t) {
  AClient* ui = client.uiClient();
  APersona* persona = ui ? ui->findPersona(personaId) : nullptr;
  if (!persona) {
    LOG_PNC("UCC::UI persona %llu not found for call hisotry", infolog::ull(personaId));
    return;
  }
  ACallHistory* history = persona->callHistory();
  if (!history) {
    LOG_DBG("UCC::UI RecentCallsTask ignore ui_exec, call history is NULL");
    return;
  }
  history->apply(*this);
}

// --- Recent chats --------------------------------------------------------------

void onRecentChatsProgress(uint32_t channel, uint32_t requestId, const ProgressStatus& status, NetClient& client) {
  Resolver* r = client.resolverForChannel(channel);
  if (!r)
    return;
  // Done and Failed end the request and reach its tracker through a task. In any other state the
  // status describes one chat, which is requested from the resolver.
  if (status.state == ProgressStatus::Done || status.state == ProgressStatus::Failed) {
    r->addTask(new RequestTrackerTask(requestId, status));
    if (status.state == ProgressStatus::Done)
      LOG_DBG("UCCListener::uccRecentChatsProgress receive %u chats", status.count);
    else
      LOG_PNC("UCCListener::uccRecentChatsProgress error %u: %s", status.code, status.text.c_str());
    return;
  }
  const MessageTS ts(status.version);
  LOG_EVT("UCCListener::uccRecentChatsProgress chat type: %u, cid: %c:%llX:%llX@%llu, ts: %u.%u", status.kind,
          INFO_CHAT_ARGS(status.objectId), ts.high(), ts.low());
  r->getChat(status.objectId, status.version, false);
}

}  // namespace UCC::UI
