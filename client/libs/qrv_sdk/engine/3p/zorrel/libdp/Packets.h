// The catalogue of data-protocol packets: one class per packet type, with the
// fields at their wire offsets (from the packet's start, so the first body
// byte is at 8). IPv4 addresses are integers whose most significant byte is
// the first dotted number.
//
// Each class has a send form (fields filled after construction, or given to
// it) and, where the body size varies, a receive form sized from the
// announced length. Received packets are checked with verifyPacket before
// any field is read.
//
// Threads: as BasePacket. The static packets (KeepAlive, Ready, Bye) are made
// once per process by the static-object manager and shared by every sender.
#pragma once

#include <cstdint>
#include <string>

#include "libdp/BasePacket.h"
#include "libdp/KVPacket.h"

namespace DP::Packets {

// ---------------------------------------------------------------------------
// Field layouts that many packet types share. Base is BasePacket or KVPacket;
// its constructors are taken over unchanged.

// The conference id at 8 and the stream id at 12, given to the constructor.
template <class Base>
class StreamPacket : public Base {
 public:
  using Base::Base;
  uint32_t conferenceId() const { return this->u32(8); }
  uint32_t streamId() const { return this->u32(12); }

 protected:
  ~StreamPacket() override = default;
};

// The same two fields, filled after construction.
template <class Base>
class MutableStreamPacket : public StreamPacket<Base> {
 public:
  using StreamPacket<Base>::StreamPacket;
  void setConferenceId(uint32_t v) { this->setU32(8, v); }
  void setStreamId(uint32_t v) { this->setU32(12, v); }

 protected:
  ~MutableStreamPacket() override = default;
};

// ---------------------------------------------------------------------------
// Static packets.

class KeepAlive : public StaticPacket {
 public:
  KeepAlive() : StaticPacket(kKeepAlive, 0) {}
  // The process-wide object; null outside the static objects' lifetime.
  static KeepAlive* instance();
};

class Ready : public StaticPacket {
 public:
  Ready() : StaticPacket(kReady, 0) {}
  static Ready* instance();
};

// The stream closes the connection once a Bye has been written.
class Bye : public StaticPacket {
 public:
  Bye() : StaticPacket(kBye, CloseAfterWrite) {}
  static Bye* instance();
};

// ---------------------------------------------------------------------------
// Client-server control.

class Hello : public KVPacket {
 public:
  static constexpr uint32_t kFixedSize = 24;
  enum Key : uint32_t { kName = 1, kNodeText = 8 };
  // Version set, every other fixed field 0; room for the name entries.
  Hello();
  explicit Hello(Received r) : KVPacket(kHello, kFixedSize, r) {}

