#include "ucc/ui/AContact.h"

#include <atomic>

#include "common/Logger.h"
#include "common/UTF8.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUserInfo.h"
#include "ucc/ui/InfoLog.h"

namespace UCC::UI {

namespace {

std::atomic<uint32_t> g_contacts{0};

using infolog::ull;

void setFlag(uint32_t& flags, uint32_t bit, bool on) { on ? flags |= bit : flags &= ~bit; }

// First and last name joined by a blank, or whichever is there.
std::string joinNames(const ContactInfo& info) {
  std::string name = info.firstName;
  if (!name.empty() && !info.lastName.empty())
    name += ' ';
  name += info.lastName;
  return name;
}

}  // namespace

AContact::AContact(uint64_t ownerUid) : id(g_contacts.fetch_add(1) + 1), ownerUid(ownerUid) {
  QRV_LOG(Log::MA2, "UCC::UI::AContact[%p]::AContact(%u)", static_cast<void*>(this), id);
}

AContact::~AContact() {
  QRV_LOG(Log::MA2, "UCC::UI::AContact[%p]::~AContact(%u, %llu)", static_cast<void*>(this), id,
          ull(bookInfo.contactId));
  while (ContactAction* action = m_actions) {
    m_actions = action->next;
    action->release();
  }
}

AUser* AContact::user() const { return m_user.as<AUser>(); }

bool AContact::setUser(AUser* newUser) {
  if (newUser != user())
    m_user = RefObj::Ptr(newUser);
  if (newUser)
    rosterInfo.assignFromUser(*newUser);
  else
    rosterInfo.clear();
  updateFlags();
  return updateDisplayName();
}

bool AContact::setRosterInfo(const ContactInfo& info) {
  rosterInfo.copyFrom(info, true);
  updateFlags();
  return updateDisplayName();
}

bool AContact::setUserInfo(const AUserInfo& info) {
  if (AUser* held = user()) {
    LOG_PNC("UCC::UI ignore user info for contact %llu : %llu have assigned user object %p", ull(bookInfo.contactId),
            ull(held->uid()), static_cast<void*>(held));
    return false;
  }
  rosterInfo.assignFromUserInfo(info);
  updateFlags();
  return updateDisplayName();
}

bool AContact::setBookInfo(const ContactInfo& info) {
  for (ContactAction* action = m_actions; action; action = action->next)
    action->onInfo(info);
  bookInfo.copyFrom(info, true);
  updateFlags();
  return updateDisplayName();
}

void AContact::queueAction(ContactAction* action) {
  action->next = nullptr;
  ContactAction** tail = &m_actions;
  while (*tail)
    tail = &(*tail)->next;
  *tail = action;
}

void AContact::cancelActions() {
  while (ContactAction* action = m_actions) {
    action->cancel();
    m_actions = action->next;
    action->release();
  }
}

void AContact::runFirstAction() {
  ContactAction* action = m_actions;
  if (!action)
    return;
  LOG_DBG("UCC::UI::AContact[%p] %llu run first action %s[%p] on ready client", static_cast<void*>(this),
          ull(bookInfo.contactId), action->name.c_str(), static_cast<void*>(action));
  action->run();
}

uint64_t AContact::userIdOf() const {
  if (AUser* held = user())
    return held->uid();
  return rosterInfo.userId ? rosterInfo.userId : bookInfo.userId;
}

void AContact::updateFlags() {
  AUser* held = user();
  setFlag(flags, kRosterMarked, (rosterInfo.flags & 0x2) != 0);
  setFlag(flags, kRosterOnly, !held && !(flags & kNoRosterOnly) && rosterInfo.userId != 0 && bookInfo.userId == 0 &&
                                  bookInfo.contactId == 0);
  setFlag(flags, kBookMarked, (bookInfo.flags & 0x1) != 0);
  setFlag(flags, kUserMarked, held && held->info().value129 == 2);
  const bool listed = held && (held->info().groupCount() > 0 || held->isMe() || bookInfo.value116 == 2);
  rosterInfo.value116 = listed ? 2 : 0;
}

std::string AContact::namesOf(const ContactInfo& info) { return joinNames(info); }

std::string AContact::sortKeyOf(const std::string& name) {
  std::string key;
  key.reserve(name.size() + 1);
  const uint32_t first = Utils::firstCodePoint(Utils::StrRef(name));
  if (!Utils::isLowerCase(first) && !Utils::isUpperCase(first))
    key.push_back(' ');
  Utils::toUpperUTF8(key, Utils::StrRef(name));
  return key;
}

bool AContact::updateDisplayName() {
  const ContactInfo& source = rosterInfo.userId ? rosterInfo : bookInfo;
  std::string name = joinNames(source);
  if (name.empty() && !source.phoneNumbers.empty())
    name = source.phoneNumbers.front().displayText();
  if (name == displayName)
    return false;
  displayName = std::move(name);
  sortKey = sortKeyOf(displayName);
  return true;
}

}  // namespace UCC::UI
