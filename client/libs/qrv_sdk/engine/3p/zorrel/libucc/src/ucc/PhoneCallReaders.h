// Readers of the entries of a PhoneCall packet, which the client hands on
// whole to the chat object model. Unknown keys are logged and skipped; an
// entry of the wrong type raises.
#pragma once

#include "ucc/ui/PhoneCallRecords.h"

namespace UCP {

namespace PKT {
class KVPacket;
}

void readPhoneCallInfo(UCC::UI::PhoneCallRecord& info, const PKT::KVPacket& packet);
void readPhoneCallInfoEntries(UCC::UI::PhoneCallMoveRecord& info, const PKT::KVPacket& packet);
void readMemberCallInfo(UCC::UI::PCMemberRecord& member, const PKT::KVPacket& packet);

}  // namespace UCP
