/*
 * Holds the state of one chat for the user interface: members, guests, flags, the current call and
 * the actions waiting to be carried out, all on top of a shared AChatInfo. Work on the server side
 * needs m_handle, the open protocol chat. startAction queues an action and opens the chat if
 * needed, and bind runs the queue once the handle is there. sync merges newer information field by
 * field and calls a hook for what changed. On a lost connection onDisconnected drops the handle
 * and sorts out the queue, and resync starts again what is still wanted.
 */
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
#include "ucc/ui/LogPointer.h"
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

// Points to the chat without keeping it alive, so the chat's destructor must call detach. A tick
// that comes after that returns false and does not touch the chat.
class AChat::Timer : public UITimer {
 public:
  Timer(NetClient* client, AChat* chat) : UITimer(client, 0), m_chat(chat) {}
  bool onTimer() override { return m_chat && m_chat->onTick(); }
  void detach() { m_chat = nullptr; }

 private:
  AChat* m_chat;
};

// --- The chat ------------------------------------------------------------------------

std::atomic<int64_t> AChat::liveCount{0};

AChat::AChat(AChatInfo* info, APersona* persona)
    : m_info(info), m_persona(persona), m_client(persona ? persona->client() : nullptr) {
  liveCount.fetch_add(1);
  m_messages.setChat(this);
  // Set from the start, as no member has a marker yet; onMessageInserted clears it once all of
  // them do.
  flags = kMissingLRM;
  if (isPrivate()) {
    const uint64_t own = persona ? persona->uid() : 0;
    // A private chat's id carries both user ids in either order. With own id 5, both 5:9 and 9:5
    // give peer 9. The top 8 bits of the peer's id are its type, so 0x0100000000000007 has type 1.
    const uint64_t peer = info->id.high == own ? info->id.low : info->id.high;
    m_peerType = peer >> 56;
  }
  // Matches this exact text, including the blank after the colon; the same field written with
  // other spacing does not set the flag.
  if (info->uuid.find("\"source\": \"gcall\"") != std::string::npos)
    flags |= kGroupCall;
  LOG_DBG("UCC::UI::AChat[%p]::AChat(%u, %c:%llX:%llX@%llu)", P(this), info->type, INFO_CHAT_ARGS(info->id));
}

AChat::~AChat() {
  LOG_DBG("UCC::UI::AChat[%p]::~AChat(%u, %c:%llX:%llX@%llu)", P(this), info().type, INFO_CHAT_ARGS(id()));
  // The timer and the actions point back to this chat, so they are cut loose before anything else
  // is taken down.
  if (m_timer) {
    m_timer.as<Timer>()->detach();
    m_timer.as<Timer>()->stop();
  }
  for (auto& a : m_actions) {
    a.as<ChatAction>()->cancel();
    a.as<ChatAction>()->detach();
  }
  m_actions.clear();
  // unlinkMember moves m_firstMember on, which ends the loop, and drops the reference the list
  // holds.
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
  // The former stamp is only logged; the message already carries its new one.
  LOG_DBG("UCC::UI::onMessageSent(%u.%u, %u,%u)", message->ts.high(), message->ts.low(), former.high(),
          former.low());
  onMessageChanged(message, true);
}

void AChat::onStartCallFailed(uint32_t code, const std::string& text) {
  LOG_PNC("UCC::UI::AChat start call failed, error %u: %s", code, text.c_str());
}

// Gives 0 for a chat that is not private. Without a persona the own id counts as 0, and the high
// half of the id is returned unless it is 0.
uint64_t AChat::peerUID() const {
  if (!isPrivate())
    return 0;
  const uint64_t own = m_persona ? m_persona->uid() : 0;
  return id().high == own ? id().low : id().high;
}

bool AChat::isConferenceChatOf(uint64_t confId) const {
  // The top four bits of the high half are masked off before comparing: 0x4000000000000123 matches
  // conference 0x123. A chat that is not active does not match.
  return info().type == 4 && (flags & kActive) && confId == (id().high & 0x0FFFFFFFFFFFFFFFull);
}

// An anonymous client is looked for among the guests, others in the member table of the
// information. That table, not the AMember list, decides, because a member whose user could not be
// found is missing from the list.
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
  // The list takes over the caller's reference; unlinkMember gives it back.
  member->prev = m_lastMember;
  member->next = nullptr;
  (m_lastMember ? m_lastMember->next : m_firstMember) = member;
  m_lastMember = member;
  ++m_memberCount;
}

// The release may destroy the member. A caller that still needs it, such as for a hook, must hold
// a reference of its own across this call.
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

