#include "common/HTTPProxyTransport.h"

#include "common/EventLoop.h"
#include "common/Exception.h"
#include "common/HTTPHeader.h"
#include "common/Logger.h"
#include "common/StrBuffer.h"

namespace ASIO {

namespace {

class ProxyReply : public Protocols::HTTP::Response {};

}  // namespace

HTTPProxyTransport::HTTPProxyTransport(EventLoop& loop, Protocols::IProtocol* protocol)
    : IOTransport(loop, "HTTPProxyTransport", protocol) {}

void HTTPProxyTransport::requestData(uint8_t*, uint32_t) {
  Exception::raise("HTTPProxyTransport::requestData() - not allowed");
}

void HTTPProxyTransport::sendBuffer(Utils::IBuffer* buffer) {
  if (buffer) buffer->release();
  Exception::raise("HTTPProxyTransport::sendBuffer() - not allowed");
}

void HTTPProxyTransport::onConnected(IOStream* lower) {
  IOTransport::onConnected(lower);
  auto* request = new Utils::StrBuffer();
  request->printf("CONNECT %s:%u HTTP/1.1\r\nHost: %s:%u\r\n\r\n", targetHost.c_str(), targetPort,
                  targetHost.c_str(), targetPort);
  lower->sendBuffer(request);
  LOG_DBG("%s[%p]::onConnected(%p)", getName(), static_cast<void*>(this),
          static_cast<void*>(lower));
  m_reply.reserve(kReplyCapacity);
  lower->requestData(m_reply.mutableData() + m_reply.size(), m_reply.capacity() - m_reply.size());
}

bool HTTPProxyTransport::onDataReceived(IOStream* lower, uint8_t*& data, uint32_t& size) {
  LOG_DBG("%s[%p]::onDataReceived(%u):\n%.*s", getName(), static_cast<void*>(this), size,
          static_cast<int>(size), reinterpret_cast<const char*>(data));
  const uint32_t before = m_reply.size();
  const uint32_t total = before + size;
  if (total > m_reply.capacity()) m_reply.reserve(total);
  m_reply.setSize(total);
  const char* text = reinterpret_cast<const char*>(m_reply.data());
  size_t used = 0;
  const Protocols::HTTP::ReplyParser::Event event = m_parser.feed(m_reply.data() + before, size, used);
  if (event == Protocols::HTTP::ReplyParser::Error) Exception::raise(m_parser.errorText());
  if (event == Protocols::HTTP::ReplyParser::HeadDone) {
    const uint32_t h = before + static_cast<uint32_t>(used);
    LOG_DBG("Found HTTP Proxy response. Size: %u (in %u readed bytes)", h, total);
    const std::string& head = m_parser.head();
    ProxyReply reply;
    reply.parse(Utils::StrRef(head.data(), static_cast<uint32_t>(head.size())));
    if (reply.status() != 200)
      Exception::raisef("HTTP Proxy decline connection to [%s:%u] with status %u, reason: %.*s",
                        targetHost.c_str(), targetPort, reply.status(),
                        static_cast<int>(reply.reason().length()), reply.reason().data());
    // Bytes of the target that came with the reply go to the carried
    // protocol's first read.
    if (total > h) lower->returnData(m_reply.data() + h, total - h);
    std::shared_ptr<IOStream> below = lower->shared_from_this();
    std::shared_ptr<IOStream> self = shared_from_this();
    m_loop.post([below, self]() { completeProxyConnection(below, self); });
    return false;
  }
  const uint32_t space = m_reply.capacity() - total;
  if (space == 0)
    Exception::raisef("HTTP Proxy response too large[%u]:\r\n%.*s", total, static_cast<int>(total),
                      text);
  data = m_reply.mutableData() + total;
  size = space;
  return true;
}

void HTTPProxyTransport::completeProxyConnection(const std::shared_ptr<IOStream>& lower,
                                                 const std::shared_ptr<IOStream>& transport) {
  if (lower->getState() == StateClosed || transport->getState() == StateClosed) {
    LOG_DBG("completeProxyConnection(%p, %p) - stream or/and transport was closed",
            static_cast<void*>(lower.get()), static_cast<void*>(transport.get()));
    return;
  }
  auto* tunnel = static_cast<HTTPProxyTransport*>(transport.get());
  Protocols::IProtocol* carried = tunnel->takeProtocol();
  lower->setProtocol(carried);
  // Drops the tunnel's references to the connection and to itself; the
  // posted step's reference is the last one.
  tunnel->IOTransport::release(lower.get());
  if (carried) carried->onConnected(lower.get());
}

}  // namespace ASIO
