#include "voip/src/WSChannel.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <random>

#include "common/ClientConnection.h"
#include "common/Clock.h"
#include "common/Exception.h"
#include "common/HTTPProxyTransport.h"
#include "common/HTTPURL.h"
#include "common/Logger.h"
#include "common/SSLEngine.h"
#include "common/SSLTransport.h"
#include "common/StrRef.h"
#include "common/Timer.h"
#include "voip/src/MediaParams.h"
#include "voip/src/SIPEngine.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"
#include "voip/src/WS2SIP.h"

namespace gn {

namespace {

std::mutex g_timingLock;
WSChannel::Timing g_timing;

ASIO::Timer* timerOf(const RefObj::Ptr& p) { return p.as<ASIO::Timer>(); }

bool schemeIs(Utils::StrRef scheme, const char* a, const char* b) {
  const std::string s = scheme.str();
  return strcasecmp(s.c_str(), a) == 0 || strcasecmp(s.c_str(), b) == 0;
}

// A plain scheme where the current one is secure: the key in the URL and the
// user token of the hello would then travel in the clear.
bool downgrades(const std::string& from, const std::string& to) {
  try {
    const Protocols::HTTP::URL a(from), b(to);
    return schemeIs(a.scheme(), "wss", "https") && !schemeIs(b.scheme(), "wss", "https");
  } catch (const std::exception&) {
    return true;
  }
}

uint32_t decimal(const char* text) { return static_cast<uint32_t>(std::strtoul(text, nullptr, 10)); }

}  // namespace

void WSChannel::setTiming(const Timing& timing) {
  std::lock_guard<std::mutex> guard(g_timingLock);
  g_timing = timing;
}

WSChannel::Timing WSChannel::timing() {
  std::lock_guard<std::mutex> guard(g_timingLock);
  return g_timing;
}

uint32_t WSChannel::reconnectGap(const Timing& timing, uint32_t attempt, double draw) {
  uint64_t gap = timing.reconnectGapMs;
  for (uint32_t i = 0; i < attempt && gap < timing.reconnectMaxGapMs; ++i) gap *= 2;
  gap = std::min<uint64_t>(gap, std::max(timing.reconnectMaxGapMs, timing.reconnectGapMs));
  const double spread = std::min(timing.reconnectJitterPercent, 100u) / 100.0;
  const double factor = 1.0 + spread * std::clamp(draw, 0.0, 1.0);
  return static_cast<uint32_t>(static_cast<double>(gap) * factor);
}

namespace {

// Channels that lost the same gateway at the same moment spread out.
double jitterDraw() {
  static std::mutex lock;
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard<std::mutex> guard(lock);
  return std::uniform_real_distribution<double>(0.0, 1.0)(random);
}

}  // namespace

WSChannel::WSChannel(const Notice& notice, SIPEngine& engine)
    : VoIPChannel(notice), m_engine(engine), m_ws(true, *this) {
  QRV_LOG(Log::MA1, "WSChannel::WSChannel(%p)", static_cast<void*>(this));
  m_callInfo = CallStartParams::fromJSON(notice.get("info"));
  m_sbcInfo = notice.session() ? notice.session()->sbcInfo() : nullptr;
  if (!m_sbcInfo) m_sbcInfo = std::make_shared<SBCInfo>();
  {
    std::lock_guard<std::mutex> guard(m_sbcInfo->lock);
    // The record outlives the call: the client keeps one session for every
    // call it makes. What an earlier call learned from the gateway belongs to
    // that call's gateway session; a call that opens a new one starts from
    // nothing, or the new welcome's key would clash with the old one.
    m_sbcInfo->clear();
    m_sbcInfo->sid = m_callInfo.sessionId;
    const char* sid = std::getenv("WS_SID");
    const char* key = std::getenv("WS_KEY");
    if (m_callInfo.sessionId != 0) {
      m_sbcInfo->key = m_callInfo.sessionKey;
      m_rejoin = true;
    } else if (sid && key) {
      LOG_INF("Use WS_SID=[%s] and WS_KEY=[%s] env vars", sid, std::string(std::strlen(key), '*').c_str());
      m_sbcInfo->sid = decimal(sid);
      m_sbcInfo->key = decimal(key);
      m_rejoin = true;
    }
  }
  m_reconnectTimer = RefObj::Ptr::adopt(new ASIO::Timer(engine.m_ioService));
  m_lossTimer = RefObj::Ptr::adopt(new ASIO::Timer(engine.m_ioService));
  m_retryTimer = RefObj::Ptr::adopt(new ASIO::Timer(engine.m_ioService));
  if (WSCDebugPlugin* plugin = WSCDebugPlugin::instance()) plugin->add(this);
}

WSChannel::~WSChannel() {
  QRV_LOG(Log::MA1, "WSChannel::~WSChannel(%p)", static_cast<void*>(this));
  unregister();
  for (const RefObj::Ptr* t : {&m_reconnectTimer, &m_lossTimer, &m_retryTimer}) timerOf(*t)->cancel();
  // The session's destructor lets go of an attached stream.
  m_connection.reset();
}

std::shared_ptr<WSChannel> WSChannel::self() {
  return std::static_pointer_cast<WSChannel>(shared_from_this());
}

void WSChannel::post(std::function<void()> fn) { m_engine.post(std::move(fn)); }

std::string WSChannel::loggableUrl(const std::string& url) {
  std::string out = url;
  size_t at = out.find("key=");
  while (at != std::string::npos) {
    size_t i = at + 4;
    while (i < out.size() && out[i] >= '0' && out[i] <= '9') out[i++] = '*';
    at = out.find("key=", i);
  }
  return out;
}

void WSChannel::unregister() {
  if (WSCDebugPlugin* plugin = WSCDebugPlugin::instance()) plugin->remove(this);
}

std::string WSChannel::describe() const {
  uint32_t sid = 0;
  std::string base;
  {
    // The console asks from its own thread; the base URL changes under the
    // same lock.
    std::lock_guard<std::mutex> guard(m_sbcInfo->lock);
    sid = m_sbcInfo->sid;
    base = m_callInfo.sbcUrl;
  }
  char head[64];
  std::snprintf(head, sizeof head, "WS Channel %p to:[", static_cast<const void*>(this));
  return head + maskedNumber(m_callInfo.toNumber) + "], sid:" + std::to_string(sid) + ", sbc:" + base;
}

// ---------------------------------------------------------------------------
// Connecting

void WSChannel::connect(bool first) {
  const Timing t = timing();
  uint32_t sid = 0, key = 0;
  {
    std::lock_guard<std::mutex> guard(m_sbcInfo->lock);
    sid = m_sbcInfo->sid;
    key = m_sbcInfo->key;
  }
  std::string url = m_callInfo.sbcUrl;
  if (sid != 0) {
    url += "ws2sip." + std::to_string(sid) + "?key=" + std::to_string(key);
    if (m_rejoin && first) url += "&mode=replace";
  } else {
    url += "ws2sip.new";
  }
  const Protocols::HTTP::URL parsed(url);
  VoIPService& service = VoIPService::instance();
  const bool proxy = service.isProxyEnabled() && !service.proxy().empty();
  const bool secure = schemeIs(parsed.scheme(), "https", "wss");
  if (proxy)
    LOG_INF("Try call to [%s] via [%s]", loggableUrl(url).c_str(), service.proxy().c_str());
  else
    LOG_INF("Try call to [%s]", loggableUrl(url).c_str());

  const Utils::Version lib = service.version();
  char libText[64];
  std::snprintf(libText, sizeof libText, " (VOIP %i.%i.%i)", static_cast<int>(lib.major), static_cast<int>(lib.minor),
                static_cast<int>(lib.build));
  const std::string agent = service.name() + "_" + service.versionText() + "/" + service.platform() + libText;

  std::string target;
  parsed.appendRequestTarget(target);
  std::string hostHeader;
  parsed.getHostPort(hostHeader);
  auto* protocol = new WS2SIP(self(), target, hostHeader);
  protocol->setUserAgent(agent);
  Protocols::IProtocol* outer = protocol;
  if (secure) {
    try {
      outer = SSLEngine::instance().createTransport(m_engine, protocol, parsed.host().str());
    } catch (...) {
      delete protocol;
      throw;
    }
  }
  std::string host = parsed.host().str();
  uint32_t port = parsed.getPort();
  if (proxy) {
    auto* tunnel = new ASIO::HTTPProxyTransport(m_engine, outer);
    tunnel->targetHost = host;
    tunnel->targetPort = port;
    outer = tunnel;
    std::vector<Utils::StrRef> pieces;
    Utils::StrRef(service.proxy()).split(':', pieces, true, 2);
    host = pieces.empty() ? std::string() : pieces[0].str();
    port = pieces.size() > 1 ? pieces[1].parseUInt() : 80;
  }
  m_connectStart = Utils::getUptimeMs();
  releaseConnection();
  m_connection = std::make_shared<ASIO::ClientConnection>(m_engine, outer, "ClientConnection");
  m_protocol = protocol;
  protocol->setConnection(m_connection.get());
  m_state = first ? kConnecting : kReconnecting;
  m_connection->setIOTimeOut(t.ioTimeoutSec, t.ioTicks);
  m_connection->connect(host, port, t.connectTimeoutSec);
}

void WSChannel::releaseConnection() {
  m_connection.reset();
  m_protocol = nullptr;
}

bool WSChannel::onWSConnectionReady(WS2SIP& protocol) {
  if (m_state == kClosing || m_state == kTerminated) {
    LOG_PNC("WSChannel::onWSConnectionReady() - channel already in state %i", m_state);
    if (ASIO::IOStream* c = protocol.connection()) c->close();
    return false;
  }
  m_state = kConnected;
  m_ws.attachConnection(protocol.getStream());
  auto* connection = dynamic_cast<ASIO::Connection*>(protocol.connection());
  if (connection && connection->isIPv6()) {
    LOG_INF("WSChannel connected via IPv6");
    // The first 96 bits: the formatter's text of the address with its last
    // 32 bits set to 1:1 ends in ":1:1"; dropping "1:1" leaves the prefix.
    auto bytes = connection->getAddressV6();
    bytes[12] = 0, bytes[13] = 1, bytes[14] = 0, bytes[15] = 1;
    std::string text = boost::asio::ip::make_address_v6(bytes).to_string();
    text.resize(text.size() - 3);
    LOG_INF("WSChannel connected via IPv6 [%s]", text.c_str());
    std::lock_guard<std::mutex> guard(m_sbcInfo->lock);
    m_sbcInfo->localIPv6 = text;
    m_sbcInfo->localIPv4Hex.clear();
  } else {
    LOG_INF("WSChannel connected via IPv4");
    char hex[16] = "";
    if (connection) std::snprintf(hex, sizeof hex, "%08X", connection->getAddressV4());
    std::lock_guard<std::mutex> guard(m_sbcInfo->lock);
    m_sbcInfo->localIPv6.clear();
    m_sbcInfo->localIPv4Hex = hex;
  }
  setConnected(true);
  m_ws.sendData();
  timerOf(m_lossTimer)->cancel();
  if (m_lostReported) {
    m_lostReported = false;
    if (auto s = session()) s->notifyConnectionChanged(false);
  }
  return true;
}

void WSChannel::onWSConnectionClosed(WS2SIP& protocol, bool orderly) {
  if (!m_connection || protocol.connection() != m_connection.get()) {
    if (m_connection)
      LOG_WRN("WSChannel::onWSConnectionClosed(%p (ll: %p)) - current connection is %p",
              static_cast<void*>(&protocol), static_cast<void*>(protocol.connection()),
              static_cast<void*>(m_connection.get()));
    return;
  }
  setConnected(false);
  ASIO::IOStream* stream = protocol.getStream();
  releaseConnection();
  if (stream && m_ws.connection() == stream) m_ws.detachConnection(stream);
  if (!orderly) {
    terminate();
    return;
  }
  switch (m_state) {
    case kConnecting:
    case kClosing:
      terminate();
      break;
    case kConnected: {
      std::weak_ptr<WSChannel> weak = self();
      timerOf(m_lossTimer)->start(timing().lossMs, [weak] {
        auto channel = weak.lock();
        if (channel && channel->m_state != kConnected) channel->terminate();
      });
      m_state = kLost;
      // The call is not over yet, but whoever shows it should say so.
      m_lostReported = true;
      if (auto s = session()) s->notifyConnectionChanged(true);
      m_reconnects = 0;
      m_gapMs = reconnectGap(timing(), 0, jitterDraw());
      tryReconnect();
      break;
    }
    case kReconnecting:
      m_state = kLost;
      m_gapMs = reconnectGap(timing(), ++m_reconnects, jitterDraw());
      tryReconnect();
      break;
    case kTerminated:
      break;
    default:
      LOG_PNC("WSChannel::onWSConnectionClosed() - unsuportet conection state %i", m_state);
      break;
  }
}

void WSChannel::tryReconnect() {
  if (m_state != kLost) {
    LOG_INF("Ignore tryReconnect for state %i", m_state);
    return;
  }
  const int64_t elapsed = Utils::getUptimeMs() - m_connectStart;
  const int64_t gap = m_gapMs;
  if (elapsed >= gap) {
    try {
      connect(false);
    } catch (const std::exception& e) {
      // A URL that cannot be connected now cannot be later either.
      LOG_FLT("WSChannel[%p] - reconnect failed: %s", static_cast<void*>(this), e.what());
      terminate();
    }
    return;
  }
  const auto wait = static_cast<uint32_t>(gap - elapsed);
  LOG_INF("Try reconnect in %u msec", wait);
  std::weak_ptr<WSChannel> weak = self();
  timerOf(m_reconnectTimer)->start(wait, [weak] {
    if (auto channel = weak.lock()) channel->tryReconnect();
  });
}

// ---------------------------------------------------------------------------
// Sending

void WSChannel::start(const Notice& notice) {
  connect(true);
  VoIPChannel::start(notice);
  ::WS2SIP::HelloCmd hello;
  hello.version = kHelloVersion;
  hello.to = m_callInfo.toNumber;
  hello.fromName = m_callInfo.userName;
  hello.fromNumber = m_callInfo.userEmail;
  hello.userNumber = m_callInfo.userNumber;
  hello.userToken = m_callInfo.userToken;
  VoIPService& service = VoIPService::instance();
  hello.ua = service.name() + "_" + service.versionText() + "/" + service.platform();
  hello.rtp = true;
  hello.chat = static_cast<int32_t>(m_callInfo.chatMode);
  m_ws.frameWriter().hello(hello);
}

void WSChannel::sendOffer(const std::shared_ptr<MediaParams>& params) {
  m_ws.frameWriter().invite(params->buildSDP());
  if (m_rejoin) {
    m_ws.frameWriter().message("REFRESH 0");
    m_rejoin = false;
  }
  m_ws.sendData();
}

void WSChannel::sendAnswer(const std::shared_ptr<MediaParams>& params) {
  m_ws.frameWriter().response(200, params->buildSDP());
  m_ws.sendData();
}

void WSChannel::sendMessage(const std::string& text) {
  m_ws.frameWriter().message(text);
  m_ws.sendData();
}

void WSChannel::sendChat(const ChatMessage& message) {
  m_ws.frameWriter().chatMsg({message.from, std::string(), message.to, message.text, message.meta});
  m_ws.sendData();
}

void WSChannel::sendReport(const std::string& text) {
  m_ws.frameWriter().vqr(text);
  m_ws.sendData();
}

void WSChannel::startRetryTimer(std::chrono::milliseconds delay, std::function<void()> fn) {
  timerOf(m_retryTimer)->start(static_cast<uint32_t>(delay.count()), std::move(fn));
}

// ---------------------------------------------------------------------------
// Ending

void WSChannel::sendStop() {
  m_ws.frameWriter().stoped("bye");
  m_ws.sendData();
  if (m_protocol) m_protocol->close();
}

void WSChannel::close() {
  unregister();
  if (m_ws.isConnected()) {
    try {
      m_state = kClosing;
      sendStop();
      return;
    } catch (const std::exception& e) {
      LOG_FLT("Exception on close WSChannel: %s", e.what());
    }
  }
  terminate();
}

void WSChannel::terminate() {
  if (m_state == kTerminated) return;
  unregister();
  // Terminated first: a connection closed here reports back at once, and its
  // report must find nothing left to do.
  m_state = kTerminated;
  try {
    if (m_ws.isConnected()) {
      sendStop();
    } else if (auto connection = m_connection) {
      connection->close();
    }
  } catch (const std::exception& e) {
    LOG_FLT("Exception on terminate WSChannel: %s", e.what());
  }
  setCallState(kEnding);
  timerOf(m_lossTimer)->cancel();
  timerOf(m_reconnectTimer)->cancel();
  m_engine.onWSChannelClosed(session().get(), this);
}

// ---------------------------------------------------------------------------
// Frames from the gateway

void WSChannel::setWS2SIPSessionId(uint32_t sid) {
  if (m_sbcInfo->sid == 0) {
    m_sbcInfo->sid = sid;
  } else if (m_sbcInfo->sid != sid) {
    Exception::raisef("WSChannel::setWS2SIPSessionId() - try set %u but current id is %u", sid, m_sbcInfo->sid);
  }
}

void WSChannel::setWS2SIPSessionKey(uint32_t key) {
  if (m_sbcInfo->key == 0) {
    m_sbcInfo->key = key;
  } else if (m_sbcInfo->key != key) {
    Exception::raise("WSChannel::setWS2SIPSessionKey() - the gateway's key differs from the current one");
  }
}

void WSChannel::onWelcome(const ::WS2SIP::WelcomeCmd& cmd) {
  std::lock_guard<std::mutex> guard(m_sbcInfo->lock);
  setWS2SIPSessionId(cmd.sid);
  setWS2SIPSessionKey(cmd.key);
  m_sbcInfo->version = cmd.version;
  m_sbcInfo->rtpKey = cmd.rtpKey;
  if (!cmd.sbcURL.empty() && cmd.sbcURL != m_callInfo.sbcUrl) {
    if (downgrades(m_callInfo.sbcUrl, cmd.sbcURL)) {
      LOG_FLT("WSChannel[%p] - refuse to change base URL from '%s' to the plain '%s'", static_cast<void*>(this),
              m_callInfo.sbcUrl.c_str(), cmd.sbcURL.c_str());
    } else {
      LOG_INF("WSChannel[%p] - change base URL from '%s' to '%s'", static_cast<void*>(this),
              m_callInfo.sbcUrl.c_str(), cmd.sbcURL.c_str());
      m_callInfo.sbcUrl = cmd.sbcURL;
    }
  }
  m_sbcInfo->gwUrl = cmd.gatewayURL;
  m_sbcInfo->vqr = cmd.vqr;
  m_sbcInfo->welcomeTime = static_cast<uint32_t>(Utils::getUptimeMs());
  m_sbcInfo->stun = cmd.stun;
}

void WSChannel::onRedirect(const std::string& url) {
  LOG_INF("VOIP:: Redirect to new SBC URL [%s] from [%s]", url.c_str(), m_callInfo.sbcUrl.c_str());
  if (url == m_callInfo.sbcUrl) Exception::raise("Try redirect to same URL");
  if (downgrades(m_callInfo.sbcUrl, url)) {
    LOG_FLT("WSChannel[%p] - refuse redirect from '%s' to the plain '%s'", static_cast<void*>(this),
            m_callInfo.sbcUrl.c_str(), url.c_str());
    terminate();
    return;
  }
  if (m_connection) {
    if (ASIO::IOStream* stream = m_protocol ? m_protocol->getStream() : nullptr)
      if (m_ws.connection() == stream) m_ws.detachConnection(stream);
    m_connection->postClose(true);
  }
  setConnected(false);
  releaseConnection();
  {
    std::lock_guard<std::mutex> guard(m_sbcInfo->lock);
    m_callInfo.sbcUrl = url;
  }
  m_state = kConnecting;
  connect(true);
}

void WSChannel::onResponse(int32_t status, const std::string& sdp) {
  switch (status) {
    case 200:
      onAnswerText(sdp);
      break;
    case 180:
      setCallState(kRinging);
      break;
    case 491: {
      LOG_EVT("Receive 491 on invite response, repeat last notice in 1-2 seconds");
      setBusy(false);
      const auto delay = 1000 + Utils::getUptimeMs() % 1000;
      std::weak_ptr<WSChannel> weak = self();
      timerOf(m_retryTimer)->start(static_cast<uint32_t>(delay), [weak] {
        if (auto channel = weak.lock()) channel->processIfIdle();
      });
      break;
    }
    default:
      LOG_FLT("WSChannel::onResponse() - bad response status %i", status);
      break;
  }
}

void WSChannel::onInvite(const std::string& sdp) {
  onRemoteOffer(MediaParams::paramsFromSDPOffer(sdp, *currentParams()));
}

void WSChannel::onMessage(const std::string& text) { onRTText(text); }

void WSChannel::onChatMsg(const ::WS2SIP::ChatMsg& msg) {
  ChatMessage message;
  message.from = msg.fromSID;
  message.to = msg.toSID;
  message.text = msg.text;
  message.meta = msg.meta;
  onChatMessage(message);
}

void WSChannel::onStoped(const std::string& reason) {
  LOG_INF("Receive STOPED with reason '%s'", reason.c_str());
  setCallState(kEnding);
  close();
}

void WSChannel::onReplaced() {
  LOG_INF("Receive REPLACED ");
  setCallState(kEnding);
  close();
}

void WSChannel::onHello(const ::WS2SIP::HelloCmd& cmd) {
  LOG_PNC("Server sent HELLO ??? [%s, %s, %s]", cmd.fromName.c_str(), cmd.fromNumber.c_str(),
          maskedNumber(cmd.to).c_str());
}

void WSChannel::onDTMF(const std::string& event) { LOG_PNC("Bridge send DTMF [%s]", event.c_str()); }

void WSChannel::onASN(bool) { LOG_PNC("Bridge send ASN mode"); }

}  // namespace gn
