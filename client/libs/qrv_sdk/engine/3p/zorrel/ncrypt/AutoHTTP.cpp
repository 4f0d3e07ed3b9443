/*
 * Picks an authentication method from a 401 response and hands the loader over to the matching
 * plug-in. The callbacks build on each other: the status opens the search, the headers raise
 * m_method to the best scheme seen, and the end of the headers acts on it. onResponseHeaderDone
 * answers true where it leaves the response as it is, and false once it has restarted the loader.
 */
#include "ncrypt/AutoHTTP.h"

#include <strings.h>

#include "common/HTTPURL.h"
#include "common/Logger.h"
#include "ncrypt/BaseHTTP.h"
#include "ncrypt/NTLM4HTTPLoader.h"

namespace Auth {

namespace {

bool sameNoCase(Utils::StrRef text, const char* expected) {
  // Equal length is required, as strncasecmp over n characters alone would accept "Basic2" for
  // "BASIC".
  const size_t n = std::char_traits<char>::length(expected);
  return text.length() == n && strncasecmp(text.data(), expected, n) == 0;
}

}  // namespace

AutoHTTP::AutoHTTP(std::string user, std::string password)
    : m_user(std::move(user)), m_password(std::move(password)) {}

void AutoHTTP::onResponseStatus(Utils::StrRef, uint32_t status, Utils::StrRef) {
  if (status == 401) m_challengeSeen = true;
}

void AutoHTTP::onResponseHeader(Utils::StrRef name, Utils::StrRef value) {
  if (!m_challengeSeen || !sameNoCase(name, "WWW-Authenticate")) return;
  // The scheme ends at the first space: Basic realm="x" gives "Basic", and a bare NTLM is taken
  // whole.
  const size_t space = value.view().find(' ');
  const Utils::StrRef scheme(value.data(), static_cast<uint32_t>(
                                               space == std::string_view::npos ? value.length()
                                                                               : space));
  uint32_t rating = MethodNone;
  if (sameNoCase(scheme, "BASIC"))
    rating = MethodBasic;
  else if (sameNoCase(scheme, "NTLM"))
    rating = MethodNTLM;
  else
    LOG_WRN("Unsuported HTTP auth method [%.*s]", static_cast<int>(scheme.length()), scheme.data());
  // An unknown scheme rates 0 and ends here, as does Basic (1) after NTLM (2), so the order of the
  // headers does not matter.
  if (rating <= m_method) return;
  m_method = rating;
  LOG_INF("HTTPLoader[%p] select HTTP auth method [%.*s]", static_cast<void*>(m_loader),
          static_cast<int>(scheme.length()), scheme.data());
}

bool AutoHTTP::onResponseHeaderDone() {
  if (!m_challengeSeen) return true;
  if (m_method == MethodNone) {
    LOG_FLT("HTTPLoader[%p] auth method not selected", static_cast<void*>(m_loader));
    return true;
  }
  ASIO::HTTPLoader* loader = m_loader;
  if (!loader) return true;
  // Basic sends the password itself; over plain HTTP anyone on the path
  // could read it. The 401 then fails the load as a bad status.
  if (m_method == MethodBasic && !(loader->getURL() && loader->getURL()->isSecure())) {
    // A loader without a URL is refused as well.
    LOG_FLT("HTTPLoader[%p] Basic authentication refused over plain HTTP",
            static_cast<void*>(loader));
    return true;
  }
  Plugin* next;
  if (m_method == MethodBasic) {
    next = new BaseHTTP(m_user, m_password);
  } else {
    auto* ntlm = new NTLM4HTTPLoader(m_user, m_password);
    // Set before the hand-over, so it holds from the plug-in's first request on.
    ntlm->setAllowLegacyResponses(m_allowLegacy);
    next = ntlm;
  }
  restartLoader(true);
  // This plug-in is released later, from the loop: it is running now.
  loader->setPlugin(next, true);
  return false;
}

}  // namespace Auth
