#include "ucc/ui/NetPCM.h"

#include "common/Logger.h"

namespace UCC::UI {

void NetPCM::onPhoneCall(const UCP::PKT::PhoneCall&) { LOG_PNC("UCC::UI::NetPCM drop call, ui is NULL"); }

}  // namespace UCC::UI
