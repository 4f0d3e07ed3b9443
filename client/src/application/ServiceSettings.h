// Endpoints and client credentials of the online services: settings with
// defaults that point at the local service.
#pragma once

#include <string>

namespace Application {

struct ServiceSettings {
  std::string webApiUrl = "http://127.0.0.1:8080/";
  std::string oauthClientId = "qrv-desktop-local";
  std::string oauthClientSecret = "local-client-secret";
  std::string analyticsCollectorUrl = "http://127.0.0.1:8080/";
};

// The process's settings. UI thread.
ServiceSettings& serviceSettings();

}  // namespace Application