  uint32_t version() const { return u32(8); }
  uint32_t nodeFlags() const { return u32(12); }
  void setNodeFlags(uint32_t v) { setU32(12, v); }
  uint32_t localIp() const { return u32(16); }
  void setLocalIp(uint32_t v) { setU32(16, v); }
  uint16_t p2pPort() const { return u16(20); }
  void setP2PPort(uint16_t v) { setU16(20, v); }
  void setReserved(int32_t a, int32_t b, uint16_t c) {
    setI32(22, a);
    setI32(26, b);
    setU16(30, c);
  }
};

class CnfJoin : public BasePacket {
 public:
  explicit CnfJoin(const char* name);
  explicit CnfJoin(Received r) : BasePacket(kCnfJoin, r.bodySize, 1) {}
  void verifyPacket() const override;
  const char* name() const { return textAt(8); }
};

class NodeInfo : public KVPacket {
 public:
  static constexpr uint32_t kFixedSize = 8;
  NodeInfo() : KVPacket(kNodeInfo, kFixedSize, kFixedSize) {}
  explicit NodeInfo(Received r) : KVPacket(kNodeInfo, kFixedSize, r) {}
  uint32_t nodeId() const { return u32(8); }
  void setNodeId(uint32_t v) { setU32(8, v); }
  uint32_t conferenceId() const { return u32(12); }
  void setConferenceId(uint32_t v) { setU32(12, v); }
};

class Welcome : public BasePacket {
 public:
  Welcome() : BasePacket(kWelcome, 12) {}
  uint32_t did() const { return u32(8); }
  void setDid(uint32_t v) { setU32(8, v); }
  uint32_t key() const { return u32(12); }
  void setKey(uint32_t v) { setU32(12, v); }
  uint32_t myNet() const { return u32(16); }
  void setMyNet(uint32_t v) { setU32(16, v); }
};

class CnfJoined : public BasePacket {
 public:
  CnfJoined(uint32_t conferenceId, uint32_t seederPriority, const char* name);
  explicit CnfJoined(Received r) : BasePacket(kCnfJoined, r.bodySize, 9) {}
  void verifyPacket() const override;
  uint32_t conferenceId() const { return u32(8); }
  uint32_t seederPriority() const { return u32(12); }
  const char* name() const { return textAt(16); }
};

class CnfLeave : public BasePacket {
 public:
  CnfLeave(uint32_t conferenceId = 0, uint32_t nodeId = 0);
  uint32_t conferenceId() const { return u32(8); }
  uint32_t nodeId() const { return u32(12); }
};

class CnfKicked : public BasePacket {
 public:
  explicit CnfKicked(uint32_t conferenceId = 0) : BasePacket(kCnfKicked, 4) { setU32(8, conferenceId); }
  uint32_t conferenceId() const { return u32(8); }
};

// The sender's clock in milliseconds since its start; sent without delay.
class Ping : public BasePacket {
 public:
  explicit Ping(uint32_t time = 0);
  uint32_t time() const { return u32(8); }
};

// The value of the Ping it answers; sent without delay.
class Pong : public BasePacket {
 public:
  explicit Pong(uint32_t time = 0);
  uint32_t time() const { return u32(8); }
};

// The server closes the connection after sending it.
class HelloDeclined : public KVPacket {
 public:
  enum Key : uint32_t { kReason = 13 };
  HelloDeclined();
  explicit HelloDeclined(Received r) : KVPacket(kHelloDeclined, 0, r) {}
};

class CnfDeclined : public KVPacket {
 public:
  enum Key : uint32_t { kName = 1, kReason = 13 };
  CnfDeclined() : KVPacket(kCnfDeclined, 0, 0u) {}
  explicit CnfDeclined(Received r) : KVPacket(kCnfDeclined, 0, r) {}
};

class N2NInfo : public BasePacket {
 public:
  N2NInfo() : BasePacket(kN2NInfo, 26) {}
  uint32_t reporter() const { return u32(8); }
  void setReporter(uint32_t v) { setU32(8, v); }
  uint32_t otherNode() const { return u32(12); }
  void setOtherNode(uint32_t v) { setU32(12, v); }
  int32_t vpBalance() const { return i32(16); }
  void setVpBalance(int32_t v) { setI32(16, v); }
  bool connected() const { return u16(20) != 0; }
  void setConnected(bool v) { setU16(20, v ? 1 : 0); }
  uint32_t rttMin() const { return u32(22); }
  uint32_t rttAvg() const { return u32(26); }
  uint32_t rttMax() const { return u32(30); }
  // Each 0xFFFFFFFF when the nodes are not connected.
  void setRtt(uint32_t min, uint32_t avg, uint32_t max) {
    setU32(22, min);
    setU32(26, avg);
    setU32(30, max);
  }
};

class ClientIP : public BasePacket {
 public:
  ClientIP() : BasePacket(kClientIP, 4) {}
  uint32_t ip() const { return u32(8); }
  void setIp(uint32_t v) { setU32(8, v); }
};

// Asks a proxy or gateway to connect on to a target.
class Connect : public BasePacket {
 public:
  Connect() : BasePacket(kConnect, 6) {}
  uint32_t ip() const { return u32(8); }
  void setIp(uint32_t v) { setU32(8, v); }
  uint16_t port() const { return u16(12); }
  void setPort(uint16_t v) { setU16(12, v); }
};

class StartTLS : public BasePacket {
 public:
  StartTLS() : BasePacket(kStartTLS, 0) {}
};

// ---------------------------------------------------------------------------
// Client-server stream control.

class StrmStart : public BasePacket {
 public:
  explicit StrmStart(const char* name);
  explicit StrmStart(Received r) : BasePacket(kStrmStart, r.bodySize, 9) {}
  void verifyPacket() const override;
  uint32_t conferenceId() const { return u32(8); }
  void setConferenceId(uint32_t v) { setU32(8, v); }
  uint32_t streamType() const { return u32(12); }
  void setStreamType(uint32_t v) { setU32(12, v); }
  const char* name() const { return textAt(16); }
};

class StrmStarted : public BasePacket {
 public:
  explicit StrmStarted(const char* name);
  explicit StrmStarted(Received r) : BasePacket(kStrmStarted, r.bodySize, 17) {}
  void verifyPacket() const override;
  uint32_t streamId() const { return u32(8); }
  void setStreamId(uint32_t v) { setU32(8, v); }
  uint32_t conferenceId() const { return u32(12); }
  void setConferenceId(uint32_t v) { setU32(12, v); }
  uint32_t streamType() const { return u32(16); }
  void setStreamType(uint32_t v) { setU32(16, v); }
  uint32_t node0() const { return u32(20); }
  void setNode0(uint32_t v) { setU32(20, v); }
  const char* name() const { return textAt(24); }
};

// A node's place in a stream's tree; the stream id comes first.
class StrmJoined : public BasePacket {
 public:
  StrmJoined() : BasePacket(kStrmJoined, 24) {}
  uint32_t streamId() const { return u32(8); }
  void setStreamId(uint32_t v) { setU32(8, v); }
  uint32_t conferenceId() const { return u32(12); }
  void setConferenceId(uint32_t v) { setU32(12, v); }
  uint32_t sn() const { return u32(16); }
  void setSn(uint32_t v) { setU32(16, v); }
  uint32_t ln() const { return u32(20); }
  void setLn(uint32_t v) { setU32(20, v); }
  int32_t level() const { return i32(24); }
  void setLevel(int32_t v) { setI32(24, v); }
  uint32_t delay() const { return u32(28); }
  void setDelay(uint32_t v) { setU32(28, v); }
};

class StrmStoped : public StreamPacket<BasePacket> {
 public:
  StrmStoped(uint32_t conferenceId = 0, uint32_t streamId = 0);
};

class StrmInfo : public MutableStreamPacket<KVPacket> {
 public:
  static constexpr uint32_t kFixedSize = 16;
  enum Key : uint32_t { kName = 1, kSNMEntry = 9 };
  StrmInfo() : MutableStreamPacket(kStrmInfo, kFixedSize, kFixedSize) {}
  explicit StrmInfo(Received r) : MutableStreamPacket(kStrmInfo, kFixedSize, r) {}
  uint32_t streamType() const { return u32(16); }
  void setStreamType(uint32_t v) { setU32(16, v); }
  uint32_t node0() const { return u32(20); }
  void setNode0(uint32_t v) { setU32(20, v); }
};

class StrmDeclined : public KVPacket {
 public:
  enum Key : uint32_t { kName = 1, kReason = 13, kConferenceId = 14 };
  StrmDeclined() : KVPacket(kStrmDeclined, 0, 0u) {}
  explicit StrmDeclined(Received r) : KVPacket(kStrmDeclined, 0, r) {}
};

// ---------------------------------------------------------------------------
// Peer to peer.

// The caller presents the callee's DID and KEY and its own.
class P2PHello : public BasePacket {
 public:
  P2PHello();
  uint32_t version() const { return u32(8); }
  uint32_t calleeDid() const { return u32(12); }
  void setCalleeDid(uint32_t v) { setU32(12, v); }
  uint32_t calleeKey() const { return u32(16); }
  void setCalleeKey(uint32_t v) { setU32(16, v); }
  uint32_t callerDid() const { return u32(20); }
  void setCallerDid(uint32_t v) { setU32(20, v); }
  uint32_t callerKey() const { return u32(24); }
  void setCallerKey(uint32_t v) { setU32(24, v); }
};

// The caller's DID and KEY copied from its P2PHello, then the answerer's.
class P2PWelcome : public BasePacket {
 public:
  P2PWelcome();
  uint32_t version() const { return u32(8); }
  uint32_t callerDid() const { return u32(12); }
  void setCallerDid(uint32_t v) { setU32(12, v); }
  uint32_t callerKey() const { return u32(16); }
  void setCallerKey(uint32_t v) { setU32(16, v); }
  uint32_t answererDid() const { return u32(20); }
  void setAnswererDid(uint32_t v) { setU32(20, v); }
  uint32_t answererKey() const { return u32(24); }
  void setAnswererKey(uint32_t v) { setU32(24, v); }
};

// The payload follows a 16-byte fixed part; a null data pointer leaves it to
// be filled through payload().
class P2PStrmData : public MutableStreamPacket<BasePacket> {
 public:
  static constexpr uint32_t kFixedSize = 16;
  P2PStrmData(uint32_t size, const void* data);
  explicit P2PStrmData(Received r) : MutableStreamPacket(kP2PStrmData, r.bodySize, kFixedSize) {}
  uint16_t dataType() const { return u16(16); }
  void setDataType(uint16_t v) { setU16(16, v); }
  uint16_t itemCount() const { return u16(18); }
  void setItemCount(uint16_t v) { setU16(18, v); }
  uint32_t dataIndex() const { return u32(20); }
  void setDataIndex(uint32_t v) { setU32(20, v); }
  uint8_t* payload() { return mutableData() + 24; }
  const uint8_t* payload() const { return data() + 24; }
  uint32_t payloadSize() const { return size() - 24; }

