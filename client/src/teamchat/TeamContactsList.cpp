/*
 * Writes the contact count and version to the debug log after a synchronisation, and nothing more.
 */
#include "teamchat/TeamContactsList.h"

#include "common/Logger.h"

namespace Team {

void TeamContactsList::onSynced() {
  LOG_DBG("TeamContactsList[%p] synced: %u contacts, version %llu", static_cast<const void*>(this),
          static_cast<unsigned>(contacts().size()), static_cast<unsigned long long>(version()));
}

}  // namespace Team
