/*
 * Holds what is known about one chat: members with their read states, guests, title, flags and
 * last activity. Data comes in as server records through updateFromInfo, as copies of the protocol
 * chat through syncWithSnapshot, and as single changes such as addMember, onMRS and touch.
 * Accepted changes are marked with markChanged, and the interface is reached through tasks posted
 * to the network client or through applyToUI. Single member and title changes need a resolved
 * object, so a record has to be loaded, and its members and guests known, before they count.
 */
#include "ucc/ui/AChatInfo.h"

#include <cstdio>
#include <utility>

#include "common/Logger.h"
#include "ucc/Chats.h"
#include "ucc/ClientImpl.h"  // completes the chats' client type
#include "ucc/ui/AClient.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/Resolver.h"

// Version rule: addMember, delMember and setTitle take only a strictly newer
// version (addMember also when forced), syncWithUCCChat an equal or newer
// one; an accepted change stores the incoming version.

namespace UCC::UI {

namespace {

using infolog::ull;

// Without a network client the option counts as off, so areMembersResolved then reports true and
// requestMembers asks for nobody.
bool resolveMembersOption(const Resolver& r) {
  const NetClient* nc = r.netClient();
  return nc && (nc->flags() & NetClient::kResolveMembers) != 0;
}

// Gives 0 when there is no client. onMRS drops user 0, so a read state passed on under this id is
// then ignored.
uint64_t ownUser(const Resolver& r) { return r.netClient() ? r.netClient()->myUID() : 0; }

bool sameMembers(const std::map<uint64_t, MRSInfo>& a, const std::map<uint64_t, MRSInfo>& b) {
  if (a.size() != b.size())
    return false;
  // Both maps are sorted by user id, so equal maps line up entry by entry. The size test above is
  // what allows the loop to check only one iterator for the end.
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || compareMRS(i->second, j->second) != 0)
      return false;
  return true;
}

}  // namespace

// Orders read states: a positive result means that a is newer. The first stamp decides, and on a
// tie the smaller second stamp wins. So (5, 10) against (5, 20) gives 1, and (6, 20) against (5,
// 10) also gives 1.
int compareMRS(const MRSInfo& a, const MRSInfo& b) {
  if (a.first != b.first)
    return a.first > b.first ? 1 : -1;
  if (a.second != b.second)
    return a.second < b.second ? 1 : -1;
  return 0;
}

// A group or null id starts with no members. For a private chat both ids are entered with a
// default read state, a zero id is left out, and two equal ids give a single entry.
AChatInfo::AChatInfo(const UserChatID& chatId, uint32_t chatType) : AObjectInfo(kChat) {
  QRV_LOG(Log::MA1, "UCC::UI::AChatInfo[%p]::AChatInfo(%u, %c:%llX:%llX@%llu)", static_cast<void*>(this), serial,
          INFO_CHAT_ARGS(chatId));
  id = chatId;
  type = chatType;
  if (id.isNull() || id.isGroup())
    return;
  // A private chat's id names its two participants.
  if (id.high)
    members.emplace(id.high, MRSInfo{});
  if (id.low)
    members.emplace(id.low, MRSInfo{});
}

// Copying the guest map copies only pointers, so each guest is cloned as well. Without that, a
// later guest update on one copy would show through in the other. adopt takes over the reference
// that clone returns.
AChatInfo::AChatInfo(const AChatInfo& other) : AObjectInfo(other), ChatInfoData(other), la(other.la) {
  for (auto& entry : guests)
    entry.second = RefObj::Ptr::adopt(entry.second.as<AGuestInfo>()->clone());
  QRV_LOG(Log::MA1, "UCC::UI::AChatInfo[%p]::AChatInfo(%u, %c:%llX:%llX@%llu) [cpy]", static_cast<void*>(this),
          serial, INFO_CHAT_ARGS(id));
}

AChatInfo::~AChatInfo() {
  QRV_LOG(Log::MA1, "UCC::UI::AChatInfo[%p]::~AChatInfo(%u, %c:%llX:%llX@%llu)", static_cast<void*>(this), serial,
          INFO_CHAT_ARGS(id));
}

AObjectInfo* AChatInfo::clone() { return new AChatInfo(*this); }

