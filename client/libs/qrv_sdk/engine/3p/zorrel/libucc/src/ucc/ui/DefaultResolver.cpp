/*
 * Creates the info objects and gets them resolved through the server. Pending chats and users are
 * collected from the resolver's lists into one UCPResolveRequest, and applyUserData writes a user
 * record into its info and syncs the UI. Whether users are resolved at all depends on the client's
 * kResolveMembers flag.
 */
#include "ucc/ui/DefaultResolver.h"

#include "common/Logger.h"
#include "ucc/ui/AChatInfo.h"
#include "ucc/ui/AGuestInfo.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/UCPChatInfo.h"
#include "ucc/ui/UCPResolveRequest.h"
#include "ucc/ui/UCPUserInfo.h"

namespace UCC::UI {

using infolog::ull;

namespace {

bool resolvesUsers(const Resolver& r) {
  return r.netClient() && (r.netClient()->flags() & NetClient::kResolveMembers) != 0;
}

// Replaces a text on change; an empty one only when forced.
bool applyText(std::string& field, const std::string& value, bool force) {
  if (field == value || (value.empty() && !force))
    return false;
  field = value;
  return true;
}

}  // namespace

// Merges a record into the user and marks it changed only if some field really differs. With force
// an empty text clears the field, without it the old text stays. The user counts as resolved
// afterwards in either case.
void UCPUserInfo::updateFromRecord(const ResolveUserRecord& rec, bool force) {
  LOG_EVT("UCC::UI Receive info for user %p %llu", static_cast<void*>(this), ull(userId));
  bool changed = false;
  changed |= applyText(displayName, rec.displayName, force);
  changed |= applyText(firstName, rec.firstName, force);
  changed |= applyText(lastName, rec.lastName, force);
  changed |= applyText(email, rec.email, force);
  changed |= applyText(phone, rec.phone, force);
  changed |= applyText(profile, rec.profile, force);
  // Unlike the numbers below, this one is taken over even when it is 0.
  if (rec.value117 != value117) {
    value117 = rec.value117;
    changed = true;
  }
  if (rec.value129 != 0 && rec.value129 != value129) {
    value129 = rec.value129;
    changed = true;
  }
  if (rec.value130 != 0 && rec.value130 != value130) {
    value130 = rec.value130;
    changed = true;
  }
  // value110 travels with value76: a record with value76 of 0 changes neither, whatever its
  // value110 holds.
  if (rec.value76 != 0 && (rec.value76 != value76 || rec.value110 != value110)) {
    value76 = rec.value76;
    value110 = rec.value110;
    changed = true;
  }
  if (changed)
    markChanged();
  setResolved(true);
}

ANetUserInfo* DefaultResolver::createUserInfo(uint64_t userId, const ContactInfo* seed) {
  auto* user = new UCPUserInfo(userId);
  if (seed)
    user->setNames(*seed);
  // User 0 gets a fixed name and is resolved from the start, so it does not wait for an answer.
  if (userId == 0) {
    user->setResolved(true);
    user->displayName = "System";
    LOG_PNC("UCC::UI::UCPUserInfo created for zero user, mark it as resolved right now!");
  } else if (!resolvesUsers(*this)) {
    // Without members resolution collectResolve asks for no users, so an unresolved one would wait
    // for good.
    user->setResolved(true);
  }
  return user;
}

AGuestInfo* DefaultResolver::createGuestInfo(AChatInfo& chat, uint64_t guestId) {
  return new AGuestInfo(chat.id, guestId);
}

AChatInfo* DefaultResolver::createChatInfo(const UserChatID& id) { return new UCPChatInfo(id); }

void DefaultResolver::collectResolve(std::vector<uint64_t>& users, std::vector<UserChatID>& chats) {
  if (resolvesUsers(*this)) {
    // Runs before the walk over the pending users, so that users queued by requestMembers are part
    // of the same request.
    for (AChatInfo* chat = pendingChatsHead(); chat; chat = chat->next)
      chat->requestMembers(*this);
    for (ANetUserInfo* user = pendingUsersHead(); user; user = user->next) {
      LOG_DBG("UCC::UI::Resolver[%p] need resolve user %p %llu@%llu", static_cast<void*>(this),
              static_cast<void*>(user), ull(user->userId), ull(personaId()));
      users.push_back(user->userId);
    }
  }
  for (AChatInfo* chat = pendingChatsHead(); chat; chat = chat->next) {
    // A chat can be on the pending list though it is already resolved; it is logged but not asked
    // for again.
    if (!chat->resolved()) {
      LOG_DBG("UCC::UI::Resolver[%p] need resolve chat %p [%c:%llX:%llX@%llu]", static_cast<void*>(this),
              static_cast<void*>(chat), INFO_CHAT_ARGS(chat->id));
      chats.push_back(chat->id);
    } else {
      LOG_DBG("UCC::UI::Resolver[%p] chat %p [%c:%llX:%llX@%llu] already reseolved", static_cast<void*>(this),
              static_cast<void*>(chat), INFO_CHAT_ARGS(chat->id));
    }
  }
}

// Returns true only when a request went out. Without a protocol client, or with nothing to
// resolve, it returns false and m_resolveCookie keeps its value.
bool DefaultResolver::sendResolve() {
  NetClient* net = netClient();
  ProtocolClient* protocol = net ? net->protocolClient() : nullptr;
  ClientImpl* impl = protocol ? protocol->clientImpl() : nullptr;
  if (!impl)
    return false;
  std::vector<uint64_t> users;
  std::vector<UserChatID> chats;
  collectResolve(users, chats);
  if (users.empty() && chats.empty())
    return false;
  auto* request = new UCPResolveRequest(*net, *impl, *this);
  for (uint64_t uid : users)
    request->addUser(uid);
  for (const UserChatID& chat : chats)
    request->addChat(chat);
  m_resolveCookie = request->id();
  // Copied before send, so that neither the request nor m_resolveCookie has to be read after it.
  const uint32_t cookie = m_resolveCookie;
  request->send();
  LOG_DBG("UCC::UI::Resolver[%p] resolve request %u sent", static_cast<void*>(this), cookie);
  return true;
}

bool DefaultResolver::applyUserData(uint64_t userId, const ResolveUserRecord& record, bool reportMissing,
                                    bool forceSync) {
  AUserInfo* found = findUser(userId);
  if (!found) {
    if (reportMissing)
      LOG_PNC("UCC::UI::Resolver[%p] user %llu not found for update info", static_cast<void*>(this), ull(userId));
    else
      LOG_DBG("UCC::UI::Resolver[%p] user %llu not found for update info", static_cast<void*>(this), ull(userId));
    return false;
  }
  // The cast relies on createUserInfo, which makes every user of this resolver a UCPUserInfo. A
  // resolver that creates another type must not share this method.
  auto* user = static_cast<UCPUserInfo*>(found);
  user->updateFromRecord(record, true);
  // Marks the user even when the record brought nothing new; this has to precede syncUI.
  if (forceSync)
    user->markChanged();
  user->syncUI(*this);
  return true;
}

}  // namespace UCC::UI
