#include "teamchat/TeamContactsList.h"

#include "common/Logger.h"
#include "teamchat/TeamNotifications.h"
#include "ucc/ui/AContact.h"
#include "ucc/ui/AUser.h"

namespace Team {

// Token 0: the client root's own list; the root's option word allows it.
TeamContactsList::TeamContactsList(UCC::UI::NetClient* client, TeamClientListener* listener)
    : UCC::UI::AContactsList(client, 0), listener_(listener) {}

void TeamContactsList::onContactAdded(UCC::UI::AContact* contact) { userChanged(contact); }

void TeamContactsList::onContactUpdated(UCC::UI::AContact* contact) { userChanged(contact); }

void TeamContactsList::onContactRemoved(UCC::UI::AContact* contact) { userChanged(contact); }

void TeamContactsList::onSynced() {
  LOG_DBG("TeamContactsList[%p] synced: %u contacts", static_cast<const void*>(this),
          static_cast<unsigned>(contacts().size()));
}

// A card without a user is an address-book entry the screens do not list.
void TeamContactsList::userChanged(UCC::UI::AContact* contact) {
  UCC::UI::AUser* user = contact ? contact->user() : nullptr;
  if (user && listener_) listener_->onUserChanged(user);
}

}  // namespace Team