// Fills a message from its information. Where a ChatMessage is attached, its sender replaces
// info.user as the author and its own mark is carried into the flags. The edit stamp starts out
// equal to the message stamp.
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

// Searches by guestNumber, unlike the other guest searches here, which go by guestId.
AGuest* AChat::findGuest(const std::string& key) const {
  for (AGuest* g = m_firstGuest; g; g = g->next)
    if (g->info().guestNumber == key)
      return g;
  return nullptr;
}

// Makes the list entry for a member and returns null if the user list does not know the user. It
// neither checks for an entry already there nor writes to info().members; both are left to the
// caller.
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
  // Without a marker the member waits for an older message to be loaded, and the flag makes
  // onMessageInserted look for one.
  if (!member->lrm)
    flags |= kMissingLRM;
  // The own read mark also governs the message list, so it is passed on there.
  if (m_persona && uid == m_persona->uid())
    messages().setMRS(mrs);
  return member;
}

// Builds both lists from the information. It must run once, on empty lists, because nothing here
// checks for entries that exist. Guests are announced through onGuestAdded, members are not.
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
  // A new object for a known guest replaces the one held. The old one is taken out first, since
  // both have the same id, and its reference is released after the new one is in. If the same
  // object comes again, only the guest entry is refreshed.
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
      // unlinkGuest drops the list's reference, and the hook still needs the guest.
      RefObj::Ptr keep(g);
      unlinkGuest(g);
      onGuestRemoved(g);
      return;
    }
}

// Read marks only move forward. With 100.2 held, 100.1 is logged and ignored, an equal mark does
// nothing, and 101.0 is taken. The own mark goes to the message list even if the own user has no
// entry among the members.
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
    // The new oldest message is offered to each member without a marker, and the loop goes on
    // after a miss so that the others get theirs. Members who have a marker need no change, as an
    // older message lies behind it.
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

