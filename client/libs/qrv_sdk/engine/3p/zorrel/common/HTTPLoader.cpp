#include "common/HTTPLoader.h"

#include <strings.h>

#include "common/EventLoop.h"
#include "common/Logger.h"

namespace ASIO {

namespace {

bool sameNoCase(Utils::StrRef a, Utils::StrRef b) {
  return a.length() == b.length() && strncasecmp(a.data(), b.data(), a.length()) == 0;
}

}  // namespace

void HTTPLoader::Plugin::restartLoader(bool newConnection) {
  if (m_loader) m_loader->restart(newConnection);
}

HTTPLoader::HTTPLoader(EventLoop& loop, Plugin* plugin, uint32_t readBlockSize)
    : BaseHTTPLoader(loop, readBlockSize), m_plugin(plugin) {
  if (m_plugin) m_plugin->attach(this);
}

HTTPLoader::~HTTPLoader() {
  if (m_plugin) m_plugin->release();
}

HTTPLoader::Plugin* HTTPLoader::setPlugin(Plugin* plugin, bool deferredRelease) {
  Plugin* previous = m_plugin;
  if (previous) previous->attach(nullptr);
  m_plugin = plugin;
  if (m_plugin) m_plugin->attach(this);
  if (deferredRelease && previous) {
    m_loop.post([previous]() { previous->release(); });
    return nullptr;
  }
  return previous;
}

void HTTPLoader::writeRequestHead(std::string& out, int64_t contentLength) {
  if (m_plugin && m_plugin->writeRequestHead(out, contentLength)) return;
  BaseHTTPLoader::writeRequestHead(out, contentLength);
}

void HTTPLoader::writeHeaderTail(std::string& out) {
  if (m_plugin && m_plugin->addRequestHeaders(out)) return;
  BaseHTTPLoader::writeHeaderTail(out);
}

void HTTPLoader::onResponseCreated() { m_response->listener = this; }

void HTTPLoader::onResponseStatus(Utils::StrRef line, uint32_t status, Utils::StrRef reason) {
  if (m_plugin) m_plugin->onResponseStatus(line, status, reason);
}

void HTTPLoader::onResponseHeader(Utils::StrRef name, Utils::StrRef value) {
  if (m_plugin) m_plugin->onResponseHeader(name, value);
}

bool HTTPLoader::onResponseHeaderDone() {
  return m_plugin ? m_plugin->onResponseHeaderDone() : true;
}

void HTTPLoader::sendRequest() {
  if (m_plugin && m_plugin->sendRequest(this, m_stream)) return;
  BaseHTTPLoader::sendRequest();
}

bool HTTPLoader::processResponseHeader(const char* header, uint32_t length) {
  if (m_plugin && !m_plugin->processResponseHeader(this, header, length)) return false;
  return BaseHTTPLoader::processResponseHeader(header, length);
}

bool HTTPLoader::canRedirect() {
  if (m_plugin) m_plugin->onRedirect();
  return BaseHTTPLoader::canRedirect();
}

void HTTPLoader::onRedirectAccepted(const Protocols::HTTP::URL& from,
                                    const Protocols::HTTP::URL& to) {
  if (!m_plugin) return;
  if (sameNoCase(from.scheme(), to.scheme()) && sameNoCase(from.host(), to.host()) &&
      from.getPort() == to.getPort())
    return;
  LOG_INF("HTTPLoader[%p] redirect to another server: authentication plug-in dropped",
          static_cast<void*>(this));
  setPlugin(nullptr, true);
}

}  // namespace ASIO
