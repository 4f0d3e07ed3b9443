#include "common/Logger.h"
#include "ncrypt/AutoHTTP.h"
#include "ncrypt/BaseHTTP.h"
#include "ncrypt/BearerHTTP.h"
#include "ncrypt/NTLM4HTTPLoader.h"
#include "webservices/HTTPRequest.h"

namespace tb {

HTTPRequest::Plugin* HTTPRequest::createAuth(const std::string& kind, const std::string& user,
                                             const std::string& password, const std::string& bearerToken) {
  if (kind.empty()) return nullptr;
  if (kind == "auto") return new Auth::AutoHTTP(user, password);
  if (kind == "ntlm") return new Auth::NTLM4HTTPLoader(user, password);
  if (kind == "basic") return new Auth::BaseHTTP(user, password);
  if (kind == "bearer") return new Auth::BearerHTTP(bearerToken);
  LOG_WRN("Unknown AUTH: %s", kind.c_str());
  return nullptr;
}

}  // namespace tb
