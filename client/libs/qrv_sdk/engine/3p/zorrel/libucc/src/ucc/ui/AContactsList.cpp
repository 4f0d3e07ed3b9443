#include "ucc/ui/AContactsList.h"

#include <vector>

#include "common/Logger.h"
#include "common/UTF8.h"
#include "ucc/ui/AContact.h"
#include "ucc/ui/APersona.h"
#include "ucc/ui/AUser.h"
#include "ucc/ui/AUsersList.h"
#include "ucc/ClientImpl.h"
#include "ucc/ui/ContactInfo.h"
#include "ucc/ui/InfoLog.h"
#include "ucc/ui/LogPointer.h"
#include "ucc/ui/NetClient.h"
#include "ucc/ui/ProtocolClient.h"
#include "ucc/ui/UCCRequests.h"
#include "ucc/ui/UITimer.h"

namespace UCC::UI {

namespace {

using infolog::ull;

// The address-book name in upper case, as the index keys hold it.
std::string upperBookName(const AContact* contact) {
  std::string key;
  Utils::toUpperUTF8(key, Utils::StrRef(AContact::namesOf(contact->bookInfo)));
  return key;
}

}  // namespace

// --- ResyncTimer ---------------------------------------------------------------

class AContactsList::ResyncTimer : public UITimer {
 public:
  ResyncTimer(NetClient* client, uint32_t token, uint64_t personaUid);
  bool onTimer() override;

