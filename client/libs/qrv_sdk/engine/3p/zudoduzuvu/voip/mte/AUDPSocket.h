// The UDP endpoint of the media transport: connected to the bridge (reaching
// an IPv4 bridge from an IPv6-only network through the session's prefix) or
// bound to an ephemeral port for a peer. Sends never block and never queue:
// a full buffer drops the packet. A saturating balance (-20 .. 20, starting
// at 2) of successes and failures tells the owner when to start over.
//
// Threads: open, receive completions and close run on the event loop; send
// and sendTo also run on media threads, so the socket itself is used under
// m_socketLock and the balance is atomic. Owners hold a counted reference for
// the length of a send; a send on a closed socket fails cleanly.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/ip/udp.hpp>

#include "common/RefObj.h"

namespace ASIO {
class EventLoop;
}

namespace gn {
class SBCInfo;
}

namespace gn::MTE {

class AUDPSocket : public RefObj {
 public:
  static constexpr size_t kReceiveBufferSize = 1500;
  static constexpr int32_t kBalanceLimit = 20;
  static constexpr int kAudioSendBuffer = 16384;
  static constexpr int kOtherSendBuffer = 262144;

  explicit AUDPSocket(ASIO::EventLoop* eventLoop);
  ~AUDPSocket() override;

  virtual void close();

  // address: dotted IPv4 text; port in host order. sessionInfo may be null.
  bool connect(const std::string& address, uint16_t port, const std::shared_ptr<SBCInfo>& sessionInfo,
               bool isAudio, bool useQoS);
  // An IPv4 socket on an ephemeral port.
  bool bind(bool isAudio);
  bool send(const uint8_t* data, size_t length);
  bool sendTo(const uint8_t* data, size_t length, const boost::asio::ip::udp::endpoint& endpoint);
  uint16_t localPort() const;
  // Arms the receive loop on an open socket.
  void startReceive();

  int32_t balance() const { return m_balance.load(); }
  bool alive() const { return m_alive.load(); }
  uint32_t qosFlowId() const { return m_qosFlowId; }
  bool isOpen() const;
  int nativeHandle();

 protected:
  // Every received datagram, on the event loop; from is the sender.
  virtual void onPacket(const uint8_t* data, size_t length, const boost::asio::ip::udp::endpoint& from) {
    (void)data, (void)length, (void)from;
  }
  // One receive completion; re-arms the loop while the socket is open.
  void onReceive(const boost::system::error_code& error, size_t bytes);

 private:
  void raiseBalance();
  // The new balance, or the limit when it already was there.
  int32_t lowerBalance(bool* lowered);
  void setSendBuffer(bool isAudio);
  bool finishSend(const boost::system::error_code& error, size_t sent, size_t length, const char* what);

  std::atomic<bool> m_alive{true};
  uint8_t m_receiveBuffer[kReceiveBufferSize];
  std::atomic<int32_t> m_balance{2};
  mutable std::mutex m_socketLock;
  boost::asio::ip::udp::socket m_socket;
  boost::asio::ip::udp::endpoint m_sender;
  uint32_t m_qosFlowId = 0;
  bool m_qosRegistered = false;
};

}  // namespace gn::MTE
