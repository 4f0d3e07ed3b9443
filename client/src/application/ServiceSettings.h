// Endpoints and client credentials of the online services: settings with
// defaults that point at the local service.
#pragma once

#include <string>

namespace Application {

struct ServiceSettings {
  std::string webApiUrl = "http://127.0.0.1:8080/";
  std::string oauthClientId = "qrv-desktop-local";
  std::string oauthClientSecret = "local-client-secret";
  // The analytics collector's base URL, without a trailing "/": events are
  // posted to "<url>/gelf".
  std::string analyticsCollectorUrl = "http://127.0.0.1:8085";
  std::string storageUrl;
  // The storage container attachments are kept in and the bearer token the
  // remote-file manager hands the file-storage client; empty (installation
  // settings, none by default). The token is a secret: never logged.
  std::string storageContainerId;
  std::string storageToken;
  // The configuration server's base URL, without a trailing "/": the remote
  // configuration is fetched from "<url>/config?...", and the proxy found for
  // this URL becomes the process's proxy at start.
  std::string configServerUrl = "http://127.0.0.1:8082";
  // The web site (scheme and host, no trailing "/"): single-sign-on pages
  // are built on it.
  std::string webSiteUrl = "http://127.0.0.1:8083";
  // The e-mail domain of the product's own directory accounts, without "@".
  std::string directoryEmailDomain = "directory.quorvane.test";
  // Shown in the join error text for an unexpected server failure.
  std::string supportTelephone = "+1 555 0100";
  // The web site's support page, shown in the about box.
  std::string supportPageUrl = "http://127.0.0.1:8080/support";
  // The web site's privacy-policy and terms-of-service pages and the support
  // address, which the tray menu opens.
  std::string privacyPolicyUrl = "http://127.0.0.1:8083/privacy";
  std::string termsOfServiceUrl = "http://127.0.0.1:8083/terms";
  std::string supportEmailAddress = "support@quorvane.test";
  // The problem-report tracker (scheme and host, no trailing "/") and the
  // client's account there. The password is a secret: never logged. Logs
  // and the password go to a plain-http tracker only on a loopback host,
  // unless reportTrackerAllowHttp is set.
  std::string reportTrackerUrl = "http://127.0.0.1:8086";
  std::string reportTrackerUser = "qrv-client";
  std::string reportTrackerPassword = "local-tracker-password";
  bool reportTrackerAllowHttp = false;
  // Crash reports go to this URL (multipart/form-data POST) with this token
  // among their fields; the token is a secret: never logged.
  std::string crashUploadUrl = "http://127.0.0.1:8084/crash/upload";
  std::string crashUploadToken = "6c0a3f7e2b9d41c58e07a1f4d3b6925c7e8f0a1b2c3d4e5f60718293a4b5c6d7";
  // The D-Bus system bus that logind is reached on; empty for the standard
  // one (DBUS_SYSTEM_BUS_ADDRESS or the system's socket).
  std::string systemBusAddress;
};

// The process's settings. UI thread. On first use they are read from the
// endpoints file named by QRV_SERVICE_URLS when that variable is set.
ServiceSettings& serviceSettings();

// Overrides the settings with what the endpoints file holds ("web_api",
// "storage", "storage_container", "storage_token", "config", "support_telephone", "support_page", "web_site", "directory_email_domain",
// "oauth_client" with "client_id" and "client_secret", "crash_upload", "crash_upload_token", "analytics",
// "system_bus", "privacy_policy", "terms_of_service", "support_email", "report_tracker",
// "report_tracker_user", "report_tracker_password"). Keeps
// every setting the file does not name. False, with a log line, when the file
// cannot be read or is not a JSON object; the settings are then unchanged.
bool loadServiceSettings(const std::string& path, ServiceSettings& settings);

}  // namespace Application
