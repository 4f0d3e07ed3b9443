// The transport a media channel owns: the bridge transport and, when a
// peer-to-peer agent is given, a peer-to-peer transport for the same media,
// behind one send adapter whose packets go to either. The path of outgoing
// media changes only on an explicit selectP2P, and falls back to the bridge
// when the peer part stops.
//
// Threads: construction, close and the commands run on the transport's event
// loop; the adapter runs on WebRTC's threads and reads one atomic flag.
// Lifetime: shared; the owner calls close() once before dropping it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "voip/mte/MTERef.h"
#include "voip/mte/SendTransport.h"

namespace ASIO {
class EventLoop;
}

namespace gn {

class MediaEncryption;
class VoIPSession;

namespace MTE {

class RTPAgent;
namespace P2B {
class BridgeRTPTransport;
}
namespace P2P {
class DirectRTPTransport;
}

class DualRTPTransport : public std::enable_shared_from_this<DualRTPTransport> {
 public:
  class WEBRTCTransport : public SendTransport {
   public:
    WEBRTCTransport(DualRTPTransport* owner, SendTransport* bridge, SendTransport* p2p)
        : m_owner(owner), m_bridge(bridge), m_p2p(p2p) {}
    bool SendRtp(const uint8_t* packet, size_t length, const PacketOptions& options) override;
    bool SendRtcp(const uint8_t* packet, size_t length) override;
    bool useP2P() const { return m_useP2P.load(); }
    void setUseP2P(bool use) { m_useP2P.store(use); }

   private:
    SendTransport* target() const { return m_useP2P.load() && m_p2p ? m_p2p : m_bridge; }
    DualRTPTransport* m_owner;
    std::atomic<bool> m_useP2P{false};
    SendTransport* m_bridge;
    SendTransport* m_p2p;  // null without a peer part
  };

  // Without a p2pAgent there is no peer-to-peer part.
  DualRTPTransport(ASIO::EventLoop* eventLoop, std::shared_ptr<VoIPSession> session, RTPAgent* b2pAgent,
                   RTPAgent* p2pAgent, int32_t media);
  virtual ~DualRTPTransport();
  DualRTPTransport(const DualRTPTransport&) = delete;
  DualRTPTransport& operator=(const DualRTPTransport&) = delete;

  // Closes both parts.
  virtual void close();
  // The RT filter plug-in's orders (virtual for fakes).
  virtual void startP2P();
  virtual void stopP2P();
  virtual void selectP2P(bool use);
  virtual void setPeerInfo(uint32_t peerId, const std::string& text);
  virtual void addPeerICE(const std::string& text);

  P2B::BridgeRTPTransport* bridge() const { return m_bridge.get(); }
  P2P::DirectRTPTransport* p2p() const { return m_p2p.get(); }
  WEBRTCTransport* webrtcTransport() const { return m_webrtcTransport.get(); }
  uint32_t number() const { return m_number; }
  ASIO::EventLoop* eventLoop() const { return m_eventLoop; }
  bool isClosed() const;

  // The engine base's calls: the bridge's encryption and destination (port
  // in host order), and one RTP packet through the adapter.
  virtual void setEncryption(const std::shared_ptr<MediaEncryption>& encryption);
  virtual void setDestination(const std::string& address, uint16_t port);
  virtual bool sendRTP(const uint8_t* packet, size_t length);

  // Makes a transport through the installed factory, or a real one when none
  // is installed (tests install fakes). Empty without an event loop.
  using Factory = std::function<std::shared_ptr<DualRTPTransport>(
      ASIO::EventLoop* loop, const std::shared_ptr<VoIPSession>& session, RTPAgent* agent, RTPAgent* p2pAgent,
      int32_t media)>;
  static std::shared_ptr<DualRTPTransport> create(ASIO::EventLoop* loop, const std::shared_ptr<VoIPSession>& session,
                                                  RTPAgent* agent, RTPAgent* p2pAgent, int32_t media);
  static void setFactory(Factory factory);

 protected:
  // For fakes: no parts; every real operation does nothing.
  DualRTPTransport();

 private:
  void attachToPlugin(bool attach);

  const uint32_t m_number = 0;
  ASIO::EventLoop* m_eventLoop = nullptr;
  Ref<P2B::BridgeRTPTransport> m_bridge;
  Ref<P2P::DirectRTPTransport> m_p2p;
  std::unique_ptr<WEBRTCTransport> m_webrtcTransport;
};

}  // namespace MTE
}  // namespace gn
