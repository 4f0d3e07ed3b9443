#include "platform/connection/SystemProxySettings.h"

#include <gio/gio.h>

#include <cstdlib>

#include "common/Logger.h"

namespace Connection {

namespace {

// "http://user:pass@host:port/" to "host:port"; a bare "host:port" stays.
std::string hostAndPort(std::string value) {
  const auto scheme = value.find("://");
  if (scheme != std::string::npos) value.erase(0, scheme + 3);
  const auto slash = value.find('/');
  if (slash != std::string::npos) value.erase(slash);
  const auto at = value.rfind('@');
  if (at != std::string::npos) value.erase(0, at + 1);
  return value;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? hostAndPort(value) : std::string();
}

std::string text(GSettings* settings, const char* key) {
  gchar* value = g_settings_get_string(settings, key);
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

// "host:port" of a child schema ("http", "https"); empty without a host.
std::string child(GSettings* proxy, const char* name) {
  GSettings* settings = g_settings_get_child(proxy, name);
  if (!settings) return std::string();
  const std::string host = text(settings, "host");
  const int port = g_settings_get_int(settings, "port");
  g_object_unref(settings);
  if (host.empty()) return std::string();
  return host + ":" + std::to_string(port);
}

void readGSettings(SystemProxySettings& out) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.system.proxy", TRUE);
  if (!schema) return;  // no desktop schema: the defaults (direct)
  g_settings_schema_unref(schema);
  GSettings* proxy = g_settings_new("org.gnome.system.proxy");
  const std::string mode = text(proxy, "mode");
  if (mode == "auto") {
    out.AutoProxyConfigURL = text(proxy, "autoconfig-url");
    if (out.AutoProxyConfigURL.empty())
      out.AutoProxyDetect = true;
    else
      out.AutoProxyConfig = true;
    out.DirectConnect = false;
  } else if (mode == "manual") {
    const std::string http = child(proxy, "http");
    const std::string https = child(proxy, "https");
    std::string list;
    if (!http.empty()) list = "http=" + http;
    if (!https.empty()) list += (list.empty() ? "" : ";") + std::string("https=") + https;
    out.ProxyServer = list;
    out.ManualProxy = true;
    out.DirectConnect = false;
  }
  g_object_unref(proxy);
}

}  // namespace

SystemProxySettings InternetExplorerManager::GetSystemProxySettings() {
  SystemProxySettings out;
  const std::string http = environment("http_proxy");
  const std::string https = environment("https_proxy");
  if (!http.empty() || !https.empty()) {
    std::string list;
    if (!http.empty()) list = "http=" + http;
    if (!https.empty()) list += (list.empty() ? "" : ";") + std::string("https=") + https;
    out.ProxyServer = list;
    out.ManualProxy = true;
    out.DirectConnect = false;
  } else {
    readGSettings(out);
  }
  LOG_INF(
      "InternetExplorerManager::GetSystemProxySettings:\nAutoProxyConfig = %d\nAutoProxyDetect = "
      "%d\nManualProxy = %d\nDirectConnect = %d\nAutoProxyConfigURL = %s\nProxyServer = %s",
      out.AutoProxyConfig ? 1 : 0, out.AutoProxyDetect ? 1 : 0, out.ManualProxy ? 1 : 0,
      out.DirectConnect ? 1 : 0, out.AutoProxyConfigURL.c_str(), out.ProxyServer.c_str());
  return out;
}

}  // namespace Connection
