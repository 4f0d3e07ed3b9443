#include "ucc/ui/PhoneCall.h"

#include <atomic>
#include <string_view>
#include <utility>

#include "common/Logger.h"
#include "ucc/ClientImpl.h"
#include "ucc/ui/APhoneCallManager.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/PhoneCallAction.h"
#include "ucc/ui/PhoneCallPlugin.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucp/pkt/ChatPackets.h"

namespace UCC::UI {

namespace {

using infolog::ull;

constexpr std::string_view kChatPrefix = "chat:";

std::atomic<uint32_t> s_nextNumber{1};

void* callPtr(const void* p) { return const_cast<void*>(p); }

}  // namespace

// --- PCMember ------------------------------------------------------------------------------------------

PCMember::PCMember(PCMemberInfo* info, uint32_t st) : status(st), m_info(info) {}

PCMember::~PCMember() = default;

PCMemberInfo* PCMember::info() const { return m_info.as<PCMemberInfo>(); }

uint64_t PCMember::memberId() const { return info()->memberId; }

// --- PhoneCall -----------------------------------------------------------------------------------------

PhoneCall::PhoneCall(NetClient* client, PhoneCallInfo* info, uint32_t st, uint32_t number)
    : status(st), m_netClient(client), m_info(info) {
  if (info->peerId != 0)
    m_flags |= kPeerIsUser;
  if (info->direction == 1)
    m_flags |= kIncoming;
  if (info->direction == 2)
    m_flags |= kDirectionTwo;
  if (info->callId == 0)
    m_flags |= kActiveHere;
  if (info->intent == 2)
    m_flags |= kIntentTwo;
  if (std::string_view(info->peerAddress).starts_with(kChatPrefix)) {
    m_flags |= kChatCall;
    chatId = UserChatID(std::string_view(info->peerAddress).substr(kChatPrefix.size()));
  }
  m_number = number != 0 ? number : s_nextNumber.fetch_add(1);
  QRV_LOG(::Log::MA1, "UCC::UI::PhoneCall[%p]::PhoneCall(%u, %016llX)", callPtr(this), m_number, ull(info->callId));
  update();
}

PhoneCall::~PhoneCall() {
  QRV_LOG(::Log::MA1, "UCC::UI::PhoneCall[%p]::~PhoneCall(%u, %016llX)", callPtr(this), m_number, ull(callId()));
}

NetClient* PhoneCall::netClient() const { return m_netClient.as<NetClient>(); }

PhoneCallInfo* PhoneCall::info() const { return m_info.as<PhoneCallInfo>(); }

uint64_t PhoneCall::callId() const { return info()->callId; }

bool PhoneCall::update() {
  const uint32_t oldFlags = m_flags;
  const uint32_t oldMax = m_maxStatus;
  const bool connectedNow = info()->kind == 2 || (m_state & kConnectedByEvent) || (m_flags & kChatCall);
  uint32_t level = status;
  if (!((m_flags & kIncoming) || connectedNow || status > 3))
    level = m_members.empty() ? 0 : m_members.begin()->second.as<PCMember>()->status;
  if (level > m_maxStatus)
    m_maxStatus = level;
  auto set = [this](uint32_t bit, bool on) { setFlags(bit, on); };
  set(0x2, (m_flags & kIncoming) && m_maxStatus == 2 && !(m_flags & kIntentTwo) &&
               !(m_state & (kNoReaccept | kAcceptedHere)));
  set(0x40, (m_flags & kActiveHere) && status > 0 && m_maxStatus != 5 && !(m_state & kJoinedElsewhere));
  set(0x10, m_maxStatus == 3 && !(m_flags & kActiveHere) && !(m_state & kAcceptedHere) &&
                !(m_state & kJoinedElsewhere));
  set(0x20, connectedNow);
  set(0x4, (m_flags & kIncoming) && m_maxStatus == 2 && (m_flags & kIntentTwo) && !(m_flags & kActiveHere) &&
               !(m_flags & kChatCall));
  set(0x8, (m_flags & kDirectionTwo) && m_maxStatus < 3 && (m_flags & kIntentTwo) && (m_flags & kActiveHere) &&
               !(m_state & kBlocksRinging));
  return m_flags != oldFlags || m_maxStatus != oldMax;
}

bool PhoneCall::setInfo(PhoneCallInfo* newInfo, uint32_t st) {
  bool changed = false;
  if (!(*newInfo == *info())) {
    m_info = RefObj::Ptr(newInfo);
    changed = true;
  }
  status = st;
  return update() || changed;
}

void PhoneCall::applyMove(const PhoneCallMoveInfo& move) {
  // The information is shared with whoever read it before: the moved one is
  // a copy.
  const PhoneCallInfo& old = *info();
  RefObj::Ptr moved = RefObj::Ptr::adopt(new PhoneCallInfo(old));
  auto* m = moved.as<PhoneCallInfo>();
  m->sbc = move.sbc;
  m->did = move.did;
  m->accessCode = move.accessCode;
  m->pin = move.pin;
  m->kind = move.kind;
  m_info = std::move(moved);
  update();
}

void PhoneCall::accept(bool transfer) {
  LOG_INF("UCC::UI::PhoneCall[%p] #%u %016llX accept(%i) ...", callPtr(this), m_number, ull(callId()), transfer ? 1 : 0);
  const bool chatCall = (m_flags & kChatCall) != 0;
  m_state = (m_state & ~kNoReaccept) | kAcceptedHere;
  m_flags |= kActiveHere;
  if (chatCall) {
    // A chat's call is joined through its chat, not with a phone-call packet.
    if (manager)
      PhoneCallPlugin::acceptChatCall(manager->netClient(), chatId, transfer);
    return;
  }
  auto* action = new AcceptPhoneCallAction(transfer);
  queueAction(action);
  action->release();
  update();
}

void PhoneCall::start() {
  m_state |= kStarted;
  std::vector<RefObj::Ptr> actions = std::exchange(m_actions, {});
  for (RefObj::Ptr& action : actions)
    action.as<PhoneCallAction>()->run(this, netClient());
}

void PhoneCall::queueAction(PhoneCallAction* action) {
  if (m_state & kStarted) {
    action->run(this, netClient());
    return;
  }
  m_actions.emplace_back(action);
}

void PhoneCall::setMember(PCMember* member) { m_members[member->memberId()] = RefObj::Ptr(member); }

PCMember* PhoneCall::findMember(uint64_t memberId) const {
  auto it = m_members.find(memberId);
  return it == m_members.end() ? nullptr : it->second.as<PCMember>();
}

RefObj::Ptr PhoneCall::takeMember(uint64_t memberId) {
  auto it = m_members.find(memberId);
  if (it == m_members.end())
    return {};
  RefObj::Ptr member = std::move(it->second);
  m_members.erase(it);
  return member;
}

std::vector<RefObj::Ptr> PhoneCall::takeMembers() {
  std::vector<RefObj::Ptr> out;
  out.reserve(m_members.size());
  for (auto& entry : m_members)
    out.push_back(std::move(entry.second));
  m_members.clear();
  return out;
}

void PhoneCall::markUnconfirmed() {
  m_state &= ~kStarted;
  if (m_flags & kChatCall)
    return;
  m_state |= kUnconfirmed;
  for (auto& entry : m_members)
    entry.second.as<PCMember>()->stale = true;
}

void PhoneCall::setCallId(uint64_t id) {
  // The record may be held elsewhere (the plug-in, an earlier hook): the
  // call takes a copy with the new id.
  RefObj::Ptr copy = RefObj::Ptr::adopt(new PhoneCallInfo(*info()));
  copy.as<PhoneCallInfo>()->callId = id;
  m_info = std::move(copy);
}

void PhoneCall::setChatCallState(bool joined, bool userJoined) {
  setFlags(kActiveHere, joined);
  setState(kJoinedElsewhere, userJoined && !joined);
  update();
}

void PhoneCall::sendClose(NetClient* client, uint64_t callId) {
  if (!client)
    return;
  RefObj::Ptr hold(client);
  client->postIO([hold, callId] {
    auto* n = hold.as<NetClient>();
    ProtocolClient* protocol = n->protocolClient();
    ClientImpl* impl = protocol ? protocol->clientImpl() : nullptr;
    if (!n->uiClient() || !impl)
      return;
    impl->sendPacket(UCP::PKT::PhoneCall::close(callId), 0);
  });
}

// --- actions -------------------------------------------------------------------------------------------

PhoneCallAction::PhoneCallAction(const char* n) : name(n) {
  QRV_LOG(::Log::MA1, "UCC::UI::%s[%p]::PhoneCallAction()", name, callPtr(this));
}

PhoneCallAction::~PhoneCallAction() {
  QRV_LOG(::Log::MA1, "UCC::UI::%s[%p]::~PhoneCallAction()", name, callPtr(this));
}

void PhoneCallAction::run(PhoneCall* call, NetClient* client) {
  callId = call->callId();
  personaId = call->info()->ownerId;
  LOG_EVT("UCC::UI run action %s[%p] on call #%u %016llX", name, callPtr(this), call->number(), ull(callId));
  if (!client)
    return;
  RefObj::Ptr hold(client);
  RefObj::Ptr self(this);
  client->postIO([hold, self] {
    auto* n = hold.as<NetClient>();
    if (!n->uiClient() || !n->connected())
      return;
    self.as<PhoneCallAction>()->send(n);
  });
}

AcceptPhoneCallAction::AcceptPhoneCallAction(bool t, uint64_t v, const UserChatID& chat, std::string txt)
    : PhoneCallAction("AcceptPhoneCall"), value(v), transfer(t), chatId(chat), text(std::move(txt)) {}

AcceptPhoneCallAction::~AcceptPhoneCallAction() = default;

void AcceptPhoneCallAction::send(NetClient* client) {
  ProtocolClient* protocol = client->protocolClient();
  ClientImpl* impl = protocol ? protocol->clientImpl() : nullptr;
  if (!impl)
    return;
  auto* packet = UCP::PKT::PhoneCall::accept(callId, value, transfer, chatId.owner, chatId.wire(), text);
  // The channel of the persona the call belongs to; 0 names the own one.
  impl->sendPacket(packet, personaId == client->myUID() ? 0 : personaId);
}

}  // namespace UCC::UI
