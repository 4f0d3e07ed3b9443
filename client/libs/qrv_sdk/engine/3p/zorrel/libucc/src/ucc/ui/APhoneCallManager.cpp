/*
 * Tracks a client's phone calls and phone meetings and reports their changes through the onCall,
 * onMember and onMeeting hooks. A call started here waits in m_pending until an event brings its
 * id, then lives in m_calls under that id. A meeting is hidden while some call in m_calls bridges
 * to it, so code that adds, removes or re-describes calls there ends with syncMeetings(). After
 * reset(), calls and meetings stay but are unconfirmed, until they are reported again or
 * onCallsSynced() closes them for their persona.
 */
#include "ucc/ui/APhoneCallManager.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/Logger.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/PhoneCall.h"
#include "ucc/ui/PhoneCallRecords.h"

namespace UCC::UI {

// key48 packs three four-bit values: direction in bits 0 to 3, intent in bits 4 to 7 and kind in
// bits 8 to 11. For 0x213 that gives direction 3, intent 1 and kind 2.
PhoneCallInfo::PhoneCallInfo(uint64_t id, const PhoneCallRecord& record, uint64_t owner)
    : callId(id), bridgeId(record.key132), extraId(record.key133), ownerId(owner), ownNumber(record.key120),
      peerId(record.key139), peerAddress(record.key131), peerName(record.key134), sbc(record.key135),
      did(record.key136), accessCode(record.key137), pin(record.key138), key(record.key140),
      kind(static_cast<uint32_t>(record.key48 >> 8) & 0xF), direction(static_cast<uint32_t>(record.key48) & 0xF),
      intent(static_cast<uint32_t>(record.key48 >> 4) & 0xF) {}

// The base is built afresh, so the copy does not take over the reference state of its source. A
// new field has to be added to this list by hand.
PhoneCallInfo::PhoneCallInfo(const PhoneCallInfo& o)
    : RefObj(), callId(o.callId), bridgeId(o.bridgeId), extraId(o.extraId), ownerId(o.ownerId),
      ownNumber(o.ownNumber), peerId(o.peerId), peerAddress(o.peerAddress), peerName(o.peerName), sbc(o.sbc),
      did(o.did), accessCode(o.accessCode), pin(o.pin), key(o.key), kind(o.kind), direction(o.direction),
      intent(o.intent) {}

// ownerId takes no part, so two infos that differ only in their owner compare equal.
bool PhoneCallInfo::operator==(const PhoneCallInfo& o) const {
  return callId == o.callId && bridgeId == o.bridgeId && extraId == o.extraId && peerId == o.peerId &&
         kind == o.kind && direction == o.direction && intent == o.intent && ownNumber == o.ownNumber &&
         peerAddress == o.peerAddress && peerName == o.peerName && sbc == o.sbc && did == o.did &&
         accessCode == o.accessCode && pin == o.pin && key == o.key;
}

PhoneCallMoveInfo::PhoneCallMoveInfo(uint64_t id, const PhoneCallMoveRecord& record, uint32_t k)
    : callId(id), value(record.key132), sbc(record.key131), did(record.key136), accessCode(record.key137),
      pin(record.key140), kind(k) {}

PCMemberInfo::PCMemberInfo(uint64_t id, const PCMemberRecord& record)
    : memberId(id), memberValue(record.key65), firstText(record.key71), secondText(record.key3) {}

}  // namespace UCC::UI

