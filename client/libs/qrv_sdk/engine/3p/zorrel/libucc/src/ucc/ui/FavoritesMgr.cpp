#include "ucc/ui/FavoritesMgr.h"

#include "common/Logger.h"

namespace UCC::UI {

void FavoritesMgr::resyncAll() {
  ++m_resyncs;
  LOG_DBG("UCC::UI::FavoritesMgr[%p] resync all", static_cast<void*>(this));
}

void FavoritesMgr::resetPending() {
  ++m_resets;
  LOG_DBG("UCC::UI::FavoritesMgr[%p] reset pending", static_cast<void*>(this));
}

}  // namespace UCC::UI
