// The bandwidth test of the network inspector: a short call to the echo
// number proves the signalling and gives the session the gateway's URL; once
// it is established the call ends and a connector opens the gateway's
// bandwidth-measurement service, where BWMProtocol measures latency, upload
// and download. Each measurement is reported as it is known; the last report
// has finished set.
//
// Threads: the VoIP service's loop (call events, connector, protocol).
// Ownership: counted; held by the inspector while running and as a finished
// test; keeps its connector, which owns the protocol.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "voip/src/BWMProtocol.h"
#include "voip/src/NetworkInspector.h"
#include "voip/src/VoIPClient.h"

namespace gn {

class DPConnector;

class BandwidthTest : public VoIPClient,
                      public NetworkInspectorTest,
                      public std::enable_shared_from_this<BandwidthTest> {
 public:
  static constexpr char kEchoNumber[] = "899";
  static constexpr uint32_t kConnectTimeoutSec = 10;

  // The protocol as the test sees it: it reports each finished phase and
  // finishes the test when its stream goes.
  class DPTestProtocol : public BWMProtocol {
   public:
    DPTestProtocol(uint32_t flags, BandwidthTest* test);
    ~DPTestProtocol() override;
    void onDisconnected(ASIO::IOStream* stream) override;
    void onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) override;
    void setState(int32_t state) override;
    void unlink() { m_test = nullptr; }

   private:
    BandwidthTest* m_test;
  };

  // mask: bits of NetworkInspector::TestType; 0 means all.
  BandwidthTest(NetworkInspectorImpl* inspector, const std::string& sbcUrl, int32_t mask);
  ~BandwidthTest() override;

  VoIPClient& voipClient() override { return *this; }
  void start() override;
  void finish() override;

  void onTransportCallStarted(int32_t code) override;
  void onTransportCallHungUp(int32_t) override {}
  void onTransportCallStateChanged(int32_t state) override;
  void onTransportMediaStateChanged(int32_t, int32_t) override {}

  // A phase has ended: its report, unless the test was detached.
  void report(int32_t type, uint32_t value);

  uint32_t measurementFlags() const { return m_flags; }
  const std::list<int32_t>& pendingTypes() const { return m_pending; }
  bool isFinished() const { return m_finished; }
  // Tests: how long the protocol it makes pumps its upload.
  static inline uint32_t uploadMs = BWMProtocol::kDefaultUploadMs;

 private:
  friend class DPTestProtocol;
  void startMeasurement();

  std::shared_ptr<DPConnector> m_connector;
  DPTestProtocol* m_protocol = nullptr;  // owned by the connector's stream
  uint32_t m_flags = 0;
  std::list<int32_t> m_pending;
  bool m_callEstablished = false;
  bool m_finished = false;
};

}  // namespace gn