namespace UCC::UI {

namespace {

using infolog::ull;

void* ptr(const void* p) { return const_cast<void*>(p); }

PhoneCall* callOf(const RefObj::Ptr& p) { return p.as<PhoneCall>(); }

}  // namespace

APhoneCallManager::APhoneCallManager(NetClient* client) : m_netClient(client) {}

NetClient* APhoneCallManager::netClient() const { return m_netClient.as<NetClient>(); }

// Calls can outlive the manager through references held elsewhere, so their plain back pointers
// are cleared in both containers.
APhoneCallManager::~APhoneCallManager() {
  for (auto& entry : m_calls)
    callOf(entry.second)->manager = nullptr;
  for (auto& p : m_pending)
    callOf(p)->manager = nullptr;
}

// Returns a borrowed pointer or null. It is good only while something holds a reference, so a
// caller that removes the entry must take one first.
PhoneCall* APhoneCallManager::findCall(uint64_t callId) const {
  auto it = m_calls.find(callId);
  return it == m_calls.end() ? nullptr : callOf(it->second);
}

PhoneMeeting* APhoneCallManager::findMeeting(uint64_t meetingId) const {
  auto it = m_meetings.find(meetingId);
  return it == m_meetings.end() ? nullptr : it->second.as<PhoneMeeting>();
}

// The list takes a reference of its own here, while createCall() adopts the one that a new object
// starts with.
void APhoneCallManager::addPending(PhoneCall* call) {
  call->manager = this;
  m_pending.emplace_back(call);
}

RefObj::Ptr APhoneCallManager::takePending(size_t index) {
  // Order does not matter: the last one fills the gap.
  RefObj::Ptr call = std::move(m_pending[index]);
  // When the taken call is the last one there is no gap to fill. From [A, B, C], taking index 0
  // leaves [C, B], so a caller must not go on with its old indexes.
  if (index + 1 != m_pending.size())
    m_pending[index] = std::move(m_pending.back());
  m_pending.pop_back();
  return call;
}

// Callers have already made sure that no call is stored under this id, so the assignment displaces
// nothing. The returned pointer stays valid because the map holds the reference.
PhoneCall* APhoneCallManager::createCall(PhoneCallInfo* info, uint32_t status) {
  RefObj::Ptr held = RefObj::Ptr::adopt(new PhoneCall(netClient(), info, status));
  PhoneCall* call = callOf(held);
  call->manager = this;
  m_calls[info->callId] = std::move(held);
  return call;
}

void APhoneCallManager::onCallInfo(PhoneCallInfo* info, uint32_t status) {
  if (PhoneCall* call = findCall(info->callId)) {
    // A report for a call left over from before reset() confirms it. The flag is cleared first, so
    // reaccept() runs on a confirmed call.
    if (call->state() & PhoneCall::kUnconfirmed) {
      call->setState(PhoneCall::kUnconfirmed, false);
      // A call connected before the break is accepted again unless marked
      // not to be.
      if ((call->state() & PhoneCall::kConnectedByEvent) && !(call->state() & PhoneCall::kNoReaccept))
        call->reaccept();
    }
    // setInfo() tells whether anything differs, and an identical report raises no change.
    if (!call->setInfo(info, status)) {
      LOG_DBG("PhoneCallInfo[%p] #%u %016llX unchanged", ptr(info), call->number(), ull(info->callId));
    } else {
      LOG_EVT("PhoneCallInfo[%p] #%u %016llX info changed", ptr(info), call->number(), ull(info->callId));
      onCallChanged(call, true);
    }
    // The new info may carry another bridge id, which can hide or show a meeting.
    syncMeetings();
    return;
  }
  LOG_INF("New call info %016llX #%llu [%s] %s [%s] #%llu [%s] intent: %u, bridge %016llX", ull(info->callId),
          ull(info->ownerId), info->ownNumber.c_str(), info->direction == 1 ? "<=" : "=>", info->peerAddress.c_str(),
          ull(info->peerId), info->peerName.c_str(), info->intent, ull(info->bridgeId));
  // The key is printed as a row of asterisks, which shows its length but not its content.
  LOG_EVT("VOIP sbc: [%s] did: [%s], ac: [%s], key: [%s]", info->sbc.c_str(), info->did.c_str(),
          info->accessCode.c_str(), std::string(info->key.size(), '*').c_str());
  PhoneCall* call = createCall(info, status);
  LOG_INF("UCC::UI::PhoneCall[%p] #%u created for call %016llX", ptr(call), call->number(), ull(info->callId));
  // The call is started before it is announced, so the onCallCreated() hook sees it after start().
  call->start();
  onCallCreated(call);
  syncMeetings();
}

void APhoneCallManager::updateChatCall(PhoneCall* call, PhoneCallInfo* info, uint32_t status, bool joined,
                                       bool userJoined) {
  LOG_INF("UCC::UI::PhoneCall[%p] #%u update chat call %016llX %s", ptr(call), call->number(), ull(info->callId),
          info->peerAddress.c_str());
  // The result is taken from setInfo() alone, so a change of only the joined states is still
  // reported, but with false. Elsewhere in this class true likewise goes with changed details such
  // as price or code, and false with changed state.
  const bool changed = call->setInfo(info, status);
  call->setChatCallState(joined, userJoined);
  onCallChanged(call, changed);
}

// Finds the call for a chat report in a fixed order: a pending call with the same peer address, a
// stored call with the same id, a stored call with the same peer address, and only then a new one.
// Taking the pending call first keeps a chat call started here from showing up twice.
void APhoneCallManager::onChatCallInfo(PhoneCallInfo* info, uint32_t status, bool joined, bool userJoined) {
  for (size_t i = 0; i < m_pending.size(); ++i) {
    if (callOf(m_pending[i])->info()->peerAddress != info->peerAddress)
      continue;
    RefObj::Ptr held = takePending(i);
    PhoneCall* call = callOf(held);
    LOG_INF("UCC::UI::PhoneCall[%p] #%u chat call started with id %016llX", ptr(call), call->number(),
            ull(info->callId));
    // The map now owns the reference; the plain pointer taken before the move stays valid.
    m_calls[info->callId] = std::move(held);
    updateChatCall(call, info, status, joined, userJoined);
    syncMeetings();
    return;
  }
  PhoneCall* call = findCall(info->callId);
  if (!call) {
    for (auto it = m_calls.begin(); it != m_calls.end(); ++it) {
      if (callOf(it->second)->info()->peerAddress != info->peerAddress)
        continue;
      // The chat's next call: the entry moves to the new id, so that its
      // close and later reports find it.
      RefObj::Ptr held = std::move(it->second);
      // The reference was moved out first, so erasing the entry does not destroy the call. The
      // iterator is invalid from here on, which is why the loop has to end with the break.
      // Example: a call stored under id 10 whose chat now reports id 11 is afterwards found only
      // under 11.
      m_calls.erase(it);
      call = callOf(held);
      m_calls[info->callId] = std::move(held);
      break;
    }
  }
  if (call) {
    updateChatCall(call, info, status, joined, userJoined);
  } else {
    call = createCall(info, status);
    LOG_INF("UCC::UI::PhoneCall[%p] #%u created for chat call %016llX %s", ptr(call), call->number(),
            ull(info->callId), info->peerAddress.c_str());
    call->start();
    call->setChatCallState(joined, userJoined);
    onCallCreated(call);
  }
  syncMeetings();
}

// Joins a call started here to the id it has been given. The local number is the link, since a
// pending call is not yet stored under any id.
void APhoneCallManager::onCallStarted(uint64_t callId, uint32_t localNumber) {
  for (size_t i = 0; i < m_pending.size(); ++i) {
    if (callOf(m_pending[i])->number() != localNumber)
      continue;
    RefObj::Ptr held = takePending(i);
    PhoneCall* call = callOf(held);
    call->setCallId(callId);
    // A call the map held under that id is replaced (and leaves the manager).
    auto it = m_calls.find(callId);
    // The check on the pointer keeps the manager set if the map already holds this very call.
    if (it != m_calls.end() && it->second.get() != held.get())
      callOf(it->second)->manager = nullptr;
    m_calls[callId] = std::move(held);
    LOG_INF("UCC::UI::PhoneCall[%p] #%u %016llX started", ptr(call), call->number(), ull(callId));
    syncMeetings();
    return;
  }
  LOG_WRN("UCC::UI #%u not found in pending list, send close now", localNumber);
  // No call here is waiting for this id, so nothing would ever end it; the close is sent right
  // away.
  PhoneCall::sendClose(netClient(), callId);
}

// A missing call is harmless either way; reportMissing only decides whether it is logged.
void APhoneCallManager::closeCall(uint64_t callId, bool reportMissing) {
  auto it = m_calls.find(callId);
  if (it == m_calls.end()) {
    if (reportMissing)
      LOG_PNC("UCC::UI PhoneCall %016llX not found for close", ull(callId));
    return;
  }
  // The reference is moved out before the erase, so the call lives through its onCallClosed()
  // hook. By then it is out of the map and has no manager, and syncMeetings() no longer counts it
  // as a bridge.
  RefObj::Ptr held = std::move(it->second);
  m_calls.erase(it);
  PhoneCall* call = callOf(held);
  call->manager = nullptr;
  LOG_INF("UCC::UI::PhoneCall[%p] #%u %016llX close received", ptr(call), call->number(), ull(callId));
  onCallClosed(call);
  held.reset();
  syncMeetings();
}

// Differs from findCall() only in logging a miss under the event's name.
PhoneCall* APhoneCallManager::knownCall(uint64_t callId, const char* event) const {
  PhoneCall* call = findCall(callId);
  if (!call)
    LOG_PNC("UCC::UI PhoneCall %016llX not found for %s", ull(callId), event);
  return call;
}

void APhoneCallManager::onConnected(uint64_t callId) {
  PhoneCall* call = knownCall(callId, "CONNECTED");
  if (!call)
    return;
  // A repeated event stops here, so the flags are set and the hook runs once per connection.
  if (call->state() & PhoneCall::kConnectedByEvent) {
    LOG_DBG("UCC::UI::PhoneCall[%p] #%u %016llX already connected", ptr(call), call->number(), ull(callId));
    return;
  }
  LOG_INF("UCC::UI::PhoneCall[%p] #%u %016llX have been connected", ptr(call), call->number(), ull(callId));
  call->setState(PhoneCall::kConnectedByEvent, true);
  call->setFlags(PhoneCall::kActiveHere, true);
  call->update();
  onCallChanged(call, false);
}

void APhoneCallManager::onDisconnected(uint64_t callId) {
  PhoneCall* call = knownCall(callId, "DISCONNECTED");
  if (!call)
    return;
  // Either flag is enough to go on: a call accepted here that never got its connected event still
  // has to be cleared. Only with both unset is there nothing to undo.
  if (!(call->state() & (PhoneCall::kConnectedByEvent | PhoneCall::kAcceptedHere))) {
    LOG_DBG("UCC::UI::PhoneCall[%p] #%u %016llX already disconnected", ptr(call), call->number(), ull(callId));
    return;
  }
  LOG_INF("UCC::UI::PhoneCall[%p] #%u %016llX have been disconnected", ptr(call), call->number(), ull(callId));
  call->setState(PhoneCall::kConnectedByEvent | PhoneCall::kAcceptedHere, false);
  call->setFlags(PhoneCall::kActiveHere, false);
  call->update();
  onCallChanged(call, false);
}

void APhoneCallManager::onPrice(uint64_t callId, uint32_t price) {
  PhoneCall* call = findCall(callId);
  if (!call) {
    LOG_WRN("UCC::UI PhoneCall %016llX not found for price", ull(callId));
    return;
  }
  LOG_INF("UCC::UI::PhoneCall[%p] #%u %016llX receive price %u", ptr(call), call->number(), ull(callId), price);
  if (call->price == price) {
    LOG_DBG("UCC::UI call price unchanged");
    return;
  }
  call->price = price;
  onCallChanged(call, true);
}

void APhoneCallManager::onStatus(uint64_t callId, uint32_t status) {
  PhoneCall* call = knownCall(callId, "STATUS");
  if (!call)
    return;
  // The comparison is with maxStatus(), not with the stored status. A different value is stored in
  // any case, but the hook runs only when update() reports an effect.
  if (status == call->maxStatus())
    return;
  LOG_INF("UCC::UI::PhoneCall[%p] #%u %016llX status changed from %u to %u", ptr(call), call->number(), ull(callId),
          call->maxStatus(), status);
  call->status = status;
  if (call->update())
    onCallChanged(call, false);
}

void APhoneCallManager::onShared(uint64_t callId, const std::string& code) {
  PhoneCall* call = knownCall(callId, "SHARE");
  if (!call)
    return;
  LOG_INF("UCC::UI::PhoneCall[%p] #%u %016llX shared with code [%s]", ptr(call), call->number(), ull(callId),
          code.c_str());
  if (call->sharedCode == code) {
    LOG_DBG("UCC::UI shared code unchanged");
    return;
  }
  call->sharedCode = code;
  onCallChanged(call, true);
}

void APhoneCallManager::onMoved(PhoneCallMoveInfo* move) {
  PhoneCall* call = knownCall(move->callId, "MOVED");
  if (!call)
    return;
  LOG_INF("UCC::UI::PhoneCall[%p] #%u %016llX moved", ptr(call), call->number(), ull(move->callId));
  // The hooks below run code of their own, so a reference keeps the call alive until the last
  // member is reported.
  RefObj::Ptr hold(call);
  call->applyMove(*move);
  onCallChanged(call, true);
  // Members are taken off the call and reported removed one by one, after the move itself has been
  // reported.
  for (RefObj::Ptr& member : call->takeMembers())
    onMemberRemoved(call, member.as<PCMember>());
  syncMeetings();
}

void APhoneCallManager::onMemberInfo(uint64_t callId, PCMemberInfo* memberInfo, uint32_t status) {
  PhoneCall* call = knownCall(callId, "MEMBER INFO");
  if (!call)
    return;
  // A member that is reported again gets its new status and loses its stale mark, so a later
  // onFlushMembers() keeps it. An unknown id becomes a new member and is announced before the call
  // is updated.
  if (PCMember* member = call->findMember(memberInfo->memberId)) {
    LOG_EVT("UCC::UI::PhoneCall[%p] #%u %016llX set member %016llX status %u", ptr(call), call->number(),
            ull(callId), ull(memberInfo->memberId), status);
    member->status = status;
    member->stale = false;
  } else {
    LOG_EVT("UCC::UI::PhoneCall[%p] #%u %016llX add member %016llX %llu [%s] [%s] with status %u", ptr(call),
            call->number(), ull(callId), ull(memberInfo->memberId), ull(memberInfo->memberValue),
            memberInfo->firstText.c_str(), memberInfo->secondText.c_str(), status);
    RefObj::Ptr added = RefObj::Ptr::adopt(new PCMember(memberInfo, status));
    call->setMember(added.as<PCMember>());
    onMemberAdded(call, added.as<PCMember>());
  }
  if (call->update())
    onCallChanged(call, false);
}

void APhoneCallManager::onMemberClosed(uint64_t callId, uint64_t memberId) {
  PhoneCall* call = knownCall(callId, "MEMBER CLOSED");
  if (!call)
    return;
  // The returned reference keeps the member alive for the hook after it has left the call.
  RefObj::Ptr member = call->takeMember(memberId);
  if (!member) {
    LOG_WRN("UCC::UI Member %016llX not found in call PhoneCall[%p] %016llX", ull(memberId), ptr(call), ull(callId));
    return;
  }
  onMemberRemoved(call, member.as<PCMember>());
}

void APhoneCallManager::onFlushMembers(uint64_t callId) {
  PhoneCall* call = knownCall(callId, "FLUSH MEMBERS");
  if (!call)
    return;
  LOG_INF("UCC::UI::PhoneCall[%p] #%u %016llX flush members", ptr(call), call->number(), ull(callId));
  // The ids are collected first, because takeMember() changes the very container that the loop
  // walks through. With member 1 stale and member 2 reported again, only 1 is removed.
  std::vector<uint64_t> stale;
  for (const auto& entry : call->members())
    if (entry.second.as<PCMember>()->stale)
      stale.push_back(entry.first);
  for (uint64_t id : stale) {
    RefObj::Ptr member = call->takeMember(id);
    LOG_INF("UCC::UI::PhoneCall[%p] #%u %016llX member %016llX removed by flush", ptr(call), call->number(),
            ull(callId), ull(id));
    onMemberRemoved(call, member.as<PCMember>());
  }
}

// Only calls in m_calls count; a pending call does not hide a meeting.
bool APhoneCallManager::bridged(uint64_t meetingId) const {
  return std::any_of(m_calls.begin(), m_calls.end(),
                     [meetingId](const auto& entry) { return callOf(entry.second)->info()->bridgeId == meetingId; });
}

void APhoneCallManager::onMeetingCreated(uint64_t personaId, uint64_t meetingId, uint32_t first, uint32_t second) {
  // A meeting that is already known is only confirmed. Its hidden state stays, and no second
  // onMeetingAdded() is raised.
  if (PhoneMeeting* known = findMeeting(meetingId)) {
    known->flags &= ~PhoneMeeting::kUnconfirmed;
    return;
  }
  RefObj::Ptr held = RefObj::Ptr::adopt(new PhoneMeeting(personaId, meetingId, first, second));
  auto* meeting = held.as<PhoneMeeting>();
  m_meetings[meetingId] = std::move(held);
  LOG_INF("UCC::UI::PhoneMeeting[%p] %016llX created for persona %llu", ptr(meeting), ull(meetingId),
          ull(personaId));
  // A meeting that starts out bridged is stored as hidden without being announced; syncMeetings()
  // announces it once no call bridges to it.
  if (bridged(meetingId))
    meeting->flags |= PhoneMeeting::kHidden;
  else
    onMeetingAdded(meeting);
}

// Erases the entry, so the caller's iterator is invalid afterwards. A hidden meeting was never
// announced or has already been reported removed, so its end raises no hook.
void APhoneCallManager::endMeeting(std::map<uint64_t, RefObj::Ptr>::iterator it) {
  RefObj::Ptr held = std::move(it->second);
  m_meetings.erase(it);
  auto* meeting = held.as<PhoneMeeting>();
  LOG_INF("UCC::UI::PhoneMeeting[%p] %016llX finished for persona %llu", ptr(meeting), ull(meeting->meetingId),
          ull(meeting->personaId));
  if (!(meeting->flags & PhoneMeeting::kHidden))
    onMeetingRemoved(meeting);
}

void APhoneCallManager::onMeetingEnded(uint64_t meetingId) {
  auto it = m_meetings.find(meetingId);
  if (it == m_meetings.end()) {
    LOG_PNC("UCC::UI phone meeting %016llX not found for end", ull(meetingId));
    return;
  }
  endMeeting(it);
}

// Finishes a persona's call sync: its confirmed calls are started, and whatever is still
// unconfirmed is closed. Calls and meetings of other personas are left alone, as their own sync
// may still be running.
void APhoneCallManager::onCallsSynced(uint64_t personaId) {
  m_syncedPersonas.insert(personaId);
  std::vector<uint64_t> unconfirmed;
  // Starting a call may run its actions, which never touch the map.
  for (auto& entry : m_calls) {
    PhoneCall* call = callOf(entry.second);
    if (call->info()->ownerId != personaId)
      continue;
    if (call->state() & PhoneCall::kUnconfirmed)
      unconfirmed.push_back(entry.first);
    else
      call->start();
  }
  // closeCall() erases from m_calls, so it cannot run inside the loop above.
  for (uint64_t id : unconfirmed) {
    LOG_WRN("UCC::UI close unconfirmed phone call %016llX", ull(id));
    closeCall(id, true);
  }
  for (auto it = m_meetings.begin(); it != m_meetings.end();) {
    auto* meeting = it->second.as<PhoneMeeting>();
    // The next position is taken before endMeeting() erases the current one; erasing from a
    // std::map leaves other iterators valid.
    auto next = std::next(it);
    if (meeting->personaId == personaId && (meeting->flags & PhoneMeeting::kUnconfirmed)) {
      LOG_WRN("UCC::UI close unconfirmed phone meeting %016llX", ull(meeting->meetingId));
      endMeeting(it);
    }
    it = next;
  }
}

void APhoneCallManager::onStartChatCallFailed(const UserChatID& chat) {
  for (size_t i = 0; i < m_pending.size(); ++i) {
    PhoneCall* call = callOf(m_pending[i]);
    // The chat id is compared only for calls flagged as chat calls. The first match is closed, and
    // further ones stay pending.
    if (!(call->flags() & PhoneCall::kChatCall) || !(call->chatId == chat))
      continue;
    RefObj::Ptr held = takePending(i);
    call->manager = nullptr;
    LOG_INF("UCC::UI::PhoneCall[%p] #%u start chat call failed", ptr(call), call->number());
    // No syncMeetings() is needed, because a pending call is not counted by bridged().
    onCallClosed(call);
    return;
  }
  LOG_WRN("UCC::UI pendign call for chat %c:%llX:%llX@%llu not found", INFO_CHAT_ARGS(chat));
}

// Prepares for a new session. Stored calls and meetings are kept as unconfirmed for the next sync
// to settle, while pending calls are closed at once.
void APhoneCallManager::reset() {
  for (auto& entry : m_calls)
    callOf(entry.second)->markUnconfirmed();
  for (auto& entry : m_meetings)
    entry.second.as<PhoneMeeting>()->flags |= PhoneMeeting::kUnconfirmed;
  m_syncedPersonas.clear();
  while (!m_pending.empty()) {
    // Each call leaves the list before its hook runs, so the hook finds the list consistent and
    // the loop simply looks at what remains.
    RefObj::Ptr held = std::move(m_pending.back());
    m_pending.pop_back();
    callOf(held)->manager = nullptr;
    onCallClosed(callOf(held));
  }
  syncMeetings();
}

// Brings each meeting's kHidden in line with bridged() and raises a hook only on a switch, so
// extra calls do no harm. When a call with bridge id 7 appears, meeting 7 is hidden and reported
// removed; when that call closes, it is reported added again. The hooks run inside the loop over
// m_meetings, so they must not erase the current entry.
void APhoneCallManager::syncMeetings() {
  for (auto& entry : m_meetings) {
    auto* meeting = entry.second.as<PhoneMeeting>();
    const bool isBridged = bridged(meeting->meetingId);
    if (isBridged == ((meeting->flags & PhoneMeeting::kHidden) != 0))
      continue;
    if (isBridged) {
      meeting->flags |= PhoneMeeting::kHidden;
      onMeetingRemoved(meeting);
    } else {
      meeting->flags &= ~PhoneMeeting::kHidden;
      onMeetingAdded(meeting);
    }
  }
}

}  // namespace UCC::UI
