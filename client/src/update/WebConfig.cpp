#include "update/WebConfig.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cinttypes>
#include <stdexcept>

#include "application/MessageWindow.h"
#include "async/Clock.h"
#include "common/Logger.h"

namespace Update {

namespace {

using rapidjson::Value;

class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A name that would leave the download folder is refused as an empty one.
void keepPlainName(std::string& name) {
  if (name.empty()) return;
  if (name != "." && name != ".." && name.find('/') == std::string::npos && name.find('\0') == std::string::npos)
    return;
  LOG_WRN("[WebConfig] File name is not plain, refused: %s", name.c_str());
  name.clear();
}

std::string quoted(const char* key) { return std::string("\"") + key + "\""; }

const Value* member(const Value& object, const char* key) {
  auto it = object.FindMember(key);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

// An object where the reader expects one; null when the key is absent or null.
const Value* objectMember(const Value& object, const char* key) {
  const Value* value = member(object, key);
  if (!value || value->IsNull()) return nullptr;
  if (!value->IsObject()) throw ConvertError(quoted(key) + " is wrong type");
  return value;
}

// A string as it is, a non-negative integer as its decimal text; false for
// anything else.
bool textOf(const Value& value, std::string& out) {
  if (value.IsString()) {
    out.assign(value.GetString(), value.GetStringLength());
    return true;
  }
  if (value.IsUint64()) {
    out = std::to_string(value.GetUint64());
    return true;
  }
  return false;
}

void readText(const Value& object, const char* key, std::string& field) {
  const Value* value = member(object, key);
  if (!value || value->IsNull()) return;
  if (!textOf(*value, field)) throw ConvertError(quoted(key) + " is not a string ");
}

void readTextList(const Value& object, const char* key, std::vector<std::string>& list) {
  const Value* value = member(object, key);
  if (!value || !value->IsArray()) return;
  for (const Value& element : value->GetArray()) {
    std::string text;
    if (!element.IsNull() && !textOf(element, text)) throw ConvertError(quoted(key) + " is not a string ");
    list.push_back(std::move(text));
  }
}

// Each element of an array under key, read into a fresh entry and appended;
// a value that is not an array is ignored.
template <class Entry, class Read>
void readEntries(const Value& object, const char* key, std::vector<Entry>& list, Read read) {
  const Value* value = member(object, key);
  if (!value || !value->IsArray()) return;
  for (const Value& element : value->GetArray()) {
    if (!element.IsObject()) throw ConvertError(quoted(key) + " is wrong type");
    Entry entry;
    read(element, entry);
    list.push_back(std::move(entry));
  }
}

void readDocument(const Value& root, WebConfig::Data& data) {
  if (!root.IsObject()) throw ConvertError("\"root\" is wrong type");
  readText(root, "action", data.action);
  readText(root, "request", data.request);
  if (const Value* voip = objectMember(root, "voip")) {
    readTextList(*voip, "baseURLs", data.voip.baseURLs);
    readTextList(*voip, "gateway", data.voip.gateway);
  }
  readText(root, "changelog_dir", data.changelog_dir);
  readText(root, "sagacor_url", data.sagacor_url);
  if (const Value* package = objectMember(root, "package")) {
    readText(*package, "force", data.package.force);
    readText(*package, "hash", data.package.hash);
    readText(*package, "installer", data.package.installer);
    keepPlainName(data.package.installer);
    readText(*package, "installer_url", data.package.installer_url);
    readText(*package, "min_version", data.package.min_version);
    readText(*package, "version", data.package.version);
  }
  if (const Value* outlook = objectMember(root, "outlook")) {
    if (const Value* version = objectMember(*outlook, "version")) {
      readText(*version, "force", data.outlook.force);
      readText(*version, "value", data.outlook.value);
    }
  }
  readEntries(root, "addons", data.addons, [](const Value& element, WebConfig::Addon& addon) {
    readText(element, "client_min_version", addon.client_min_version);
    readText(element, "hash", addon.hash);
    readText(element, "images_hash", addon.images_hash);
    readText(element, "id", addon.id);
    readText(element, "images", addon.images);
    readText(element, "installer", addon.installer);
    keepPlainName(addon.installer);
    readText(element, "installer_url", addon.installer_url);
    if (const Value* version = objectMember(element, "version")) {
      readText(*version, "force", addon.version_force);
      readText(*version, "value", addon.version_value);
    }
  });
  if (const Value* alert = objectMember(root, "alert")) {
    readText(*alert, "caption", data.alert.caption);
    readText(*alert, "text", data.alert.text);
    readEntries(*alert, "buttons", data.alert.buttons, [](const Value& element, WebConfig::AlertButton& button) {
      readText(element, "action", button.action);
      readText(element, "text", button.text);
      const Value* flag = member(element, "is_default");
      if (flag && !flag->IsNull()) {
        if (!flag->IsBool()) throw ConvertError("\"is_default\" is wrong type");
        button.is_default = flag->GetBool();
      }
    });
  }
  readText(root, "url", data.url);
  if (const Value* recording = objectMember(root, "recording")) {
    readText(*recording, "base_url", data.recording.base_url);
    readText(*recording, "player_url", data.recording.player_url);
  }
  if (const Value* server = objectMember(root, "server")) {
    readText(*server, "host", data.server.host);
    const Value* port = member(*server, "port");
    if (port && !port->IsNull()) {
      if (!port->IsUint()) throw ConvertError("\"port\" is wrong type");
      data.server.port = port->GetUint();
    }
    readText(*server, "ssl_domain", data.server.ssl_domain);
    readText(*server, "url", data.server.url);
  }
}

std::string versionText(const Utils::Version& v) {
  return std::to_string(static_cast<uint32_t>(v.major)) + "." + std::to_string(static_cast<uint32_t>(v.minor)) +
         "." + std::to_string(static_cast<uint32_t>(v.build));
}

}  // namespace

std::shared_ptr<WebConfig> WebConfig::create(ASIO::EventLoop* worker, Environment environment) {
  return std::shared_ptr<WebConfig>(new WebConfig(worker, std::move(environment)));
}

WebConfig::WebConfig(ASIO::EventLoop* worker, Environment environment)
    : tb::HTTPRequestContainer(worker), m_environment(std::move(environment)) {}

WebConfig::~WebConfig() { dropAll(); }

std::string WebConfig::buildUrl(const std::string& action, bool disableUpdate,
                                const std::string& buildVersion) const {
  // Nothing is escaped: the server reads the query as the client has always
  // written it, and every part is the client's own text.
  std::string url = m_environment.configServerUrl + "/config?";
  if (disableUpdate) url += "disable_update=1&";
  url += "system_version=" + m_environment.systemName + "-" + versionText(m_environment.osVersion);
  url += "&build_version=" + (buildVersion.empty() ? versionText(m_environment.programVersion) : buildVersion);
  url += "&system_platform=" + m_environment.systemPlatform;
  url += "&query_action=" + action;
  return url;
}

void WebConfig::request(const std::string& action, bool disableUpdate, const std::string& buildVersion) {
  if (inFlight) return;
  tb::HTTPRequest::Params params;
  params.url = buildUrl(action, disableUpdate, buildVersion);
  m_inFlightUrl = params.url;
  inFlight = true;
  if (sendHook) {
    requestStarted();
    sendHook(params.url);
    return;
  }
  if (!start(params)) {
    // Could not be made or started (logged by the container): it ends as a
    // failed fetch, on the UI thread, like any other.
    std::weak_ptr<WebConfig> weak = weak_from_this();
    Application::runOnUIThread([weak] {
      if (auto self = weak.lock()) self->onResponse(tb::HTTPRequest::Ptr(), false);
    });
  }
  requestStarted();
}

void WebConfig::onRequestDone(const tb::HTTPRequest::Ptr& request) {
  tb::HTTPRequestContainer::onRequestDone(request);
  post(request, true);
}

void WebConfig::onRequestFailed(const tb::HTTPRequest::Ptr& request, const std::string& error, int32_t code) {
  tb::HTTPRequestContainer::onRequestFailed(request, error, code);
  post(request, false);
}

void WebConfig::post(const tb::HTTPRequest::Ptr& request, bool ok) {
  std::shared_ptr<WebConfig> self = weak_from_this().lock();
  if (!self) return;
  Application::runOnUIThread([self, request, ok] { self->onResponse(request, ok); });
}

void WebConfig::onResponse(const tb::HTTPRequest::Ptr& request, bool ok) {
  std::shared_ptr<tb::HTTPRequest::Response> response =
      ok && request.get() ? request->getResponse(tb::HTTPRequest::Text) : nullptr;
  deliverReply(ok && request.get(), response ? std::string_view(response->text) : std::string_view());
}

void WebConfig::deliverReply(bool ok, std::string_view body) {
  inFlight = false;
  if (ok) {
    rapidjson::Document document;
    document.Parse(body.data() ? body.data() : "", body.size());
    const bool object = !document.HasParseError() && document.IsObject();
    auto carries = [&](const char* key) { return object && document.HasMember(key); };
    // A list is replaced by a reply that carries its section; the record
    // keeps what a reply did not carry, lists as well as values (the phone's
    // and the team chat's replies hold one or two sections only, and must
    // not take the add-on's entry away).
    if (!object || carries("addons")) data.addons.clear();
    if (!object || carries("voip")) {
      data.voip.baseURLs.clear();
      data.voip.gateway.clear();
    }
    if (!object || carries("alert")) data.alert.buttons.clear();
    // The reply's own verdict, read apart from the record, which keeps the
    // values of keys this reply did not carry.
    lastReplyAction.clear();
    lastReplyUrl.clear();
    if (parse(body, data) && object) {
      auto it = document.FindMember("action");
      if (it != document.MemberEnd() && it->value.IsString()) lastReplyAction = it->value.GetString();
      lastReplyUrl = m_inFlightUrl;
      lastReplyAt = async::now();
    }
  }
  requestFinished(ok);
}

WebConfig::Addon WebConfig::videoEffectsAddon() const {
  for (const Addon& addon : data.addons)
    if (addon.id == "video_effects") return addon;
  return Addon();
}

bool WebConfig::parse(std::string_view body, Data& data) {
  rapidjson::Document document;
  document.Parse(body.data() ? body.data() : "", body.size());
  if (document.HasParseError()) {
    LOG_FLT("[WebConfig] Config JSON parse error: %s at position: %zu",
            rapidjson::GetParseError_En(document.GetParseError()), document.GetErrorOffset());
    return false;
  }
  try {
    readDocument(document, data);
  } catch (const ConvertError& e) {
    LOG_FLT("[WebConfig] Config converting error: %s", e.what());
    return false;
  }
  return true;
}

}  // namespace Update
