// Where the file-storage service is and how to reach it: copied into every
// storage uploader and downloader when it is made.
#pragma once

#include <cstdint>
#include <string>

#include "common/HTTPLoader.h"

namespace QRV4D {

struct StorageSettings {
  enum AuthType : int32_t { AuthNone = 0, AuthBasic = 1, AuthBearer = 2 };

  // "/files" and the like are appended to it as they stand.
  std::string url;
  std::string containerSid;
  int32_t authType = AuthNone;  // any other value: none
  // Basic: user name and password joined by ":"; Bearer: the token. A
  // setting of the caller, never a value in code.
  std::string authString;
  // Lifetime of uploaded files in seconds; 0 asks for the service's default.
  uint32_t ttl = 0;
};

// The loader's authentication plug-in for the settings, or null for none;
// the caller owns it until a loader takes it over.
ASIO::HTTPLoader::Plugin* createStorageAuth(const StorageSettings& settings);

}  // namespace QRV4D
