#include "ucc/ui/APersonalInvite.h"

#include "ucc/ui/NetClient.h"

namespace UCC::UI {

APersonalInvite::APersonalInvite(NetClient* client, const PersonalInviteInfo& info, bool local)
    : info(info), local(local), m_client(client) {}

}  // namespace UCC::UI
