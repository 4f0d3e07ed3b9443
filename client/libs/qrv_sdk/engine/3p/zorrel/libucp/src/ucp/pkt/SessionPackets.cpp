#include "ucp/pkt/SessionPackets.h"

#include "common/Logger.h"

namespace UCP::PKT {

void Error::read(uint32_t& code, Utils::StrRef& text) const {
  for (Cursor c = cursor(); hasEntry(c); skipEntry(c)) {
    switch (c.number()) {
      case 1: code = getU32(c); break;
      case 2: text = getString(c); break;
      default: LOG_PNC("Ignore KV Entry 0x%08X in error packet", c.key()); break;
    }
  }
}

Ping::Ping() : BasePacket(TypePing, 32, 0) {}

Ping::Ping(const uint8_t* header) : BasePacket(requireSize(header, kMinSize, "Too small Ping packet (%u bytes)")) {}

Login::Login(bool loginFlag, uint32_t reserve) : KVPacket(TypeLogin, 8, reserve) {
  setU32At(16, 0x0001000D);
  setU32At(20, loginFlag ? 0x1 : 0);
}

ClientStatus::ClientStatus(uint32_t reserve) : KVPacket(TypeClientStatus, 28, reserve) {}

ClientStatus::ClientStatus(const uint8_t* header)
    : KVPacket(requireSize(header, 44, "Too small ClientStatus packet (%u bytes)"), 28) {}

ClientOff::ClientOff(const uint8_t* header)
    : BasePacket(requireSize(header, 32, "Too small ClientOff packet (%u bytes)")) {}

Bye::Bye() : BasePacket(TypeBye, 0, 0, Utils::IBuffer::CloseAfterWrite) {}

SessionAttr::SessionAttr(uint32_t reserve) : KVPacket(TypeSessionAttr, 32, reserve) {}

ResolveRequest::ResolveRequest(uint32_t reserve) : KVPacket(TypeResolveRequest, 32, reserve) {}

UserData::UserData(uint32_t userDataType, uint32_t versionLow, uint32_t versionHigh, uint32_t payloadLength,
                   const void* payload)
    : BasePacket(TypeUserData, 24, payloadLength) {
  setU32At(20, userDataType);
  setU32At(24, versionLow);
  setU32At(28, versionHigh);
  if (payloadLength == 0) return;
  append(payload, payloadLength);
  setU32At(0, size());
}

UserData::UserData(const uint8_t* header) : BasePacket(requireSizeNamed(header, kPayloadOffset, "UserData")) {}

PersonalNotification::PersonalNotification(const uint8_t* header)
    : KVPacket(requireSizeNamed(header, 56, "PersonalNotification"), 40) {}

UserDevice::UserDevice(uint32_t firstWord, uint32_t reserve) : KVPacket(TypeUserDevice, 24, reserve) {
  setU32At(16, firstWord);
}

LookupRequest::LookupRequest(uint16_t kind, uint32_t reserve) : KVPacket(TypeLookupRequest, 16, reserve) {
  setU16At(16, kind);
}

LookupRequest::LookupRequest(const uint8_t* header) : KVPacket(requireSizeNamed(header, 32, "LookupRequest"), 16) {}

ObjectInfo::ObjectInfo(uint16_t objectType, uint16_t command, uint32_t reserve)
    : KVPacket(TypeObjectInfo, 32, reserve) {
  setU16At(16, objectType);
  setU16At(18, command);
}

ObjectInfo::ObjectInfo(const uint8_t* header) : KVPacket(requireSizeNamed(header, 48, "ObjectInfo"), 32) {}

SubChannel::SubChannel(const uint8_t* header) : KVPacket(requireSizeNamed(header, 44, "SubChannel"), 28) {}

ContactCmd::ContactCmd(uint16_t command, uint32_t versionLow, uint32_t versionHigh, uint32_t reserve)
    : KVPacket(TypeContactCmd, 32, reserve) {
  setU16At(16, command);
  setU32At(24, versionLow);
  setU32At(28, versionHigh);
}

ContactCmd::ContactCmd(const uint8_t* header) : KVPacket(requireSizeNamed(header, 48, "ContactCmd"), 32) {}

APIRequest::APIRequest(const uint8_t* header) : KVPacket(requireSizeNamed(header, 24, "APIRequest"), 8) {}

}  // namespace UCP::PKT
