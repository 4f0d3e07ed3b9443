// The chat connection protocol on a stream: the HTTP upgrade handshake
// (answered with 101), then length-prefixed chat packets, each a reply for
// the transport's routing or a push for the processor of its type; it also
// answers the server's pings and pings when the connection is idle.
//
// Threads: the stream's loop (the client's processor). Ownership: the
// stream that carries it; it keeps the client implementation alive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucp/BaseProtocol.h"

namespace UCP::PKT {
class BasePacket;
}

namespace UCC {

class ClientImpl;

// The roster records of a RosterItems packet to the client's listener:
// groups, users, and drops; a roster synchronisation's replies carry extra
// value 1 to the users.
void readRosterItems(ClientImpl& client, UCP::PKT::BasePacket& packet, uint32_t extra);

class Protocol : public UCP::BaseProtocol {
 public:
  static constexpr uint32_t kMaxPacketSize = 0x800000;
  static constexpr uint32_t kResponseCapacity = 4096;
  static constexpr uint32_t kHeaderSize = 16;
  // What one read may take of packets.
  static constexpr uint32_t kReadAhead = 64 * 1024;

  using PacketProcessor = void (*)(Protocol& protocol, UCP::PKT::BasePacket& packet);

  // host: the Host text ("host:port"); empty skips the handshake.
  Protocol(ClientImpl& client, std::string host, std::string target);
  ~Protocol() override;

  bool onIdleTick(uint32_t readTicksLeft, uint32_t writeTicksLeft) override;
  void onConnected(ASIO::IOStream* stream) override;
  bool onDataReceived(ASIO::IOStream* stream, uint8_t*& data, uint32_t& size) override;
  void onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) override;
  void onDisconnected(ASIO::IOStream* stream) override;
  bool onPacket(Protocols::LPPacket* packet) override;

  // The transport let go of this connection: nothing reaches it any more.
  void detach() { m_detached = true; }
  bool detached() const { return m_detached; }
  ClientImpl& client() const { return *m_client; }
  // The channel's user (0: the own user).
  uint64_t ownerOf(uint32_t channel) const;

  // The packet types the client library adds, and every processor; run
  // once at program start (registered with the static-object manager).
  static void registerPackets();
  static PacketProcessor processor(uint32_t type);

 private:
  void sendHandshake(ASIO::IOStream* stream);
  bool onResponse(ASIO::IOStream* stream, uint8_t*& data, uint32_t& size);
  // Posted after the 101: packets and the login start here.
  void startChat();
  // Packets are read ahead: each read takes whatever has arrived, and every
  // whole packet in it is handled before the next read.
  void startPackets(ASIO::IOStream* stream);
  bool onPackets(uint8_t*& data, uint32_t& size);

  ClientImpl* m_client;
  RefObj::Ptr m_clientRef;
  bool m_handshake = false;
  bool m_detached = false;
  std::string m_host;
  std::string m_target;
  std::unique_ptr<uint8_t[]> m_response;
  uint32_t m_held = 0;
  // Read-ahead of packets: m_in holds m_inHeld bytes from its start.
  std::vector<uint8_t> m_in;
  uint32_t m_inHeld = 0;
  bool m_packets = false;
};

}  // namespace UCC