// --- Members and title --------------------------------------------------------

bool AChatInfo::addMember(uint64_t user, uint64_t newVersion, bool force) {
  if (!resolved()) {
    LOG_DBG("UCC::UI::AChatInfo::addMember(%llu) ignored for unresolved object", ull(user));
    return false;
  }
  // With version 7, an add at 7 is dropped and one at 8 is taken; force skips this test but not
  // the resolved test above.
  if (version >= newVersion && !force) {
    LOG_DBG("UCC::UI::AChatInfo::addMember(%llu) ignored by versions %llu >= %llu", ull(user), ull(version),
            ull(newVersion));
    return false;
  }
  // For a member already present emplace changes nothing, so the read state is kept. The version
  // stays too, since no change was made.
  if (!members.emplace(user, MRSInfo{}).second) {
    LOG_PNC("UCC::UI::AChatInfo::addMember(%llu) user already found", ull(user));
    return false;
  }
  version = newVersion;
  markChanged();
  return true;
}

bool AChatInfo::delMember(uint64_t user, uint64_t newVersion) {
  if (!resolved()) {
    LOG_DBG("UCC::UI::AChatInfo::delMember(%llu) ignored for unresolved object", ull(user));
    return false;
  }
  if (version >= newVersion) {
    LOG_DBG("UCC::UI::AChatInfo::delMember(%llu) ignored by versions %llu >= %llu", ull(user), ull(version),
            ull(newVersion));
    return false;
  }
  // Removing an unknown user leaves the version alone, so a later change with the same number can
  // still be accepted.
  if (members.erase(user) == 0) {
    LOG_PNC("UCC::UI::AChatInfo::delMember(%llu) user not found", ull(user));
    return false;
  }
  version = newVersion;
  markChanged();
  return true;
}

bool AChatInfo::setTitle(const std::string& title, const std::string& appMeta, uint64_t newVersion) {
  if (!resolved()) {
    LOG_DBG("UCC::UI::AChatInfo::setTitle() ignored for unresolved object");
    return false;
  }
  if (newVersion <= version) {
    LOG_DBG("UCC::UI::AChatInfo::setTitle() ignored by versions %llu >= %llu", ull(version), ull(newVersion));
    return false;
  }
  LOG_DBG("AChatInfo[%p] title changed to [%s], appmeta changed to [%s]", static_cast<void*>(this), title.c_str(),
          appMeta.c_str());
  version = newVersion;
  profile.setTitle(title, appMeta);
  markChanged();
  return true;
}

// Adds to the set without clearing it, so ids from several chats can be collected in one set.
void AChatInfo::getMemberIds(std::set<uint64_t>& out) const {
  for (const auto& entry : members)
    out.insert(entry.first);
}

// Only looks users up and requests none; requestMembers does that. The own user is skipped, and
// with the option off the answer is true at once. The loop goes on after the first miss so that
// each unresolved member gets its log line.
bool AChatInfo::areMembersResolved(Resolver& r) const {
  if (!resolveMembersOption(r))
    return true;
  const uint64_t me = ownUser(r);
  bool all = true;
  for (const auto& entry : members) {
    if (entry.first == me)
      continue;
    const AUserInfo* user = r.findUser(entry.first);
    if (user && user->resolved())
      continue;
    LOG_DBG("UCC::UI::Resolver user %llu not resolved for chat %c:%llX:%llX@%llu", ull(entry.first), INFO_CHAT_ARGS(id));
    all = false;
  }
  return all;
}

// Does not depend on the member option. A chat without guests passes.
bool AChatInfo::areGuestsResolved() const {
  for (const auto& entry : guests)
    if (!entry.second.as<AGuestInfo>()->resolved())
      return false;
  return true;
}

// Calls getUser for each member except the own user. The results are dropped, so the call matters
// only for what it does in the resolver.
void AChatInfo::requestMembers(Resolver& r) const {
  if (!resolveMembersOption(r))
    return;
  const uint64_t me = ownUser(r);
  for (const auto& entry : members)
    if (entry.first != me)
      r.getUser(entry.first);
}

// Acts only on a loaded object that is not yet resolved, so calling it again later costs nothing
// and it never takes the resolved state back.
void AChatInfo::updateResolved(Resolver& r) {
  if (resolved() || !loaded())
    return;
  setResolved(areMembersResolved(r) && areGuestsResolved());
}

