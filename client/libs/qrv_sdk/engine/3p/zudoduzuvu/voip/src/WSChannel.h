// The signalling channel of one call: the VoIP channel that carries the
// call's notices over a WebSocket to the SIP gateway in numbered WS2SIP
// frames. It builds the connection (URL, TLS, proxy tunnel, user agent,
// time-outs), keeps the gateway's session id and key in the session's
// SBCInfo, rides out dropped connections with reconnects (backing off while
// the gateway stays away, so a lost service is not hammered), follows
// redirects and ends the call cleanly.
//
// Connection states: 0 built, 1 connecting (first time, also after a
// redirect), 2 connected, 3 lost with a reconnect pending, 4 reconnecting,
// 5 closing (stop frame sent), 6 terminated.
//
// Threads: everything runs on the SIP engine's thread; the timers, the
// connection and its transports live on its loop. The SBCInfo lock is taken
// for every write to the shared record, which media transports read from
// their own threads. Timer handlers hold the channel, so it lives until each
// pending wait has ended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/RefObj.h"
#include "libws2sip/ws2sip/Misc.h"
#include "voip/src/CallStartParams.h"
#include "voip/src/VoIPChannel.h"

namespace ASIO {
class ClientConnection;
class EventLoop;
class IOStream;
class Timer;
}  // namespace ASIO

namespace gn {

class SBCInfo;
class SIPEngine;
class WS2SIP;

class WSChannel : public VoIPChannel, public ::WS2SIP::FrameParserListener {
 public:
  enum State : int32_t {
    kBuilt = 0,
    kConnecting = 1,
    kConnected = 2,
    kLost = 3,
    kReconnecting = 4,
    kClosing = 5,
    kTerminated = 6,
  };
  // The channel's time-outs; tests shorten them, the product never does.
  struct Timing {
    uint32_t lossMs = 52000;          // a dropped call is given up after this
    uint32_t reconnectGapMs = 500;    // the first reconnect starts this long after the last connect
    uint32_t reconnectMaxGapMs = 8000;  // each failed reconnect doubles the gap up to this
    uint32_t reconnectJitterPercent = 20;  // each gap is lengthened by up to this much, drawn
    uint32_t ioTimeoutSec = 12;       // no data received for this long ends a connection
    uint32_t ioTicks = 6;             // watch steps of the I/O time-out
    uint32_t connectTimeoutSec = 5;   // per address
  };
  static void setTiming(const Timing& timing);
  static Timing timing();
  // The gap before reconnect number `attempt` (0 for the first after a
  // drop): reconnectGapMs doubled per failed attempt up to
  // reconnectMaxGapMs, lengthened by the jitter times draw (in [0, 1)), so
  // that attempts never come closer than reconnectGapMs.
  static uint32_t reconnectGap(const Timing& timing, uint32_t attempt, double draw);

  static constexpr uint32_t kHelloVersion = 0x10009;

  // Throws (as the notice-attribute error) without "info". The engine
  // outlives its channels.
  WSChannel(const Notice& notice, SIPEngine& engine);
  ~WSChannel() override;

  void start(const Notice& notice) override;
  void sendOffer(const std::shared_ptr<MediaParams>& params) override;
  void sendAnswer(const std::shared_ptr<MediaParams>& params) override;
  void sendMessage(const std::string& text) override;
  void sendChat(const ChatMessage& message) override;
  void sendReport(const std::string& text) override;
  void close() override;
  void terminate();
  void tryReconnect();

  // From the protocol object of a connection.
  bool onWSConnectionReady(WS2SIP& protocol);
  void onWSConnectionClosed(WS2SIP& protocol, bool orderly);

  // "WS Channel %p to:[%s], sid:%u, sbc:%s", the number masked after its
  // second '_'.
  std::string describe() const;
  int32_t state() const { return m_state; }
  ::WS2SIP::Session& wsSession() { return m_ws; }
  // The URL with the digits of its key parameter starred out.
  static std::string loggableUrl(const std::string& url);
  // Posts fn to the channel's thread.
  void post(std::function<void()> fn);

  // Frames from the gateway.
  void onRedirect(const std::string& url) override;
  void onHello(const ::WS2SIP::HelloCmd& cmd) override;
  void onWelcome(const ::WS2SIP::WelcomeCmd& cmd) override;
  void onInvite(const std::string& sdp) override;
  void onResponse(int32_t status, const std::string& sdp) override;
  void onMessage(const std::string& text) override;
  void onChatMsg(const ::WS2SIP::ChatMsg& msg) override;
  void onStoped(const std::string& reason) override;
  void onReplaced() override;
  void onDTMF(const std::string& event) override;
  void onASN(bool on) override;

 protected:
  void startRetryTimer(std::chrono::milliseconds delay, std::function<void()> fn) override;

 private:
  void connect(bool first);
  void setWS2SIPSessionId(uint32_t sid);
  void setWS2SIPSessionKey(uint32_t key);
  void sendStop();
  void unregister();
  void releaseConnection();
  std::shared_ptr<WSChannel> self();

  SIPEngine& m_engine;
  ::WS2SIP::Session m_ws;
  std::shared_ptr<SBCInfo> m_sbcInfo;
  bool m_rejoin = false;
  CallStartParams m_callInfo;
  std::shared_ptr<ASIO::ClientConnection> m_connection;
  WS2SIP* m_protocol = nullptr;  // the current connection's; valid while m_connection is set
  int32_t m_state = kBuilt;
  int64_t m_connectStart = 0;
  uint32_t m_reconnects = 0;  // failed reconnects since the drop
  uint32_t m_gapMs = 0;       // the gap of the pending reconnect
  bool m_lostReported = false;  // the drop was reported, its end not yet
  RefObj::Ptr m_reconnectTimer;
  RefObj::Ptr m_lossTimer;
  RefObj::Ptr m_retryTimer;
};

}  // namespace gn
