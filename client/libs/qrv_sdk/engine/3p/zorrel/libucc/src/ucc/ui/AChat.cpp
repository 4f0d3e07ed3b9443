#include "ucc/ui/AChat.h"

#include <algorithm>
#include <set>

#include "InfoLog.h"
#include "common/JSONTree.h"
#include "common/Logger.h"
#include "ucc/CallState.h"
#include "ucc/ClientImpl.h"
#include "ucc/Chats.h"
#include "ucc/ConfInvite.h"
#include "ucc/Messages.h"
#include "ucc/PhoneNumberUID.h"
#include "ucc/ProgressStatus.h"
#include "ucc/Requests.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AChatsList.h"
#include "ucc/ui/AClient.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/AMember.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/AttachmentUploader.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ui/ChatAction.h"
#include "ucc/ui/ChatNotices.h"
#include "ucc/ui/OutgoingMessage.h"
#include "ucc/ui/QuoteMessage.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/PhoneCallPlugin.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/RequestTracker.h"
#include "ucc/ui/UITimer.h"

namespace UCC::UI {

using infolog::ull;

namespace {
void* P(const void* p) { return const_cast<void*>(p); }
}  // namespace

class AChat::Timer : public UITimer {
 public:
  Timer(NetClient* client, AChat* chat) : UITimer(client, 0), m_chat(chat) {}
  bool onTimer() override { return m_chat && m_chat->onTick(); }
  void detach() { m_chat = nullptr; }

