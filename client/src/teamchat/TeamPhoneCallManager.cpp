/*
 * Hands phone-call work to the network client, and drops it when there is none.
 */
#include "teamchat/TeamPhoneCallManager.h"

#include <utility>

#include "ucc/ui/NetClient.h"

namespace Team {

void TeamPhoneCallManager::post(std::function<void()> fn) {
  if (UCC::UI::NetClient* net = netClient()) net->post(0, std::move(fn));
}

}  // namespace Team