// --- Guests -------------------------------------------------------------------

void AChatInfo::addGuestEntry(AGuestInfo* guest, bool fromChat) {
  // The map holds its own reference, and the caller keeps and must still release the one it had.
  // For a guest id already present the old entry stays and the new object is not stored; fromChat
  // only picks the log text.
  if (guests.emplace(guest->guestId, RefObj::Ptr(guest)).second)
    return;
  if (fromChat)
    LOG_PNC("UCC::UI guest %llu already present", ull(guest->guestId));
  else
    LOG_PNC("UCC::AChatInfo[%p] guest %llu already present", static_cast<void*>(this), ull(guest->guestId));
}

void AChatInfo::addGuest(AGuestInfo* guest) { addGuestEntry(guest, false); }

void AChatInfo::addGuestFromChat(AGuestInfo* guest) { addGuestEntry(guest, true); }

bool AChatInfo::delGuest(uint64_t guestId) { return guests.erase(guestId) != 0; }

// The pointer is borrowed from the map and null for an unknown id. It needs its own reference if
// it must outlive the entry.
AGuestInfo* AChatInfo::findGuest(uint64_t guestId) const {
  auto it = guests.find(guestId);
  return it == guests.end() ? nullptr : it->second.as<AGuestInfo>();
}

// Removes the guest and passes a reference to the caller, who must release it. addRef has to come
// before erase, because erase drops the map's reference, which could be the last one.
AGuestInfo* AChatInfo::takeGuest(uint64_t guestId) {
  auto it = guests.find(guestId);
  if (it == guests.end())
    return nullptr;
  AGuestInfo* guest = it->second.as<AGuestInfo>();
  guest->addRef();
  guests.erase(it);
  return guest;
}

// --- Activity and removal -----------------------------------------------------

bool AChatInfo::touch(uint64_t newLa, bool syncUI, NetClient* nc) {
  // Last activity only moves forward: with la at 100, a touch at 100 or 90 returns false and
  // changes nothing, not even the removed flag.
  if (newLa <= la) {
    LOG_DBG("UCC::UI ignore LA to %llu for chat %c:%llX:%llX@%llu, have %llu", ull(newLa), INFO_CHAT_ARGS(id), ull(la));
    return false;
  }
  LOG_DBG("UCC::UI update LA to %llu for chat %c:%llX:%llX@%llu", ull(newLa), INFO_CHAT_ARGS(id));
  la = newLa;
  if (resolved() && syncUI) {
    if (!nc) {
      LOG_PNC("AChatInfo::touch - already resolved and need syncUI, but NC is NULL");
    } else {
      // The task runs later, so it holds its own reference to the client and copies of the chat id
      // and time. It does not use this object, which may be gone by then.
      RefObj::Ptr hold(nc);
      const UserChatID chat = id;
      nc->post(0, [hold, chat, newLa] {
        AClient* ui = hold.as<NetClient>()->uiClient();
        if (ui && !ui->touchChat(chat, newLa))
          LOG_PNC("UCC::UI chat %c:%llX:%llX@%llu not found", INFO_CHAT_ARGS(chat));
      });
    }
  }
  // Activity newer than the last known cancels a pending removal. A confirmation that arrives
  // afterwards finds the flag cleared, and onRemoveConfirmed then leaves the chat in place.
  if (removed()) {
    LOG_INF("UCC::UI cancel removed flag for chat %c:%llX:%llX@%llu by touch", INFO_CHAT_ARGS(id));
    flags &= ~kRemoved;
  }
  return true;
}

void AChatInfo::onRemoveConfirmed(NetClient* nc) {
  if (!removed()) {
    LOG_INF("UCC::UI chat %c:%llX:%llX@%llu remove confirmed, but chat remove flag is not set", INFO_CHAT_ARGS(id));
    return;
  }
  markChanged();
  postDropChat(nc, id);
}

