#include "common/Logger.h"
#include "webservices/HTTPRequest.h"

namespace tb {

HTTPRequest::Plugin* HTTPRequest::createAuth(const std::string& kind, const std::string&,
                                             const std::string&, const std::string&) {
  if (kind.empty()) return nullptr;
  if (kind == "auto" || kind == "ntlm" || kind == "basic" || kind == "bearer") {
    // The base library has no authentication plug-ins yet: the request goes
    // out without credentials, as with missing ones.
    LOG_WRN("No authentication plug-in for: %s", kind.c_str());
    return nullptr;
  }
  LOG_WRN("Unknown AUTH: %s", kind.c_str());
  return nullptr;
}

}  // namespace tb
