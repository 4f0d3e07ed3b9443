#include "libdp/Packets.h"

#include <cstring>

#include "common/SOM.h"

namespace DP::Packets {

namespace {

KeepAlive* g_keepAlive = nullptr;
Ready* g_ready = nullptr;
Bye* g_bye = nullptr;

// The three static packets exist from the static objects' creation on; they
// go before anything that could still send them.
struct Registration {
  Registration() {
    Utils::SOM& som = Utils::SOM::instance();
    som.addHandler(new Utils::StdSOMHandler<Ready>(5, 5, &g_ready));
    som.addHandler(new Utils::StdSOMHandler<KeepAlive>(5, 5, &g_keepAlive));
    som.addHandler(new Utils::StdSOMHandler<Bye>(5, 5, &g_bye));
  }
} g_registration;

uint32_t textSize(const char* text) { return static_cast<uint32_t>(std::strlen(text)) + 1; }

}  // namespace

KeepAlive* KeepAlive::instance() { return g_keepAlive; }
Ready* Ready::instance() { return g_ready; }
Bye* Bye::instance() { return g_bye; }

Hello::Hello() : KVPacket(kHello, kFixedSize, 88u) { setU32(8, kProtocolVersion); }

CnfJoin::CnfJoin(const char* name) : BasePacket(kCnfJoin, textSize(name), 1) {
  setText(8, name, textSize(name));
}

void CnfJoin::verifyPacket() const {
  BasePacket::verifyPacket();
  verifyLastByteZero("CnfJoin");
}

CnfJoined::CnfJoined(uint32_t conferenceId, uint32_t seederPriority, const char* name)
    : BasePacket(kCnfJoined, sumSize(8, textSize(name)), 9) {
  setU32(8, conferenceId);
  setU32(12, seederPriority);
  setText(16, name, textSize(name));
}

void CnfJoined::verifyPacket() const {
  BasePacket::verifyPacket();
  verifyLastByteZero("CnfJoined");
}

CnfLeave::CnfLeave(uint32_t conferenceId, uint32_t nodeId) : BasePacket(kCnfLeave, 8) {
  setU32(8, conferenceId);
  setU32(12, nodeId);
}

Ping::Ping(uint32_t time) : BasePacket(kPing, 4) {
  setU32(8, time);
  setFlags(NoDelay);
}

Pong::Pong(uint32_t time) : BasePacket(kPong, 4) {
  setU32(8, time);
  setFlags(NoDelay);
}

HelloDeclined::HelloDeclined() : KVPacket(kHelloDeclined, 0, 0u) { setFlags(CloseAfterWrite); }

StrmStart::StrmStart(const char* name) : BasePacket(kStrmStart, sumSize(8, textSize(name)), 9) {
  setText(16, name, textSize(name));
}

void StrmStart::verifyPacket() const {
  BasePacket::verifyPacket();
  verifyLastByteZero("StrmStart");
}

StrmStarted::StrmStarted(const char* name) : BasePacket(kStrmStarted, sumSize(16, textSize(name)), 17) {
  setText(24, name, textSize(name));
}

void StrmStarted::verifyPacket() const {
  BasePacket::verifyPacket();
  verifyLastByteZero("StrmStarted");
}

StrmStoped::StrmStoped(uint32_t conferenceId, uint32_t streamId) : StreamPacket(kStrmStoped, 8) {
  setU32(8, conferenceId);
  setU32(12, streamId);
}

P2PHello::P2PHello() : BasePacket(kP2PHello, 20) { setU32(8, kProtocolVersion); }

P2PWelcome::P2PWelcome() : BasePacket(kP2PWelcome, 20) { setU32(8, kProtocolVersion); }

P2PStrmData::P2PStrmData(uint32_t size, const void* data)
    : MutableStreamPacket(kP2PStrmData, sumSize(kFixedSize, size), kFixedSize) {
  if (data && size) std::memcpy(payload(), data, size);
}

P2PStrmSubscribe::P2PStrmSubscribe() : MutableStreamPacket(kP2PStrmSubscribe, 12) { setFlags(NoDelay); }

P2PStrmUnSubscribe::P2PStrmUnSubscribe() : MutableStreamPacket(kP2PStrmUnSubscribe, 8) { setFlags(NoDelay); }

P2PStrmSubscribed::P2PStrmSubscribed() : MutableStreamPacket(kP2PStrmSubscribed, 20) { setFlags(NoDelay); }

P2PStrmDataAck::P2PStrmDataAck() : MutableStreamPacket(kP2PStrmDataAck, 12) { setFlags(NoDelay); }

P2PStrmDecline::P2PStrmDecline(uint32_t conferenceId, uint32_t streamId, uint32_t reason)
    : StreamPacket(kP2PStrmDecline, 12) {
  setU32(8, conferenceId);
  setU32(12, streamId);
  setU32(16, reason);
}

P2PStrmPing::P2PStrmPing(uint32_t conferenceId, uint32_t streamId, uint32_t time)
    : StreamPacket(kP2PStrmPing, 12) {
  setU32(8, conferenceId);
  setU32(12, streamId);
  setU32(16, time);
  setFlags(NoDelay);
}

P2PStrmPong::P2PStrmPong(uint32_t conferenceId, uint32_t streamId, uint32_t time)
    : StreamPacket(kP2PStrmPong, 12) {
  setU32(8, conferenceId);
  setU32(12, streamId);
  setU32(16, time);
  setFlags(NoDelay);
}

P2PStrmStat::P2PStrmStat(uint32_t conferenceId, uint32_t streamId)
    : StreamPacket(kP2PStrmStat, kFixedSize, 140u) {
  setU32(8, conferenceId);
  setU32(12, streamId);
  setFlags(NoDelay);
}

P2PNodeData::P2PNodeData(uint32_t size, const void* data)
    : BasePacket(kP2PNodeData, sumSize(kFixedSize, size), kFixedSize) {
  if (data && size) std::memcpy(payload(), data, size);
}

P2PDCNodeData::P2PDCNodeData() : KVPacket(kP2PDCNodeData, kFixedSize, 260u) {}

P2PStrmRData::P2PStrmRData(uint32_t size, const void* data)
    : MutableStreamPacket(kP2PStrmRData, sumSize(kFixedSize, size), kFixedSize) {
  if (data && size) std::memcpy(payload(), data, size);
}

}  // namespace DP::Packets
