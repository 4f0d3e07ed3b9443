#include "ucc/ui/APhoneCallManager.h"

#include "ucc/ui/PhoneCallRecords.h"

namespace UCC::UI {

PhoneCallInfo::PhoneCallInfo(uint64_t id, const PhoneCallRecord& record, uint64_t owner)
    : callId(id), bridgeId(record.key132), extraId(record.key133), ownerId(owner), ownNumber(record.key120),
      peerId(record.key139), peerAddress(record.key131), peerName(record.key134), sbc(record.key135),
      did(record.key136), accessCode(record.key137), pin(record.key138), key(record.key140),
      kind(static_cast<uint32_t>(record.key48 >> 8) & 0xF), direction(static_cast<uint32_t>(record.key48) & 0xF),
      intent(static_cast<uint32_t>(record.key48 >> 4) & 0xF) {}

bool PhoneCallInfo::operator==(const PhoneCallInfo& o) const {
  return callId == o.callId && bridgeId == o.bridgeId && extraId == o.extraId && peerId == o.peerId &&
         kind == o.kind && direction == o.direction && intent == o.intent && ownNumber == o.ownNumber &&
         peerAddress == o.peerAddress && peerName == o.peerName && sbc == o.sbc && did == o.did &&
         accessCode == o.accessCode && pin == o.pin && key == o.key;
}

PhoneCallMoveInfo::PhoneCallMoveInfo(uint64_t id, const PhoneCallMoveRecord& record, uint32_t k)
    : callId(id), value(record.key132), sbc(record.key131), did(record.key136), accessCode(record.key137),
      pin(record.key140), kind(k) {}

PCMemberInfo::PCMemberInfo(uint64_t id, const PCMemberRecord& record)
    : memberId(id), memberValue(record.key65), firstText(record.key71), secondText(record.key3) {}

}  // namespace UCC::UI
