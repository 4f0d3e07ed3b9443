/*
 * Keeps one session with the service alive over a series of connections. connect() writes the
 * hello into a freshly reset session and opens the first connection; onWelcome() stores the sid
 * and key with which onConnectionLost() can later open the next one. Two timers drive recovery:
 * one delays each resumption, the other limits how long the session may stay without a connection.
 * Code that ends a connection on purpose calls forget() on its protocol first, so that the end is
 * not taken for a loss. Service commands go on to the owner, mostly as closures that run later on
 * the UI thread.
 */
#include "spc/Connector.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>

#include "common/BaseHTTPLoader.h"
#include "common/ClientConnection.h"
#include "common/Exception.h"
#include "common/HTTPProxyTransport.h"
#include "common/HTTPURL.h"
#include "common/Logger.h"
#include "common/Processor.h"
#include "common/SSLEngine.h"
#include "common/SSLTransport.h"
#include "spc/AChatList.h"
#include "spc/AHistory.h"
#include "spc/NetClient.h"
#include "spc/Protocol.h"

namespace SPC {

const char kPlatformName[] = "LINUX";

Utils::Version libraryVersion() { return Utils::Version(0, 17, 1); }

std::string defaultUserAgent() {
  const Utils::Version v = libraryVersion();
  // Three ten-digit numbers would make 48 characters with this platform name, so the text is not
  // cut.
  char text[96];
  std::snprintf(text, sizeof text, "DodUZA %u.%u.%u on %s", static_cast<unsigned>(v.major),
                static_cast<unsigned>(v.minor), static_cast<unsigned>(v.build), kPlatformName);
  return text;
}

bool isLoopbackHost(const std::string& host) {
  // An IPv6 host may arrive with or without its URL brackets, so both spellings are compared.
  if (strcasecmp(host.c_str(), "localhost") == 0 || host == "::1" || host == "[::1]") return true;
  // 127.0.0.0/8 written as a dotted quad.
  unsigned a = 0, b = 0, c = 0, d = 0;
  char tail = 0;
  return std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a == 127 &&
         b < 256 && c < 256 && d < 256;
}

std::string loggableURL(const std::string& url) {
  std::string out = url;
  // Every "key" parameter is treated, not just the first: "?sid=5&key=abc&x=1" becomes
  // "?sid=5&key=***&x=1".
  for (size_t pos = 0; (pos = out.find("key=", pos)) != std::string::npos;) {
    // Skips names that merely end in "key", such as "monkey=". A match at position 0 has no
    // character before it and is treated as a parameter.
    if (pos > 0 && out[pos - 1] != '?' && out[pos - 1] != '&') {
      pos += 4;
      continue;
    }
    const size_t start = pos + 4;
    const size_t end = out.find('&', start);
    out.replace(start, (end == std::string::npos ? out.size() : end) - start, "***");
    // Goes on behind the three stars, so text already replaced is not searched again.
    pos = start + 3;
  }
  return out;
}

namespace {

bool schemeIs(Utils::StrRef scheme, const char* a, const char* b) {
  // strcasecmp needs a terminated string, hence the copy of the view.
  const std::string s = scheme.str();
  return strcasecmp(s.c_str(), a) == 0 || strcasecmp(s.c_str(), b) == 0;
}

// Any other scheme counts as plain text, which startConnection() refuses unless it is allowed or
// the host is loopback.
bool isSecureURL(const Protocols::HTTP::URL& url) { return schemeIs(url.scheme(), "https", "wss"); }

// RFC 3986 unreserved characters stay, everything else becomes %XX.
std::string percentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte above 0x7F in a signed char would give a negative index into
  // kHex. '+' is 0x2B and becomes "%2B".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The softphone protocol on a connection, below any transports.
Protocol* findProtocol(ASIO::IOStream* stream) {
  Protocols::IProtocol* p = stream ? stream->getProtocol() : nullptr;
  // startConnection() puts at most a TLS transport and a proxy tunnel around the protocol, so a
  // few steps inwards suffice. A null stream or a layer that is no stream ends the walk with null.
  for (int depth = 0; p && depth < 4; ++depth) {
    if (auto* protocol = dynamic_cast<Protocol*>(p)) return protocol;
    auto* inner = dynamic_cast<ASIO::IOStream*>(p);
    p = inner ? inner->getProtocol() : nullptr;
  }
  return nullptr;
}

}  // namespace

// The session reports to this object as its listener. The Ref members own the timers, while the
// raw pointers give typed access to the same objects and are valid as long as the Refs are.
Connector::Connector(NetClient& owner) : m_owner(owner) {
  m_session = std::make_unique<SPP::Session>(true, *this);
  auto* resume = new ASIO::Timer(owner.processor().m_ioService);
  auto* lost = new ASIO::Timer(owner.processor().m_ioService);
  m_resumeTimerRef = RefObj::Ptr::adopt(resume);
  m_lostTimerRef = RefObj::Ptr::adopt(lost);
  m_resumeTimer = resume;
  m_lostTimer = lost;
}

Connector::~Connector() {
  // The timer callbacks capture a bare this, so none may be left to fire once the object is gone.
  cancelTimers();
  if (m_connection) {
    if (Protocol* protocol = findProtocol(m_connection.get())) protocol->forget();
  }
  m_session.reset();
}

void Connector::cancelTimers() {
  m_resumeTimer->cancel();
  m_lostTimer->cancel();
}

void Connector::flushPending() {
  SPP::FrameWriter& writer = m_session->frameWriter();
  if (writer.hasContent()) writer.flush();
}

// Begins a new session, whatever went before. The order counts: the old session says BYE on its
// own connection before the reset, and the hello follows the reset so that it belongs to the new
// session.
void Connector::connect(const AClient::ConnectSettings& settings) {
  if (m_connection) {
    if (Protocol* protocol = findProtocol(m_connection.get())) protocol->forget();
    m_session->frameWriter().bye();
    flushPending();
    // closeConnection() answers false when the session has no connection of its own, as during a
    // handshake; the connection is then closed directly.
    if (!m_session->closeConnection()) m_connection->postClose(false);
    m_connection.reset();
  }
  // A resumption still waiting from the old session would otherwise open a second connection
  // beside the new one.
  cancelTimers();
  m_session->reset();
  // With an empty sid, a loss before the first welcome is reported as a lost server instead of
  // being resumed.
  m_sid.clear();
  m_key.clear();
  // These defaults hold until a welcome brings the service's own values.
  m_ioTimeout = kDefaultIOTimeout;
  m_sessionWaitTime = kDefaultSessionWait;
  m_allowPlainText = settings.allowPlainText;
  SPP::HelloCmd hello;
  hello.version = kHelloVersion;
  hello.myName = settings.myName;
  hello.subscriptionId = settings.subscriptionId;
  hello.subscriptionToken = settings.subscriptionToken;
  hello.app = settings.app;
  hello.ua = settings.ua.empty() ? defaultUserAgent() : settings.ua;
  m_session->frameWriter().hello(hello);
  flushPending();
  // Stored without sid and key; resumeURL() adds them afresh for each attempt, so they never pile
  // up.
  m_serverURL = settings.url;
  startConnection(m_serverURL);
}

// Serves both first connections and resumptions. The layers are built from the inside out:
// protocol, then TLS for a secure URL, then the proxy tunnel. Whatever throws on the way ends in
// the catch block, which gives the session up instead of trying again.
void Connector::startConnection(const std::string& text) {
  try {
    const Protocols::HTTP::URL url(text);
    const bool secure = isSecureURL(url);
    const std::string host = url.host().str();
    // Checked on every attempt, so a resumption is bound by the same rule as the first connection.
    if (!secure && !m_allowPlainText && !isLoopbackHost(host))
      Exception::raisef("plain-text connection to [%s] refused", host.c_str());
    std::string target;
    url.appendRequestTarget(target);
    std::string hostPort;
    url.getHostPort(hostPort);
    ASIO::EventLoop& loop = m_owner.processor();
    auto* protocol = new Protocol(&m_owner, target, hostPort);
    Protocols::IProtocol* outer = protocol;
    if (secure) {
      try {
        outer = SSLEngine::instance().createTransport(loop, protocol, host);
      } catch (...) {
        // If createTransport() throws, nothing has taken over the protocol yet, so it is deleted
        // here before the outer handler reports the failure.
        delete protocol;
        throw;
      }
    }
    std::string connectHost = host;
    uint32_t connectPort = url.getPort();
    const ASIO::BaseHTTPLoader::Proxy proxy = ASIO::BaseHTTPLoader::getDefaultProxy();
    if (!proxy.host.empty() && proxy.port != 0) {
      LOG_DBG("SPC:: use HTTP proxy [%s]:[%u] for connection", proxy.host.c_str(), proxy.port);
      // The tunnel goes around the TLS transport, so TLS runs through the proxy to the service
      // itself. Only the TCP connection is redirected to the proxy; the tunnel keeps the real host
      // and port.
      auto* tunnel = new ASIO::HTTPProxyTransport(loop, outer);
      tunnel->targetHost = host;
      tunnel->targetPort = url.getPort();
      outer = tunnel;
      connectHost = proxy.host;
      connectPort = proxy.port;
    }
    m_connection = std::make_shared<ASIO::ClientConnection>(loop, outer, "ClientConnection");
    // m_ioTimeout is only tested for 0 here, which means no watchdog; its value is applied when a
    // welcome arrives.
    if (m_ioTimeout != 0) m_connection->setIOTimeOut(30, 4);
    m_connection->connectAll(connectHost, connectPort, 0);
    m_owner.setState(AClient::Connecting);
  } catch (const std::exception& e) {
    // The text may be a resumption URL, so its key is hidden before logging.
    LOG_FLT("SPC::Connector fail start connection to url [%s]: %s", loggableURL(text).c_str(),
            e.what());
    m_connection.reset();
    // The error is posted before the loss, so the client learns the cause first. onServerLost()
    // then also stops a running lost timer.
    m_owner.postError(1, 1, e.what());
    m_owner.onServerLost();
  }
}

void Connector::disconnect(std::function<void()> ended, uint32_t waitMs) {
  Protocol* protocol = m_connection ? findProtocol(m_connection.get()) : nullptr;
  // Done before anything is closed, so that the end of the connection does not start a resumption.
  if (protocol) protocol->forget();
  m_session->frameWriter().bye();
  flushPending();
  // Waiting makes sense only if someone wants the answer and the session really has a connection;
  // in the other cases ended runs before this method returns.
  if (ended && protocol && m_session->isConnected()) {
    // The connection reads on until the service answers our close (or the
    // stream ends), so the BYE has been read when ended is called.
    m_session->closeConnectionOnAnswer();
    protocol->whenEnded(std::move(ended), waitMs);
  } else {
    // A connection still in its handshake is not the session's: close it here.
    if (!m_session->closeConnection() && m_connection) m_connection->postClose(false);
    if (ended) ended();
  }
  // From here hasConnection() is false, even while the closing handshake is still going on.
  m_connection.reset();
  cancelTimers();
}

bool Connector::onConnected() {
  // Already registered means this connection resumed a session, so the client leaves Reconnecting.
  // On a first connection the state waits for onRegistered().
  if (m_owner.isActive() && m_owner.isRegistered()) m_owner.setState(AClient::Registered);
  m_lostTimer->cancel();
  // The owner may have disconnected while the handshake ran; false tells the caller that the
  // connection is no longer wanted.
  return m_owner.isActive();
}

void Connector::onConnectionLost() {
  if (!m_owner.isActive()) return;
  m_connection.reset();
  // No welcome has come yet, so there is no session to resume and the server is reported lost at
  // once.
  if (m_sid.empty()) {
    m_owner.onServerLost();
    return;
  }
  m_owner.setState(AClient::Reconnecting);
  // Each loss waits the same before the resumption; the lost timer ends the
  // session once the server's session wait time has passed.
  LOG_INF("SPC::Connector resume the session in %u ms", m_resumeDelayMs);
  m_resumeTimer->start(m_resumeDelayMs, [this] { onResumeTimer(); });
  // A timer already running is left alone, so repeated failures share one limit: with a 40 second
  // wait, a loss at 0 s and another at 10 s still end the session at 40 s. onConnected() stops it,
  // and a later loss starts the full wait again.
  if (!m_lostTimer->active()) {
    LOG_DBG("Start lost timer %u sec", m_sessionWaitTime);
    m_lostTimer->start(m_sessionWaitTime * 1000, [this] { onLostTimer(); });
  }
}

std::string Connector::resumeURL() const {
  const char separator = m_serverURL.find('?') == std::string::npos ? '?' : '&';
  return m_serverURL + separator + "sid=" + percentEncode(m_sid) + "&key=" + percentEncode(m_key);
}

void Connector::onResumeTimer() { startConnection(resumeURL()); }

void Connector::onLostTimer() {
  cancelTimers();
  // onConnected() cancels the lost timer, so a connection found here is a resumption that has not
  // finished its handshake.
  if (m_connection) {
    if (Protocol* protocol = findProtocol(m_connection.get())) protocol->forget();
    m_connection->postClose(false);
  }
  m_connection.reset();
  m_owner.onServerLost();
}

uint32_t Connector::connectionIOTimeout() const {
  return m_connection ? m_connection->getIOTimeOutSec() : 0;
}

// Changes the current connection only; m_ioTimeout, which later connections consult, stays as
// onWelcome() set it.
void Connector::setIOTimeout(uint32_t seconds) {
  if (!m_connection) {
    LOG_PNC("SPC::NetClient[%p] fail to set IO timout, connection not found",
            static_cast<void*>(&m_owner));
    return;
  }
  m_connection->setIOTimeOut(seconds, 3);
}

// ---------------------------------------------------------------------------
// Commands from the service

void Connector::onAck() {
  m_owner.postToClient([](AClient& c) { c.onServerAck(); });
}

void Connector::onWelcome(const SPP::WelcomeCmd& cmd) {
  m_sid = cmd.sid;
  m_key = cmd.key;
  // An empty or unchanged URL leaves the address alone. A new one is used from the next resumption
  // on; the current connection stays where it is.
  if (!cmd.myURL.empty() && cmd.myURL != m_serverURL) {
    bool keep = true;
    try {
      // Parsing throws on a malformed URL; the handler below then keeps the old address, so a bad
      // welcome cannot spoil later resumptions.
      const Protocols::HTTP::URL current(m_serverURL);
      const Protocols::HTTP::URL next(cmd.myURL);
      // Only the step from secure to plain is refused; plain to secure and plain to plain are
      // accepted.
      if (isSecureURL(current) && !isSecureURL(next)) {
        LOG_WRN("SPC::Connector ignore server URL [%s]: it would leave a secure connection",
                loggableURL(cmd.myURL).c_str());
        keep = false;
      }
    } catch (const std::exception& e) {
      LOG_WRN("SPC::Connector ignore server URL [%s]: %s", loggableURL(cmd.myURL).c_str(), e.what());
      keep = false;
    }
    if (keep) {
      LOG_EVT("SPC::Connector change server URL from [%s] to [%s]", loggableURL(m_serverURL).c_str(),
              loggableURL(cmd.myURL).c_str());
      m_serverURL = cmd.myURL;
    }
  }
  // 0 is a value too: no watchdog on this session's connections.
  if (cmd.ioTimeout != m_ioTimeout) LOG_EVT("SPC::Connector set connection IO timeout to %u", cmd.ioTimeout);
  m_ioTimeout = cmd.ioTimeout;
  if (m_connection) m_connection->setIOTimeOut(m_ioTimeout, 3);
  // Unlike the I/O time-out, 0 here means no new value, and the earlier wait stays.
  if (cmd.sessionWaitTime != 0) {
    LOG_EVT("SPC::Connector set reconnect timeout to %u", cmd.sessionWaitTime);
    m_sessionWaitTime = cmd.sessionWaitTime;
  }
  // Comes last because the owner writes frames and calls back into setIOTimeout(), which should
  // find this object's state already updated.
  m_owner.onWelcome(cmd);
}

void Connector::onRefer(const std::string& url) {
  LOG_INF("SPC:: receive refer request to url [%s]", loggableURL(url).c_str());
  // The connector does not follow the referral itself; the client gets the full URL and decides.
  m_owner.postToClient([url](AClient& c) { c.onRefer(url); });
}

// Goes through the owner, which runs its waiting tasks on the first registration before it sets
// the state.
void Connector::onRegistered(const std::string& phone) { m_owner.onRegistered(phone); }

void Connector::onReady(const std::string& phone) {
  m_owner.postToClient([phone](AClient& c) { c.onReady(phone); });
}

void Connector::onSubscriptionChanged() {
  m_owner.postToClient([](AClient& c) { c.onSubscriptionChanged(); });
}

void Connector::onDevice(const SPP::DeviceInfo& info) {
  m_owner.postToClient([info](AClient& c) { c.onDeviceUpdated(info); });
}

namespace {

template <class Fn>
void toHistory(NetClient& owner, Fn fn) {
  owner.postToClient([fn = std::move(fn)](AClient& c) {
    // history() is asked when the closure runs, not when it is posted; a client without a history
    // drops the item.
    if (AHistory* h = c.history()) fn(*h);
  });
}

template <class Fn>
void toChats(NetClient& owner, Fn fn) {
  owner.postToClient([fn = std::move(fn)](AClient& c) {
    if (AChatList* l = c.chatList()) fn(*l);
  });
}

}  // namespace

void Connector::onHistoryItem(const SPP::HistoryItem& item) {
  toHistory(m_owner, [item](AHistory& h) { h.onHistoryItem(item); });
}
void Connector::onHistoryLoadStatus(uint32_t count, uint64_t lastMTime) {
  toHistory(m_owner, [=](AHistory& h) { h.historyListEnd(count, lastMTime); });
}
void Connector::onChiMarkOld(uint64_t callId) {
  toHistory(m_owner, [=](AHistory& h) { h.markCallOld(callId); });
}
void Connector::onChiDelete(uint64_t callId) {
  toHistory(m_owner, [=](AHistory& h) { h.deleteCall(callId); });
}
void Connector::onChiClear(uint64_t mtime) {
  toHistory(m_owner, [=](AHistory& h) { h.clearCalls(mtime); });
}
void Connector::onVoiceMail(const SPP::VoiceMail& vm) {
  toHistory(m_owner, [vm](AHistory& h) { h.onVoiceMail(vm); });
}
void Connector::onVmlEnd(uint32_t count, uint32_t mtime) {
  toHistory(m_owner, [=](AHistory& h) { h.voiceMailListEnd(count, mtime); });
}
void Connector::onVmMarkOld(const std::string& id) {
  toHistory(m_owner, [id](AHistory& h) { h.markVoiceMailOld(id); });
}
void Connector::onVmDelete(const std::string& id) {
  toHistory(m_owner, [id](AHistory& h) { h.deleteVoiceMail(id); });
}
void Connector::onRecording(const SPP::Recording& rec) {
  toHistory(m_owner, [rec](AHistory& h) { h.onRecording(rec); });
}
void Connector::onRecListEnd(uint32_t count, uint32_t mtime) {
  toHistory(m_owner, [=](AHistory& h) { h.recordingListEnd(count, mtime); });
}
void Connector::onRecDelete(const std::string& id) {
  toHistory(m_owner, [id](AHistory& h) { h.deleteRecording(id); });
}
void Connector::onChat(const std::string& remote, uint32_t lastTime) {
  // A copying capture copies the string itself although remote is a reference, so the closure may
  // outlive this call.
  toChats(m_owner, [=](AChatList& l) { l.onChat(remote, lastTime); });
}
void Connector::onChatListEnd(uint32_t count, uint32_t lastTime) {
  toChats(m_owner, [=](AChatList& l) { l.chatListEnd(count, lastTime); });
}
void Connector::onSMS(const SPP::SMSMessage& sms) {
  if (!m_owner.client()) return;
  // The tasks look at the message during this call, so a reference is enough; the chat list gets
  // it later and needs its own copy. A task that answers true is finished, but the message reaches
  // the chat list either way.
  m_owner.completeTask([&sms](ClientTask& task) { return task.onSMS(sms); });
  toChats(m_owner, [sms](AChatList& l) { l.onSMS(sms); });
}
void Connector::onChatHistoryEnd(const std::string& remote, uint32_t count, uint32_t lastTime) {
  toChats(m_owner, [=](AChatList& l) { l.onChatHistoryEnd(remote, count, lastTime); });
}

void Connector::onCall(const SPP::CallInfo& call) {
  if (m_owner.client()) m_owner.onCall(call);
}

void Connector::onConnectCall(uint64_t id, bool connected) {
  if (!m_owner.client()) return;
  if (connected) {
    LOG_WRN("SPC:: ignore connect call command with connected state");
    return;
  }
  m_owner.onConnectCall(id);
}

void Connector::onNumberLookupResponse(const SPP::LookupResponse& response) {
  // The owner matches the answer to its open request before the client sees it.
  if (m_owner.client()) m_owner.onLookupResponse(response);
}

void Connector::onBye(const std::string& reason) {
  if (!m_owner.isActive()) return;
  // Posted before the connection is torn down, so the client hears the reason ahead of anything
  // that follows from the close.
  m_owner.onBye(reason);
  // The service has ended the session: the end of this connection is no
  // loss to recover from.
  if (m_connection) {
    if (Protocol* protocol = findProtocol(m_connection.get())) protocol->forget();
  }
  if (!m_session->closeConnection() && m_connection) m_connection->postClose(false);
  m_connection.reset();
  cancelTimers();
}

}  // namespace SPC