// Posts the removal from the interface instead of doing it here. The task looks up the UI client
// only when it runs and does nothing if there is none; a null network client posts nothing.
void AChatInfo::postDropChat(NetClient* nc, const UserChatID& chat) {
  if (!nc)
    return;
  RefObj::Ptr hold(nc);
  nc->post(0, [hold, chat] {
    AClient* ui = hold.as<NetClient>()->uiClient();
    if (ui && !ui->dropChat(chat))
      LOG_PNC("UCC::UI chat %c:%llX:%llX@%llu not found", INFO_CHAT_ARGS(chat));
  });
}

// --- Read states --------------------------------------------------------------

void AChatInfo::onMRS(const MRSNotification& n, Resolver& r) {
  if (n.user == 0)
    return;
  const bool self = n.user == id.owner;
  auto member = members.find(n.user);
  // A read state for an unknown member is refused, except for the own user, whose state is also
  // kept in mrs. In that case mrs is what the new state must beat, and an equal one is dropped.
  if (member == members.end()) {
    if (!self) {
      LOG_PNC("UCC::UI member %llu not found in chat %c:%llX:%llX@%llu for MRS notification", ull(n.user),
              INFO_CHAT_ARGS(id));
      return;
    }
    if (compareMRS(n.mrs, mrs) <= 0) {
      LOG_DBG("UCC::UI ignore self MRS in chat %c:%llX:%llX@%llu, have %u.%u got %u.%u", INFO_CHAT_ARGS(id),
              mrs.first.high(), mrs.first.low(), n.mrs.first.high(), n.mrs.first.low());
      return;
    }
  } else {
    // For a member only an older state is dropped. An equal one changes nothing in the map but
    // still goes on, so the own state in mrs and the interface copy are brought in line with it.
    const int order = compareMRS(n.mrs, member->second);
    if (order < 0) {
      LOG_DBG("UCC::UI ignore MRS for user %llu in chat %c:%llX:%llX@%llu, have %u.%u got %u.%u", ull(n.user),
              INFO_CHAT_ARGS(id), member->second.first.high(), member->second.first.low(), n.mrs.first.high(),
              n.mrs.first.low());
      return;
    }
    if (order > 0)
      member->second = n.mrs;
  }
  if (self)
    mrs = n.mrs;
  // A UI copy that is current gets the state at once; otherwise the next
  // sync carries it.
  NetClient* nc = r.netClient();
  if (!uiSynced() || !nc)
    return;
  RefObj::Ptr hold(nc);
  const UserChatID chat = id;
  const uint64_t user = n.user;
  const MRSInfo state = n.mrs;
  nc->post(0, [hold, chat, user, state] {
    AClient* ui = hold.as<NetClient>()->uiClient();
    if (ui && !ui->setMemberMRS(chat, user, state))
      LOG_PNC("UCC::UI chat %c:%llX:%llX@%llu not found", INFO_CHAT_ARGS(chat));
  });
}

// --- Server records -----------------------------------------------------------

bool AChatInfo::updateFromInfo(ChatInfoData& info, Resolver& r, uint64_t newLa) {
  // A record that is not newer must not replace members or title, so only its last used number,
  // user flags and read states are merged. onMRS then decides for each read state whether it is
  // new enough. When the record lists no members, its own read state is passed on for the own
  // user.
  if (info.version <= version) {
    LOG_EVT("UCC::UI ignore info version %llu for chat %c:%llX:%llX@%llu, have version %llu sync MRS",
            ull(info.version), INFO_CHAT_ARGS(id), ull(version));
    setLastUsedNumber(info.lastUsedNumber, info.lastUsedNumberOtt);
    setUserFlags(info.userFlags, &r);
    if (!info.members.empty()) {
      for (const auto& entry : info.members)
        onMRS({entry.first, entry.second}, r);
    } else {
      onMRS({ownUser(r), info.mrs}, r);
    }
  } else {
    // If the record lists the own user as a member, the read state given there replaces the
    // record's separate one, so that mrs and the member entry start out equal.
    auto own = info.members.find(ownUser(r));
    if (own != info.members.end())
      info.mrs = own->second;
    LOG_EVT("UCC::UI update information for chat %c:%llX:%llX@%llu to version %llu, mrs: %u.%u", INFO_CHAT_ARGS(id),
            ull(info.version), info.mrs.first.high(), info.mrs.first.low());
    // The record is used up here: its uuid, members and guests are moved out and its profile is
    // swapped with the old one, so the caller must not rely on them afterwards.
    id = info.id;
    version = info.version;
    mrs = info.mrs;
    hubId = info.hubId;
    userFlags = info.userFlags;
    globalFlags = info.globalFlags;
    uuid = std::move(info.uuid);
    profile.swap(info.profile);
    members = std::move(info.members);
    guests = std::move(info.guests);
    lastUsedNumber = info.lastUsedNumber;
    lastUsedNumberOtt = info.lastUsedNumberOtt;
    markChanged();
  }
  // Reached for old and new records alike: the load is over even when the data was not newer. The
  // resolved state is worked out afresh and can also go back to false if the new member list holds
  // unknown users.
  flags &= ~kInSync;
  flags |= kLoaded;
  setResolved(areMembersResolved(r) && areGuestsResolved());
  // No interface update is posted from here. The result says whether last activity moved, not
  // whether the record was accepted.
  return touch(newLa, false, nullptr);
}

