/*
 * Runs one server connection at a time and moves the client state with it, from Connecting through
 * LoggingIn and Established to Disconnected. connect nests the chat protocol in TLS and then in a
 * proxy tunnel as needed, and gives the outermost layer to the socket stream. Once the protocol is
 * up, login sends the stored credentials, and routeReply matches incoming packets to waiting
 * requests by id. The registry holds one reference to each request until its last reply, a
 * disconnect or a reset. Every new connection starts with reset, which detaches the old protocol
 * and empties the registry.
 */
#include "ucc/Transport.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include <boost/asio/ip/address.hpp>

#include "common/BaseHTTPLoader.h"
#include "common/ClientConnection.h"
#include "common/Exception.h"
#include "common/HTTPProxyTransport.h"
#include "common/HTTPURL.h"
#include "common/Logger.h"
#include "common/Processor.h"
#include "common/SSLEngine.h"
#include "common/SSLTransport.h"
#include "common/Version.h"
#include "ucc/BaseRequest.h"
#include "ucc/ClientImpl.h"
#include "ucc/Error.h"
#include "ucc/LoginRequest.h"
#include "ucc/Protocol.h"
#include "ucc/RosterContactInfo.h"
#include "ucp/pkt/SessionPackets.h"

namespace UCC {

namespace {

constexpr uint32_t kTicks = 4;

bool schemeIs(Utils::StrRef scheme, const char* name) {
  const size_t n = std::strlen(name);
  // The lengths are compared first because strncasecmp looks at n characters only: without that,
  // "httpsx" would match "https".
  return scheme.length() == n && strncasecmp(scheme.data(), name, n) == 0;
}

// "localhost", or an address of 127.0.0.0/8 or ::1.
bool isLoopbackHost(const std::string& host) {
  if (strcasecmp(host.c_str(), "localhost") == 0) return true;
  std::string bare = host;
  // URL hosts carry IPv6 addresses in brackets, which make_address does not parse: "[::1]" becomes
  // "::1".
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(bare, ec);
  // A name that is not an address fails to parse and counts as remote; nothing is resolved here.
  return !ec && address.is_loopback();
}

}  // namespace

Transport::Transport(ClientImpl& client) : m_client(client) {}

// reset uses the client's loop and listener, so both must still exist when the transport goes.
Transport::~Transport() { reset(); }

bool Transport::isConnected() const { return m_connection && m_connection->isConnected(); }

void Transport::connect(const ConnectionInfo& info) {
  LOG_DBG("UCC::Transport connect ...");
  reset();
  // Raised after the old connection is torn down, so a step posted for it sees a different number
  // and can drop out.
  ++m_generation;
  m_closing = false;
  m_info = info;
  // Set before anything can fail: reportError ignores errors of a disconnected client and takes
  // the error category from the state.
  m_client.setState(Connecting);
  const TransportSettings& settings = m_client.settings();
  std::unique_ptr<Protocols::HTTP::URL> url;
  try {
    url = std::make_unique<Protocols::HTTP::URL>(info.serverUrl);
  } catch (const std::exception& e) {
    LOG_PNC("UCC::Transport fail start connection: %s", e.what());
    failConnect(e.what());
    return;
  }
  const std::string host = url->host().str();
  const bool secure = schemeIs(url->scheme(), "https") || schemeIs(url->scheme(), "wss");
  if (!secure && !settings.allowPlainRemote && !isLoopbackHost(host)) {
    // The login carries the password and the access token.
    LOG_FLT("UCC::Transport refuse plain connection to [%s]: only loopback hosts are reached without TLS",
            host.c_str());
    failConnect("Plain connection to a remote chat server refused");
    return;
  }
  std::string hostPort;
  url->getHostPort(hostPort);
  std::string target;
  url->appendRequestTarget(target);

  auto* protocol = new Protocol(m_client, hostPort, target);
  Protocols::IProtocol* outer = protocol;
  m_protocol = protocol;
  try {
    if (secure) {
      try {
        outer = SSLEngine::instance().createTransport(m_client.loop(), protocol, host);
      } catch (...) {
        // Nothing owns the protocol yet if the TLS wrapper could not be made, so it is deleted
        // here. The pointer is cleared first, or reset, reached through failConnect, would call
        // detach on a deleted object.
        m_protocol = nullptr;
        delete protocol;
        throw;
      }
    }
    std::string connectHost = host;
    uint32_t connectPort = url->getPort();
    const ASIO::BaseHTTPLoader::Proxy proxy = ASIO::BaseHTTPLoader::getDefaultProxy();
    if (!proxy.host.empty() && proxy.port != 0) {
      LOG_DBG("UCC:: use HTTP proxy [%s]:[%u] for connection", proxy.host.c_str(), proxy.port);
      // The tunnel goes around the TLS layer, so TLS is spoken with the chat server through the
      // proxy. With server port 443 and proxy port 3128, the tunnel asks for 443 while the socket
      // connects to 3128.
      auto* tunnel = new ASIO::HTTPProxyTransport(m_client.loop(), outer);
      tunnel->targetHost = host;
      tunnel->targetPort = connectPort;
      outer = tunnel;
      connectHost = proxy.host;
      connectPort = proxy.port;
    }
    auto connection = std::make_shared<ASIO::ClientConnection>(m_client.loop(), outer, "ClientConnection");
    m_connection = connection;
    connection->setIOTimeOut(settings.connectTimeoutSec, kTicks);
    connection->connect(connectHost, connectPort, settings.connectTimeoutSec);
  } catch (const std::exception& e) {
    LOG_PNC("UCC::Transport fail start connection: %s", e.what());
    if (m_connection) {
      m_connection->close();
    } else {
      failConnect(e.what());
    }
  }
}

void Transport::adopt(const std::shared_ptr<ASIO::IOStream>& stream, Protocol* protocol, const ConnectionInfo& info) {
  reset();
  ++m_generation;
  // Kept because login reads its credentials from m_info later; the server URL is not used on this
  // path.
  m_info = info;
  m_client.setState(Connecting);
  m_protocol = protocol;
  m_connection = stream;
}

void Transport::failConnect(const char* text) {
  // The report must come before the state change, since reportError drops errors once the client
  // is Disconnected.
  reportError(Error::ConnectionFailed, Error::kNoCode, text);
  reset();
  m_client.setState(Disconnected);
}

void Transport::close() {
  LOG_DBG("UCC::Transport close ...");
  if (isConnected()) {
    // On a live connection only the Bye goes out; the socket is not closed here. The flag is set
    // first, so packets arriving from now on can be recognised as too late.
    m_closing = true;
    send(new UCP::PKT::Bye());
    return;
  }
  LOG_DBG("UCC::Transport not connected, close the socket now");
  if (m_connection) {
    m_connection->close();
  }
  // A stream that never came up tells nobody of its end.
  if (m_client.state() != Disconnected) onDisconnected();
}

void Transport::send(UCP::PKT::BasePacket* packet) {
  ASIO::IOStream* stream = m_protocol ? m_protocol->getStream() : nullptr;
  if (!stream || !isConnected()) {
    LOG_PNC("Drop send out data, transport not connected");
    // The caller's reference is given up on this path too, so callers never release a packet after
    // send.
    packet->release();
    return;
  }
  stream->sendBuffer(packet);
}

// Takes over the caller's reference. If the id is already taken, the new request replaces the old
// one, whose reference is dropped.
void Transport::registerRequest(BaseRequest* request) {
  auto [it, added] = m_requests.emplace(request->id(), request);
  if (!added) {
    it->second->release();
    it->second = request;
  }
  m_client.listener().uccRequestStarted(request->id());
}

void Transport::routeReply(UCP::PKT::BasePacket& packet) {
  const uint32_t id = packet.requestId();
  auto it = m_requests.find(id);
  if (it == m_requests.end()) {
    LOG_PNC("UCC:: Request %u not found", id);
    return;
  }
  BaseRequest* request = it->second;
  // False means more packets are to come and the request stays registered; a history request, for
  // example, receives its messages one by one before the final Ok.
  if (!request->reply(packet)) return;
  // The handler may have reset the registry (a refused login closes).
  it = m_requests.find(id);
  // Comparing the pointer as well as the id covers a handler that emptied the registry and put
  // another request under the same id.
  if (it == m_requests.end() || it->second != request) return;
  m_requests.erase(it);
  request->release();
  m_client.listener().uccRequestFinished(id);
}

void Transport::login() {
  // From here until onLoginComplete an error is reported as a failed authentication.
  m_client.setState(LoggingIn);
  // Without a tag of the owner's, the chat library's own version.
  static const std::string kDefaultTag = [] {
    // Yields "WIN_0.99.0", built once on the first login.
    static const Utils::Version kLibraryVersion(0, 99, 0);
    char text[48];
    std::snprintf(text, sizeof text, "WIN_%u.%u.%u", static_cast<unsigned>(kLibraryVersion.major),
                  static_cast<unsigned>(kLibraryVersion.minor), static_cast<unsigned>(kLibraryVersion.build));
    return std::string(text);
  }();
  LoginParams params;
  params.loginFlag = m_info.loginFlag;
  params.options = m_info.loginOptions;
  params.login = m_info.login;
  params.password = m_info.password;
  params.accessToken = m_info.accessToken;
  params.device[0] = m_info.device1;
  params.device[1] = m_info.device2;
  params.device[2] = m_info.device3;
  params.device[3] = m_info.device4;
  params.tag = m_client.tag().empty() ? std::string_view(kDefaultTag) : std::string_view(m_client.tag());
  auto* request = new LoginRequest(m_client, params);
  // send uses up one reference, while the request goes on holding the packet for its own use.
  request->packet()->addRef();
  send(request->packet());
  registerRequest(request);
}

void Transport::onLoginComplete(RosterContactInfo* contact) {
  // The contact is stored before the state changes, so whatever reacts to Established already
  // finds it.
  m_client.setMyContact(contact);
  m_client.setState(Established);
  m_client.sendOwnStatus();
}

void Transport::sendPing() {
  auto* ping = new UCP::PKT::Ping();
  ping->setState(UCP::PKT::Ping::AskAnswer);
  send(ping);
}

void Transport::setIOTimeout(uint32_t seconds) {
  if (!m_connection) {
    LOG_PNC("UCC:: Can't set transport IO Timeout to %u sec", seconds);
    return;
  }
  m_connection->setIOTimeOut(seconds, kTicks);
}

void Transport::onDisconnected() {
  // Listener calls below may drop the client's last outside reference. This one covers the method
  // itself, and the copy in the posted empty function keeps the client until a later turn of the
  // loop.
  RefObj::Ptr keep(&m_client);
  m_client.loop().post([keep] {});
  // Done before the requests are aborted, so errors raised by their handlers are ignored and a
  // close from a handler does not run this method again.
  m_client.setState(Disconnected);
  // Requests leave the registry one by one: a handler may start another.
  while (!m_requests.empty()) {
    auto it = m_requests.begin();
    BaseRequest* request = it->second;
    const uint32_t id = it->first;
    m_requests.erase(it);
    request->abort();
    request->release();
    m_client.listener().uccRequestFinished(id);
  }
  reset();
}

void Transport::reportError(uint32_t kind, uint32_t code, const std::string& text) {
  const uint32_t state = m_client.state();
  if (state == Disconnected) {
    LOG_WRN("UCC:: Ignore error 0x%X '%s; for disconnected client", code, text.c_str());
    return;
  }
  // The error starts with one reference, released after the listener call; a listener that keeps
  // it must add its own.
  auto* error = new Error(kind);
  error->code = code;
  error->message = text;
  if (state == Connecting) {
    error->category = Error::CannotConnect;
    error->description = "Can't connect to chat server.";
  } else if (state == LoggingIn) {
    error->category = Error::AuthenticationFailed;
    error->description = "Authentication failed.";
  } else {
    error->category = Error::ConnectionLost;
    error->description = "Connection with chat server lost.";
  }
  m_client.listener().uccError(error);
  error->release();
}

void Transport::reset() {
  // The protocol is cut off before the stream closes, so it no longer takes part in what the close
  // sets off.
  if (m_protocol) {
    m_protocol->detach();
    m_protocol = nullptr;
  }
  if (m_connection) {
    // The stream may be inside one of its own handlers: it goes from a
    // later turn of the loop (and releases the detached protocol then).
    std::shared_ptr<ASIO::IOStream> connection = std::move(m_connection);
    connection->close();
    m_client.loop().post([connection] {});
  }
  // Unlike onDisconnected, this does not call abort: the requests are released without a result,
  // and the listener only learns that they are finished.
  while (!m_requests.empty()) {
    auto it = m_requests.begin();
    BaseRequest* request = it->second;
    const uint32_t id = it->first;
    m_requests.erase(it);
    request->release();
    m_client.listener().uccRequestFinished(id);
  }
}

}  // namespace UCC
