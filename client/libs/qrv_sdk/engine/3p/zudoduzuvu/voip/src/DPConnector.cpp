/*
 * Races several transport stacks to one server and moves the caller's protocol onto the first that
 * connects. start() or startViaGateway() fills m_channels, and connectNext() walks that list,
 * driven by a timer or by the failure of a channel. Events come back through the ReplaceProtocol
 * on top of each stack: success ends in onConnectionReady(), loss in onConnectionFailed(), and
 * checkChannels() reports an error once no channel is left. The state StateClosed, set by stop(),
 * makes callbacks that arrive later do nothing. The target, TLS and timeout fields must be set
 * before the first connectNext(), because Channel::connect() reads them from the connector.
 */
#include "voip/src/DPConnector.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>
#include <vector>

#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/HTTPProxyTransport.h"
#include "common/HTTPURL.h"
#include "common/IOError.h"
#include "common/Logger.h"
#include "common/NetText.h"
#include "common/SSLEngine.h"
#include "common/SSLTransport.h"
#include "libdp/Packets.h"
#include "libnode/Session.h"
#include "voip/src/DPConnection.h"
#include "voip/src/GWTransport.h"
#include "voip/src/VoIPService.h"

namespace gn {

namespace {

// Exact and case-sensitive: an unset variable, "yes" or "1" all count as off.
bool settingIsYes(const char* name) {
  const char* value = std::getenv(name);
  return value && std::strcmp(value, "YES") == 0;
}

const char* yesNo(bool value) { return value ? "YES" : "NO"; }

// Only the text is folded to upper case, so word must be passed in upper case. The length is
// compared first, so text needs no terminating zero.
bool equalsNoCase(Utils::StrRef text, const char* word) {
  const std::size_t n = std::strlen(word);
  if (text.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = text.data()[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

// "host:port" with at most two pieces split at colons, empty pieces skipped;
// false unless there are exactly two.
bool splitProxy(const std::string& text, std::string& host, uint32_t& port) {
  std::vector<std::string> pieces;
  std::size_t i = 0;
  while (i < text.size() && pieces.size() < 2) {
    if (text[i] == ':') {
      ++i;
      continue;
    }
    // The second piece is the whole remainder, further colons included: "host:80:9" gives "host"
    // and "80:9", and strtoul then stops at the colon and yields 80.
    if (pieces.size() == 1) {
      pieces.push_back(text.substr(i));
      break;
    }
    const std::size_t end = text.find(':', i);
    pieces.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
    i = end == std::string::npos ? text.size() : end;
  }
  if (pieces.size() != 2) return false;
  host = pieces[0];
  port = static_cast<uint32_t>(std::strtoul(pieces[1].c_str(), nullptr, 10));
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Channel

DPConnector::Channel::Channel(DPConnector& connector, bool viaProxy, std::string gatewayUrl)
    : connector(&connector), viaProxy(viaProxy), gatewayUrl(std::move(gatewayUrl)) {}

DPConnector::Channel::~Channel() {
  connection.reset();
  QRV_LOG(Log::MA1, "DPConnector::Channel::~Channel()");
}

// Builds the stack from the top down: the replace protocol, then for a gateway GWTransport and
// perhaps TLS, then perhaps the proxy tunnel, with DPConnection at the bottom. host and port name
// the address to dial and are rewritten as layers are added below.
void DPConnector::Channel::connect(DPTransportStat* stat) {
  DPConnector& c = *connector;
  LOG_DBG("DPConnector::Channel::connect(%s:%u => %s:%u) [proxy: %s, gw: %s]", c.m_serverHost.c_str(),
          c.m_serverPort, c.m_targetHost.c_str(), c.m_targetPort, yesNo(viaProxy), gatewayUrl.c_str());
  // Set before anything can throw, so that connectNext() does not pick a channel whose set-up
  // failed a second time.
  started = true;
  auto* replace = new ReplaceProtocol(c.self(), direct());
  Protocols::IProtocol* top = replace;
  std::string host;
  uint32_t port = 0;
  try {
    if (!direct()) {
      Protocols::HTTP::URL url(gatewayUrl);
      std::string gateway = url.host().str();
      gateway += ":" + std::to_string(url.getPort());
      std::string target;
      // The gateway is told the final target when there is one, otherwise the server. After
      // startViaGateway() both are unset and the string is ":0".
      if (!c.m_targetHost.empty() && c.m_targetPort != 0)
        target = c.m_targetHost + ":" + std::to_string(c.m_targetPort);
      else
        target = c.m_serverHost + ":" + std::to_string(c.m_serverPort);
      // Kind 1 is passed on as it is; any other connector kind becomes 2 when a server is set and
      // stays 3 when there is none, as after startViaGateway().
      uint32_t kind = 3;
      if (c.m_kind == 1)
        kind = 1;
      else if (!c.m_serverHost.empty() && c.m_serverPort != 0)
        kind = 2;
      // From here on each layer owns the one above it.
      top = new GWTransport(c.m_loop, top, target, url.path().str(), gateway, kind);
      // TLS is added after GWTransport and so lies beneath it: the gateway exchange itself travels
      // encrypted for these two schemes.
      if (equalsNoCase(url.scheme(), "HTTPS") || equalsNoCase(url.scheme(), "WSS"))
        top = SSLEngine::instance().createTransport(c.m_loop, top, url.host().str());
      host = url.host().str();
      port = url.getPort();
    } else {
      host = c.m_serverHost;
      port = c.m_serverPort;
      if (!c.m_ipv6Prefix.empty()) {
        const uint32_t ip = Utils::str2ip(c.m_serverHost.c_str());
        char tail[32];
        std::snprintf(tail, sizeof tail, "%x%02x:%x%02x", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
        host = c.m_ipv6Prefix + tail;
        LOG_INF("Map IPv4 address [%s] to IPv6 address [%s] for TCP(DP) endpoint", c.m_serverHost.c_str(),
                host.c_str());
      }
    }
    // The address found so far becomes the tunnel's target and the proxy becomes the address to
    // dial, so this layer has to be added last.
    if (viaProxy) {
      auto* tunnel = new ASIO::HTTPProxyTransport(c.m_loop, top);
      tunnel->targetHost = host;
      tunnel->targetPort = port;
      top = tunnel;
      host = proxyHost;
      port = proxyPort;
    }
  } catch (...) {
    // The layers made so far own one another: releasing the lowest frees all.
    top->release(nullptr);
    throw;
  }
  // The connection is stored before connect() is called, because channelOf() recognises a channel
  // by it when callbacks arrive.
  connection = std::make_shared<DPConnection>(stat ? stat->counters() : nullptr, !direct(), c.m_loop, top);
  connection->setIOTimeOut(c.m_ioTimeout, 4);
  connection->connect(host, port, 0);
}

// ---------------------------------------------------------------------------
// ReplaceProtocol

DPConnector::ReplaceProtocol::ReplaceProtocol(std::shared_ptr<DPConnector> connector, bool direct)
    : m_connector(std::move(connector)), m_direct(direct) {}

DPConnector::ReplaceProtocol::~ReplaceProtocol() {
  QRV_LOG(Log::MA1, "DPConnector::ReplaceProtocol::~ReplaceProtocol()");
}

// On a direct channel with a pin or a certificate name this runs twice: first on the plain
// connection, where it starts TLS and returns, then on the TLS stream, where the pin is checked
// and the hand-over goes on. Other channels go straight to the hand-over.
void DPConnector::ReplaceProtocol::onConnected(ASIO::IOStream* stream) {
  IProtocol::onConnected(stream);
  DPConnector& c = *m_connector;
  if (m_direct && (!c.m_fingerprint.empty() || !c.m_certName.empty())) {
    if (!m_tlsStarted) {
      LOG_DBG("Trun ON TLS for DP connection %p", static_cast<void*>(stream));
      // Must go out on the plain stream before the TLS layer is attached, since it announces the
      // switch.
      stream->sendBuffer(new DP::Packets::StartTLS);
      m_tlsStarted = true;
      // With a pin and no name the pin stands in for the name check.
      SSLTransport* tls = SSLEngine::instance().createTransport(
          c.m_loop, this, c.m_certName, c.m_certName.empty() && !c.m_fingerprint.empty());
      tls->attachToStream(stream->shared_from_this());
      return;
    }
    // A stream that is not an OpenSSLTransport yields an empty fingerprint, which cannot equal the
    // non-empty pin, so it is refused. The comparison is exact, so the pin must have the same case
    // and format as the transport's string.
    if (!c.m_fingerprint.empty()) {
      auto* tls = dynamic_cast<OpenSSLTransport*>(stream);
      const std::string received = tls ? tls->getRemoteCertificateFingerprintLower() : std::string();
      if (received != c.m_fingerprint)
        Exception::raisef("Bad SSL certificate fingerprint [%s] != [%s]", c.m_fingerprint.c_str(),
                          received.c_str());
      LOG_DBG("SSL certificate fingerprint  [%s] accepted", received.c_str());
    }
  }
  // The connector may go with the hand-over: keep it for this call.
  std::shared_ptr<DPConnector> keep = m_connector;
  // False means the connector is already closed or no longer knows the channel, for instance when
  // a loser connects late.
  if (!keep->onConnectionReady(stream)) {
    stream->close();
    return;
  }
  // The stream now carries the caller's protocol, which has not yet heard of the connection, so
  // the event is passed on to it.
  if (Protocols::IProtocol* carried = stream->getProtocol()) carried->onConnected(stream);
}

bool DPConnector::ReplaceProtocol::onDataReceived(ASIO::IOStream*, uint8_t*&, uint32_t&) {
  Exception::raise("DPConnector::ReplaceProtocol::onDataReceived() ....");
}

// The local reference keeps the connector alive even if handling the failure releases this
// protocol and its own reference.
void DPConnector::ReplaceProtocol::onDisconnected(ASIO::IOStream* stream) {
  std::shared_ptr<DPConnector> keep = m_connector;
  keep->onConnectionFailed(stream);
}

// ---------------------------------------------------------------------------
// DPConnector

DPConnector::DPConnector(ASIO::EventLoop& loop, Protocols::IProtocol* protocol, DPTransportStat* stat,
                         DP::Session* session, uint32_t kind)
    : IOStream("DPConnector", protocol),
      m_loop(loop),
      m_stat(stat),
      m_session(session),
      m_kind(kind),
      m_timer(loop.m_ioService) {
  QRV_LOG(Log::MA2, "DPConnector::DPConnector(%p)", static_cast<void*>(this));
}

DPConnector::~DPConnector() {
  QRV_LOG(Log::MA2, "DPConnector::~DPConnector(%p)", static_cast<void*>(this));
  stop();
}

// Needs a shared_ptr owner, so it cannot be used from the constructor or destructor.
std::shared_ptr<DPConnector> DPConnector::self() {
  return std::static_pointer_cast<DPConnector>(shared_from_this());
}

void DPConnector::start(const std::string& serverHost, uint32_t serverPort, uint32_t ioTimeout,
                        const std::string& targetHost, uint32_t targetPort, const std::string& fingerprint,
                        const std::string& certName, const std::string& gatewayUrl, const std::string& ipv6Prefix) {
  m_serverHost = serverHost;
  m_serverPort = serverPort;
  m_ioTimeout = ioTimeout;
  m_targetHost = targetHost;
  m_targetPort = targetPort;
  m_fingerprint = fingerprint;
  m_certName = certName;
  m_ipv6Prefix = ipv6Prefix;
  LOG_INF("Starting DP Connector[%p] to [%s:%u => %s:%u]", static_cast<void*>(this), serverHost.c_str(), serverPort,
          targetHost.c_str(), targetPort);
  // Any one of these three conditions drops the direct pair; the gateway URL's pair is still added
  // below, in the order in which the channels will start.
  if (!VoIPService::instance().directConnectionsAllowed()) {
    LOG_INF("DPConnector[%p] - ignore direct connections (disabled by config)", static_cast<void*>(this));
  } else if (settingIsYes("ZV_FORCE_USE_GW")) {
    LOG_WRN("DPConnector[%p] - ignore direct connections (ZV_FORCE_USE_GW set to YES)", static_cast<void*>(this));
  } else if (m_stat && !m_stat->isDirectoAllowed(m_kind)) {
    LOG_WRN("DPConnector[%p] - ignore direct connections (by DP transport statistic)", static_cast<void*>(this));
  } else {
    addChannel(false, "");
    addChannel(true, "");
  }
  addChannel(false, gatewayUrl);
  addChannel(true, gatewayUrl);
  firstConnect();
}

void DPConnector::firstConnect() {
  // While this is set, checkChannels() posts its verdict to the loop instead of calling the owner
  // from within start().
  m_starting = true;
  connectNext();
  m_starting = false;
}

void DPConnector::startViaGateway(const std::string& gatewayUrl, uint32_t ioTimeout) {
  m_ioTimeout = ioTimeout;
  addChannel(false, gatewayUrl);
  addChannel(true, gatewayUrl);
  firstConnect();
}

// A channel that cannot be used is left out without an error to the caller. If that leaves the
// list empty, connectNext() goes straight to checkChannels(), which reports the failure.
void DPConnector::addChannel(bool viaProxy, const std::string& gatewayUrl) {
  if (!viaProxy && settingIsYes("ZV_FORCE_USE_PROXY")) {
    LOG_WRN("DPConnector[%p] - ignore connection without HTTP proxy (ZV_FORCE_USE_PROXY set to YES)",
            static_cast<void*>(this));
    return;
  }
  std::string proxyHost;
  uint32_t proxyPort = 0;
  if (viaProxy) {
    const std::string proxy = VoIPService::instance().proxy();
    if (proxy.empty()) return;
    if (!splitProxy(proxy, proxyHost, proxyPort)) {
      LOG_PNC("Incorrect proxy address format '%s'. Ignore proxy channels", proxy.c_str());
      return;
    }
  }
  if (!gatewayUrl.empty()) {
    // Parsed only to test it; connect() parses the URL again. A malformed URL thus costs no turn
    // in the race.
    try {
      Protocols::HTTP::URL check(gatewayUrl);
    } catch (const std::exception& e) {
      LOG_PNC("Failed to add DPConnector channel with incorrect GW URL '%s'. %s", gatewayUrl.c_str(), e.what());
      return;
    }
  }
  // A std::list keeps elements in place, so Channel pointers from channelOf() stay valid while
  // others are added or erased.
  Channel& channel = m_channels.emplace_back(*this, viaProxy, gatewayUrl);
  channel.proxyHost = proxyHost;
  channel.proxyPort = proxyPort;
}

// Starts the first channel not yet started and arms the timer for the next. One that throws is
// marked failed and the next is tried at once. With the default interval and no failures, starts
// fall at 0, 1200, 2400 and 3600 ms.
void DPConnector::connectNext() {
  m_timer.cancel();
  for (Channel& channel : m_channels) {
    if (channel.started) continue;
    try {
      channel.connect(m_stat.get());
    } catch (const std::exception& e) {
      LOG_FLT("DPConnector[%p] Can't start channel. %s", static_cast<void*>(this), e.what());
      channel.failed = true;
      continue;
    }
    m_timer.expires_after(m_interval);
    // The pending wait holds only a weak reference, so the timer does not keep an abandoned
    // connector alive.
    std::weak_ptr<IOStream> weak = weak_from_this();
    m_timer.async_wait([weak](const boost::system::error_code& ec) {
      if (std::shared_ptr<IOStream> alive = weak.lock()) static_cast<DPConnector*>(alive.get())->onTimer(ec);
    });
    return;
  }
  checkChannels();
}

// cancel() cannot recall a handler that is already queued with success, hence the state check
// beside the aborted code.
void DPConnector::onTimer(const boost::system::error_code& ec) {
  if (ec == boost::asio::error::operation_aborted || getState() == StateClosed) return;
  connectNext();
}

// The stream may be an upper layer such as TLS, so both sides are reduced with getConnection()
// before comparing. Channels without a connection are skipped, and null means no match.
DPConnector::Channel* DPConnector::channelOf(ASIO::IOStream* stream) {
  if (!stream) return nullptr;
  ASIO::IOStream* base = stream->getConnection();
  for (Channel& channel : m_channels)
    if (channel.connection && channel.connection->getConnection() == base) return &channel;
  return nullptr;
}

bool DPConnector::onConnectionReady(ASIO::IOStream* stream) {
  LOG_DBG("DPConnector[%p]::onConnectionReady(%p)", static_cast<void*>(this), static_cast<void*>(stream));
  if (getState() == StateClosed) return false;
  Channel* channel = channelOf(stream);
  if (!channel) return false;
  LOG_INF("DP Connector[%p] established via [%s] (HTTP proxy: %s)", static_cast<void*>(this),
          channel->direct() ? "DIRECT" : channel->gatewayUrl.c_str(), yesNo(channel->viaProxy));
  // Sent before the protocol is moved, so it precedes anything the protocol writes. Gateway
  // channels have already given the target to GWTransport.
  if (channel->direct() && !m_targetHost.empty() && m_targetPort != 0) {
    LOG_DBG("Send CONNECT [%s:%u] command to DP direct connection", m_targetHost.c_str(), m_targetPort);
    auto* connect = new DP::Packets::Connect;
    connect->setIp(Utils::str2ip(m_targetHost.c_str()));
    connect->setPort(static_cast<uint16_t>(m_targetPort));
    stream->sendBuffer(connect);
  }
  Protocols::IProtocol* replaced = stream->takeProtocol();
  stream->setProtocol(takeProtocol());
  std::shared_ptr<DPConnector> keep = self();
  if (m_kind == 1 && m_session) {
    // The empty job holds a reference until the loop runs it, so the connector outlives this call
    // stack even if the session drops its own.
    m_loop.post([keep] {});
    m_session->replaceServerConnection(keep, stream->shared_from_this());
  }
  // Released later from the loop, because this call was made from inside that protocol's
  // onConnected().
  m_loop.postRelease(replaced);
  if (m_stat) channel->connection->setTransportStat(m_stat.get(), m_kind);
  // The winner must leave the list before stop(), which closes every connection still in it. After
  // the erase, channel is dangling.
  for (auto it = m_channels.begin(); it != m_channels.end(); ++it) {
    if (&*it != channel) continue;
    m_channels.erase(it);
    break;
  }
  stop();
  return true;
}

// When the channel next in line has not started, it starts now instead of waiting for the timer: a
// refusal after 50 ms starts the second channel at 50 ms. If channel 1 fails while 2 is already
// under way, channel 3 still waits for the timer.
void DPConnector::onConnectionFailed(ASIO::IOStream* stream) {
  LOG_DBG("DPConnector[%p]::onConnectionFailed(%p)", static_cast<void*>(this), static_cast<void*>(stream));
  if (getState() == StateClosed) return;
  Channel* channel = channelOf(stream);
  if (channel) {
    channel->failed = true;
    for (auto it = m_channels.begin(); it != m_channels.end(); ++it) {
      if (&*it != channel) continue;
      ++it;
      if (it != m_channels.end() && !it->started) {
        connectNext();
        return;
      }
      break;
    }
  }
  checkChannels();
}

// Channels not yet started count as pending, so the error comes only when all have failed or the
// list is empty. The extra reference guards against the owner dropping the connector inside
// onIOError().
void DPConnector::checkChannels() {
  for (const Channel& channel : m_channels)
    if (!channel.failed) return;
  std::shared_ptr<IOStream> keep = shared_from_this();
  if (m_starting) {
    // Not inside start: the owner has not got the connector back yet.
    m_loop.post([keep, this] {
      if (getState() != StateClosed) checkChannels();
    });
    return;
  }
  LOG_FLT("DP Connector[%p] failed to connect", static_cast<void*>(this));
  onIOError(OpConnect, ASIO::Error("All transports failed to connect", -1));
}

// The state is set and the list emptied before any connection is closed, so callbacks caused by
// closing find a closed connector and do not alter the list being walked. A repeated call finds
// nothing to close.
void DPConnector::stop() {
  setState(StateClosed);
  std::list<Channel> channels;
  channels.swap(m_channels);
  for (Channel& channel : channels)
    if (channel.connection) channel.connection->close();
  channels.clear();
  m_timer.cancel();
}

// When the owner closes the connector in mid-race, this also ends the attempts still running.
void DPConnector::onClosed() {
  IOStream::onClosed();
  stop();
}

const char* DPConnector::opName(uint32_t op) {
  if (op == OpConnect) return "CONNECT";
  return IOStream::opName(op);
}

// The address getters answer with an empty string instead of throwing, so they can be used for
// logging during the race.
std::string DPConnector::getLocalAddress() { return std::string(); }
std::string DPConnector::getRemoteAddress() { return std::string(); }

void DPConnector::setIOTimeOut(uint32_t, uint32_t) { Exception::raise("DPConnector::setIOTimeOut() - not supported"); }
void DPConnector::setNoDelay(bool) { Exception::raise("DPConnector::setNoDelay() - not supported"); }
void DPConnector::setSysSNDBuf(int32_t) { Exception::raise("DPConnector::setSysSNDBuf() - not supported"); }
int32_t DPConnector::getSysSNDBuf() { Exception::raise("DPConnector::getSysSNDBuf() - not supported"); }
void DPConnector::setSysRCVBuf(int32_t) { Exception::raise("DPConnector::setSysRCVBuf() - not supported"); }
int32_t DPConnector::getSysRCVBuf() { Exception::raise("DPConnector::getSysRCVBuf() - not supported"); }
void DPConnector::requestData(uint8_t*, uint32_t) { Exception::raise("DPConnector::requestData() - not supported"); }

// Takes ownership even though it fails: the buffer is released before the throw, so the caller
// must not release it again. Null is accepted.
void DPConnector::sendBuffer(Utils::IBuffer* buffer) {
  if (buffer) buffer->release();
  Exception::raise("DPConnector::sendBuffer() - not supported");
}

}  // namespace gn
