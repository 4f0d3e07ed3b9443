/*
 * Keeps a persona's recent calls as groups, one for each peer and group kind, and fills them page
 * by page from the server. The same group objects sit in two indexes, m_groups by key and
 * m_groupsByTime by stamp with the newest first, and both must stay in step. Requests are posted
 * to the worker; UCCCallRecentRequest turns an answer into a RecentCallsTask for the resolver, and
 * apply merges such a task into the groups. After init with a sync time, kSyncing holds back
 * further paging until m_pendingSync has counted down to zero.
 */
#include "ucc/ui/ACallHistory.h"

#include <algorithm>

#include "common/Exception.h"
#include "common/Logger.h"
#include "ucc/ClientImpl.h"
#include "ucc/ui/CntUserPriorityManager.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/RosterTasks.h"
#include "ucc/ui/Resolver.h"
#include "ucc/ui/UCCCallRecentRequest.h"
#include "ucp/pkt/ChatPackets.h"

namespace UCC::UI {

namespace {

using infolog::ull;
using UCP::PKT::KVPacket;

// Reads the nested peer group and consumes its closing entry, the one with key 0, so the caller
// goes on right behind the group. Entries with other numbers are logged and stepped over.
void readPeer(KVPacket::Cursor& c, CallPeerInfo& info) {
  KVPacket::skipEntry(c);  // the group's opening entry
  while (KVPacket::hasEntry(c)) {
    if (c.key() == 0) {
      KVPacket::skipEntry(c);
      return;
    }
    switch (c.number()) {
      case 0x41: info.peerUserId = KVPacket::getU64(c); break;
      case 0x03: info.peerText03 = KVPacket::readString(c); break;
      case 0x62: info.peerText62 = KVPacket::readString(c); break;
      case 0x63: info.peerText63 = KVPacket::readString(c); break;
      case 0x5B: info.peerText5B = KVPacket::readString(c); break;
      case 0x61: info.peerText61 = KVPacket::readString(c); break;
      default: LOG_PNC("UCC::UI skip entry 0x%08X in CallPeerInfo", c.key()); break;
    }
    KVPacket::skipItem(c);
  }
}

// Newest first: the first place whose stamp is not newer than ts.
template <class Stamp>
std::vector<RefObj::Ptr>::iterator placeOf(std::vector<RefObj::Ptr>& v, uint64_t ts, Stamp stamp) {
  // The comparison is turned round because the list runs downwards. With stamps 30, 20, 10, a ts
  // of 20 or 25 gives the place of 20, and a ts of 5 gives the end. Callers must still compare the
  // stamp there to tell a match from a gap.
  return std::lower_bound(v.begin(), v.end(), ts,
                          [&](const RefObj::Ptr& p, uint64_t t) { return stamp(p) > t; });
}

// Also used on m_groupsByTime, so a group has to be usable as an ACallHistoryEntry.
uint64_t entryTs(const RefObj::Ptr& p) { return p.as<ACallHistoryEntry>()->data.ts; }

}  // namespace

// --- CallPeerInfo ------------------------------------------------------------

void CallPeerInfo::readFrom(KVPacket::Cursor& c, bool consumeEnd) {
  // The opening entry is optional here, so the cursor may stand on it or already behind it.
  if (KVPacket::hasEntry(c) && KVPacket::isGroupStart(c))
    KVPacket::skipEntry(c);
  while (KVPacket::hasEntry(c)) {
    if (c.key() == 0) {
      // Without consumeEnd the closing entry stays under the cursor for the caller to read.
      if (consumeEnd)
        KVPacket::skipEntry(c);
      break;
    }
    const uint32_t number = c.number();
    if (number == 0x80) {
      if (!KVPacket::isGroupStart(c))
        Exception::raisef("Bad entry in CallPeerInfo, 0x%08X is not a group", c.key());
      readPeer(c, *this);
      // readPeer has already moved past the whole group; going on to skipItem would lose the entry
      // that follows it.
      continue;
    }
    switch (number) {
      case 0x77: ts = KVPacket::getU64(c); break;
      case 0x78: text78 = KVPacket::readString(c); break;
      case 0x79: groupKind = KVPacket::getU32(c) == 2; break;
      case 0x7A: value7A = KVPacket::getU32(c); break;
      case 0x7B: value7B = KVPacket::getU64(c); break;
      case 0x7C: value7C = KVPacket::getU32(c); break;
      case 0x7D: value7D = KVPacket::getU32(c); break;
      case 0x7F: value7F = KVPacket::getU32(c); break;
      case 0x8E: value8E = KVPacket::getS64(c); break;
      // Accepted without a log line but not stored: the user id is taken from the nested peer
      // group only.
      case 0x41: break;
      default: LOG_PNC("UCC::UI unexpected key 0x%08X in history item info", c.key()); break;
    }
    KVPacket::skipItem(c);
  }
  // Done after the loop because the peer group may stand anywhere among the entries. The peer id
  // is half of the key under which the history files the record.
  peerId = peerUserId;
}

// --- ACallHistoryGroup -------------------------------------------------------

bool ACallHistoryGroup::insert(ACallHistoryEntry* item) {
  // The stamp identifies a call within its group. A second record with the same stamp is refused,
  // so overlapping pages or a sync that repeats known calls add nothing twice.
  auto at = placeOf(m_items, item->data.ts, entryTs);
  if (at != m_items.end() && entryTs(*at) == item->data.ts)
    return false;
  m_items.insert(at, RefObj::Ptr(item));
  return true;
}

// Takes over the fields of a newer record but puts the old stamp back, because moveGroup finds the
// group in the time list by that stamp. With data.ts 40 and info.ts 50 the group still says 40 on
// return, and moveGroup then makes it 50. A true result therefore has to be followed by moveGroup.
bool ACallHistoryGroup::takeWhenNewer(const CallPeerInfo& info) {
  if (info.ts <= data.ts)
    return false;
  // A group answer may carry a record of another peer: the group stays
  // the one kept under its key.
  const uint64_t ts = data.ts;
  const CallGroupKey own = key();
  data = info;
  data.ts = ts;
  data.peerId = own.first;
  data.groupKind = own.second;
  return true;
}

// --- ACallHistory ------------------------------------------------------------

ACallHistory::ACallHistory(NetClient* client, CntUserPriorityManager* priorities, uint64_t personaId)
    : m_client(client), m_priorities(priorities), m_personaId(personaId) {}

ACallHistory::~ACallHistory() = default;

ACallHistoryGroup* ACallHistory::findGroup(const CallGroupKey& key) const {
  auto it = m_groups.find(key);
  return it == m_groups.end() ? nullptr : it->second.as<ACallHistoryGroup>();
}

// The channel is set before anything is sent, since sendRecent refuses to work without one. With a
// sync time, continueLoading returns at once here and does its work later, when syncAnswered calls
// it.
void ACallHistory::init(uint32_t channel) {
  m_channel = channel;
  m_flags |= kReady;
  if (m_syncTime != 0) {
    // Pages wait for the sync: one sent beside it would be sent again when
    // the sync completes, before its own answer came.
    m_flags |= kSyncing;
    // Counts the answer to the request below; add raises the count for each group that needs a
    // request of its own.
    m_pendingSync = 1;
    sendRecent(m_syncTime, 0);
  }
  continueLoading();
}

// Load counts are left alone, so pages still owed are asked for again after the next init. Raising
// kSyncing makes setSyncTime ignore new stamps, so the next sync still starts from where this
// connection left off.
void ACallHistory::stop() {
  m_channel = kNoChannel;
  m_flags &= ~kReady;
  if (m_syncTime != 0)
    m_flags |= kSyncing;
}

// A load count other than zero marks a page that was asked for and not yet answered. Each one is
// requested again from the last stamp reached, first for the recent list and then for the groups.
void ACallHistory::continueLoading() {
  if ((m_flags & kSyncing) || !(m_flags & kReady)) {
    LOG_DBG("UCC::UI call history flags is %02X", m_flags);
    return;
  }
  if (m_loadCount != 0)
    sendRecent(m_lastTs, m_loadCount);
  for (const RefObj::Ptr& p : m_groupsByTime) {
    auto* group = p.as<ACallHistoryGroup>();
    if (group->loadCount != 0)
      sendGroup(group->key(), group->lastTs, group->loadCount);
  }
}

void ACallHistory::setSyncTime(uint64_t ts) {
  if (m_flags & kSyncing)
    return;
  m_syncTime = ts;
}

// Records are merged before the page or the sync is closed. That order matters for a sync: add may
// raise m_pendingSync, and counting this answer off first could end the sync too early. An answer
// flagged as a complete page does not count as a sync answer.
void ACallHistory::apply(const RecentCallsTask& task) {
  if (task.flags & RecentCallsTask::kGroupAnswer) {
    ACallHistoryGroup* group = findGroup({task.groupId, task.groupKind});
    if (!group) {
      LOG_PNC("UCC::UI recent call group %llu : %i not found", ull(task.groupId), task.groupKind ? 1 : 0);
      return;
    }
    // Keeps the group alive while the hooks run.
    RefObj::Ptr hold(group);
    for (const CallPeerInfo& info : task.items)
      addToGroup(group, info);
    if (task.flags & RecentCallsTask::kPageComplete) {
      groupLoaded(group, task.count, task.lastTs);
      return;
    }
  } else {
    const bool sync = (task.flags & RecentCallsTask::kSyncAnswer) != 0;
    for (const CallPeerInfo& info : task.items)
      add(info, sync);
    if (task.flags & RecentCallsTask::kPageComplete) {
      loaded(task.count, task.lastTs);
      return;
    }
  }
  if (task.flags & RecentCallsTask::kSyncAnswer)
    syncAnswered();
}

// Files one record of the recent list, in its group if there is one, otherwise in a new group made
// from it.
void ACallHistory::add(const CallPeerInfo& info, bool sync) {
  RefObj::Ptr item = RefObj::Ptr::adopt(createItem(info));
  auto* entry = item.as<ACallHistoryEntry>();
  const CallGroupKey key{info.peerId, info.groupKind};
  if (ACallHistoryGroup* group = findGroup(key)) {
    if (group->insert(entry)) {
      reportCall(*entry);
      const bool newest = group->takeWhenNewer(info);
      if (newest)
        moveGroup(group, info.ts);
      onItemAdded(group, entry, newest);
    }
    if (sync) {
      LOG_DBG("UCC::UI::ACallHistory[%p] need sync group %llu:%i", static_cast<void*>(this), ull(key.first),
              key.second ? 1 : 0);
      // A sync record shows only that the group has news, so its calls since the sync time are
      // requested too. If a sync answer names two known groups, the count goes from 1 to 3, the
      // answer itself takes it to 2, and the two group answers take it to 0.
      ++m_pendingSync;
      sendGroup(key, m_syncTime, 0);
    }
    return;
  }
  RefObj::Ptr made = RefObj::Ptr::adopt(createGroup(info));
  auto* group = made.as<ACallHistoryGroup>();
  if (!insertByTime(group)) {
    LOG_PNC("UCC::UI:: fail add call history group %llu : %i with ts %llu", ull(key.first), key.second ? 1 : 0,
            ull(group->ts()));
    return;
  }
  m_groups.emplace(key, made);
  // Set even when the history is not ready, so that continueLoading sends the request later.
  group->loadCount = kGroupPage;
  if (m_flags & kReady)
    sendGroup(key, group->lastTs, kGroupPage);
  if (group->insert(entry))
    reportCall(*entry);
  onGroupAdded(group, entry);
}

// Merges one record of a group answer. A call already held ends here, before it is reported or
// shown again.
void ACallHistory::addToGroup(ACallHistoryGroup* group, const CallPeerInfo& info) {
  RefObj::Ptr item = RefObj::Ptr::adopt(createItem(info));
  auto* entry = item.as<ACallHistoryEntry>();
  if (!group->insert(entry))
    return;
  reportCall(*entry);
  const bool newest = group->takeWhenNewer(info);
  if (newest)
    moveGroup(group, info.ts);
  onItemAdded(group, entry, newest);
}

void ACallHistory::loaded(uint32_t count, uint64_t ts) {
  LOG_EVT("UCC::UI::ACallHistory[%p] load completed (loaded %u of %u, last ts: %llu)", static_cast<void*>(this),
          count, m_loadCount, ull(ts));
  // Fewer calls than asked for means the end was reached: 12 of 20 sets kAllLoaded. The comparison
  // needs m_loadCount, so it comes before the reset. An empty page leaves m_lastTs where it was.
  if (count < m_loadCount)
    m_flags |= kAllLoaded;
  m_loadCount = 0;
  if (count != 0)
    m_lastTs = ts;
  onLoaded(count, ts);
}

void ACallHistory::groupLoaded(ACallHistoryGroup* group, uint32_t count, uint64_t ts) {
  LOG_EVT("UCC::UI::ACallHistoryGroup[%p] load completed (loaded %u of %u, last ts: %llu)",
          static_cast<void*>(group), count, group->loadCount, ull(ts));
  // The same rule as in loaded, kept for each group on its own.
  if (count < group->loadCount)
    group->allLoaded = true;
  group->loadCount = 0;
  if (count != 0)
    group->lastTs = ts;
  onGroupLoaded(group, count, ts);
}

// Paging resumes when the last awaited answer is in. The count is held at zero, so a surplus
// answer cannot leave it negative and spoil the next sync.
void ACallHistory::syncAnswered() {
  if (--m_pendingSync <= 0) {
    m_pendingSync = 0;
    m_flags &= ~kSyncing;
    LOG_EVT("UCC::UI::ACallHistory[%p] sync completed", static_cast<void*>(this));
    continueLoading();
    return;
  }
  LOG_DBG("UCC::UI::ACallHistory[%p] sync wait for %i responses", static_cast<void*>(this), m_pendingSync);
}

// Called only after an insert succeeded, so a repeated record does not count a call twice. Records
// with a value7A other than 2 are passed over.
void ACallHistory::reportCall(const ACallHistoryEntry& item) {
  auto* priorities = m_priorities.as<CntUserPriorityManager>();
  if (priorities && item.data.value7A == 2)
    priorities->addCall(item.data.peerId, static_cast<uint32_t>(item.data.value7B));
}

// Refuses a stamp that another group already has. moveGroup looks a group up by stamp alone and
// depends on this.
bool ACallHistory::insertByTime(ACallHistoryGroup* group) {
  auto at = placeOf(m_groupsByTime, group->ts(), entryTs);
  if (at != m_groupsByTime.end() && entryTs(*at) == group->ts())
    return false;
  m_groupsByTime.insert(at, RefObj::Ptr(group));
  return true;
}

void ACallHistory::moveGroup(ACallHistoryGroup* group, uint64_t ts) {
  auto from = placeOf(m_groupsByTime, group->ts(), entryTs);
  if (from == m_groupsByTime.end() || from->get() != group) {
    LOG_PNC("UCC::UI call history object %p with TS %llu not found", static_cast<void*>(group), ull(group->ts()));
    return;
  }
  // No two groups keep one stamp: a group that would take the stamp of
  // another stays where it is, with its own.
  auto to = placeOf(m_groupsByTime, ts, entryTs);
  if (to != m_groupsByTime.end() && to->get() != group && entryTs(*to) == ts)
    return;
  // Shifts the groups in between by one place without removing an entry. With 50, 40, 30 and the
  // last moving to 45, the new place is that of 40, and the order becomes 50, 45, 40. The stamp is
  // written last, because both searches need the list in its old order.
  if (ts > group->ts())
    std::rotate(to, from, from + 1);
  else
    std::rotate(from, from + 1, to);
  group->data.ts = ts;
}

namespace {

// Sends the request that make builds from the worker, when a protocol
// client is there.
template <class Make>
void sendOnWorker(const RefObj::Ptr& client, Make make) {
  auto* net = client.as<NetClient>();
  if (!net)
    return;
  // The closure holds the net client and copies of the request values but not the history, which
  // may be gone by the time the worker runs it. The protocol client is looked up there, and
  // without one the request is dropped.
  net->postIO([hold = client, make] {
    auto* n = hold.as<NetClient>();
    ProtocolClient* protocol = n->protocolClient();
    if (ClientImpl* impl = protocol ? protocol->clientImpl() : nullptr)
      make(*n, *impl)->send();
  });
}

}  // namespace

void ACallHistory::sendRecent(uint64_t ts, uint32_t count) {
  // Without a channel (stopped) nothing goes out: a request on none would
  // come back on a channel no persona has. init sends again.
  if (m_channel == kNoChannel) {
    LOG_DBG("UCC::UI::ACallHistory[%p] no channel, recent calls not requested", static_cast<void*>(this));
    return;
  }
  sendOnWorker(m_client, [channel = m_channel, ts, count](NetClient& n, ClientImpl& impl) {
    return new UCCCallRecentRequest(n, impl, channel, ts, count);
  });
}

void ACallHistory::sendGroup(const CallGroupKey& key, uint64_t ts, uint32_t count) {
  if (m_channel == kNoChannel) {
    LOG_DBG("UCC::UI::ACallHistory[%p] no channel, group %llu not requested", static_cast<void*>(this),
            static_cast<unsigned long long>(key.first));
    return;
  }
  sendOnWorker(m_client, [channel = m_channel, key, ts, count](NetClient& n, ClientImpl& impl) {
    return new UCCCallRecentRequest(n, impl, channel, key, ts, count);
  });
}

// --- UCCCallRecentRequest ----------------------------------------------------

namespace {

// Lets the channel be set inside the constructors' initialiser lists, where the base class needs
// the finished packet. The channel is cut to 8 bits.
UCP::PKT::CallMessage* onChannel(UCP::PKT::CallMessage* packet, uint32_t channel) {
  packet->setChannel(static_cast<uint8_t>(channel));
  return packet;
}

}  // namespace

UCCCallRecentRequest::UCCCallRecentRequest(NetClient& net, ClientImpl& client, uint32_t channel, uint64_t ts,
                                           uint32_t count)
    : UCCRequest("CallRecent", net, client,
                 onChannel(UCP::PKT::CallMessage::recentCalls(static_cast<uint16_t>(count), ts), channel)) {}

UCCCallRecentRequest::UCCCallRecentRequest(NetClient& net, ClientImpl& client, uint32_t channel,
                                           const CallGroupKey& key, uint64_t ts, uint32_t count)
    : UCCRequest("CallHistory", net, client,
                 onChannel(UCP::PKT::CallMessage::callHistory(key.first, ts, static_cast<uint16_t>(count), key.second),
                           channel)) {}

void UCCCallRecentRequest::onError(UCP::PKT::BasePacket&) { LOG_PNC("UCC::UI unexpected recent calls error"); }

void UCCCallRecentRequest::onOther(UCP::PKT::BasePacket& packet) {
  // The cast below is valid only for this packet type, so the check has to come first.
  if (packet.type() != UCP::PKT::TypeCallMessage) {
    LOG_PNC("UCC::UI unexpected packet %u in recent response", packet.type());
    return;
  }
  auto& call = static_cast<UCP::PKT::CallMessage&>(packet);
  if (call.command() != 3 && call.command() != 4) {
    LOG_PNC("UCC::UI unexpected call message %u in recent response", call.command());
    return;
  }
  auto* net = m_net.as<NetClient>();
  Resolver* r = net->resolverForChannel(packet.channel());
  if (!r)
    return;
  auto* task = new RecentCallsTask();
  // An answer that cannot be read is dropped whole: the records read so far go with the task, and
  // none reaches the history. The task is released here because the resolver has not been given
  // it.
  try {
    task->readAnswer(call, net->uidForChannel(packet.channel()));
  } catch (const std::exception& e) {
    LOG_PNC("UCC::UI drop recent calls answer: %s", e.what());
    task->release();
    return;
  }
  r->addTask(task);
}

}  // namespace UCC::UI
