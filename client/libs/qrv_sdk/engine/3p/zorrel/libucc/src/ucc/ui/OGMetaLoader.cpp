#include "ucc/ui/OGMetaLoader.h"

#include <strings.h>

#include <exception>

#include "common/EventLoop.h"
#include "common/HTTPURL.h"
#include "common/Logger.h"
#include "ucc/ui/IOWait.h"

namespace UCC::UI {

OGMetaLoader::OGMetaLoader(ASIO::EventLoop& loop, std::shared_ptr<const ASIO::AddressPolicy> policy)
    : BaseHTTPLoader(loop, 4096), m_deadline(std::make_unique<IOWait>(loop.m_ioService)) {
  setStreamBody(true);
  setLogBodyReads(false);
  setAddressPolicy(std::move(policy));
}

OGMetaLoader::~OGMetaLoader() = default;

void OGMetaLoader::setValues(const std::string& url, const std::string& title, const std::string& description,
                             const std::string& image) {
  m_url = url;
  m_page.url = url;
  m_page.ogTitle = title;
  m_page.ogDescription = description;
  m_page.ogImage = image;
}

void OGMetaLoader::start(const std::string& url) {
  m_url = url;
  m_page.url = url;
  try {
    setURL(url);
    setIOTimeOut(m_timeoutMs / 1000 ? m_timeoutMs / 1000 : 1);
    run();
  } catch (const std::exception& e) {
    LOG_PNC("Fail start OGMetaLoader for [%s]: %s", url.c_str(), e.what());
    RefObj::Ptr self(this);
    getEventLoop().post([self] { self.as<OGMetaLoader>()->finish(false); });
    return;
  }
  RefObj::Ptr self(this);
  const uint32_t ms = m_timeoutMs;
  getEventLoop().post([self, ms] {
    auto* loader = self.as<OGMetaLoader>();
    if (loader->m_ended)
      return;
    // The wait holds the loader until it fires or the load ends.
    loader->m_deadline->start(ms, [self] {
      auto* l = self.as<OGMetaLoader>();
      if (l->m_ended)
        return;
      LOG_FLT("OGMetaLoader for [%s] gave up after %u ms", l->m_url.c_str(), l->m_timeoutMs);
      l->m_timedOut = true;
      l->m_stopped = true;
      l->close();
      // A loader still looking the host up has no state to change.
      l->finish(false);
    });
  });
}

void OGMetaLoader::onBodyData(uint32_t) { onBody(); }

void OGMetaLoader::onBody() {
  if (m_ended || getState() >= 100)
    return;
  const uint64_t received = getBodyReceived();
  if (!m_page.underCap(received)) {
    QRV_LOG(Log::DG2, "OGMetaLoader too much data received [%u] for [%s], close connection",
            static_cast<unsigned>(received), m_url.c_str());
    m_stopped = true;
    close();
    return;
  }
  if (!m_checkHeaders)
    return;
  m_checkHeaders = false;
  const ResponseHdr* r = getResponse();
  if (r && !m_page.takeContentType(r->contentType.empty() ? nullptr : &r->contentType)) {
    m_notHTML = true;
    m_stopped = true;
    close();
  }
}

void OGMetaLoader::onStateChanged() { onState(); }

void OGMetaLoader::onState() {
  if (getState() < 100 || m_ended)
    return;
  bool completed = false;
  const ResponseHdr* r = getResponse();
  if (!m_timedOut && !m_notHTML && r && r->status() >= 200 && r->status() <= 299) {
    try {
      if (m_checkHeaders) {
        m_checkHeaders = false;
        if (!m_page.takeContentType(r->contentType.empty() ? nullptr : &r->contentType))
          m_notHTML = true;
      }
      if (!m_notHTML) {
        m_page.scan(reinterpret_cast<const char*>(getReadBuffer().data()), getReadBuffer().size());
        resolveImage();
        if (!m_page.title.empty() || !m_page.ogTitle.empty()) {
          if (m_page.ogTitle.empty())
            m_page.ogTitle = m_page.title;
          completed = true;
        }
      }
    } catch (const std::exception& e) {
      LOG_PNC("OGMetaLoader fail parse response for [%s]: %s", m_url.c_str(), e.what());
      completed = false;
    }
  }
  finish(completed);
}

void OGMetaLoader::finish(bool completed) {
  if (m_ended)
    return;
  m_ended = true;
  m_deadline->cancel();
  if (completed)
    onCompleted();
  else
    onFailed();
}

void OGMetaLoader::resolveImage() {
  if (m_page.ogImage.empty())
    return;
  std::string resolved;
  try {
    const Protocols::HTTP::URL* base = getURL();
    resolved = base ? base->resolve(m_page.ogImage) : m_page.ogImage;
    const Protocols::HTTP::URL check(resolved);
    const std::string scheme = check.scheme().str();
    if (strcasecmp(scheme.c_str(), "http") != 0 && strcasecmp(scheme.c_str(), "https") != 0)
      resolved.clear();
  } catch (const std::exception&) {
    resolved.clear();
  }
  if (resolved.empty())
    LOG_WRN("OGMetaLoader drop og:image of [%s]: not an http(s) address", m_url.c_str());
  m_page.ogImage = resolved;
}

void OGMetaLoader::onLoadError(const std::string& text) {
  if (m_stopped)
    return;
  LOG_FLT("BaseHTTPLoader[%p] can't load URL [%s]: %s", static_cast<void*>(this), loggableURL().c_str(),
          text.c_str());
}

void OGMetaLoader::onCompleted() {
  LOG_INF("OGMetaLoader for [%s] completed: %s\n%s\n%s", m_url.c_str(), m_page.ogTitle.c_str(),
          m_page.ogImage.c_str(), m_page.ogDescription.c_str());
}

void OGMetaLoader::onFailed() { LOG_FLT("OGMetaLoader for [%s] failed", m_url.c_str()); }

}  // namespace UCC::UI