// Merges a newer copy of the information into the one held. Fields are compared one by one so that
// hooks run only for real changes; the object itself stays the same for those who share it.
void AChat::sync(AChatInfo* next) {
  AChatInfo& mine = info();
  if (messages().setMRS(next->mrs))
    onMRSChanged();
  if (next->lastUsedNumber != mine.lastUsedNumber) {
    // Stored before the call below, which compares this number with the own one.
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
  // The exclusive or picks out the favourite bit alone; differences in the other bits of appFlags
  // are not taken over here.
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
  // The on-demand flag is only taken away here, not set. Once it goes, the chat gets its place in
  // the list.
  if ((mine.globalFlags & AChatInfo::kOnDemand) && !(next->globalFlags & AChatInfo::kOnDemand)) {
    mine.globalFlags &= ~AChatInfo::kOnDemand;
    LOG_DBG("UCC::UI::AChat[%p] %c:%llX:%llX@%llu on demand removed, place this chat", P(this), INFO_CHAT_ARGS(id()));
    if (m_persona && m_persona->chatsList())
      m_persona->chatsList()->placeChat(this);
  }
  // Members.
  for (AMember* m = m_firstMember; m;) {
    // Saved first, because unlinkMember clears the links of the member being looked at.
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
    // Written even if addMemberFor then fails for lack of the user. As findMember still finds
    // nothing at the next sync, the member is tried again then.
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
    // A guest already listed is left alone here; changes to its details come in through
    // onGuestInfo.
    if (known)
      continue;
    auto* gi = guestInfo.as<AGuestInfo>();
    if (!mine.findGuest(guestId))
      mine.addGuestFromChat(gi);
    AGuest* guest = createGuest(gi);
    appendGuest(guest);
    onGuestAdded(guest);
  }
  // Has to follow the member and guest updates, as isMember reads what they have just changed.
  if (m_handle && !isMember()) {
    LOG_INF("UCC::AChat[%p] %c:%llX:%llX user leave opened chat, close the chat", P(this), id().letter(),
            ull(id().high), ull(id().low));
    m_handle.reset();
  }
  // Goes one way only: a chat once resolved stays so, even if the new copy says otherwise.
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
  // Shown at once, before the server has answered the rename.
  info().profile.title = title;
  startAction(new RenameChatAction(this, title));
}

// The flag changes locally at once. If a configuration action is still waiting to start, it gets
// the new value instead of a second one being queued, so switching on and off while offline sends
// a single request with the last choice.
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

// Any value other than 0 means active. Setting the state it already has does not run the hook.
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

// If the information refuses the stamp, nothing changes. Otherwise the chat counts as alive again,
// and the activating and removed marks go.
bool AChat::touch(uint64_t la) {
  if (!info().touch(la, false, nullptr))
    return false;
  flags &= ~(kActivating | kRemoved);
  return true;
}

void AChat::activate() {
  // Stays set when there is no client, and resync then calls activate again. With a client, a
  // successful touch below clears it; one more than the stamp held is passed so that it counts as
  // newer.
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
  // Does nothing if the chat has no id yet, is already open, or has a request under way, so
  // callers may call it freely.
  if (!m_persona || !m_persona->ready() || id().isNull() || m_handle || (flags & kOpening))
    return;
  const AChatInfo& i = info();
  // Where bit 0x2 of globalFlags is set, the two bits under 0x300 must read exactly 0x100; 0x000,
  // 0x200 and 0x300 are refused. startChat sets them so for new chats.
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
  // The tracker's callback holds this reference, which keeps the chat alive until the answer has
  // come.
  RefObj::Ptr self(this);
  net->requestTrackers().add(
      new F1RequestTracker(cookie, [self](const ProgressStatus& s) { self.as<AChat>()->onOpenAnswer(s); }));
}

// Takes the protocol chat if one is already there, without sending a request, and then runs what
// was queued. False means that the chat still has to be opened.
bool AChat::bind() {
  if (!m_persona || !m_persona->ready() || id().isNull())
    return false;
  NetClient* net = client();
  BaseChat* handle = net && net->protocolClient() ? net->protocolClient()->getChat(id()) : nullptr;
  if (!handle)
    return false;
  m_handle.reset(handle);
  LOG_EVT("UCC::UI::AChat[%p] chat %c:%llX:%llX@%llu was opened", P(this), INFO_CHAT_ARGS(id()));
  // Works on a copy because an action that finishes inside run may call onActionDone, which erases
  // it from m_actions. The copy also keeps the actions alive during the loop.
  const std::list<RefObj::Ptr> queued = m_actions;
  for (const auto& a : queued) {
    auto* action = a.as<ChatAction>();
    // An action may cause the chat to be closed; the rest then stay queued for the next bind.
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

// Progress reports between start and end are ignored. On failure the queued actions stay where
// they are, so a later open can still carry them out.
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
    // The hook runs only when the chat becomes blocked, not again while it is known to be. From
    // then on open refuses the chat.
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

// Takes over the caller's reference. Without a handle the first action sends the open request, a
// second one just joins the queue, and bind runs both in order when the answer comes.
void AChat::startAction(ChatAction* action) {
  // Done before the new action is queued; otherwise bind would run it and the code below would run
  // it a second time.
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
  // Runs the action past the queue: without a handle it is dropped, not kept for later.
  if (m_handle)
    action->run(*m_handle);
}

void AChat::onActionDone(ChatAction* action) {
  // These two only point at entries of m_actions, so they are cleared before the entry goes.
  if (action == static_cast<ChatAction*>(m_startCallAction))
    m_startCallAction = nullptr;
  if (action == static_cast<ChatAction*>(m_syncCallAction))
    m_syncCallAction = nullptr;
  for (auto it = m_actions.begin(); it != m_actions.end(); ++it)
    if (it->as<ChatAction>() == action) {
      // Keeps the action alive after the erase, so that detach still works on an existing object.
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
  // Must come before open, which returns at once while a handle is held.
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
    // A call that was joined outlives the lost connection, and resync announces it again. A call
    // in another state is dropped.
    if (call->ownState == CallJoined)
      call->matchedById = false;
    else
      dropCall();
  }
  // The sync action is thrown away whatever its reset returns, unlike those in the loop below.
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
    // True from reset means the action can run again on the next connection and stays queued; the
    // others are detached and removed.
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

// Creates the chat on the server, which is needed only while it has no id. The own user is left
// out of the member list sent.
void AChat::startChat() {
  NetClient* net = client();
  if (!id().isNull() || !m_persona || !m_persona->ready() || !net || !net->protocolClient())
    return;
  AChatInfo& i = info();
  StartRoomInfo room;
  for (const auto& [uid, mrs] : i.members)
    if (uid != m_persona->uid())
      room.members.insert(uid);
  // Sets the two bits to the value that open asks for; without this the creator could not open the
  // new chat.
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
  // After a failure the id stays null, so the next resync tries to start the chat again.
  if (status.state == ProgressStatus::Failed) {
    LOG_PNC("UCC::UI::AChat can't start new group chat%c:%llX:%llX@%llu, error: %u %s", INFO_CHAT_ARGS(id()),
            status.code, status.text.c_str());
    return;
  }
  if (status.state != ProgressStatus::Done)
    return;
  // The chats list still has the chat filed under its old id, so refileChat needs it. The owner
  // part of the id is kept.
  const UserChatID old = id();
  info().id = UserChatID(status.objectId.high, status.objectId.low, old.owner);
  LOG_INF("UCC::UI::AChat[%p] chat started %c:%llX:%llX@%llu", P(this), INFO_CHAT_ARGS(id()));
  if (m_persona && m_persona->chatsList())
    m_persona->chatsList()->refileChat(this, old);
  // Actions started before the chat had an id could not be run, as bind and open refuse a null id.
  // Now they can.
  if (!m_actions.empty())
    open(true);
  messages().onChatStarted();
  onStarted();
}

AChat* AChat::upgradeToGroup(const std::vector<uint64_t>& users, const std::string& title) {
  LOG_INF("UCC::UI::AChat[%p] upgrade to group ...", P(this));
  // A set removes duplicates, also when the caller's list already has the private peer added
  // below.
  std::set<uint64_t> members(users.begin(), users.end());
  if (isPrivate())
    members.insert(peerUID());
  auto* list = m_persona ? dynamic_cast<AChatsList*>(m_persona->chatsList()) : nullptr;
  if (!list)
    return nullptr;
  AChat* group = list->startGroupChat(members, title, this);
  // Up to here nothing has been moved, so on failure this chat keeps its call and its actions.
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
    // Erasing drops the queue's reference and startAction takes one over, so an extra one is
    // needed in between. The action gets its new chat before it is started there.
    action->addRef();
    it = m_actions.erase(it);
    action->setChat(group);
    LOG_DBG("Call related chat action %p moved to new group chat %p", P(action), P(group));
    group->startAction(action);
  }
  if (!m_sessionAttribute.empty()) {
    // The attribute goes along with the call. This chat is left with what the group had, and that
    // is sent to its open handle to replace the old value.
    std::swap(m_sessionAttribute, group->m_sessionAttribute);
    if (m_handle)
      m_handle->setSessionAttr(m_sessionAttribute);
  }
  return group;
}

// --- Timer -------------------------------------------------------------------------

void AChat::startTimer() {
  NetClient* net = client();
  if (!net)
    return;
  // Made once and used again: when onTick has let it run out, the next call starts the same timer.
  if (!m_timer)
    m_timer = RefObj::Ptr::adopt(new Timer(net, this));
  auto* timer = m_timer.as<Timer>();
  if (timer->running())
    return;
  LOG_DBG("UCC::UI::AChat[%p] timer started", P(this));
  timer->start(1000);
}

// Returns whether something still waits to expire or be sent, which decides if the timer goes on.
// A typingUntil of 0 means the member is not typing.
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
        // Copied before the removal, because u then refers to another entry or to none.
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

// --- Numbers, favourites and reconnection ----------------------------------------

AMessage* AChat::numberChangeMessage() const { return m_numberChange.as<AMessage>(); }

// Shows a notice in the history while the own number differs from the one last used in this chat.
// It goes when the two agree again or the own number is unknown.
void AChat::updateNumberChangeMessage() {
  AClient* root = client() ? client()->uiClient() : nullptr;
  const uint64_t number = root ? root->ownViP() : 0;
  const AChatInfo& i = info();
  if (number == 0 || number == i.lastUsedNumber) {
    // Moving empties the field first, and the local reference keeps the message alive until it is
    // out of the list.
    if (RefObj::Ptr shown = std::move(m_numberChange))
      messages().removeMessage(shown.as<AMessage>());
    return;
  }
  const std::string text = "Phone number changed to " + std::to_string(number);
  // The client can be used unchecked from here on: without one, number would be 0 and the method
  // would have returned.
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
  // The server time fills the upper half and the lower half has all bits set, so at time 100 the
  // notice sorts behind the other messages of second 100.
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
  // Only one of the three ways applies. A chat whose activation was cut off is activated again,
  // one without an id is created, and one that exists is opened if actions or a call need it.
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
      // The state itself has not changed, but the new connection has to be told of it.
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
    // The move in the list is put off, so both objects are held until it runs.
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

// The favourite mark of a private chat is also kept on the peer's user entry. This copies it
// there; group chats have no such entry and are left out.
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
  // Only peers of type 1 have a phone number in their id. For the others, and for group chats, the
  // result is empty.
  if (isPrivate() && m_peerType == 1)
    uidToPhoneNumber(peerUID(), out);
  return out;
}

}  // namespace UCC::UI
