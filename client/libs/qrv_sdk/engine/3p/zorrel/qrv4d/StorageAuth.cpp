#include "common/Logger.h"
#include "ncrypt/BaseHTTP.h"
#include "ncrypt/BearerHTTP.h"
#include "qrv4d/StorageSettings.h"

namespace QRV4D {

namespace {

// Splits "user:password" at the first ":" after the first non-empty piece;
// everything after it, further colons included, is the password. False
// unless both pieces are non-empty.
bool splitBasic(const std::string& text, std::string& user, std::string& password) {
  size_t start = text.find_first_not_of(':');
  if (start == std::string::npos) return false;
  const size_t colon = text.find(':', start);
  if (colon == std::string::npos) return false;
  user = text.substr(start, colon - start);
  password = text.substr(colon + 1);
  return !password.empty();
}

}  // namespace

ASIO::HTTPLoader::Plugin* createStorageAuth(const StorageSettings& settings) {
  switch (settings.authType) {
    case StorageSettings::AuthBasic: {
      std::string user, password;
      if (!splitBasic(settings.authString, user, password)) {
        LOG_PNC("QRV4D:: bad authString [***] for basic AUTH");
        return new Auth::BaseHTTP(settings.authString, std::string());
      }
      return new Auth::BaseHTTP(user, password);
    }
    case StorageSettings::AuthBearer:
      return new Auth::BearerHTTP(settings.authString);
    default:
      return nullptr;
  }
}

}  // namespace QRV4D
