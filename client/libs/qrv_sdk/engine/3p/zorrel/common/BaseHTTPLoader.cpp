/*
 * Loads one URL over HTTP on an event loop, directly or through a proxy, with TLS for secure URLs.
 * run() posts loadStep(), which connects; onConnected() sends the request, and onDataReceived()
 * passes each block to readReply(), which drives m_parser through head and body. headerStep() then
 * accepts the body, finishes, fails or lets a redirect restart the load. States of 100 and above
 * are endings, and hooks called on the way may close or restart the loader, so the steps test
 * m_state and m_stream again after them.
 */
#include "common/BaseHTTPLoader.h"

#include <boost/asio/ip/tcp.hpp>

#include <strings.h>

#include <charconv>
#include <cstring>
#include <exception>
#include <mutex>
#include <vector>

#include "common/AddressPolicy.h"
#include "common/ClientConnection.h"
#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/Format.h"
#include "common/HTTPProxyTransport.h"
#include "common/HTTPSecrets.h"
#include "common/IOError.h"
#include "common/Logger.h"
#include "common/SSLEngine.h"
#include "common/SSLTransport.h"
#include "common/StrBuffer.h"

namespace ASIO {

namespace {

std::shared_mutex g_defaultProxyLock;
BaseHTTPLoader::Proxy g_defaultProxy;  // guarded by g_defaultProxyLock

// Compares without regard to case, as header names require. The lengths are compared first, so
// "content" does not match "content-length".
bool nameIs(Utils::StrRef name, const char* expected) {
  size_t n = std::strlen(expected);
  return name.length() == n && strncasecmp(name.data(), expected, n) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// ResponseHdr

void BaseHTTPLoader::ResponseHdr::reset() {
  // One header object serves redirects and restarts, so nothing of the previous reply may stay; an
  // old length would otherwise be taken for the next body's.
  Response::reset();
  reasonText.clear();
  contentLength = 0;
  hasContentLength = false;
  chunked = false;
  location.clear();
  contentType.clear();
  mediaType.clear();
  charset.clear();
}

void BaseHTTPLoader::ResponseHdr::onFirstLine(Utils::StrRef line) {
  Response::onFirstLine(line);
  if (listener) listener->onResponseStatus(line, status(), reason());
}

void BaseHTTPLoader::ResponseHdr::onHeader(Utils::StrRef name, Utils::StrRef value) {
  // The listener sees the header before it is checked, so it also gets one that makes the lines
  // below throw.
  if (listener) listener->onResponseHeader(name, value);
  if (nameIs(name, "content-length")) {
    // A length that is not a plain number would otherwise read as 0 and end
    // the load early, reported as success. A list repeats one length (the
    // reply framing has checked that its elements agree).
    std::string_view first = value.view().substr(0, value.view().find(','));
    while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) first.remove_suffix(1);
    // From "42, 42" only "42" is left here. Nineteen digits are at most 9999999999999999999, which
    // fits in 64 bits, so the sum below cannot overflow.
    if (first.empty() || first.size() > 19 ||
        first.find_first_not_of("0123456789") != std::string_view::npos)
      Exception::raisef("Bad Content-Length [%.*s]", static_cast<int>(value.length()), value.data());
    contentLength = 0;
    for (char c : first) contentLength = contentLength * 10 + static_cast<uint64_t>(c - '0');
    hasContentLength = true;
  } else if (nameIs(name, "transfer-encoding")) {
    // The whole value must be "chunked"; a list such as "gzip, chunked" is refused, since no other
    // coding is undone here.
    if (!nameIs(value, "chunked"))
      Exception::raisef("Unsuported transfer encoding [%.*s]", static_cast<int>(value.length()),
                        value.data());
    chunked = true;
  } else if (nameIs(name, "content-type")) {
    contentType = value.str();
    Utils::StrRef media, cs;
    Protocols::HTTP::parseContentType(value, media, cs);
    mediaType = media.str();
    charset = cs.str();
  } else if (nameIs(name, "location")) {
    location = value.str();
  }
}

// ---------------------------------------------------------------------------
// Set-up

BaseHTTPLoader::BaseHTTPLoader(EventLoop& loop, uint32_t readBlockSize)
    : m_loop(loop), m_readBlockSize(readBlockSize ? readBlockSize : 4096) {
  QRV_LOG(Log::MA1, "BaseHTTPLoader::BaseHTTPLoader(%p)", static_cast<void*>(this));
  // The default proxy is copied at construction, so a later setDefaultProxy() affects only loaders
  // created after it.
  Proxy proxy = getDefaultProxy();
  m_proxyHost = proxy.host;
  m_proxyPort = proxy.port;
  m_readBuffer.setGrowStep(m_readBlockSize);
}

BaseHTTPLoader::~BaseHTTPLoader() {
  QRV_LOG(Log::MA1, "BaseHTTPLoader::~BaseHTTPLoader(%p)", static_cast<void*>(this));
}

void BaseHTTPLoader::setURL(const std::string& text) {
  m_url = std::make_unique<Protocols::HTTP::URL>(text);
}

void BaseHTTPLoader::setProxy(const std::string& text) {
  std::vector<Utils::StrRef> parts;
  Utils::StrRef(text).split(':', parts);
  // Exactly host and port: "proxy:3128" is accepted, a text without a colon throws.
  if (parts.size() != 2)
    Exception::raisef("BaseHTTPLoader[%p] - malformend proxy address [%s]",
                      static_cast<void*>(this), text.c_str());
  m_proxyHost = parts[0].str();
  m_proxyPort = parts[1].parseUInt();
}

BaseHTTPLoader::Proxy BaseHTTPLoader::getDefaultProxy() {
  // Returns a copy made under the lock, so the caller never reads the guarded object itself.
  std::shared_lock<std::shared_mutex> guard(g_defaultProxyLock);
  return g_defaultProxy;
}

void BaseHTTPLoader::setDefaultProxy(const Proxy& proxy) {
  std::unique_lock<std::shared_mutex> guard(g_defaultProxyLock);
  g_defaultProxy = proxy;
}

void BaseHTTPLoader::setPostData(std::string body) {
  setPostData(std::move(body), "application/x-www-form-urlencoded");
}

void BaseHTTPLoader::setPostData(std::string body, std::string contentType) {
  // Setting a body makes the request a POST even when the body is empty; writeRequestHead() then
  // still sends a length of 0.
  m_method = Protocols::HTTP::METHOD_POST;
  m_body = std::move(body);
  m_contentType = std::move(contentType);
}

std::string BaseHTTPLoader::loggableURL() const {
  return m_url ? Protocols::HTTP::maskSecrets(m_url->text()) : std::string();
}

void BaseHTTPLoader::changeState(uint32_t state) {
  // The state is set before the hook runs. The hook may close or restart the loader, so a caller
  // must look at m_state again afterwards.
  m_state = state;
  onStateChanged();
}

void BaseHTTPLoader::onStateChanged() {
  LOG_INF("BaseHTTPLoader[%p] state changed to %u", static_cast<void*>(this), m_state);
}

// ---------------------------------------------------------------------------
// Starting and connecting

void BaseHTTPLoader::run() {
  if (!m_url) Exception::raisef("Can't run BaseHTTPLoader[%p] without a URL", static_cast<void*>(this));
  // A loader that has run must go through reset() before it can run again.
  if (m_state != StateIdle)
    Exception::raisef("Can't run BaseHTTPLoader[%p] twice", static_cast<void*>(this));
  // Set without telling the hook; connectChecked() announces the state once the connection attempt
  // has been started.
  m_state = StateConnecting;
  m_redirects = 0;
  // The posted step holds a reference, so the loader exists when it runs even if the caller has
  // let go.
  RefObj::Ptr self(this);
  m_loop.post([self, this]() { loadStep(); });
}

void BaseHTTPLoader::loadStep() {
  if (m_state != StateConnecting) return;  // closed before the step ran
  LOG_EVT("BaseHTTPLoader[%p] - load URL: %s [proxy: %s:%u]", static_cast<void*>(this),
          loggableURL().c_str(), m_proxyHost.c_str(), m_proxyPort);
  // Created on the first step only and kept through redirects and restarts, which just reset its
  // contents.
  if (!m_response) {
    m_response.reset(createResponse());
    onResponseCreated();
  }
  // Through a proxy the socket's own endpoint is the proxy's, so the check installed in connect()
  // would never see the target. Its addresses are looked up and checked beforehand instead.
  if (m_addressPolicy && proxyInUse()) {
    checkTargetThenConnect();
    return;
  }
  connectChecked();
}

void BaseHTTPLoader::connectChecked() {
  // An exception while connecting becomes a normal load failure, because loadStep() runs from the
  // event loop with no caller to catch it.
  try {
    connect(this);
  } catch (const std::exception& e) {
    fail(FailureConnection, -1, e.what());
    return;
  }
  // connect() may already have moved the state on, and then the connecting state is not announced
  // late.
  if (m_state == StateConnecting) onStateChanged();
}

// Takes all it needs as arguments, since the endpoint check calls it without touching the loader;
// the loader pointer is only printed.
bool BaseHTTPLoader::addressAllowed(const AddressPolicy& policy, const void* loader, const std::string& host,
                                    const std::string& address, uint16_t port) {
  if (policy.permits(address, port)) return true;
  LOG_FLT("BaseHTTPLoader[%p] refuse address %s port %u of host [%s]", loader, address.c_str(),
          static_cast<unsigned>(port), host.c_str());
  return false;
}

void BaseHTTPLoader::checkTargetThenConnect() {
  const std::string host = connectHost(*m_url);
  const uint16_t port = static_cast<uint16_t>(m_url->getPort());
  // Held by the handler below, so the resolver lives until the lookup has been answered.
  auto resolver = std::make_shared<boost::asio::ip::tcp::resolver>(m_loop.m_ioService);
  RefObj::Ptr self(this);
  // A redirect raises m_redirects, so an answer for an earlier URL is recognised by the old number
  // and dropped.
  const uint32_t redirects = m_redirects;
  resolver->async_resolve(
      host, std::to_string(port),
      [self, this, resolver, host, port, redirects](const boost::system::error_code& ec,
                                                    boost::asio::ip::tcp::resolver::results_type results) {
        // Closed, or restarted elsewhere, meanwhile.
        if (m_state != StateConnecting || redirects != m_redirects) return;
        if (ec) {
          fail(FailureConnection, ec.value(), "Can't resolve [" + host + "]: " + ec.message());
          return;
        }
        // The proxy is given the name and not one of these addresses, so one refused result fails
        // the load even if others are allowed.
        for (const auto& entry : results) {
          if (addressAllowed(*m_addressPolicy, this, host, entry.endpoint().address().to_string(), port))
            continue;
          fail(FailureConnection, -1, "Address of [" + host + "] refused");
          return;
        }
        connectChecked();
      });
}

// Stacks the layers from the loader outwards. A plain URL puts the loader directly on the
// ClientConnection, a secure one puts the TLS transport between them, and a secure one through a
// proxy adds an HTTPProxyTransport between TLS and the connection.
void BaseHTTPLoader::connect(Protocols::IProtocol* protocol) {
  const Protocols::HTTP::URL& url = *m_url;
  const bool proxy = proxyInUse();
  Protocols::IProtocol* outer = protocol;
  std::shared_ptr<IOStream> top;
  SSLTransport* tls = nullptr;
  if (url.isSecure()) {
    // May throw (a name that cannot be checked): before any reference is
    // taken for the connection.
    tls = SSLEngine::instance().createTransport(
        m_loop, protocol, m_serverNameCheck ? url.host().str() : std::string(), !m_serverNameCheck);
  }
  // The connection holds one reference through the protocol until it lets
  // the protocol go.
  addRef();
  if (tls) {
    top = tls->shared_from_this();
    outer = tls;
    if (proxy) {
      auto* tunnel = new HTTPProxyTransport(m_loop, tls);
      tunnel->targetHost = url.host().str();
      tunnel->targetPort = url.getPort();
      outer = tunnel;
    }
  }
  auto connection = std::make_shared<ClientConnection>(m_loop, outer, "ClientConnection");
  m_connection = connection;
  // The stream directly below the loader: the TLS transport if there is one, else the connection.
  // detachFromStream() takes the loader off this one.
  m_top = top ? top : connection;
  connection->setNoDelay(true);
  // The check runs on the endpoint the connection is about to use, so a name is judged by its
  // address. It captures the policy and a copy of the host rather than reading members of the
  // loader.
  if (m_addressPolicy && !proxy) {
    const std::string host = url.host().str();
    std::shared_ptr<const AddressPolicy> policy = m_addressPolicy;
    const void* loader = this;
    connection->setEndpointCheck([policy, loader, host](const boost::asio::ip::tcp::endpoint& ep) {
      return addressAllowed(*policy, loader, host, ep.address().to_string(), ep.port());
    });
  }
  if (m_ioTimeout) connection->setIOTimeOut(m_ioTimeout, 4);
  if (proxy)
    connection->connect(m_proxyHost, m_proxyPort, 0);
  else
    connection->connect(connectHost(url), url.getPort(), 0);
}

std::string BaseHTTPLoader::connectHost(const Protocols::HTTP::URL& url) {
  // An IPv6 literal is looked up without its brackets.
  Utils::StrRef host = url.host();
  // "[::1]" becomes "::1", while "[]" is too short and stays as it is.
  if (host.length() > 2 && host.data()[0] == '[' && host.data()[host.length() - 1] == ']')
    return std::string(host.data() + 1, host.length() - 2);
  return host.str();
}

void BaseHTTPLoader::onConnected(IOStream* stream) {
  IProtocol::onConnected(stream);
  stream->setReadMode(IOStream::ReadPartial);
  changeState(StateConnected);
  // The hook may have closed the loader, and then no request goes out.
  if (m_state != StateConnected) return;
  m_readBuffer.setSize(0);
  m_discardReply = false;
  // A reply to HEAD may announce a length but carries no body. The parser must be told, or it
  // would wait for bytes that never come.
  m_parser.reset(m_method == Protocols::HTTP::METHOD_HEAD);
  sendRequest();
  if (m_readBuffer.capacity() < m_readBlockSize) m_readBuffer.reserve(m_readBlockSize);
  if (!m_stream) return;  // closed by a hook
  // Reads land directly in the free tail of m_readBuffer, behind whatever it already holds, so
  // onDataReceived() only has to extend the size.
  m_stream->requestData(m_readBuffer.mutableData() + m_readBuffer.size(),
                        m_readBuffer.capacity() - m_readBuffer.size());
  // Writing the request may have run hooks that ended or restarted the load, and their state must
  // not be overwritten.
  if (m_state == StateConnected) changeState(StateRequestSent);
}

// ---------------------------------------------------------------------------
// The request

void BaseHTTPLoader::sendRequest() {
  // A plug-in may throw while the request is written (a refused challenge).
  auto request = std::make_unique<Utils::StrBuffer>();
  // Room for a usual head and the body, so that the text grows at most once.
  request->text().reserve(512 + m_body.size());
  writeRequestHead(request->text(), static_cast<int64_t>(m_body.size()));
  writeRequestTail(request->text());
  // The mask is tested first, so the masked copy of the request is made only when this level is
  // logged.
  if (Log::Logger* log = Log::published(); log && (log->mask() & Log::IO2))
    QRV_LOG(Log::IO2, "BaseHTTPLoader [%p] send request:\n%s", static_cast<void*>(this),
            Protocols::HTTP::maskSecrets(request->text()).c_str());
  // Checked after the writing, because a hook called there may have closed the connection.
  if (!m_stream) return;
  // Ownership of the buffer passes to the stream.
  m_stream->sendBuffer(request.release());
}

void BaseHTTPLoader::writeRequestHead(std::string& out, int64_t contentLength) {
  const Protocols::HTTP::URL& url = *m_url;
  std::string line;
  Protocols::HTTP::writeMethod(m_method, line);
  out += line;
  if (url.isSecure() || !proxyInUse()) {
    url.appendRequestTarget(out);
  } else {
    // Plain HTTP through a proxy: the absolute URL, without its fragment.
    out.append(url.scheme().data(), url.scheme().length());
    out += "://";
    std::string hostPort;
    url.getHostPort(hostPort);
    out += hostPort;
    url.appendRequestTarget(out);
  }
  out += " HTTP/1.1\r\n";
  url.writeHostHeader(out);
  out += "Pragma: no-cache\r\nCache-Control: no-cache\r\nUser-Agent: Zorrel HTTP loader\r\n";
  const bool alwaysLength = m_method == Protocols::HTTP::METHOD_POST ||
                            m_method == Protocols::HTTP::METHOD_PUT ||
                            m_method == Protocols::HTTP::METHOD_PATCH;
  // A GET without a body sends no length. POST, PUT and PATCH send "Content-Length: 0", so the
  // server does not have to guess whether a body follows.
  if (contentLength < 0 || (contentLength == 0 && !alwaysLength)) return;
  if (!m_contentType.empty()) {
    out += "Content-Type: ";
    out += m_contentType;
    out += "\r\n";
  }
  // Appended directly: this runs once per request, and a formatted print
  // costs more than the rest of the head together.
  char digits[24];
  // A signed 64-bit number takes at most 20 characters, so the conversion cannot run out of room.
  const auto written = std::to_chars(digits, digits + sizeof digits, contentLength);
  out += "Content-Length: ";
  out.append(digits, written.ptr);
  out += "\r\n";
}

void BaseHTTPLoader::writeRequestTail(std::string& out) { writeHeaderTail(out); }

void BaseHTTPLoader::writeHeaderTail(std::string& out) {
  // With a null pointer the header is left out and the HTTP/1.1 default, a persistent connection,
  // applies.
  if (m_connectionHeader) {
    out += "Connection: ";
    out += m_connectionHeader;
    out += "\r\n";
  }
  out += "\r\n";
  // The body follows the blank line directly. The length announced by writeRequestHead() came from
  // m_body.size(), so m_body must not change between the two calls.
  out += m_body;
}

// ---------------------------------------------------------------------------
// The reply

BaseHTTPLoader::ResponseHdr* BaseHTTPLoader::createResponse() { return new ResponseHdr(); }

void BaseHTTPLoader::onResponseStatus(Utils::StrRef, uint32_t, Utils::StrRef) {}
void BaseHTTPLoader::onResponseHeader(Utils::StrRef, Utils::StrRef) {}
void BaseHTTPLoader::onBodyData(uint32_t) {}

void BaseHTTPLoader::ensureFreeSpace() {
  // Memory is requested only when the buffer is full, so a read is never asked for with zero bytes
  // of room.
  if (m_readBuffer.size() < m_readBuffer.capacity()) return;
  // Grows by a block or by half, whichever is more: with 4096-byte blocks it asks for 8192 and
  // then 12288, and from there half the capacity is the larger step. The 64-bit sum cannot wrap.
  const uint64_t grown = static_cast<uint64_t>(m_readBuffer.capacity()) +
                         std::max<uint64_t>(m_readBlockSize, m_readBuffer.capacity() / 2);
  if (grown > UINT32_MAX) {
    // A step past the limit is first cut down to it; only a buffer that is full at the limit
    // itself fails.
    if (m_readBuffer.capacity() == UINT32_MAX)
      Exception::raisef("BaseHTTPLoader[%p] body exceeds the read buffer limit (%u bytes)",
                        static_cast<void*>(this), m_readBuffer.size());
    m_readBuffer.reserve(UINT32_MAX);
    return;
  }
  m_readBuffer.reserve(static_cast<uint32_t>(grown));
}

// On true, data and size name the room for the next read; on false the loader wants no further
// read on this stream. The pointer must be set anew each time, because the buffer may have been
// moved by growing.
bool BaseHTTPLoader::onDataReceived(IOStream* stream, uint8_t*& data, uint32_t& size) {
  if (m_state == StateBody) {
    if (m_logBodyReads)
      QRV_LOG(Log::DG2, "BaseHTTPLoader[%p] received %u bytes", static_cast<void*>(this), size);
  } else {
    LOG_DBG("BaseHTTPLoader[%p] received %u bytes", static_cast<void*>(this), size);
  }
  if (m_state >= 100) return false;
  // Only the loader's own stream may feed it; a detached one is ignored.
  if (stream != m_stream) return false;
  const uint32_t start = m_readBuffer.size();
  // The new bytes are already in place behind the old ones, and only the size has to take them in.
  m_readBuffer.setSize(start + size);
  if (!readReply(start)) return false;
  // A body hook may have closed or ended the load although the reply itself was read without an
  // error.
  if (m_state >= 100 || !m_stream) return false;
  ensureFreeSpace();
  data = m_readBuffer.mutableData() + m_readBuffer.size();
  size = m_readBuffer.capacity() - m_readBuffer.size();
  return true;
}

// Drives the parser over the new bytes, one event at a time. With 10 body bytes kept and the chunk
// "5\r\nhello\r\n" read behind them, the framing starts at 10 and the data at 13; the data moves
// to 10, w becomes 15, and the buffer ends there once the parser needs more. Returns false when
// the load has ended, failed or moved elsewhere.
bool BaseHTTPLoader::readReply(uint32_t start) {
  using Parser = Protocols::HTTP::ReplyParser;
  // The buffer holds body bytes kept from earlier reads, then the new bytes.
  // Framing is taken out in one pass with the write position behind the
  // read position, so each body byte moves at most once.
  uint32_t r = start;
  uint32_t w = start;
  uint64_t announced = 0;
  for (;;) {
    // Read anew on each pass, because the head and a discarded reply both shift the buffer's
    // contents and change its size.
    const uint32_t end = m_readBuffer.size();
    size_t used = 0;
    const Parser::Event event = m_parser.feed(m_readBuffer.data() + r, end - r, used);
    r += static_cast<uint32_t>(used);
    switch (event) {
      case Parser::NeedMore:
        // Cuts off what was framing. Head bytes go too: the parser keeps the head itself, which is
        // why headerStep() asks it for the text.
        m_readBuffer.setSize(w);
        // A streamed body is reported once per read with the sum of its pieces, not once per
        // chunk.
        if (m_streamBody && announced && !m_discardReply && m_state == StateBody)
          onBodyData(static_cast<uint32_t>(announced));
        return true;
      case Parser::Error:
        // An error before the body is a bad response and fails the load here with the status known
        // so far.
        if (!m_parser.headDone() || m_state != StateBody) {
          fail(FailureResponse, static_cast<int32_t>(m_parser.status()), m_parser.errorText());
          return false;
        }
        // Inside the body: a read error of the connection, as before.
        Exception::raise(m_parser.errorText());
      case Parser::HeadDone: {
        if (m_discardReply) break;
        // The body (if any) starts at the buffer's start.
        w = 0;
        // Body bytes that came with the head are moved to the front, so body offset 0 is buffer
        // offset 0. This is done before headerStep(), which may enlarge the buffer.
        const uint32_t rest = end - r;
        if (rest && r != 0) std::memmove(m_readBuffer.mutableData(), m_readBuffer.data() + r, rest);
        m_readBuffer.setSize(rest);
        r = 0;
        if (!headerStep()) return false;
        if (m_state == StateConnecting || !m_stream) return false;  // restarted elsewhere
        break;
      }
      case Parser::Body: {
        if (m_discardReply) break;
        const uint32_t n = static_cast<uint32_t>(m_parser.bodyLength());
        // The parser points into the buffer it was fed, so the difference gives the offset of the
        // piece.
        const uint32_t from = static_cast<uint32_t>(m_parser.bodyData() - m_readBuffer.data());
        // The write position never passes the piece, as framing only widens the gap. The two
        // ranges can still overlap, hence memmove.
        if (from != w) std::memmove(m_readBuffer.mutableData() + w, m_readBuffer.data() + from, n);
        w += n;
        m_bodyReceived += n;
        announced += n;
        break;
      }
      case Parser::Done: {
        // The end of a reply nobody wants: bytes behind it belong to the next reply and are moved
        // to the front for the parser.
        if (m_discardReply) {
          if (!discardedReplyDone(end - r)) return false;
          // What followed the discarded reply is read as the next reply.
          w = 0;
          const uint32_t rest = end - r;
          if (rest && r != 0) std::memmove(m_readBuffer.mutableData(), m_readBuffer.data() + r, rest);
          m_readBuffer.setSize(rest);
          r = 0;
          break;
        }
        // Bytes behind a complete reply. They are cut from the buffer and, for a reply with a
        // length, only logged: 20 extra after 100 are reported as truncated from 120 to 100.
        const uint32_t extra = end - r;
        m_readBuffer.setSize(w);
        if (m_streamBody && announced) onBodyData(static_cast<uint32_t>(announced));
        // The hook may have ended or restarted the load, and then it must not be finished a second
        // time.
        if (m_state != StateBody) return false;
        if (m_parser.framing() == Parser::FramingLength) {
          if (extra > 0)
            LOG_WRN("BaseHTTPLoader[%p] truncate data from %llu to %llu", static_cast<void*>(this),
                    static_cast<unsigned long long>(m_bodyReceived + extra),
                    static_cast<unsigned long long>(m_response->contentLength));
          LOG_EVT("BaseHTTPLoader[%p] load finished (%llu of %llu bytes)", static_cast<void*>(this),
                  static_cast<unsigned long long>(m_bodyReceived),
                  static_cast<unsigned long long>(m_response->contentLength));
        } else {
          LOG_EVT("BaseHTTPLoader[%p] load finished (%llu bytes)", static_cast<void*>(this),
                  static_cast<unsigned long long>(m_bodyReceived));
        }
        finish();
        return false;
      }
    }
  }
}

bool BaseHTTPLoader::headerStep() {
  // Copied out of the parser, because a restart during processResponseHeader() resets the parser
  // while the text is still in use.
  const char* text = m_headText.assign(m_parser.head()).c_str();
  const uint32_t h = static_cast<uint32_t>(m_headText.size());
  QRV_LOG(Log::DG2, "BaseHTTPLoader[%p] HTTP response header received (%u bytes):\n%.*s",
          static_cast<void*>(this), h, static_cast<int>(h), text);
  if (m_parser.interimReplies())
    LOG_DBG("BaseHTTPLoader[%p] %u interim responses skipped", static_cast<void*>(this),
            m_parser.interimReplies());
  bool accepted;
  // A bad status, a refused redirect or an invalid header arrives here as an exception and becomes
  // a response failure carrying the status.
  try {
    accepted = processResponseHeader(text, h);
  } catch (const std::exception& e) {
    const char* what = e.what();
    fail(FailureResponse, m_response ? static_cast<int32_t>(m_response->status()) : 0,
         what && *what ? what : "UNKNOWN");
    return false;
  } catch (...) {
    fail(FailureResponse, m_response ? static_cast<int32_t>(m_response->status()) : 0, "UNKNOWN");
    return false;
  }
  if (m_state == StateConnecting || m_state >= 100) return false;  // restarted or ended
  if (!accepted) {
    // A step took the reply over (a plug-in restarting on this connection)
    // or ignored it: the rest of it is read and thrown away, never taken
    // as the next reply.
    m_discardReply = true;
    if (m_readBuffer.size() > 0 && m_state != StateConnected)
      LOG_PNC("Remain %u bytes in read buffer after ignored header", m_readBuffer.size());
    QRV_LOG(Log::DG2, "Skip bytes is %u", m_readBuffer.size());
    return true;
  }
  LOG_EVT("BaseHTTPLoader[%p] response received (content length: %llu, is chunked: %s)",
          static_cast<void*>(this), static_cast<unsigned long long>(m_response->contentLength),
          m_response->chunked ? "YES" : "NO");
  // Nothing will follow the head, so the load ends here without passing through StateBody.
  if (m_parser.framing() == Protocols::HTTP::ReplyParser::FramingNone ||
      (m_parser.framing() == Protocols::HTTP::ReplyParser::FramingLength &&
       m_parser.contentLength() == 0)) {
    m_readBuffer.setSize(0);
    finish();
    return false;
  }
  // Cleared before the state change, so that the hook does not see the count of an earlier reply.
  m_bodyReceived = 0;
  changeState(StateBody);
  return m_state == StateBody;
}

// Called when a discarded reply has been read to its end. StateConnected means restart(false) is
// waiting to send the request again on this connection; in another state the reply was merely
// ignored and the next one is awaited. False tells readReply() to stop.
bool BaseHTTPLoader::discardedReplyDone(uint32_t leftover) {
  m_discardReply = false;
  const bool noBody = m_method == Protocols::HTTP::METHOD_HEAD;
  if (m_state != StateConnected) {
    // An ignored reply: the next one is read on the same connection.
    m_parser.reset(noBody);
    return true;
  }
  if (leftover > 0) {
    // Bytes nobody asked for follow the reply: the connection cannot be
    // trusted with the next request.
    LOG_PNC("Remain %u bytes in read buffer after ignored header", leftover);
    restart(true);
    return false;
  }
  m_readBuffer.setSize(0);
  // The parser must be ready for a new head before the request goes out.
  m_parser.reset(noBody);
  sendRequest();
  if (m_state == StateConnected) changeState(StateRequestSent);
  // Sending runs hooks that may have ended the load or closed the stream.
  return m_state < 100 && m_stream;
}

// Judges the reply's head. True accepts the reply, false means it was ignored or the load has been
// restarted, and an exception makes headerStep() fail the load.
bool BaseHTTPLoader::processResponseHeader(const char* header, uint32_t length) {
  using Parser = Protocols::HTTP::ReplyParser;
  m_response->reset();
  m_response->parse(Utils::StrRef(header, length));
  // The framing is the one the reply was read with: a chunked reply that
  // also names a length is chunked, and a reply without a body has none.
  if (m_parser.headDone()) {
    m_response->chunked = m_parser.framing() == Parser::FramingChunked;
    // With the length cleared, prepareReceiveBuffer() does not size the buffer by a header that
    // does not apply.
    if (m_response->chunked) {
      m_response->hasContentLength = false;
      m_response->contentLength = 0;
    }
  }
  const bool noBody = m_parser.headDone() && m_parser.framing() == Parser::FramingNone;
  m_response->reasonText = m_response->reason().str();
  LOG_DBG("BaseHTTPLoader[%p] received HTTP response %u [%s]", static_cast<void*>(this),
          m_response->status(), m_response->reasonText.c_str());
  if (m_response->listener && !onResponseHeaderDone()) return false;
  const uint32_t status = m_response->status();
  // Only 301 and 302 are followed; another redirect status such as 307 goes on to the success test
  // below.
  if ((status == 301 || status == 302) && canRedirect()) {
    // Counted before the comparison, so exactly kMaxRedirects redirects are followed and the next
    // one throws. run() and reset() set the count back, restart() does not.
    if (++m_redirects > kMaxRedirects)
      Exception::raisef("Too many redirects (more than %u)", kMaxRedirects);
    // Relative references are resolved against the current URL; only http
    // and https are followed. Blanks are followed escaped, as browsers do.
    const std::string target =
        m_url->resolve(Protocols::HTTP::URL::escapeBlanks(m_response->location));
    const std::string_view scheme = std::string_view(target).substr(0, target.find(':'));
    if (!(scheme.size() == 4 && strncasecmp(scheme.data(), "http", 4) == 0) &&
        !(scheme.size() == 5 && strncasecmp(scheme.data(), "https", 5) == 0))
      Exception::raisef("Redirect to a URL of another scheme refused [%s]",
                        Protocols::HTTP::maskSecrets(target).c_str());
    auto next = std::make_unique<Protocols::HTTP::URL>(target);
    // Going from https to http would send the next request unencrypted.
    if (m_url->isSecure() && !next->isSecure())
      Exception::raisef("Redirect from a secure to a plain URL refused [%s]",
                        Protocols::HTTP::maskSecrets(target).c_str());
    // The redirected request is a GET, and the body has to go with the old method, since a body
    // that is not empty would be sent with any method.
    m_method = Protocols::HTTP::METHOD_GET;
    m_body.clear();
    m_contentType.clear();
    LOG_INF("BaseHTTPLoader[%p] redirected to: %s", static_cast<void*>(this),
            Protocols::HTTP::maskSecrets(target).c_str());
    // Called while m_url is still the old URL; the move below empties next.
    onRedirectAccepted(*m_url, *next);
    m_url = std::move(next);
    // A new connection is opened, because the target may be another host, port or scheme.
    restart(true);
    return false;
  }
  // A 301 or 302 that canRedirect() declined is never a success, whatever isSuccess() says, and
  // throws below like any bad status.
  if (status != 301 && status != 302 && isSuccess()) {
    if (noBody || status == 204 ||
        (!m_response->chunked && m_response->hasContentLength && m_response->contentLength == 0))
      return true;
    reserveBody();
    if (!m_response->hasContentLength && !m_response->chunked)
      LOG_WRN("Content length not found in response, and transfer encoding not chunked");
    return true;
  }
  Exception::raisef("Bad HTTP response status %u [%s]", status, m_response->reasonText.c_str());
}

void BaseHTTPLoader::onRedirectAccepted(const Protocols::HTTP::URL&, const Protocols::HTTP::URL&) {}

void BaseHTTPLoader::reserveBody() { prepareReceiveBuffer(); }

void BaseHTTPLoader::prepareReceiveBuffer() {
  // Without a length the size is unknown, and ensureFreeSpace() grows the buffer as the data comes
  // in.
  if (!m_response->hasContentLength) return;
  const uint64_t length = m_response->contentLength;
  // A streamed body is taken block by block and never held whole.
  if (!m_streamBody && length > UINT32_MAX)
    Exception::raisef("Content length %llu exceeds the read buffer limit",
                      static_cast<unsigned long long>(length));
  // The announced length is only a claim by the server, so at most kMaxBodyReserve is reserved
  // ahead; a longer body grows the buffer as it arrives.
  const uint64_t want = std::min<uint64_t>(length, kMaxBodyReserve);
  if (want > m_readBuffer.capacity()) m_readBuffer.reserve(static_cast<uint32_t>(want));
}

// ---------------------------------------------------------------------------
// Endings

void BaseHTTPLoader::finish() {
  // The end state is set before the connection is closed, so the onDisconnected() that follows
  // does not report a failure.
  changeState(StateFinished);
  std::shared_ptr<ClientConnection> connection = std::move(m_connection);
  m_top.reset();
  if (connection) closeStream(connection);
}

void BaseHTTPLoader::closeStream(const std::shared_ptr<ClientConnection>& connection) {
  connection->close();
}

void BaseHTTPLoader::fail(uint32_t kind, int32_t code, const std::string& text) {
  // The hook runs while m_state still tells where the load failed. If it ended the load itself,
  // that ending stands.
  onFailure(kind, code, text);
  if (m_state >= 100) return;
  changeState(StateFailed);
  close();
}

void BaseHTTPLoader::onFailure(uint32_t kind, int32_t code, const std::string& text) {
  // By default a failure passes from onFailure() through onLoadFailed() to onLoadError(), each
  // step handing on less detail, down to the text alone.
  onLoadFailed(kind, code, text);
}

void BaseHTTPLoader::onLoadFailed(uint32_t, int32_t, const std::string& text) { onLoadError(text); }

void BaseHTTPLoader::onLoadError(const std::string& text) {
  LOG_FLT("BaseHTTPLoader[%p] can't load URL [%s]: %s", static_cast<void*>(this),
          loggableURL().c_str(), text.c_str());
}

bool BaseHTTPLoader::isSuccess() { return isStatusOK(); }

bool BaseHTTPLoader::isStatusOK() {
  return m_response && m_response->status() >= 200 && m_response->status() <= 299;
}

void BaseHTTPLoader::onError(IOStream* stream, uint32_t op, const Error& error) {
  // An error from a stream the loader has left is ignored. Without a stream, as when connecting
  // fails, every error counts.
  if (stream != m_stream && m_stream) return;
  // A body that runs to the end of the stream is complete only when the
  // stream ended cleanly; a reset, a time-out or a TLS connection cut
  // without its close alert leaves it truncated.
  if (m_state == StateBody && !m_discardReply &&
      m_parser.framing() == Protocols::HTTP::ReplyParser::FramingClose && isCleanEnd(error) &&
      m_parser.finish() == Protocols::HTTP::ReplyParser::Done) {
    LOG_EVT("BaseHTTPLoader[%p] load finished (%llu bytes by close connection)",
            static_cast<void*>(this), static_cast<unsigned long long>(m_bodyReceived));
    // With the end state set, the test below returns and the closed connection is not reported as
    // an error.
    changeState(StateFinished);
  }
  if (m_state >= 100) return;
  LOG_FLT("BaseHTTPLoader[%p] eror on state %u, received %llu of %llu bytes, oc: %u, code: %i, "
          "msg: %s",
          static_cast<void*>(this), m_state, static_cast<unsigned long long>(m_bodyReceived),
          static_cast<unsigned long long>(m_response ? m_response->contentLength : 0), op,
          error.code, error.message.c_str());
  fail(FailureConnection, error.code, error.message);
}

bool BaseHTTPLoader::isCleanEnd(const Error& error) const { return error.isEndOfStream(); }

void BaseHTTPLoader::onDisconnected(IOStream* stream) {
  LOG_DBG("BaseHTTPLoader[%p] - closed (in buffer %u bytes)", static_cast<void*>(this),
          m_readBuffer.size());
  if (stream != m_stream && m_stream) return;
  m_stream = nullptr;
  // Emptied before fail(), whose call to close() then finds no connection to close again.
  std::shared_ptr<ClientConnection> connection = std::move(m_connection);
  m_top.reset();
  if (m_state < 100)
    fail(FailureConnection, 0,
         m_state == StateBody ? "Connection with server lost" : "Server not respond");
}

// Gives back the reference that connect() took for the connection.
void BaseHTTPLoader::release(IOStream*) { RefObj::release(); }

bool BaseHTTPLoader::onIdleTick(uint32_t readTicksLeft, uint32_t writeTicksLeft) {
  return readTicksLeft != writeTicksLeft;
}

void BaseHTTPLoader::detachFromStream() {
  // Only while the stream still holds this loader is there a reference to drop; after a second
  // call or a stream that has let go, the count stays right.
  if (m_top && m_top->getProtocol() == this) {
    m_top->takeProtocol();
    m_stream = nullptr;
    // The stream no longer holds the loader; drop the reference it held. The
    // caller still holds one of its own.
    RefObj::release();
  }
  m_stream = nullptr;
  m_top.reset();
}

void BaseHTTPLoader::close() {
  // A load that has already finished or failed keeps that state and only gives up its connection.
  if (m_state < 100) changeState(StateClosed);
  // Moved to a local first, so a nested call finds m_connection empty while the connection stays
  // alive until it is closed.
  std::shared_ptr<ClientConnection> connection = std::move(m_connection);
  if (connection) {
    LOG_WRN("Close HTTP loader %p with active connection", static_cast<void*>(this));
    m_top.reset();
    connection->close();
  }
}

void BaseHTTPLoader::closeAsync() {
  // Closing is left to a later turn of the loop, and the reference keeps the loader alive until
  // then.
  RefObj::Ptr self(this);
  m_loop.post([self, this]() { close(); });
}

// Sends the request again, on the same connection if asked to and if the current reply allows it,
// otherwise on a new one. The redirect count is kept.
void BaseHTTPLoader::restart(bool newConnection) {
  if (!newConnection) {
    // The connection can be reused only if the reply's end can be found and the server keeps the
    // connection open after it.
    if (m_parser.headDone() && m_parser.keepAlive() && m_state < 100 && m_stream) {
      // The current reply is read to its end and thrown away; the request
      // goes out again once it has ended (see discardedReplyDone).
      m_discardReply = true;
      // StateConnected together with m_discardReply is the sign by which discardedReplyDone()
      // knows that a request is due.
      changeState(StateConnected);
      if (m_response) m_response->reset();
      return;
    }
    // A reply without a length or chunks, from HTTP/1.0, or with
    // "Connection: close" cannot be followed by another on its connection.
    LOG_INF("BaseHTTPLoader[%p] reply can't be followed on its connection, restart on a new one",
            static_cast<void*>(this));
  }
  changeState(StateConnecting);
  if (m_response) m_response->reset();
  m_readBuffer.setSize(0);
  m_bodyReceived = 0;
  m_discardReply = false;
  m_parser.reset();
  RefObj::Ptr self(this);
  // The step is only posted, so the old connection has been dropped below before loadStep() makes
  // a new one.
  m_loop.post([self, this]() { loadStep(); });
  std::shared_ptr<ClientConnection> connection = std::move(m_connection);
  if (connection) {
    // Detached before closing, so that the old connection's end does not reach the loader and fail
    // the new attempt.
    detachFromStream();
    connection->close();
  }
}

// Brings the loader back to idle for another load. The URL is dropped and must be set again before
// run(), while the proxy, the address policy and the time-out stay as they were.
void BaseHTTPLoader::reset() {
  std::shared_ptr<ClientConnection> connection = std::move(m_connection);
  if (connection) {
    detachFromStream();
    LOG_WRN("Reset HTTP loader %p with active connection", static_cast<void*>(this));
    connection->postClose(true);
  }
  m_method = Protocols::HTTP::METHOD_GET;
  // Set directly, so the hook is not told of the return to idle.
  m_state = StateIdle;
  m_discardReply = false;
  m_parser.reset();
  m_headText.clear();
  m_bodyReceived = 0;
  m_redirects = 0;
  m_body.clear();
  m_contentType.clear();
  m_readBuffer.setSize(0);
  m_url.reset();
  m_response.reset();
}

}  // namespace ASIO
