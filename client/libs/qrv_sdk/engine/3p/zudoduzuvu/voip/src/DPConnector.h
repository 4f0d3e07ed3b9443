// Opens the connection to a data-protocol server for a protocol that was
// written against a stream. The connector races up to four channels, started
// a fixed interval apart in this order: direct, direct through the HTTP proxy,
// a tunnel through the media gateway, and that tunnel through the proxy. The
// first channel that reaches the server wins: the protocol moves onto its
// stream, the other channels are closed and the connector closes itself. The
// protocol never sees the losers; until the hand-over every data operation on
// the connector fails.
//
// A direct channel may speak two data-protocol packets before the hand-over:
// StartTLS when a certificate fingerprint or name is given (the fingerprint is
// then pinned), and, for kind 1, Connect to ask the relay to forward the
// connection to the target.
//
// Kinds: 1 an endpoint of the VoIP call reached through a relay (the session
// is told of the new connection), 2 an ordinary server, 4 a network test.
//
// Threads: everything runs on the connector's event loop; nothing is locked.
// Ownership: made with std::make_shared and held by its owner as the protocol's
// stream; each channel's replace protocol holds it until the hand-over.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include <boost/asio/steady_timer.hpp>

#include "common/IOStream.h"
#include "common/IProtocol.h"
#include "common/RefObj.h"
#include "voip/mte/MTERef.h"

namespace ASIO {
class EventLoop;
}
namespace DP {
class Session;
}

namespace gn {

class DPConnection;
class DPTransportStat;

class DPConnector : public ASIO::IOStream {
 public:
  // The interval between the starts of two channels.
  static constexpr std::chrono::milliseconds kChannelInterval{1200};

  class Channel {
   public:
    Channel(DPConnector& connector, bool viaProxy, std::string gatewayUrl);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Builds the channel's transport stack and connects it; throws on a
    // stack that cannot be made.
    void connect(DPTransportStat* stat);

    bool direct() const { return gatewayUrl.empty(); }

    DPConnector* connector;
    bool viaProxy;
    std::string gatewayUrl;
    std::string proxyHost;
    uint32_t proxyPort = 0;
    bool started = false;
    bool failed = false;
    std::shared_ptr<DPConnection> connection;
  };

  // Sits on top of each channel's stack until the connection is ready.
  class ReplaceProtocol : public Protocols::IProtocol {
   public:
    ReplaceProtocol(std::shared_ptr<DPConnector> connector, bool direct);
    ~ReplaceProtocol() override;

    void onConnected(ASIO::IOStream* stream) override;
    // Nothing may arrive before the hand-over: throws.
    bool onDataReceived(ASIO::IOStream* stream, uint8_t*& data, uint32_t& size) override;
    void onDisconnected(ASIO::IOStream* stream) override;

   private:
    std::shared_ptr<DPConnector> m_connector;
    const bool m_direct;
    bool m_tlsStarted = false;
  };

  // stat and session may be null; kind 1 needs the session.
  DPConnector(ASIO::EventLoop& loop, Protocols::IProtocol* protocol, DPTransportStat* stat, DP::Session* session,
              uint32_t kind);
  ~DPConnector() override;

  // ioTimeout in seconds, given to every connection with 4 idle periods.
  // targetHost/targetPort: where a relay forwards the connection (kind 1),
  // empty and 0 without a relay. fingerprint: the pinned certificate of a
  // direct connection (empty: none); certName: its TLS server name.
  // ipv6Prefix: when not empty, direct channels reach the server's IPv4
  // address through this /96 prefix.
  void start(const std::string& serverHost, uint32_t serverPort, uint32_t ioTimeout, const std::string& targetHost,
             uint32_t targetPort, const std::string& fingerprint, const std::string& certName,
             const std::string& gatewayUrl, const std::string& ipv6Prefix);
  // Only the two gateway channels; no server or target.
  void startViaGateway(const std::string& gatewayUrl, uint32_t ioTimeout);
  // Closes: the remaining channels' connections are closed, the timer stops.
  void stop();

  // Called by the replace protocols.
  bool onConnectionReady(ASIO::IOStream* stream);
  void onConnectionFailed(ASIO::IOStream* stream);

  // Stream operations: the data and socket operations are not supported
  // before the hand-over and throw Exception.
  std::string getLocalAddress() override;
  std::string getRemoteAddress() override;
  void setIOTimeOut(uint32_t seconds, uint32_t checks = 4) override;
  uint32_t getIOTimeOutSec() override { return 0; }
  void setNoDelay(bool on) override;
  void setSysSNDBuf(int32_t bytes) override;
  int32_t getSysSNDBuf() override;
  void setSysRCVBuf(int32_t bytes) override;
  int32_t getSysRCVBuf() override;
  bool isSendQueueEmpty() override { return true; }
  uint32_t getSendQueueCount() override { return 0; }
  uint32_t getSendQueueSize() override { return 0; }
  void requestData(uint8_t* buffer, uint32_t size) override;
  void sendBuffer(Utils::IBuffer* buffer) override;
  const char* opName(uint32_t op) override;
  void onClosed() override;
  ASIO::EventLoop& getEventLoop() override { return m_loop; }

  uint32_t kind() const { return m_kind; }
  const std::list<Channel>& channels() const { return m_channels; }
  // For tests: the interval between channel starts.
  void setChannelInterval(std::chrono::milliseconds interval) { m_interval = interval; }

 private:
  void addChannel(bool viaProxy, const std::string& gatewayUrl);
  // Starts the first channel; a failure found now is reported from the loop.
  void firstConnect();
  void connectNext();
  void onTimer(const boost::system::error_code& ec);
  void checkChannels();
  Channel* channelOf(ASIO::IOStream* stream);
  std::shared_ptr<DPConnector> self();

  ASIO::EventLoop& m_loop;
  MTE::Ref<DPTransportStat> m_stat;
  DP::Session* m_session;
  const uint32_t m_kind;
  std::string m_serverHost;
  std::string m_ipv6Prefix;
  uint32_t m_serverPort = 0;
  uint32_t m_ioTimeout = 0;
  std::string m_targetHost;
  uint32_t m_targetPort = 0;
  std::string m_fingerprint;
  std::string m_certName;
  std::list<Channel> m_channels;
  boost::asio::steady_timer m_timer;
  std::chrono::milliseconds m_interval = kChannelInterval;
  bool m_starting = false;
};

}  // namespace gn