 private:
  const uint32_t m_token;
  const uint64_t m_personaUid;
};

AContactsList::ResyncTimer::ResyncTimer(NetClient* client, uint32_t token, uint64_t personaUid)
    : UITimer(client, token), m_token(token), m_personaUid(personaUid) {
  m_once = true;
}

bool AContactsList::ResyncTimer::onTimer() {
  NetClient* net = client();
  if (!net || !net->isClientAlive(m_token) || !net->isClientReady(m_token))
    return false;
  LOG_DBG("UCC::UI try resync contacts after error ...");
  if (AContactsList* list = net->contactsListOf(m_personaUid, m_token))
    list->sync();
  return false;
}

// --- AContactsList ---------------------------------------------------------------

AContactsList::AContactsList(NetClient* client, uint32_t clientToken) : m_clientToken(clientToken), m_client(client) {}

AContactsList::~AContactsList() {
  if (auto* timer = resyncTimer())
    timer->stop();
  std::vector<AContact*> held;
  for (size_t i = 0; i < m_contacts.size(); ++i)
    held.push_back(m_contacts.at(i));
  for (AContact* contact : held)
    contact->release();
}

AContactsList::ResyncTimer* AContactsList::resyncTimer() const { return m_resyncTimer.as<ResyncTimer>(); }

AUsersList* AContactsList::users() const { return m_persona ? m_persona->usersList() : nullptr; }

uint64_t AContactsList::personaUid() const { return m_persona ? m_persona->uid() : 0; }

bool AContactsList::contactsAllowed() const {
  const auto* net = m_client.as<NetClient>();
  return m_clientToken != 0 || (net && (net->flags() & NetClient::kContacts) != 0);
}

AContact* AContactsList::byContact(uint64_t contactId) const {
  auto it = m_byContact.find(contactId);
  return it == m_byContact.end() ? nullptr : it->second;
}

AContact* AContactsList::byUser(uint64_t userId) const {
  auto it = m_byUser.find(userId);
  return it == m_byUser.end() ? nullptr : it->second;
}

void AContactsList::addListener(Listener* listener) {
  listener->nextListener = m_listeners;
  m_listeners = listener;
}

void AContactsList::removeListener(Listener* listener) {
  for (Listener** at = &m_listeners; *at; at = &(*at)->nextListener)
    if (*at == listener) {
      *at = listener->nextListener;
      listener->nextListener = nullptr;
      return;
    }
}

AContact* AContactsList::createContact() { return new AContact(personaUid()); }

void AContactsList::subscribe(AUser* user) const {
  if (user && m_ready && m_mode != kSyncOff)
    user->subscribeProfile();
}

// --- Life with the persona ---------------------------------------------------------

void AContactsList::onReady() {
  if (!contactsAllowed())
    return;
  for (Listener* l = m_listeners; l; l = l->nextListener)
    l->onReady();
  for (size_t i = 0; i < m_contacts.size(); ++i)
    m_contacts.at(i)->runFirstAction();
  sync();
}

void AContactsList::stop() {
  m_ready = false;
  if (auto* timer = resyncTimer())
    timer->stop();
  for (Listener* l = m_listeners; l; l = l->nextListener)
    l->onStopped();
}

void AContactsList::sync() {
  if (m_mode == kSyncOff)
    return;
  const uint64_t persona = personaUid();
  LOG_EVT("UCC::UI sync contacts for persona %llu with version %016llX", ull(persona), ull(m_version));
  auto* net = m_client.as<NetClient>();
  if (!net)
    return;
  RefObj::Ptr hold(net);
  const uint64_t version = m_version;
  const bool full = m_mode == kSyncFull;
  const uint32_t token = m_clientToken;
  net->postIO([hold, persona, version, full, token] {
    auto* n = hold.as<NetClient>();
    ProtocolClient* protocol = n->isClientAlive(token) ? n->protocolClient() : nullptr;
    ClientImpl* impl = protocol ? protocol->clientImpl() : nullptr;
    if (!impl)
      return;
    const uint32_t channel = persona == n->myUID() ? 0 : impl->channelForUID(persona);
    (new UCCSyncContactsRequest(*n, *impl, persona, channel, version, full, token))->send();
  });
}

void AContactsList::scheduleResync() {
  LOG_DBG("UCC::AContactsList setup sync retry timer on 30 seconds");
  if (!m_resyncTimer)
    m_resyncTimer = RefObj::Ptr::adopt(new ResyncTimer(m_client.as<NetClient>(), m_clientToken, personaUid()));
  resyncTimer()->start(kResyncMs);
}

// --- Cards in and out ----------------------------------------------------------------

void AContactsList::notifyUpdated(AContact* contact, bool resorted) {
  onContactUpdated(contact);
  for (Listener* l = m_listeners; l; l = l->nextListener)
    l->updated(contact, resorted);
}

void AContactsList::add(AContact* contact) {
  m_contacts.insert(contact, 0);
  updateIndexKey(contact);
  onContactAdded(contact);
  for (Listener* l = m_listeners; l; l = l->nextListener)
    l->added(contact);
}

void AContactsList::update(AContact* contact, bool resort) {
  if (resort)
    m_contacts.sort();
  updateIndexKey(contact);
  notifyUpdated(contact, resort);
}

void AContactsList::remove(AContact* contact) {
  m_contacts.remove(contact);
  onContactRemoved(contact);
  for (Listener* l = m_listeners; l; l = l->nextListener)
    l->removed(contact);
}

void AContactsList::apply(AContact* contact, AUser* user, const ContactInfo* info, bool force) {
  const bool changed = user ? contact->setUser(user) : (info && contact->setBookInfo(*info));
  bool resort = false;
  if (changed) {
    m_contacts.sort();
    resort = true;
  } else if (force) {
    m_contacts.sort();
  }
  updateIndexKey(contact);
  notifyUpdated(contact, resort);
}

void AContactsList::giveUserACard(AUser* user) {
  if (AContact* own = byUser(user->uid())) {
    apply(own, user, nullptr, false);
    return;
  }
  AContact* made = createContact();
  made->setUser(user);
  m_byUser[user->uid()] = made;
  add(made);
}

void AContactsList::dropUserCard(AUser* user) {
  auto it = m_byUser.find(user->uid());
  if (it == m_byUser.end()) {
    LOG_PNC("UCC::UI contact for removed user %llu not found", ull(user->uid()));
    return;
  }
  AContact* card = it->second;
  if (card->bookInfo.contactId != 0) {
    apply(card, user, nullptr, false);
    return;
  }
  m_byUser.erase(it);
  remove(card);
  card->release();
}

// --- Synchronisation answers ---------------------------------------------------------

void AContactsList::startFullSync() {
  m_pending.clear();
  for (size_t i = 0; i < m_contacts.size(); ++i)
    if (const uint64_t id = m_contacts.at(i)->bookInfo.contactId)
      m_pending.insert(id);
}

void AContactsList::onContactInfo(ContactInfo* info) {
  const uint64_t contactId = info->contactId;
  if (contactId != 0)
    m_pending.erase(contactId);
  LOG_DBG("Update contact info for %llu user id %llu", ull(contactId), ull(info->userId));
  AContact* known = contactId ? byContact(contactId) : nullptr;
  if (!known) {
    if (AContact* s = byUser(info->userId)) {
      if (s->bookInfo.contactId == 0 || contactId == 0) {
        if (s->bookInfo.contactId == 0 && contactId != 0) {
          LOG_DBG("UCC::UI map contact %p as %llu", P(s), ull(contactId));
          m_byContact[contactId] = s;
        }
        apply(s, nullptr, info, false);
        return;
      }
      LOG_WRN("UCC::UI create new contact %llu for user %llu because already have %llu", ull(contactId),
              ull(info->userId), ull(s->bookInfo.contactId));
    }
    AContact* made = createContact();
    made->setBookInfo(*info);
    LOG_DBG("UCC::UI map contact %p as %llu", P(made), ull(made->bookInfo.contactId));
    if (made->bookInfo.contactId != 0)
      m_byContact[made->bookInfo.contactId] = made;
    if (made->userIdOf() != 0)
      mapUser(made);
    add(made);
    return;
  }

  AContact* p = known;
  bool changed = false;
  const uint64_t old = p->userIdOf();
  if (info->userId != old) {
    LOG_DBG("UCC::UI Contact %llu userId changed from %llu to %llu", ull(p->bookInfo.contactId), ull(old),
            ull(info->userId));
    if (old != 0) {
      RefObj::Ptr oldUser(p->user());
      if (!detach(p)) {
        LOG_DBG("UCC::UI roster member %llu detached from contact %llu", ull(old), ull(p->bookInfo.contactId));
        m_byUser.erase(old);
        if (contactsAllowed() && oldUser)
          giveUserACard(oldUser.as<AUser>());
      }
      changed |= p->setUser(nullptr);
    }
    if (info->userId != 0) {
      AUsersList* list = users();
      AUser* user = list ? list->findUser(info->userId, AUsersList::kCreate) : nullptr;
      changed |= p->setUser(user);
      if (user) {
        mapUser(p);
        subscribe(user);
      }
    }
  }
  const bool resort = p->setBookInfo(*info) || changed;
  if (resort)
    m_contacts.sort();
  updateIndexKey(p);
  notifyUpdated(p, resort);
}

void AContactsList::mapUser(AContact* contact) {
  const uint64_t u = contact->userIdOf();
  AUsersList* list = users();
  AUser* user = list ? list->findUser(u, AUsersList::kCreate) : nullptr;
  if (user)
    contact->setUser(user);
  if (AContact* s = byUser(u)) {
    if (s->bookInfo.contactId != 0 || (s->flags & AContact::kNoRosterOnly)) {
      if (s->bookInfo.contactId == contact->bookInfo.contactId) {
        LOG_PNC("UCC::UI try reasing same contact %llu %p vs %p for user %llu", ull(s->bookInfo.contactId), P(s),
                P(contact), ull(u));
        return;
      }
      if (contact->bookInfo.contactId > s->bookInfo.contactId) {
        LOG_DBG("UCC::UI keep old contact %llu for user %llu %llu mark as duplicate", ull(s->bookInfo.contactId),
                ull(u), ull(contact->bookInfo.contactId));
        contact->flags |= AContact::kDuplicate;
        ++s->duplicates;
        return;
      }
      LOG_DBG("UCC::UI replace old contact %llu for user %llu with new %llu", ull(s->bookInfo.contactId), ull(u),
              ull(contact->bookInfo.contactId));
      s->flags |= AContact::kDuplicate;
      contact->duplicates = s->duplicates + 1;
      s->duplicates = 0;
      updateIndexKey(s);
      notifyUpdated(s, false);
    } else {
      LOG_DBG("UCC::UI:: contact %llu merged with roster member %llu", ull(contact->bookInfo.contactId), ull(u));
      if (contactsAllowed() && s->user())
        dropUserCard(s->user());
    }
  }
  m_byUser[u] = contact;
  subscribe(user);
}

bool AContactsList::detach(AContact* contact) {
  const uint64_t u = contact->userIdOf();
  if (contact->flags & AContact::kDuplicate) {
    LOG_DBG("UCC::UI detach duplicated contact %llu from user %llu", ull(contact->bookInfo.contactId), ull(u));
    contact->flags &= ~AContact::kDuplicate;
    if (AContact* primary = byUser(u))
      if (primary->duplicates != 0)
        --primary->duplicates;
    return true;
  }
  AContact* other = nullptr;
  for (const auto& [id, card] : m_byContact)
    if (card != contact && card->userIdOf() == u) {
      other = card;
      break;
    }
  if (other) {
    LOG_DBG("UCC::UI reuse contact %llu from user %llu instead of %llu", ull(other->bookInfo.contactId), ull(u),
            ull(contact->bookInfo.contactId));
    other->flags &= ~AContact::kDuplicate;
    other->duplicates = contact->duplicates != 0 ? contact->duplicates - 1 : 0;
    contact->duplicates = 0;
    m_byUser[u] = other;
    updateIndexKey(other);
    notifyUpdated(other, false);
    return true;
  }
  if (AUser* user = contact->user())
    if (user->isRosterMember() || user->uid() == personaUid())
      return false;
  LOG_DBG("UCC::UI detach contact %llu from user %llu", ull(contact->bookInfo.contactId), ull(u));
  m_byUser.erase(u);
  return true;
}

void AContactsList::removeContact(uint64_t contactId) {
  auto it = m_byContact.find(contactId);
  if (it == m_byContact.end()) {
    LOG_DBG("UCC::UI contact %llu not found for remove", ull(contactId));
    return;
  }
  AContact* card = it->second;
  m_byContact.erase(it);
  card->cancelActions();
  if (!card->user() || detach(card)) {
    LOG_EVT("UCC::UI remove contact %llu [%s]", ull(contactId), card->displayName.c_str());
    if (byUser(card->userIdOf()) == card)
      m_byUser.erase(card->userIdOf());
    remove(card);
    card->release();
    return;
  }
  LOG_EVT("UCC::UI contact %llu [%s] removed from adress book but remain in roster", ull(contactId),
          card->displayName.c_str());
  const ContactInfo empty;
  apply(card, nullptr, &empty, false);
}

void AContactsList::finishSync(uint64_t version) {
  if (!m_pending.empty()) {
    LOG_EVT("UCC::UI need remove %u contacts after sync", static_cast<unsigned>(m_pending.size()));
    const std::set<uint64_t> gone = std::move(m_pending);
    m_pending.clear();
    for (uint64_t id : gone)
      removeContact(id);
  }
  m_version = version;
  m_ready = true;
  LOG_INF("UCC::UI %u contacts ready, version %llu", static_cast<unsigned>(m_contacts.size()), ull(version));
  if (m_mode != kSyncOff)
    for (const auto& [u, card] : m_byUser)
      if (AUser* user = card->user())
        if (!user->isRosterMember() && user->uid() != personaUid())
          user->subscribeProfile();
  onSynced();
}

// --- The users list's changes -----------------------------------------------------------

void AContactsList::onUserAdded(AUser* user) {
  if (contactsAllowed())
    giveUserACard(user);
  auto it = m_tmpByUser.find(user->uid());
  if (it != m_tmpByUser.end()) {
    it->second->setUser(user);
    onContactUpdated(it->second);
  }
}

void AContactsList::onUserRemoved(AUser* user) {
  if (contactsAllowed())
    dropUserCard(user);
}

void AContactsList::onUserChanged(AUser* user) {
  if (contactsAllowed())
    if (AContact* card = byUser(user->uid()))
      apply(card, user, nullptr, false);
  auto it = m_tmpByUser.find(user->uid());
  if (it != m_tmpByUser.end()) {
    it->second->setUser(user);
    onContactUpdated(it->second);
  }
}

void AContactsList::updateContact(AContact* contact, uint32_t value) {
  if (contact->flags & AContact::kRosterOnly) {
    onContactUpdated(contact);
    for (Listener* l = m_listeners; l; l = l->nextListener)
      l->updatedRoster(contact, value);
    return;
  }
  AContact* found =
      contact->bookInfo.contactId ? byContact(contact->bookInfo.contactId) : byUser(contact->userIdOf());
  if (found != contact) {
    LOG_WRN("UCC::UI:: contact %llu : %llu not found for update", ull(contact->bookInfo.contactId),
            ull(contact->userIdOf()));
    return;
  }
  update(contact, value != 0);
}

void AContactsList::updateIndexKey(AContact* contact) {
  std::string key;
  const uint64_t u = contact->userIdOf();
  if (contact->user()) {
    key = upperBookName(contact);
    if (contact->duplicates != 0 && !(contact->flags & AContact::kDuplicate))
      for (const auto& [id, card] : m_byContact)
        if (card != contact && (card->flags & AContact::kDuplicate) && card->userIdOf() == u) {
          if (!key.empty())
            key += '\n';
          key += upperBookName(card);
        }
  }
  if (key == contact->indexKey)
    return;
  contact->indexKey = std::move(key);
  if (contact->flags & AContact::kDuplicate)
    if (AContact* primary = byUser(u))
      if (primary != contact)
        updateIndexKey(primary);
}

}  // namespace UCC::UI
