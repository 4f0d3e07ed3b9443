// The services test of the network inspector: a call with audio and screen
// sharing to the echo number checks the signalling (step 1), lets the echo
// engine judge the media for a while (step 2, by the session's quality
// ratio), then a connector opens the screen-sharing endpoint that the call
// announced (step 3) and says Bye.
//
// Threads: the VoIP service's loop (call events, timer, connector).
// Ownership: counted; held by the inspector; keeps its connector, which owns
// the protocol.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/steady_timer.hpp>

#include "common/IProtocol.h"
#include "voip/src/NetworkInspector.h"
#include "voip/src/VoIPClient.h"

namespace gn {

class DPConnector;

class VoIPServicesTest : public VoIPClient,
                         public NetworkInspectorTest,
                         public std::enable_shared_from_this<VoIPServicesTest> {
 public:
  static constexpr char kEchoNumber[] = "899";
  static constexpr uint32_t kConnectTimeoutSec = 10000;
  static constexpr uint32_t kDefaultCallMs = 15000;

  // On the connector's stream: connected is success; it then says Bye.
  class DPTestProtocol : public Protocols::IProtocol {
   public:
    explicit DPTestProtocol(VoIPServicesTest* test) : m_test(test) {}
    ~DPTestProtocol() override;
    void onConnected(ASIO::IOStream* stream) override;
    bool onDataReceived(ASIO::IOStream*, uint8_t*&, uint32_t&) override { return false; }
    void onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) override;
    void unlink() { m_test = nullptr; }

   private:
    VoIPServicesTest* m_test;
  };

  // The screen-sharing endpoint "host:port" split; throws VoIPException
  // ("empty string", "malformed format", or a bad port).
  struct HostPort {
    std::string host;
    uint32_t port = 0;
  };
  static HostPort splitEndpoint(const std::string& endpoint);

  VoIPServicesTest(NetworkInspectorImpl* inspector, const std::string& sbcUrl);
  ~VoIPServicesTest() override;

  VoIPClient& voipClient() override { return *this; }
  void start() override;
  void finish() override;

  void onTransportCallStarted(int32_t code) override;
  void onTransportCallHungUp(int32_t) override {}
  void onTransportCallStateChanged(int32_t state) override;
  void onTransportMediaStateChanged(int32_t media, int32_t state) override;

  int32_t step() const { return m_step; }
  bool isFinished() const { return m_finished; }
  // Tests: how long the established call runs before the test ends it.
  static inline uint32_t callMs = kDefaultCallMs;

 private:
  friend class DPTestProtocol;
  void onEstablished();
  void onEnded();
  void onTimer();
  void reportStep(bool success);

  std::unique_ptr<boost::asio::steady_timer> m_timer;
  int32_t m_step = NetworkInspector::kSignalling;
  std::string m_endpointText;
  bool m_result = false;
  std::string m_screenEndpoint;
  std::shared_ptr<DPConnector> m_connector;
  DPTestProtocol* m_protocol = nullptr;  // owned by the connector's stream
  bool m_callEstablished = false;
  bool m_viaGateway = false;
  bool m_finished = false;
};

}  // namespace gn