bool AChatInfo::syncWithUCCChat(const BaseChat& chat, Resolver& r) {
  // The protocol chat's lock is held only while its fields are copied.
  const ChatSnapshot snapshot = chat.impl().snapshot();
  return syncWithSnapshot(snapshot, r);
}

bool AChatInfo::syncWithSnapshot(const ChatSnapshot& chat, Resolver& r) {
  touch(chat.lastActivity, true, r.netClient());

  // Guests are handled before the room version is compared, so they are brought up to date even
  // from an older snapshot. This pass drops guests that have left and refreshes the others; the
  // next one adds those who joined.
  for (auto it = guests.begin(); it != guests.end();) {
    auto* guest = it->second.as<AGuestInfo>();
    auto held = chat.guests.find(it->first);
    if (held == chat.guests.end()) {
      LOG_DBG("UCP::UI guest %llu leave room (sync)", ull(it->first));
      it = guests.erase(it);
      markChanged();
      continue;
    }
    // update overwrites the guest in place, so the number and name are copied first to see whether
    // either changed.
    const std::string number = guest->guestNumber;
    const std::string name = guest->guestName;
    guest->update(held->second);
    if (guest->guestNumber != number || guest->guestName != name) {
      LOG_DBG("UCP::UI guest %llu updated (sync)", ull(it->first));
      markChanged();
    }
    ++it;
  }
  for (const auto& [guestId, block] : chat.guests) {
    if (findGuest(guestId))
      continue;
    LOG_DBG("UCP::UI guest %llu join room (sync)", ull(guestId));
    // getGuest may already have put the guest into this object, which is why findGuest is asked
    // again before adding. The new guest made below is released after addGuest because the map
    // then holds its own reference.
    AGuestInfo* guest = r.getGuest(id, guestId);
    if (!guest) {
      // The resolver does not hold this chat: the information keeps the guest.
      guest = new AGuestInfo(id, guestId);
      addGuest(guest);
      guest->release();
    } else if (!findGuest(guestId)) {
      addGuest(guest);
    }
    guest->update(block);
    markChanged();
  }

  // Only groups are checked by version. With version 9, a snapshot at 8 stops here, while 9 or 10
  // goes on to the uuid, title and members. For a private chat the last used number is taken
  // instead.
  if (id.isGroup()) {
    if (chat.roomVersion < version) {
      LOG_WRN("UCC::UI::AChatInfo::syncWithUCCChat ignored by versions %llu >= %llu, sync guests only", ull(version),
              ull(chat.roomVersion));
      return false;
    }
    version = chat.roomVersion;
    if (uuid != chat.uuid) {
      uuid = chat.uuid;
      markChanged();
    }
    if (profile.syncFromChat(chat.subject, chat.appMeta))
      markChanged();
  } else {
    setLastUsedNumber(chat.lastUsedNumber, chat.lastUsedNumberOtt);
  }

  // The whole member map is replaced, read states included, but only when an id or a read state
  // differs, so an identical snapshot does not mark a change.
  if (!sameMembers(members, chat.members)) {
    members = chat.members;
    markChanged();
  }
  // This step can only raise the resolved state. With the member option off, a first sync is
  // enough to resolve the chat.
  if (!resolved())
    setResolved(resolveMembersOption(r) ? areMembersResolved(r) : true);
  // True asks the caller to update the interface: its copy is out of date and the information is
  // complete enough to show.
  return !uiSynced() && resolved();
}

