/*
 * Posts events as JSON to the configured URL, in one object that holds a time stamp and an array
 * of events. Single events and batches differ only in the array's length: both run each event
 * through serialize() and leave the URL, headers and credentials to fill(). Empty values and names
 * that are not allowed are left out. An access token in the context travels as bearer credentials
 * and not in the body.
 */
#include "analytics/DravelProvider.h"

#include <ctime>

#include "common/Logger.h"

namespace tb::Analytics {

DravelProvider::DravelProvider(ASIO::EventLoop* loop) : ProviderWithRestrictions(loop) {
  // access_token is not in this list, so serialize() leaves it out although keyName() has a name
  // for it.
  m_allowed = {"category", "action",      "message",     "client", "session_id", "os_platform",
               "os_version", "hardware",  "app_version", "device_id", "remote_party", "rating",
               "comment",  "button",      "user_input",  "name",   "decision"};
}

std::string DravelProvider::keyName(int kind) const {
  switch (kind) {
    case Category: return "category";
    case Action: return "action";
    case Client: return "client";
    case SessionId: return "session_id";
    case OsPlatform: return "os_platform";
    case OsVersion: return "os_version";
    case AppVersion: return "app_version";
    case ShortMessage: return "message";
    case Rating: return "rating";
    case RemoteParty: return "remote_party";
    case Comment: return "comment";
    case AccessToken: return "access_token";
    case Hardware: return "hardware";
    case Button: return "button";
    case Name: return "name";
    case Decision: return "decision";
    case DeviceId: return "device_id";
    case UserInput: return "user_input";
    default: return {};
  }
}

std::string DravelProvider::serialize(const Event& event) const {
  std::string out = "{";
  bool first = true;
  auto write = [&](const std::string& name, const std::string& value) {
    const std::string sent = sentName(name, value, true);
    // Returning before first is touched keeps a dropped leading member from leaving a comma at the
    // start of the object.
    if (sent.empty()) return;
    if (!first) out += ',';
    first = false;
    appendJsonMember(out, sent, value);
  };
  // Of the context only these three names are written: os_version set there is skipped, while
  // os_version set on the event itself is sent.
  for (const auto& [name, value] : m_context) {
    const std::string sent = mapName(name);
    if (sent == "session_id" || sent == "client" || sent == "message") write(name, value);
  }
  for (const auto& [name, value] : event.attributes) write(name, value);
  out += '}';
  return out;
}

void DravelProvider::fill(HTTPRequest::Params& params, const std::string& events) const {
  params.url = m_url;
  params.method = "post";
  params.headers["Content-Type"] = "application/json";
  // The stamp is in whole seconds, taken when the request is built and not when the event was
  // posted; one stamp covers a whole batch.
  params.body = "{\"_t\":" + std::to_string(static_cast<int64_t>(std::time(nullptr))) + ",\"events\":" + events + "}";
  auto token = m_context.find("access_token");
  // An empty token counts as none, and the request then gets no credentials.
  if (token != m_context.end() && !token->second.empty()) {
    params.authKind = "bearer";
    params.bearerToken = token->second;
  }
}

void DravelProvider::buildEventRequest(HTTPRequest::Params& params, const Event& event) {
  const std::string object = serialize(event);
  LOG_INF("[analytics][dravel] serialized event: %s", object.c_str());
  fill(params, "[" + object + "]");
}

void DravelProvider::buildBatchRequest(HTTPRequest::Params& params, const Batch& entries) {
  std::string array = "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) array += ',';
    array += serialize(entries[i].event);
  }
  array += ']';
  LOG_INF("[analytics][dravel] serialized batch event: %s", array.c_str());
  fill(params, array);
}

}  // namespace tb::Analytics
