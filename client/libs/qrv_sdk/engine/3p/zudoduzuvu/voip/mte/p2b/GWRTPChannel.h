// A channel to the media bridge through the client gateway: RTP and RTCP in
// WebSocket frames over one TCP connection (TLS for a wss or https gateway),
// reached directly (type 40000, "DIRECT_GW") or through the user's HTTP proxy
// (type 20000, "PROXY_GW"). Attempts are staggered by start index (500 ms
// each), retried 20 s after a failure to start and 500 ms after a connection
// was lost; while attempts keep ending before the gateway's "READY" (it
// refuses or is away) the wait doubles up to 8 s. The channel is ESTABLISHED
// once the gateway said "READY".
//
// Threads: connect, disconnect, ticks, the protocol's callbacks and every
// write to the connection run on the transport's event loop. sendRTP and
// sendRTCP also run on media threads: they read the protocol, build the frame
// and post it; the loop checks the protocol again before writing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "voip/mte/p2b/BridgeRTPChannel.h"

namespace ASIO {
class ClientConnection;
class EventLoop;
}  // namespace ASIO

namespace gn::MTE::P2B {

class RTPGWProtocol;

class GWRTPChannel : public BridgeRTPChannel {
 public:
  // Periods in transport ticks of 250 ms, time-outs in seconds. Tests change
  // them; the product keeps the defaults.
  struct Timing {
    int32_t retryTicks = 80;     // after a failure to start
    int32_t lostTicks = 2;       // after a lost connection
    // Attempts that end before "READY" wait twice as long each time, up to
    // this; "READY" starts again at lostTicks.
    int32_t maxLostTicks = 32;
    int32_t staggerTicks = 2;    // per start index
    uint32_t connectTimeoutSec = 15;
    uint32_t ioTimeoutSec = 10;
    uint32_t ioChecks = 4;
  };
  static Timing& timing();

  // Where one attempt goes: the gateway URL and its parts, and the address
  // connected to (the proxy's when via proxy).
  struct Target {
    std::string url;
    std::string host;
    uint32_t port = 0;
    std::string resource;
    bool tls = false;
    std::string connectHost;
    uint32_t connectPort = 0;
  };
  // Throws Exception on a malformed URL or proxy text.
  static Target makeTarget(const std::string& baseUrl, uint32_t sessionId, uint32_t streamId, bool viaProxy,
                           const std::string& proxy);

  GWRTPChannel(BridgeRTPTransport* transport, bool viaProxy);
  ~GWRTPChannel() override;

  void start(int32_t startIndex) override;
  void onTimer() override;
  void stop() override;
  void close() override;
  void activate() override;
  void deactivate() override;
  bool sendRTP(const uint8_t* data, size_t length) override;
  bool sendRTCP(const uint8_t* data, size_t length) override;
  bool sendRTPPing(const uint8_t* data, size_t length) override;
  bool sendRTCPPing(const uint8_t* data, size_t length) override;
  // The destination travels once per gateway connection.
  void onDestinationChanged() override {}

  void connect();
  void disconnect();
  // From the protocol of the current connection.
  void onReady(RTPGWProtocol* protocol);
  void onConnectionLost(RTPGWProtocol* protocol);

  bool viaProxy() const { return m_viaProxy; }
  int32_t startTicks() const { return m_startTicks; }
  bool connected() const { return static_cast<bool>(m_connection); }
  // The target of the last attempt that got as far as connecting.
  const Target& lastTarget() const { return m_lastTarget; }

 private:
  bool postFrame(uint32_t opcode, const uint8_t* data, size_t length);
  bool sendFrameNow(uint32_t opcode, const uint8_t* data, size_t length);
  void sendText(const char* text);

  const bool m_viaProxy;
  int32_t m_startTicks = 0;
  int32_t m_lostTicks = timing().lostTicks;  // the wait after the next loss
  std::shared_ptr<ASIO::ClientConnection> m_connection;
  RTPGWProtocol* m_attempt = nullptr;          // the current connection's protocol
  std::atomic<RTPGWProtocol*> m_protocol{nullptr};  // set once "READY"
  ASIO::EventLoop* m_loop;
  Target m_lastTarget;
};

}  // namespace gn::MTE::P2B