// --- Local settings -----------------------------------------------------------

void AChatInfo::setUserFlags(uint32_t newFlags, Resolver* r) {
  // A null resolver stores and marks the change but starts no interface sync.
  if (userFlags == newFlags)
    return;
  userFlags = newFlags;
  markChanged();
  if (r)
    syncUI(*r);
}

// The favorite mark is kept in appFlags, which updateFromInfo does not write, so a newer server
// record leaves it in place. Setting the value it already has does nothing.
void AChatInfo::setFavorite(bool on, Resolver& r) {
  if (((appFlags & kFavorite) != 0) == on)
    return;
  LOG_EVT("UCC::UI set chat %c:%llX:%llX@%llu favorite: %s", INFO_CHAT_ARGS(id), on ? "YES" : "NO");
  on ? appFlags |= kFavorite : appFlags &= ~kFavorite;
  markChanged();
  syncUI(r);
}

// Returns true only if the flag was set. The change is local, and the next newer server record
// overwrites globalFlags as a whole.
bool AChatInfo::clearOnDemand() {
  if (!(globalFlags & kOnDemand))
    return false;
  globalFlags &= ~kOnDemand;
  markChanged();
  return true;
}

// The result says whether the interface copy is out of date, not whether this call changed
// anything: an earlier change that is still waiting also gives true.
bool AChatInfo::setLastUsedNumber(uint64_t number, bool ott) {
  if (lastUsedNumber != number) {
    lastUsedNumber = number;
    markChanged();
  }
  if (lastUsedNumberOtt != ott) {
    lastUsedNumberOtt = ott;
    markChanged();
  }
  return !uiSynced();
}

// Forces a full reload: with version at 0, a record with any higher version is taken whole by
// updateFromInfo. Members and title stay readable meanwhile, but addMember, delMember and setTitle
// refuse changes until the object is resolved again. Returns false if it was not resolved.
bool AChatInfo::invalidate() {
  if (!resolved())
    return false;
  flags &= ~(kResolved | kLoaded);
  version = 0;
  return true;
}

// --- UI and dumps -------------------------------------------------------------

void AChatInfo::applyToUI(NetClient& client, uint64_t personaId) {
  (void)personaId;
  AClient* ui = client.uiClient();
  if (!ui || !ui->applyChatInfo(this))
    LOG_PNC("UCC::UI chat list for%c:%llX:%llX@%llu not found", INFO_CHAT_ARGS(id));
}

// Appends one line to out and keeps what is there. snprintf cuts the text at 255 characters, so a
// line can be shortened but cannot run past the buffer.
void AChatInfo::print(std::string& out) const {
  char line[256];
  std::snprintf(line, sizeof line,
                "ChatInfo[%p] %c:%llX:%llX@%llu type: %u, sub-type: %u, resolved: %i, removed: %i, version %llu\r\n",
                static_cast<const void*>(this), INFO_CHAT_ARGS(id), type, subType, resolved() ? 1 : 0, removed() ? 1 : 0,
                ull(version));
  out += line;
}

void AChatInfo::dump(std::string& out) const {
  print(out);
  // The texts are joined as strings instead of going through the fixed buffer, because their
  // length has no limit here.
  out += "UUID: [" + uuid + "], title: [" + profile.title + "], description: [" + profile.description +
         "], appmeta: [" + profile.appMeta + "]\r\n";
  char line[256];
  std::snprintf(line, sizeof line, "MRS value: %u.%u (%llu), ts: %u.%u (%llu)\r\n", mrs.first.high(), mrs.first.low(),
                ull(mrs.first.value), mrs.second.high(), mrs.second.low(), ull(mrs.second.value));
  out += line;
  std::snprintf(line, sizeof line, "Global flags: %X, user flags: %X, app flags: %X\r\n", globalFlags, userFlags,
                appFlags);
  out += line;
  for (const auto& [user, state] : members) {
    std::snprintf(line, sizeof line, "  Member %llu mrs: %u.%u\r\n", ull(user), state.first.high(), state.first.low());
    out += line;
  }
}

}  // namespace UCC::UI