 private:
  AChat* m_chat;
};

// --- Calls -------------------------------------------------------------------------

std::atomic<int64_t> ACallInfo::liveCount{0};

ACallInfo::ACallInfo(ConfInvite* invite) : m_invite(invite) {
  liveCount.fetch_add(1);
  LOG_DBG("UCC::UI::ACallInfo[%p]::ACallInfo()", static_cast<void*>(this));
  if (!invite)
    m_invite = RefObj::Ptr::adopt(new ConfInvite());
  messageTs.value = this->invite().value44;
}

ACallInfo::~ACallInfo() {
  LOG_DBG("UCC::UI::ACallInfo[%p]::~ACallInfo()", static_cast<void*>(this));
  liveCount.fetch_sub(1);
}

ConfInvite& ACallInfo::invite() const { return *m_invite.as<ConfInvite>(); }

uint64_t ACallInfo::callId() const { return invite().callId; }

bool ACallInfo::isStarted() const { return invite().value64 != 0; }

void ACallInfo::setInvite(ConfInvite* invite) {
  m_invite = RefObj::Ptr(invite);
  messageTs.value = invite->value44;
}

void ACallInfo::setUserCallState(AChat& chat) {
  if (mudState == CallJoined) {
    LOG_DBG("UCC::UI::ACallInfo[%p] MUD is joined for chat %p", static_cast<void*>(this), P(&chat));
    return;
  }
  if (ownState == 0) {
    LOG_DBG("UCC::UI::ACallInfo[%p] user call state unknown for chat %p", static_cast<void*>(this), P(&chat));
    return;
  }
  if (!hasCallMessage()) {
    LOG_PNC("UCS::UI need update call state to %i for chat %p, but message id is zero", static_cast<int>(ownState),
            P(&chat));
    return;
  }
  mudState = ownState;
  LOG_DBG("UCC::UI::ACallInfo[%p] set user call state to %i for chat %p", static_cast<void*>(this),
          static_cast<int>(mudState), P(&chat));
  chat.startAction(new MUDAction(&chat, messageTs, UserData::callState(mudState)));
}

void ACallInfo::setMUD(AChat& chat, const std::string& text) {
  std::string type;
  std::string state;
  try {
    JSON::Object json;
    json.parse(text);
    type = json.getString("type");
    state = json.getString("state");
  } catch (const std::exception& e) {
    LOG_PNC("UCC::UI fail parse MUD [%s]: %s", text.c_str(), e.what());
    return;
  }
  if (type != "call_state") {
    LOG_PNC("UCC::UI unknown MUD json [%s]", text.c_str());
    return;
  }
  setMUDValue(&chat, userCallStateFromText(state));
}

void ACallInfo::setMUDValue(AChat* chat, uint32_t state) {
  if (state == 0) {
    LOG_PNC("UCC::UI::ACallInfo[%p] ignore unknown MUD value", static_cast<void*>(this));
    return;
  }
  if (mudState == CallJoined) {
    LOG_DBG("UCC::UI::ACallInfo[%p] ignore MUD value for joined call", static_cast<void*>(this));
    return;
  }
  LOG_DBG("UCC::UI::ACallInfo[%p] set MUD value to %i", static_cast<void*>(this), static_cast<int>(state));
  mudState = state;
  if (chat)
    if (ACallInfo* current = chat->currentCall())
      chat->notifyCallUpdated(current);
}

TCCCallInfo::TCCCallInfo(ConfInvite* invite) : ACallInfo(invite) {
  readMeta();
  // An invite that carries the server's call id is placed, with or without
  // its meeting text: only a call made here waits for its id.
  matchedById = !this->invite().texts[2].empty() || this->invite().callId != 0;
}

void TCCCallInfo::readMeta() {
  const std::string& meta = invite().texts[2];
  const std::string name = invite().texts[0];
  auto fill = [&](const JSON::Object& json) {
    auto read = [&json](const char* key, const char* fallback) {
      std::string v = json.getString(key);
      if (v.empty() && fallback)
        v = json.getString(fallback);
      return v;
    };
    ciid = read("ciid", nullptr);
    tccId = read("tcc_id", nullptr);
    onlineId = read("online_id", nullptr);
    accessCode = read("access_code", "conf_ac");
    pin = read("pin", "conf_pin");
    token = read("token", nullptr);
    confDID = read("conf_did", nullptr);
    confSBC = read("conf_sbc", nullptr);
  };
  if (!meta.empty()) {
    try {
      JSON::Object json;
      json.parse(meta);
      fill(json);
    } catch (const std::exception& e) {
      // The text carries the meeting's access code, pin and token: only its
      // length goes to the log, and the parser's error without the text it
      // quotes.
      std::string error = e.what();
      if (const size_t quoted = error.rfind(" ["); quoted != std::string::npos)
        error.resize(quoted);
      LOG_PNC("Fail parse TCC JSON: [%zu bytes]: %s", meta.size(), error.c_str());
    }
  }
  if (ciid.empty())
    ciid = name;
}

bool TCCCallInfo::update(ConfInvite* next) {
  if (matchedById) {
    if (next->callId != callId()) {
      LOG_DBG("UCC::UI different invite id [%016llX] vs [%016llX]", ull(next->callId), ull(callId()));
      return false;
    }
  } else {
    if (next->texts[0] != invite().texts[0]) {
      LOG_DBG("UCC::UI different invite name [%s] vs [%s]", next->texts[0].c_str(), invite().texts[0].c_str());
      return false;
    }
    LOG_EVT("UCC::UI call [%s] placed as %llu", next->texts[0].c_str(), ull(next->callId));
  }
  if (next->value44 != invite().value44) {
    LOG_DBG("UCC::UI::TCCCallInfo[%p] reset MUD value %s to unknown", static_cast<void*>(this),
            userCallStateToText(mudState));
    mudState = 0;
  }
  setInvite(next);
  LOG_DBG("UCC::UI::TCCCallInfo[%p] parse JSON ...", static_cast<void*>(this));
  ciid.clear();
  tccId.clear();
  onlineId.clear();
  accessCode.clear();
  pin.clear();
  token.clear();
  confDID.clear();
  confSBC.clear();
  readMeta();
  LOG_DBG("UCC::UI::TCCCallInfo[%p] sync DONE.", static_cast<void*>(this));
  matchedById = true;
  return true;
}

// --- The chat ------------------------------------------------------------------------

std::atomic<int64_t> AChat::liveCount{0};

AChat::AChat(AChatInfo* info, APersona* persona)
    : m_info(info), m_persona(persona), m_client(persona ? persona->client() : nullptr) {
  liveCount.fetch_add(1);
  m_messages.setChat(this);
  flags = kMissingLRM;
  if (isPrivate()) {
    const uint64_t own = persona ? persona->uid() : 0;
    const uint64_t peer = info->id.high == own ? info->id.low : info->id.high;
    m_peerType = peer >> 56;
  }
  if (info->uuid.find("\"source\": \"gcall\"") != std::string::npos)
    flags |= kGroupCall;
  LOG_DBG("UCC::UI::AChat[%p]::AChat(%u, %c:%llX:%llX@%llu)", P(this), info->type, INFO_CHAT_ARGS(info->id));
}

AChat::~AChat() {
  LOG_DBG("UCC::UI::AChat[%p]::~AChat(%u, %c:%llX:%llX@%llu)", P(this), info().type, INFO_CHAT_ARGS(id()));
  if (m_timer) {
    m_timer.as<Timer>()->detach();
    m_timer.as<Timer>()->stop();
  }
  for (auto& a : m_actions) {
    a.as<ChatAction>()->cancel();
    a.as<ChatAction>()->detach();
  }
  m_actions.clear();
  while (m_firstMember)
    unlinkMember(m_firstMember);
  while (m_firstGuest)
    unlinkGuest(m_firstGuest);
  liveCount.fetch_sub(1);
}

const UserChatID& AChat::id() const { return info().id; }

AChatInfo& AChat::info() const { return *m_info.as<AChatInfo>(); }

NetClient* AChat::client() const { return m_client.as<NetClient>(); }

ACallInfo* AChat::currentCall() const { return m_call.as<ACallInfo>(); }

bool AChat::isPrivate() const { return info().type == 1; }

bool AChat::isMuted() const { return info().userFlags & 0x1; }

const ChatProfile& AChat::profile() const { return info().profile; }

void AChat::dump(std::string& out) const { info().dump(out); }

void AChat::onResolved() { LOG_DBG("AChat[%p] [%c:%llX:%llX] was resolved", P(this), id().letter(), ull(id().high), ull(id().low)); }

void AChat::onMessageSent(AMessage* message, MessageTS former) {
  LOG_DBG("UCC::UI::onMessageSent(%u.%u, %u,%u)", message->ts.high(), message->ts.low(), former.high(),
          former.low());
  onMessageChanged(message, true);
}

void AChat::onStartCallFailed(uint32_t code, const std::string& text) {
  LOG_PNC("UCC::UI::AChat start call failed, error %u: %s", code, text.c_str());
}

void AChat::notifyCallStarted(ACallInfo* call, AChat* baseChat) {
  onCallStarted(call, baseChat);
  if (NetClient* n = client())
    if (NCPlugin* plugin = n->plugin())
      plugin->onCallAdded(this, call);
}

void AChat::notifyCallUpdated(ACallInfo* call) {
  onCallUpdated(call);
  if (NetClient* n = client())
    if (NCPlugin* plugin = n->plugin())
      plugin->onCallChanged(this, call);
}

void AChat::notifyCallFinished(ACallInfo* call) {
  onCallFinished(call);
  if (NetClient* n = client())
    if (NCPlugin* plugin = n->plugin())
      plugin->onCallRemoved(this, call);
}

void AChat::notifyStartCallFailed(ACallInfo* call, uint32_t code, const std::string& text) {
  onStartCallFailed(code, text);
  if (NetClient* n = client())
    if (NCPlugin* plugin = n->plugin())
      plugin->onStartCallFailed(this, call);
}

uint64_t AChat::peerUID() const {
  if (!isPrivate())
    return 0;
  const uint64_t own = m_persona ? m_persona->uid() : 0;
  return id().high == own ? id().low : id().high;
}

bool AChat::isConferenceChatOf(uint64_t confId) const {
  return info().type == 4 && (flags & kActive) && confId == (id().high & 0x0FFFFFFFFFFFFFFFull);
}

bool AChat::isMember() const {
  NetClient* net = client();
  if (net && net->anonymous()) {
    const uint64_t guest = net->uiClient() ? net->uiClient()->ownGuestId() : 0;
    for (AGuest* g = m_firstGuest; g; g = g->next)
      if (g->guestId() == guest)
        return true;
    return false;
  }
  const uint64_t own = m_persona ? m_persona->uid() : 0;
  return info().members.count(own) != 0;
}

// --- Members and guests ----------------------------------------------------------

void AChat::appendMember(AMember* member) {
  member->prev = m_lastMember;
  member->next = nullptr;
  (m_lastMember ? m_lastMember->next : m_firstMember) = member;
  m_lastMember = member;
  ++m_memberCount;
}

void AChat::unlinkMember(AMember* member) {
  (member->prev ? member->prev->next : m_firstMember) = member->next;
  (member->next ? member->next->prev : m_lastMember) = member->prev;
  member->prev = member->next = nullptr;
  --m_memberCount;
  member->release();
}

void AChat::appendGuest(AGuest* guest) {
  guest->prev = m_lastGuest;
  guest->next = nullptr;
  (m_lastGuest ? m_lastGuest->next : m_firstGuest) = guest;
  m_lastGuest = guest;
}

void AChat::unlinkGuest(AGuest* guest) {
  (guest->prev ? guest->prev->next : m_firstGuest) = guest->next;
  (guest->next ? guest->next->prev : m_lastGuest) = guest->prev;
  guest->prev = guest->next = nullptr;
  guest->release();
}

AMember* AChat::createMember(AUser* user) { return new AMember(user); }

AGuest* AChat::createGuest(AGuestInfo* info) { return new AGuest(info); }

AMessage* AChat::createMessage(const MessageInfo& info) { return messageFromInfo(info); }

AMessage* messageFromInfo(const MessageInfo& info) {
  auto* m = new AMessage();
  fillFromInfo(*m, info);
  return m;
}

void fillFromInfo(AMessage& message, const MessageInfo& info) {
  AMessage* m = &message;
  m->ts = info.ts;
  m->kind = info.kind;
  m->flags = info.flags;
  m->text = info.text;
  m->authorUID = info.user;
  m->editTs = info.ts;
  if (const auto* chatMessage = info.message.as<ChatMessage>()) {
    m->authorUID = chatMessage->sender;
    if (chatMessage->own)
      m->flags |= AMessage::kOwn;
  }
  fillMessageTexts(*m, info);
  m->updateSystemFlag();
}

ACallInfo* AChat::createCallInfo(ConfInvite* invite) { return new TCCCallInfo(invite); }

AMember* AChat::findMember(uint64_t uid) const {
  for (AMember* m = m_firstMember; m; m = m->next)
    if (m->uid() == uid)
      return m;
  return nullptr;
}

AGuest* AChat::findGuest(const std::string& key) const {
  for (AGuest* g = m_firstGuest; g; g = g->next)
    if (g->info().guestNumber == key)
      return g;
  return nullptr;
}

AMember* AChat::addMemberFor(uint64_t uid, const MRSInfo& mrs) {
  AUsersList* users = m_persona ? m_persona->usersList() : nullptr;
  AUser* user = users ? users->findUser(uid, 2) : nullptr;
  if (!user) {
    LOG_PNC("UCC::UI::AChat member with UID %llu not found", ull(uid));
    return nullptr;
  }
  AMember* member = createMember(user);
  member->mrs = mrs;
  member->updateLRM(*this);
  appendMember(member);
  if (!member->lrm)
    flags |= kMissingLRM;
  if (m_persona && uid == m_persona->uid())
    messages().setMRS(mrs);
  return member;
}

void AChat::initMembers() {
  messages().setMRS(info().mrs);
  for (const auto& [uid, mrs] : info().members)
    addMemberFor(uid, mrs);
  for (const auto& [guestId, guestInfo] : info().guests) {
    AGuest* guest = createGuest(guestInfo.as<AGuestInfo>());
    appendGuest(guest);
    onGuestAdded(guest);
  }
  if (isPrivate() && m_peerType == 1)
    updateNumberChangeMessage();
}

void AChat::onGuestInfo(AGuestInfo* guestInfo) {
  AGuestInfo* held = info().findGuest(guestInfo->guestId);
  if (!held) {
    info().addGuestFromChat(guestInfo);
    AGuest* guest = createGuest(guestInfo);
    appendGuest(guest);
    onGuestAdded(guest);
    return;
  }
  if (held != guestInfo) {
    AGuestInfo* old = info().takeGuest(guestInfo->guestId);
    info().addGuestFromChat(guestInfo);
    if (old)
      old->release();
  }
  for (AGuest* g = m_firstGuest; g; g = g->next)
    if (g->guestId() == guestInfo->guestId) {
      g->setInfo(guestInfo);
      onGuestChanged(g);
      return;
    }
}

void AChat::removeGuest(uint64_t guestId) {
  if (!info().delGuest(guestId)) {
    LOG_WRN("UCC::AChat[%p] guest %llu not found", P(this), ull(guestId));
    return;
  }
  for (AGuest* g = m_firstGuest; g; g = g->next)
    if (g->guestId() == guestId) {
      RefObj::Ptr keep(g);
      unlinkGuest(g);
      onGuestRemoved(g);
      return;
    }
}

void AChat::setMemberMRS(uint64_t uid, const MRSInfo& mrs) {
  const bool own = m_persona && uid == m_persona->uid();
  if (AMember* m = findMember(uid)) {
    if (mrs.first.value > m->mrs.first.value) {
      LOG_DBG("UCC::UI::AChat[%p] member %llu set MRS to %u.%u (have %u.%u)", P(this), ull(uid), mrs.first.high(),
              mrs.first.low(), m->mrs.first.high(), m->mrs.first.low());
      m->mrs = mrs;
      m->updateLRM(*this);
      onMemberMRS(m);
    } else if (mrs.first.value < m->mrs.first.value) {
      LOG_DBG("UCC::UI::AChat[%p] member %llu ignore MRS %u.%u (have %u.%u)", P(this), ull(uid), mrs.first.high(),
              mrs.first.low(), m->mrs.first.high(), m->mrs.first.low());
    }
  } else if (!own) {
    LOG_WRN("UCC::UI::AChat[%p] member %llu not found for MRS", P(this), ull(uid));
  }
  if (own && messages().setMRS(mrs))
    onMRSChanged();
}

void AChat::onMessageInserted(AMessage* message, bool oldest, bool newest) {
  if (oldest && (flags & kMissingLRM)) {
    bool all = true;
    for (AMember* m = m_firstMember; m; m = m->next)
      if (!m->lrm && !m->setLRMIfRead(message, *this))
        all = false;
    if (all) {
      flags &= ~kMissingLRM;
      LOG_DBG("UCC::UI::AChat[%p] %c:%llX:%llX@%llu all members have LRM now", P(this), INFO_CHAT_ARGS(id()));
    }
    return;
  }
  // Every marker already stands as far as its read mark allows, so a new
  // newest message moves only the markers of members who have read it.
  for (AMember* m = m_firstMember; m; m = m->next)
    if (m->lrm && (!newest || m->hasRead(*message)))
      m->tryMoveLRMDown(*this);
}

void AChat::sync(AChatInfo* next) {
  AChatInfo& mine = info();
  if (messages().setMRS(next->mrs))
    onMRSChanged();
  if (next->lastUsedNumber != mine.lastUsedNumber) {
    mine.lastUsedNumber = next->lastUsedNumber;
    mine.lastUsedNumberOtt = next->lastUsedNumberOtt;
    updateNumberChangeMessage();
  }
  mine.version = next->version;
  if (mine.profile.updateFrom(next->profile))
    onProfileChanged();
  if (next->hubId != mine.hubId) {
    mine.hubId = next->hubId;
    onSettingsChanged();
  }
  if ((next->appFlags ^ mine.appFlags) & AChatInfo::kFavorite) {
    LOG_DBG("UCC::UI %c:%llX:%llX@%llu sync favorite flag to %i", INFO_CHAT_ARGS(id()),
            static_cast<int>(next->appFlags & AChatInfo::kFavorite));
    mine.appFlags = (mine.appFlags & ~AChatInfo::kFavorite) | (next->appFlags & AChatInfo::kFavorite);
    onFavoriteChanged();
    if (m_persona && m_persona->chatsList())
      m_persona->chatsList()->repositionChat(this);
  }
  syncFavoriteToUser();
  if (next->userFlags != mine.userFlags) {
    mine.userFlags = next->userFlags;
    onSettingsChanged();
  }
  if ((mine.globalFlags & AChatInfo::kOnDemand) && !(next->globalFlags & AChatInfo::kOnDemand)) {
    mine.globalFlags &= ~AChatInfo::kOnDemand;
    LOG_DBG("UCC::UI::AChat[%p] %c:%llX:%llX@%llu on demand removed, place this chat", P(this), INFO_CHAT_ARGS(id()));
    if (m_persona && m_persona->chatsList())
      m_persona->chatsList()->placeChat(this);
  }
  // Members.
  for (AMember* m = m_firstMember; m;) {
    AMember* following = m->next;
    auto it = next->members.find(m->uid());
    if (it == next->members.end()) {
      mine.members.erase(m->uid());
      RefObj::Ptr keep(m);
      unlinkMember(m);
      onMemberRemoved(m);
    } else if (compareMRS(it->second, m->mrs) > 0) {
      m->mrs = it->second;
      m->updateLRM(*this);
      mine.members[m->uid()] = it->second;
      onMemberMRS(m);
      if (m_persona && m->uid() == m_persona->uid() && messages().setMRS(it->second))
        onMRSChanged();
    }
    m = following;
  }
  for (const auto& [uid, mrs] : next->members) {
    if (findMember(uid))
      continue;
    mine.members[uid] = mrs;
    if (AMember* added = addMemberFor(uid, mrs))
      onMemberAdded(added);
  }
  // Guests.
  for (AGuest* g = m_firstGuest; g;) {
    AGuest* following = g->next;
    if (!next->guests.count(g->guestId())) {
      mine.delGuest(g->guestId());
      RefObj::Ptr keep(g);
      unlinkGuest(g);
      onGuestRemoved(g);
    }
    g = following;
  }
  for (const auto& [guestId, guestInfo] : next->guests) {
    bool known = false;
    for (AGuest* g = m_firstGuest; g && !known; g = g->next)
      known = g->guestId() == guestId;
    if (known)
      continue;
    auto* gi = guestInfo.as<AGuestInfo>();
    if (!mine.findGuest(guestId))
      mine.addGuestFromChat(gi);
    AGuest* guest = createGuest(gi);
    appendGuest(guest);
    onGuestAdded(guest);
  }
  if (m_handle && !isMember()) {
    LOG_INF("UCC::AChat[%p] %c:%llX:%llX user leave opened chat, close the chat", P(this), id().letter(),
            ull(id().high), ull(id().low));
    m_handle.reset();
  }
  if (!mine.resolved() && next->resolved()) {
    mine.setResolved(true);
    onResolved();
  }
}

// --- Settings ------------------------------------------------------------------------

void AChat::addMember(uint64_t uid) {
  if (isPrivate()) {
    LOG_PNC("Can't add member to private chat");
    return;
  }
  startAction(new JoinChatAction(this, uid));
}

void AChat::kickMember(uint64_t uid) {
  LOG_INF("UCC::UI::AChat[%p] kick user %llu from chat %c:%llX:%llX@%llu ....", P(this), ull(uid), INFO_CHAT_ARGS(id()));
  if (isPrivate()) {
    LOG_PNC("Can't kick member from private chat");
    return;
  }
  startAction(new KickChatMemberAction(this, uid));
}

void AChat::leave() {
  if (isPrivate()) {
    LOG_PNC("Can't leave from private chat");
    return;
  }
  startAction(new LeaveChatAction(this));
}

void AChat::setTitle(const std::string& title) {
  if (isPrivate()) {
    LOG_PNC("UCC::UI::AChat can't set title for private chat");
    return;
  }
  info().profile.title = title;
  startAction(new RenameChatAction(this, title));
}

void AChat::setMuted(bool on, bool notify) {
  LOG_INF("UCC::AChat[%p]::setMuted(%s)", P(this), on ? "ON" : "OFF");
  info().userFlags = on ? (info().userFlags | 0x1) : (info().userFlags & ~0x1u);
  ConfigChatAction* action = nullptr;
  for (auto& a : m_actions)
    if (a.as<ChatAction>()->name() == ConfigChatAction::kName && !a.as<ChatAction>()->started)
      action = a.as<ConfigChatAction>();
  const bool created = action == nullptr;
  if (created)
    action = new ConfigChatAction(this);
  action->muted = on;
  if (notify)
    onSettingsChanged();
  if (created)
    startAction(action);
}

void AChat::setVisible(bool on) {
  flags = on ? (flags | kVisible) : (flags & ~kVisible);
  if (on)
    messages().updateMRS(MessageTS());
}

void AChat::setActive(uint32_t active) {
  const bool on = active != 0;
  if (((flags & kActive) != 0) == on) {
    LOG_DBG("UCC::UI::AChat[%p] %c:%llX:%llX@%llu active already is %i", P(this), INFO_CHAT_ARGS(id()), on ? 1 : 0);
    return;
  }
  flags = on ? (flags | kActive) : (flags & ~kActive);
  LOG_DBG("UCC::UI::AChat[%p] %c:%llX:%llX@%llu active set to %i", P(this), INFO_CHAT_ARGS(id()), on ? 1 : 0);
  onActiveChanged();
}

bool AChat::touch(uint64_t la) {
  if (!info().touch(la, false, nullptr))
    return false;
  flags &= ~(kActivating | kRemoved);
  return true;
}

void AChat::activate() {
  flags |= kActivating;
  NetClient* net = client();
  if (!net)
    return;
  // The information is touched and the chat's load request sent.
  touch(info().la + 1);
  open(false);
}

// --- Open state and actions -----------------------------------------------------

void AChat::open(bool tryNow) {
  if (!m_persona || !m_persona->ready() || id().isNull() || m_handle || (flags & kOpening))
    return;
  const AChatInfo& i = info();
  if (!isMember() || ((i.globalFlags & 0x2) && (i.userFlags & 0x300) != 0x100) || (flags & kBlocked)) {
    LOG_PNC("UCC::AChat[%p] %c:%llX:%llX@%llu unable open this chat", P(this), INFO_CHAT_ARGS(id()));
    return;
  }
  if (tryNow && bind())
    return;
  NetClient* net = client();
  if (!net || !net->protocolClient())
    return;
  LOG_EVT("UCC::UI::AChat[%p] %c:%llX:%llX@%llu send open request ...", P(this), INFO_CHAT_ARGS(id()));
  flags |= kOpening;
  const uint32_t cookie =
      net->protocolClient()->loadChat(static_cast<uint32_t>(m_persona->channel() < 0 ? 0 : m_persona->channel()),
                                      id(), m_peerType);
  RefObj::Ptr self(this);
  net->requestTrackers().add(
      new F1RequestTracker(cookie, [self](const ProgressStatus& s) { self.as<AChat>()->onOpenAnswer(s); }));
}

bool AChat::bind() {
  if (!m_persona || !m_persona->ready() || id().isNull())
    return false;
  NetClient* net = client();
  BaseChat* handle = net && net->protocolClient() ? net->protocolClient()->getChat(id()) : nullptr;
  if (!handle)
    return false;
  m_handle.reset(handle);
  LOG_EVT("UCC::UI::AChat[%p] chat %c:%llX:%llX@%llu was opened", P(this), INFO_CHAT_ARGS(id()));
  const std::list<RefObj::Ptr> queued = m_actions;
  for (const auto& a : queued) {
    auto* action = a.as<ChatAction>();
    if (!m_handle)
      break;
    if (action->started) {
      LOG_DBG("UCC::UI::AChat[%p] skip chat action %s[%p]", P(this), action->name(), P(action));
      continue;
    }
    LOG_DBG("UCC::UI::AChat[%p] exec chat action %s[%p] ...", P(this), action->name(), P(action));
    action->started = true;
    action->run(*m_handle);
  }
  sendTyping();
  if (m_handle && !m_sessionAttribute.empty())
    m_handle->setSessionAttr(m_sessionAttribute);
  return true;
}

void AChat::onOpenAnswer(const ProgressStatus& status) {
  if (status.state != ProgressStatus::Done && status.state != ProgressStatus::Failed)
    return;
  flags &= ~kOpening;
  if (status.state == ProgressStatus::Done) {
    if (!bind())
      LOG_PNC("UCC::UI::AChat chat %c:%llX:%llX@%llu, was opened, but UCC object not found", INFO_CHAT_ARGS(id()));
    flags &= ~kBlocked;
    return;
  }
  if (status.code == kErrorBlocked) {
    const bool notify = !(flags & kBlocked);
    LOG_PNC("UCC::UI::AChat can't open chat %c:%llX:%llX@%llu, error: %u Private chat blocked, notify: %s",
            INFO_CHAT_ARGS(id()), status.code, notify ? "YES" : "NO");
    if (notify) {
      flags |= kBlocked;
      onBlocked();
    }
    return;
  }
  LOG_PNC("UCC::UI::AChat can't open chat %c:%llX:%llX@%llu, error: %u %s", INFO_CHAT_ARGS(id()), status.code,
          status.text.c_str());
}

void AChat::startAction(ChatAction* action) {
  if (!m_handle && m_actions.empty())
    bind();
  m_actions.push_back(RefObj::Ptr::adopt(action));
  if (m_handle) {
    action->started = true;
    action->run(*m_handle);
    return;
  }
  if (flags & kOpening)
    return;
  open(false);
}

void AChat::execAction(ChatAction* action) {
  if (m_handle)
    action->run(*m_handle);
}

void AChat::onActionDone(ChatAction* action) {
  if (action == static_cast<ChatAction*>(m_startCallAction))
    m_startCallAction = nullptr;
  if (action == static_cast<ChatAction*>(m_syncCallAction))
    m_syncCallAction = nullptr;
  for (auto it = m_actions.begin(); it != m_actions.end(); ++it)
    if (it->as<ChatAction>() == action) {
      RefObj::Ptr keep = std::move(*it);
      m_actions.erase(it);
      action->detach();
      return;
    }
}

void AChat::onCloseReceived() {
  LOG_DBG("AChat[%p]::onCloseReceived()", P(this));
  if (NetClient* net = client(); net && net->protocolClient())
    net->protocolClient()->dropChat(id());
  m_handle.reset();
  if (!m_actions.empty())
    open(false);
}

void AChat::onDisconnected() {
  m_handle.reset();
  flags &= ~kActive;
  if (flags & kOpening) {
    LOG_WRN("UCC::UI::AChat[%p] %c:%llX:%llX@%llu client disconected with pending open request", P(this),
            INFO_CHAT_ARGS(id()));
    flags &= ~kOpening;
  }
  if (ACallInfo* call = currentCall()) {
    if (call->ownState == CallJoined)
      call->matchedById = false;
    else
      dropCall();
  }
  if (ChatAction* sync = static_cast<ChatAction*>(m_syncCallAction)) {
    m_syncCallAction = nullptr;
    sync->reset();
    sync->detach();
    for (auto it = m_actions.begin(); it != m_actions.end(); ++it)
      if (it->as<ChatAction>() == sync) {
        m_actions.erase(it);
        break;
      }
  }
  for (auto it = m_actions.begin(); it != m_actions.end();) {
    auto* action = it->as<ChatAction>();
    if (action->reset()) {
      ++it;
      continue;
    }
    if (action == static_cast<ChatAction*>(m_startCallAction))
      m_startCallAction = nullptr;
    action->detach();
    it = m_actions.erase(it);
  }
}

void AChat::startChat() {
  NetClient* net = client();
  if (!id().isNull() || !m_persona || !m_persona->ready() || !net || !net->protocolClient())
    return;
  AChatInfo& i = info();
  StartRoomInfo room;
  for (const auto& [uid, mrs] : i.members)
    if (uid != m_persona->uid())
      room.members.insert(uid);
  if (i.globalFlags & 0x2)
    i.userFlags = (i.userFlags & ~0x300u) | 0x100u;
  LOG_INF("UCC::UI::AChat[%p] %c:%llX:%llX@%llu try start chat with flags %X  ...", P(this), INFO_CHAT_ARGS(id()),
          i.globalFlags);
  room.text40 = i.uuid;
  room.subject = i.profile.title;
  room.peer = sourcePeer;
  room.option60 = i.type;
  room.option111 = i.globalFlags;
  const uint32_t cookie =
      net->protocolClient()->startRoom(static_cast<uint32_t>(m_persona->channel() < 0 ? 0 : m_persona->channel()), room);
  RefObj::Ptr self(this);
  net->requestTrackers().add(
      new F1RequestTracker(cookie, [self](const ProgressStatus& s) { self.as<AChat>()->onStartAnswer(s); }));
}

void AChat::onStartAnswer(const ProgressStatus& status) {
  if (status.state == ProgressStatus::Failed) {
    LOG_PNC("UCC::UI::AChat can't start new group chat%c:%llX:%llX@%llu, error: %u %s", INFO_CHAT_ARGS(id()),
            status.code, status.text.c_str());
    return;
  }
  if (status.state != ProgressStatus::Done)
    return;
  const UserChatID old = id();
  info().id = UserChatID(status.objectId.high, status.objectId.low, old.owner);
  LOG_INF("UCC::UI::AChat[%p] chat started %c:%llX:%llX@%llu", P(this), INFO_CHAT_ARGS(id()));
  if (m_persona && m_persona->chatsList())
    m_persona->chatsList()->refileChat(this, old);
  if (!m_actions.empty())
    open(true);
  messages().onChatStarted();
  onStarted();
}

AChat* AChat::upgradeToGroup(const std::vector<uint64_t>& users, const std::string& title) {
  LOG_INF("UCC::UI::AChat[%p] upgrade to group ...", P(this));
  std::set<uint64_t> members(users.begin(), users.end());
  if (isPrivate())
    members.insert(peerUID());
  auto* list = m_persona ? dynamic_cast<AChatsList*>(m_persona->chatsList()) : nullptr;
  if (!list)
    return nullptr;
  AChat* group = list->startGroupChat(members, title, this);
  if (!group)
    return nullptr;
  if (m_call)
    group->m_call = std::move(m_call);
  // The start-call and sync-call actions are call related: they move below.
  group->m_startCallAction = std::exchange(m_startCallAction, nullptr);
  group->m_syncCallAction = std::exchange(m_syncCallAction, nullptr);
  for (auto it = m_actions.begin(); it != m_actions.end();) {
    auto* action = it->as<ChatAction>();
    if (!action->callRelated()) {
      ++it;
      continue;
    }
    action->addRef();
    it = m_actions.erase(it);
    action->setChat(group);
    LOG_DBG("Call related chat action %p moved to new group chat %p", P(action), P(group));
    group->startAction(action);
  }
  if (!m_sessionAttribute.empty()) {
    std::swap(m_sessionAttribute, group->m_sessionAttribute);
    if (m_handle)
      m_handle->setSessionAttr(m_sessionAttribute);
  }
  return group;
}

// --- Typing and notifications ---------------------------------------------------

void AChat::setTyping(uint32_t seconds) {
  typingUntil = monotonicSeconds() + seconds;
  open(true);
  if (sendTyping())
    startTimer();
}

bool AChat::sendTyping() {
  if (!m_handle)
    return false;
  const uint32_t now = monotonicSeconds();
  // A new notice only when the announced period does not cover the wanted
  // one and ends within a second.
  if (now < typingUntil && typingSentUntil < typingUntil && now + 1 >= typingSentUntil) {
    m_handle->sendNotification(Notice::typing(typingUntil - now), false, 0);
    typingSentUntil = typingUntil;
    LOG_DBG("UCC::UI::AChat[%p] sent typing notification (%u sec)", P(this), typingUntil - now);
  }
  return typingSentUntil < typingUntil;
}

void AChat::sendNotification(const std::string& text) {
  if (m_handle) {
    m_handle->sendNotification(text, false, 0);
    return;
  }
  NetClient* net = client();
  if (net && net->loggedIn()) {
    startAction(new SendNotificationAction(this, text, false));
    return;
  }
  LOG_WRN("UCC::UI::AChat[%p] drop notification [%s]", P(this), text.c_str());
}

void AChat::setEmoji(AMessage* message, uint32_t code) {
  startAction(new SendNotificationAction(this, Notice::emoji(message->ts, code), true));
  const uint64_t own = m_persona ? m_persona->uid() : 0;
  if (message->setEmoji(own, code))
    onMessageChanged(message, true);
}

void AChat::onNotification(ChatNotification* n) {
  ChatNotice notice(n->text);
  const uint32_t now = monotonicSeconds();
  switch (notice.type()) {
    case ChatNotice::kTyping: {
      if (n->own)
        return;
      AMember* m = findMember(n->sender);
      if (!m) {
        LOG_WRN("UCC::UI::AChat[%p] ignore typing notification from not a memember %llu", P(this), ull(n->sender));
        return;
      }
      if (m->setTyping(now + notice.typing().timeout)) {
        onMemberTyping(m);
        startTimer();
      }
      return;
    }
    case ChatNotice::kUpload: {
      if (n->own)
        return;
      AMember* m = findMember(n->sender);
      if (!m) {
        LOG_WRN("UCC::UI::AChat[%p] ignore upload notification from not a memember %llu", P(this), ull(n->sender));
        return;
      }
      UploadInfo upload;
      upload.fromNotice(notice.upload());
      if (upload.status != kUploadUnknown && m->updateUploadInfo(upload)) {
        onMemberUpload(m, upload);
        if (upload.status == kUploadPending)
          startTimer();
      }
      return;
    }
    case ChatNotice::kCallState: {
      ACallInfo* call = currentCall();
      if (!call)
        return;
      const CallStateNotice state = notice.callState(call->callId());
      if (state.callId != call->callId())
        return;
      onMemberCallState(n->sender, state.state);
      if (n->own)
        call->setMUDValue(*this, state.state);
      return;
    }
    case ChatNotice::kEmoji: {
      const EmojiNotice emoji = notice.emoji();
      if (AMessage* m = messages().findMessage(emoji.message)) {
        if (m->setEmoji(n->sender, emoji.code))
          onMessageChanged(m, true);
      } else {
        LOG_WRN("UCC::UI message %llu not found for set emoji", ull(emoji.message.value));
      }
      return;
    }
    case ChatNotice::kTransferCall: {
      const TransferCallNotice transfer = notice.transferCall();
      // Only the own user's other devices may take the call away.
      if (!n->own) {
        LOG_WRN("UCC::UI::AChat[%p] %c:%llX:%llX@%llu ignore transfer call %llu from user %llu", P(this),
                INFO_CHAT_ARGS(id()), ull(transfer.callId), ull(n->sender));
        return;
      }
      ACallInfo* call = currentCall();
      if (!call || call->callId() != transfer.callId) {
        LOG_WRN("UCC::UI::AChat[%p] %c:%llX:%llX@%llu ignore transfer call for call %llu have %llu", P(this),
                INFO_CHAT_ARGS(id()), ull(transfer.callId), ull(call ? call->callId() : 0));
        return;
      }
      NetClient* net = client();
      if (net && transfer.target == net->uuid()) {
        LOG_DBG("UCC::UI::AChat[%p] %c:%llX:%llX@%llu ignore transfer call %llu for this device", P(this),
                INFO_CHAT_ARGS(id()), ull(transfer.callId));
        return;
      }
      LOG_INF("UCC::UI::AChat[%p] %c:%llX:%llX@%llu accept transfer call %llu to device [%s]", P(this),
              INFO_CHAT_ARGS(id()), ull(transfer.callId), transfer.target.c_str());
      RefObj::Ptr keep(call);
      setCallState(CallLeave);
      if (!m_sessionAttribute.empty()) {
        m_sessionAttribute.clear();
        if (m_handle)
          m_handle->setSessionAttr(m_sessionAttribute);
      }
      notifyCallUpdated(call);
      return;
    }
    default:
      return;
  }
}

// --- Timer -------------------------------------------------------------------------

void AChat::startTimer() {
  NetClient* net = client();
  if (!net)
    return;
  if (!m_timer)
    m_timer = RefObj::Ptr::adopt(new Timer(net, this));
  auto* timer = m_timer.as<Timer>();
  if (timer->running())
    return;
  LOG_DBG("UCC::UI::AChat[%p] timer started", P(this));
  timer->start(1000);
}

bool AChat::onTick() {
  bool pending = sendTyping();
  const uint32_t now = monotonicSeconds();
  for (AMember* m = m_firstMember; m; m = m->next) {
    if (m->typingUntil != 0) {
      if (m->checkTypingExpired(now))
        onMemberTyping(m);
      else
        pending = true;
    }
    // A removal moves the last entry into the freed place, which is looked
    // at next; an entry without a timeout (deadline 0) expires at once.
    for (size_t i = 0; i < m->uploads.size();) {
      UploadInfo& u = m->uploads[i];
      if (now >= u.deadline) {
        UploadInfo expired = u;
        m->removeUpload(static_cast<uint32_t>(i));
        expired.status = 4;
        onMemberUpload(m, expired);
        continue;
      }
      pending = true;
      ++i;
    }
  }
  if (!pending)
    LOG_DBG("UCC::UI::AChat[%p] timer stoped", P(this));
  return pending;
}

// --- Calls -------------------------------------------------------------------------

void AChat::dropCall() {
  RefObj::Ptr call = std::move(m_call);
  if (call)
    notifyCallFinished(call.as<ACallInfo>());
}

ACallInfo* AChat::startCall(ConfInvite* invite) {
  if (m_startCallAction) {
    LOG_PNC("UCC::UI::AChat[%p] already have start call action %p", P(this), P(m_startCallAction));
    return nullptr;
  }
  RefObj::Ptr made;
  if (!invite) {
    auto* fresh = new ConfInvite();
    made = RefObj::Ptr::adopt(fresh);
    if (NetClient* net = client())
      fresh->texts[0] = net->newUUID();
    fresh->chat = id();
    LOG_INF("UCC::UI::AChat generate call UUID [%s]", fresh->texts[0].c_str());
    invite = fresh;
  }
  ACallInfo* call = createCallInfo(invite);
  auto* action = new StartCallAction(this, call);
  call->release();
  m_startCallAction = action;
  startAction(action);
  return call;
}

void AChat::assignCall(ACallInfo* call) {
  if (m_call)
    LOG_INF("UCC::UI::AChat[%p] replace call %p to %p", P(this), P(m_call.get()), P(call));
  else
    LOG_INF("UCC::UI::AChat[%p] assign call %p", P(this), P(call));
  m_call = RefObj::Ptr(call);
  if (call)
    open(true);
}

void AChat::stopCall(uint32_t reason) {
  ACallInfo* call = currentCall();
  if (!call) {
    LOG_PNC("UCC::UI::AChat[%p]::stopCall call not found", P(this));
    return;
  }
  if (m_persona && m_persona->ready()) {
    if (m_handle || bind()) {
      m_handle->withdrawConfInvite(call->callId(), callEndReasonToText(reason));
    } else {
      LOG_PNC("UCC::UI::AChat[%p] chat not opened", P(this));
      open(true);
    }
    return;
  }
  LOG_FLT("UCC::UI::AChat[%p] simulate stop call for not connected client", P(this));
  dropCall();
}

void AChat::setCallState(uint32_t state) {
  ACallInfo* call = currentCall();
  if (!call) {
    LOG_PNC("UCC::UI::AChat cant setCallState - call not found");
    return;
  }
  LOG_INF("UCC::UI::AChat[%p] set call state to %i (prev: %i)", P(this), static_cast<int>(state),
          static_cast<int>(call->ownState));
  sendNotification(Notice::callState(call->callId(), state));
  if (m_persona && m_persona->ready()) {
    // A waiting sync action only sees the new state: its recheck on the
    // next loop turn sends what is still different.
    const bool created = m_syncCallAction == nullptr;
    if (created)
      m_syncCallAction = new SyncCallAction(this, call);
    call->ownState = state;
    if (created)
      startAction(m_syncCallAction);
    call->setUserCallState(*this);
    return;
  }
  call->ownState = state;
  if (state != CallJoined)
    dropCall();
}

void AChat::transferCall() {
  setCallState(CallJoined);
  if (ACallInfo* call = currentCall())
    startAction(new TransferCallAction(this, call->callId()));
}

void AChat::setSessionAttribute(const std::string& text) {
  if (text == m_sessionAttribute)
    return;
  m_sessionAttribute = text;
  if (m_handle)
    m_handle->setSessionAttr(text);
}

void AChat::onMessageDeliveryStatus(const DeliveryStatus& status) { messages().onMessageDeliveryStatus(status); }

void AChat::onConfInvite(ConfInvite* invite) {
  const UserChatID base(invite->linked, id().owner);
  LOG_INF("UCC::UI::AChat[%p] process conf invite %llu : %llu, base chat:%c:%llX:%llX", P(this),
          ull(invite->callId), ull(invite->value44), base.letter(), ull(base.high), ull(base.low));
  AChat* baseChat = nullptr;
  if (!base.isNull()) {
    AClient* root = client() ? client()->uiClient() : nullptr;
    baseChat = root ? root->findChat(base) : nullptr;
    if (!baseChat)
      LOG_WRN("UCC::UI base chat %c:%llX:%llX not found for conf invite", base.letter(), ull(base.high), ull(base.low));
  }
  if (ACallInfo* call = currentCall()) {
    const bool known = call->hasCallMessage();
    if (call->takeInvite(invite)) {
      if (invite->cancelled) {
        RefObj::Ptr ended = std::move(m_call);
        if (known) {
          LOG_INF("UCC::UI::AChat[%p] call %llu finished", P(this), ull(invite->callId));
          notifyCallFinished(call);
        }
        return;
      }
      if (known) {
        LOG_INF("UCC::UI::AChat[%p] call %llu updated", P(this), ull(invite->callId));
        notifyCallUpdated(call);
      } else {
        LOG_INF("UCC::UI::AChat[%p] call %llu started", P(this), ull(invite->callId));
        notifyCallStarted(call, baseChat);
      }
      call->setUserCallState(*this);
      return;
    }
    if (invite->cancelled) {
      LOG_WRN("UCC::UI::AChat ignore call cancel (%llu vs %llu)", ull(invite->callId), ull(call->callId()));
      return;
    }
    LOG_WRN("UCC::UI::AChat replace call %llu to %llu", ull(call->callId()), ull(invite->callId));
    m_call.reset();
  }
  if (invite->cancelled) {
    LOG_WRN("UCC::UI::AChat receive unknown cancel call %llu", ull(invite->callId));
    return;
  }
  m_call = RefObj::Ptr::adopt(createCallInfo(invite));
  ACallInfo* call = currentCall();
  if (invite->value44 != 0) {
    MessageTS ts;
    ts.value = invite->value44;
    if (AMessage* m = messages().findMessage(ts)) {
      if (!m->userData.empty()) {
        LOG_DBG("UCC::UI Chat message %u.%u found for call", ts.high(), ts.low());
        call->setMUD(*this, m->userData);
      } else {
        LOG_DBG("UCC::UI Chat message %u.%u found for call but user data is empty", ts.high(), ts.low());
      }
    } else {
      LOG_WRN("UCC::UI Chat message %u.%u NOT found for call", ts.high(), ts.low());
    }
  }
  if (baseChat) {
    if (ACallInfo* baseCall = baseChat->currentCall()) {
      LOG_DBG("UCC::UI sync user call state with base chat %c:%llX:%llX", base.letter(), ull(base.high),
              ull(base.low));
      call->ownState = baseCall->ownState;
      call->setUserCallState(*this);
    } else {
      LOG_DBG("UCC::UI base chat %c:%llX:%llX not have a call", base.letter(), ull(base.high), ull(base.low));
    }
  }
  LOG_INF("UCC::UI::AChat[%p] call %llu started", P(this), ull(invite->callId));
  notifyCallStarted(call, baseChat);
}

// --- Messages ------------------------------------------------------------------------

void AChat::onLiveMessage(AMessage* message) {
  if ((message->flags & AMessage::kGuestAuthor) || message->authorUID == 0)
    return;
  AMember* author = findMember(message->authorUID);
  if (!author) {
    LOG_WRN("UCC::UI::AChat[%p] memember %llu not found for live message", P(this), ull(message->authorUID));
    return;
  }
  if (author->typingUntil != 0) {
    author->typingUntil = 0;
    onMemberTyping(author);
  }
}

void AChat::sendMessage(OutgoingMessage& outgoing) {
  typingUntil = 0;
  typingSentUntil = 0;
  MessageInfo record;
  record.chat = id();
  record.kind = MessageInfo::kMessage;
  record.outgoing = &outgoing;
  const bool files = !outgoing.files.empty();
  record.ts = ChatMessagesManager::nextPendingTs(files && outgoing.transactionOptions != 0);
  record.user = m_persona ? m_persona->uid() : id().owner;
  record.text = outgoing.text;
  if (outgoing.authorUID != 0) {
    record.user = outgoing.authorUID;
    AUsersList* users = m_persona ? m_persona->usersList() : nullptr;
    if (AUser* user = users ? users->findUser(outgoing.authorUID, 2) : nullptr)
      record.authorName = user->displayName();
  } else if (!outgoing.guestName.empty()) {
    record.authorName = outgoing.guestName;
    if (AGuest* guest = findGuest(outgoing.guestName))
      record.authorName = guest->info().guestName;
  } else if (outgoing.authorNumber >= 0) {
    record.authorName = std::to_string(outgoing.authorNumber);
  }
  // A quote goes out as the message's meta: the quoted message's stamp and
  // author.
  if (AMessage* quoted = outgoing.quoted(); quoted && m_persona)
    QuoteMessage::write(record.meta, *quoted, *m_persona);
  AMessage* message = messages().addPending(record, !files);
  outgoing.createdMessage = RefObj::Ptr(message);
  if (!files || !message)
    return;
  auto* action = new TransactionAction(this, message, outgoing.transactionOptions == 0);
  // The uploader fills the action's upload info before the action first
  // runs, so that nothing goes out without its pending meta.
  NetClient* net = client();
  if (AClient* root = net ? net->uiClient() : nullptr) {
    std::vector<AttachmentUploader::FileDescription> descriptions;
    for (const OutgoingMessage::File& f : outgoing.files) {
      AttachmentUploader::FileDescription d;
      d.path = f.path;
      d.name = f.name;
      if (f.kind > 0)
        d.kind = static_cast<uint32_t>(f.kind);
      descriptions.push_back(std::move(d));
    }
    auto* uploader = new AttachmentUploader(net, action);
    uploader->setMessageTs(message->ts.value);
    root->addUploader(uploader);
    uploader->release();
    uploader->attachFiles(descriptions);
  }
  startAction(action);
}

void AChat::editMessage(AMessage* message, const std::string& text,
                        const std::vector<std::array<uint8_t, 16>>& items) {
  if (!message)
    return;
  EditMessageInfo edit;
  edit.message = message;
  edit.text = text;
  edit.items = items;
  edit.appMeta = message->appMeta;
  messages().editMessage(edit);
}

void AChat::deleteMessage(AMessage* message) { messages().deleteMessage(message); }

// --- Numbers, favourites and reconnection ----------------------------------------

AMessage* AChat::numberChangeMessage() const { return m_numberChange.as<AMessage>(); }

void AChat::updateNumberChangeMessage() {
  AClient* root = client() ? client()->uiClient() : nullptr;
  const uint64_t number = root ? root->ownViP() : 0;
  const AChatInfo& i = info();
  if (number == 0 || number == i.lastUsedNumber) {
    if (RefObj::Ptr shown = std::move(m_numberChange))
      messages().removeMessage(shown.as<AMessage>());
    return;
  }
  const std::string text = "Phone number changed to " + std::to_string(number);
  const std::string data =
      UserData::numberChanged(i.lastUsedNumber != 0, i.lastUsedNumber, i.lastUsedNumberOtt, number, root->ownViPOtt());
  if (AMessage* shown = numberChangeMessage()) {
    // Replaced in place: the history keeps its place by the stamp.
    shown->text = text;
    shown->userData = data;
    onMessageChanged(shown, true);
    return;
  }
  MessageInfo made;
  made.chat = id();
  made.kind = MessageInfo::kMessage;
  made.flags = MessageInfo::kSystem;
  made.ts = MessageTS((uint64_t{root->serverTime()} << 32) | 0xFFFFFFFFu);
  made.text = text;
  AMessage* message = createMessage(made);
  message->userData = data;
  m_numberChange = RefObj::Ptr(message);
  messages().addMessage(message);
  onMessageAdded(message, false);
}

void AChat::resync() {
  NetClient* net = client();
  const bool onDemand = info().globalFlags & AChatInfo::kOnDemand;
  if (net && !id().isNull() && (!info().resolved() || messages().hasUnread()))
    net->resolveChat(id(), onDemand);
  if (flags & kActivating) {
    activate();
  } else if (id().isNull()) {
    startChat();
  } else {
    if (!m_actions.empty())
      open(true);
    if (ACallInfo* call = currentCall()) {
      LOG_INF("UCC::UI::AChat[%p] sync call [%s] ...", P(this), call->invite().texts[0].c_str());
      open(true);
      if (call->ownState == CallJoined)
        setCallState(CallJoined);
    }
  }
  messages().resync();
  if (net && !id().isNull() && !info().resolved())
    net->resolveChat(id(), onDemand);
}

bool AChat::isFavorite() const { return info().appFlags & AChatInfo::kFavorite; }

void AChat::setFavorite(bool on, bool notify) {
  if (isFavorite() == on)
    return;
  AChatInfo& i = info();
  i.appFlags = on ? (i.appFlags | AChatInfo::kFavorite) : (i.appFlags & ~AChatInfo::kFavorite);
  NetClient* net = client();
  AClient* root = net ? net->uiClient() : nullptr;
  if (root && m_persona && m_persona->chatsList()) {
    RefObj::Ptr self(this);
    RefObj::Ptr list(m_persona->chatsList());
    root->postToUILater([self, list] { list.as<BaseChatsList>()->repositionChat(self.as<AChat>()); });
  }
  if (net)
    net->favorites().post(id(), on);
  if (notify)
    onFavoriteChanged();
  syncFavoriteToUser();
}

void AChat::syncFavoriteToUser() {
  if (!isPrivate())
    return;
  const uint64_t peer = peerUID();
  AUsersList* users = m_persona ? m_persona->usersList() : nullptr;
  AUser* user = users ? users->findUser(peer, AUsersList::kAny) : nullptr;
  if (!user) {
    LOG_WRN("UCC::UI::AChat[%p] user %llu not found for favorites PChat", P(this), ull(peer));
    return;
  }
  user->setFavorite(isFavorite(), true);
}

std::string AChat::peerAddress() const {
  std::string out;
  if (isPrivate() && m_peerType == 1)
    uidToPhoneNumber(peerUID(), out);
  return out;
}

}  // namespace UCC::UI
