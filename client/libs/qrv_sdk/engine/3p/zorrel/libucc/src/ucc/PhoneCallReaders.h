// Readers of the entries of a PhoneCall packet, which the client hands on
// whole to the chat object model. Unknown keys are logged and skipped; an
// entry of the wrong type raises.
#pragma once

#include "ucc/ui/PhoneCallRecords.h"

namespace UCP {

namespace PKT {
class KVPacket;
}

void readPhoneCallInfo(UCC::UI::PhoneCallInfo& info, const PKT::KVPacket& packet);
void readPhoneCallInfoEntries(UCC::UI::PhoneCallMoveInfo& info, const PKT::KVPacket& packet);
void readMemberCallInfo(UCC::UI::PCMemberInfo& member, const PKT::KVPacket& packet);

}  // namespace UCP
