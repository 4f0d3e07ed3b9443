#include "application/ServiceSettings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/Exception.h"
#include "common/JSONTree.h"
#include "common/Logger.h"

namespace Application {

namespace {

// The file is ours, written by the local service, but it stays bounded.
constexpr std::streamsize kMaxFileSize = 64 * 1024;

void takeString(const JSON::Object& object, const char* key, std::string& target) {
  std::string value = object.getString(key);
  if (!value.empty()) target = value;
}

}  // namespace

bool loadServiceSettings(const std::string& path, ServiceSettings& settings) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    LOG_WRN("[app] Cannot read service endpoints file '%s'", path.c_str());
    return false;
  }
  std::string text(kMaxFileSize + 1, '\0');
  in.read(text.data(), kMaxFileSize + 1);
  if (in.gcount() > kMaxFileSize) {
    LOG_WRN("[app] Service endpoints file '%s' is too large", path.c_str());
    return false;
  }
  text.resize(static_cast<size_t>(in.gcount()));

  JSON::Object root;
  try {
    if (!root.parse(Utils::StrRef(text))) {
      LOG_WRN("[app] Service endpoints file '%s' is empty", path.c_str());
      return false;
    }
  } catch (const Exception& e) {
    LOG_WRN("[app] Service endpoints file '%s' is malformed: %s", path.c_str(), e.what());
    return false;
  }

  ServiceSettings loaded = settings;
  takeString(root, "web_api", loaded.webApiUrl);
  takeString(root, "storage", loaded.storageUrl);
  takeString(root, "storage_container", loaded.storageContainerId);
  takeString(root, "storage_token", loaded.storageToken);
  takeString(root, "config", loaded.configServerUrl);
  takeString(root, "support_telephone", loaded.supportTelephone);
  takeString(root, "web_site", loaded.webSiteUrl);
  takeString(root, "directory_email_domain", loaded.directoryEmailDomain);
  takeString(root, "support_page", loaded.supportPageUrl);
  takeString(root, "crash_upload", loaded.crashUploadUrl);
  takeString(root, "analytics", loaded.analyticsCollectorUrl);
  takeString(root, "crash_upload_token", loaded.crashUploadToken);
  takeString(root, "system_bus", loaded.systemBusAddress);
  takeString(root, "privacy_policy", loaded.privacyPolicyUrl);
  takeString(root, "terms_of_service", loaded.termsOfServiceUrl);
  takeString(root, "support_email", loaded.supportEmailAddress);
  takeString(root, "report_tracker", loaded.reportTrackerUrl);
  takeString(root, "report_tracker_user", loaded.reportTrackerUser);
  takeString(root, "report_tracker_password", loaded.reportTrackerPassword);
  if (const JSON::Object* client = root.findObject("oauth_client")) {
    takeString(*client, "client_id", loaded.oauthClientId);
    takeString(*client, "client_secret", loaded.oauthClientSecret);
  }
  settings = loaded;
  LOG_INF("[app] Service endpoints from '%s': web API %s", path.c_str(), settings.webApiUrl.c_str());
  return true;
}

ServiceSettings& serviceSettings() {
  static ServiceSettings settings = [] {
    ServiceSettings s;
    if (const char* path = std::getenv("QRV_SERVICE_URLS"); path && *path)
      loadServiceSettings(path, s);
    return s;
  }();
  return settings;
}

}  // namespace Application