  // When an end-of-frame packet was stored (ms of uptime); not on the wire.
  uint32_t arrivalTime = 0;
};

class P2PStrmSubscribe : public MutableStreamPacket<BasePacket> {
 public:
  P2PStrmSubscribe();
  uint32_t startIndex() const { return u32(16); }
  void setStartIndex(uint32_t v) { setU32(16, v); }
};

class P2PStrmUnSubscribe : public MutableStreamPacket<BasePacket> {
 public:
  P2PStrmUnSubscribe();
};

class P2PStrmSubscribed : public MutableStreamPacket<BasePacket> {
 public:
  P2PStrmSubscribed();
  // 0xFFFFFFFF when the sender can serve nothing.
  uint32_t firstIndex() const { return u32(16); }
  void setFirstIndex(uint32_t v) { setU32(16, v); }
  int32_t level() const { return i32(20); }
  void setLevel(int32_t v) { setI32(20, v); }
  uint32_t delay() const { return u32(24); }
  void setDelay(uint32_t v) { setU32(24, v); }
};

class P2PStrmDataAck : public MutableStreamPacket<BasePacket> {
 public:
  P2PStrmDataAck();
  uint32_t dataIndex() const { return u32(16); }
  void setDataIndex(uint32_t v) { setU32(16, v); }
};

class P2PStrmDecline : public StreamPacket<BasePacket> {
 public:
  P2PStrmDecline(uint32_t conferenceId = 0, uint32_t streamId = 0, uint32_t reason = 0);
  uint32_t reason() const { return u32(16); }
};

class P2PStrmPing : public StreamPacket<BasePacket> {
 public:
  P2PStrmPing(uint32_t conferenceId = 0, uint32_t streamId = 0, uint32_t time = 0);
  uint32_t time() const { return u32(16); }
};

class P2PStrmPong : public StreamPacket<BasePacket> {
 public:
  P2PStrmPong(uint32_t conferenceId = 0, uint32_t streamId = 0, uint32_t time = 0);
  uint32_t time() const { return u32(16); }
};

class P2PStrmStat : public StreamPacket<KVPacket> {
 public:
  static constexpr uint32_t kFixedSize = 12;
  enum Key : uint32_t { kDroppedFrames = 0x10001 };
  P2PStrmStat(uint32_t conferenceId, uint32_t streamId);
  explicit P2PStrmStat(Received r) : StreamPacket(kP2PStrmStat, kFixedSize, r) {}
  uint32_t rtt() const { return u32(16); }
  void setRtt(uint32_t v) { setU32(16, v); }
};

class P2PLimitsInfo : public BasePacket {
 public:
  explicit P2PLimitsInfo(int32_t balance = 0) : BasePacket(kP2PLimitsInfo, 4) { setI32(8, balance); }
  int32_t balance() const { return i32(8); }
};

// The payload follows a 16-byte fixed part; a null data pointer leaves it to
// be filled through payload().
class P2PNodeData : public BasePacket {
 public:
  static constexpr uint32_t kFixedSize = 16;
  P2PNodeData(uint32_t size, const void* data);
  explicit P2PNodeData(Received r) : BasePacket(kP2PNodeData, r.bodySize, kFixedSize) {}
  uint32_t conferenceId() const { return u32(8); }
  void setConferenceId(uint32_t v) { setU32(8, v); }
  uint32_t sender() const { return u32(12); }
  void setSender(uint32_t v) { setU32(12, v); }
  uint32_t receiver() const { return u32(16); }
  void setReceiver(uint32_t v) { setU32(16, v); }
  uint8_t* payload() { return mutableData() + 24; }
  const uint8_t* payload() const { return data() + 24; }
  uint32_t payloadSize() const { return size() - 24; }
};

class P2PDCNodeData : public KVPacket {
 public:
  static constexpr uint32_t kFixedSize = 4;
  enum Key : uint32_t { kSource = 16, kDestination = 17, kData = 18 };
  P2PDCNodeData();
  explicit P2PDCNodeData(Received r) : KVPacket(kP2PDCNodeData, kFixedSize, r) {}
  uint32_t conferenceId() const { return u32(8); }
  void setConferenceId(uint32_t v) { setU32(8, v); }
};

// The payload follows a 24-byte fixed part; a null data pointer leaves it to
// be filled through payload().
class P2PStrmRData : public MutableStreamPacket<BasePacket> {
 public:
  static constexpr uint32_t kFixedSize = 24;
  static constexpr uint32_t kSidMask = 0x0FFFFFFF;
  static constexpr uint32_t kAckRequested = 0x80000000;
  P2PStrmRData(uint32_t size, const void* data);
  explicit P2PStrmRData(Received r) : MutableStreamPacket(kP2PStrmRData, r.bodySize, kFixedSize) {}
  uint32_t sourceNode() const { return u32(16); }
  void setSourceNode(uint32_t v) { setU32(16, v); }
  uint32_t rdataType() const { return u32(20); }
  void setRDataType(uint32_t v) { setU32(20, v); }
  uint32_t sid() const { return u32(24) & kSidMask; }
  bool ackRequested() const { return (u32(24) & kAckRequested) != 0; }
  void setSid(uint32_t sid, bool ackRequested) {
    setU32(24, (sid & kSidMask) | (ackRequested ? kAckRequested : 0));
  }
  uint32_t rdataIndex() const { return u32(28); }
  void setRDataIndex(uint32_t v) { setU32(28, v); }
  uint8_t* payload() { return mutableData() + 32; }
  const uint8_t* payload() const { return data() + 32; }
  uint32_t payloadSize() const { return size() - 32; }
};

class P2PStrmRDataAck : public MutableStreamPacket<BasePacket> {
 public:
  P2PStrmRDataAck() : MutableStreamPacket(kP2PStrmRDataAck, 20) {}
  uint32_t sourceNode() const { return u32(16); }
  void setSourceNode(uint32_t v) { setU32(16, v); }
  uint32_t rdataIndex() const { return u32(24); }
  void setRDataIndex(uint32_t v) { setU32(24, v); }
};

}  // namespace DP::Packets
