/*
 * Posts each event as one flat JSON object to /gelf. serialize() writes the context first and the
 * event's own attributes after it, leaving out empty values and names that are not allowed once
 * renamed. The event decides how much context goes along: normally a fixed few attributes, but
 * every allowed one when the event has the value "session_gen".
 */
#include "analytics/QrvProvider.h"

#include <set>

#include "common/Logger.h"

namespace tb::Analytics {

QrvProvider::QrvProvider(ASIO::EventLoop* loop) : ProviderWithRestrictions(loop) {
  // Applied before the allowed list is consulted, so "description" passes as "short_message"
  // although the list does not hold "description" itself.
  m_renames = {{"name", "action"},
               {"description", "short_message"},
               {"appName", "service"},
               {"deviceId", "device_id"},
               {"appVersion", "app_version"}};
  m_allowed = {"category",   "action",          "label",     "value",       "short_message",
               "service",    "client",          "session_id", "subscription_id", "device_id",
               "os_platform", "os_version",     "app_version", "cpu",       "gfx"};
}

std::string QrvProvider::keyName(int kind) const {
  switch (kind) {
    case Category: return "category";
    case Action: return "action";
    case Label: return "label";
    case Value: return "value";
    case Service: return "service";
    case Client: return "client";
    case SubscriptionId: return "subscription_id";
    case SessionId: return "session_id";
    case OsPlatform: return "os_platform";
    case OsVersion: return "os_version";
    case AppVersion: return "app_version";
    case Processor: return "cpu";
    case Graphics: return "gfx";
    case ShortMessage: return "short_message";
    case DeviceId: return "device_id";
    default: return {};
  }
}

std::string QrvProvider::serialize(const Event& event) const {
  bool sessionStart = false;
  // Only the value is compared, so the mark counts under whatever attribute name it stands.
  for (const auto& [name, value] : event.attributes)
    if (value == "session_gen") sessionStart = true;
  // The five context attributes every event carries; "session_gen" carries
  // every allowed one.
  static const std::set<std::string> kEveryEvent = {"session_id", "subscription_id", "client", "service",
                                                    "short_message"};
  std::string out;
  out.reserve(256);
  out += '{';
  bool first = true;
  auto write = [&](const std::string& name, const std::string& value, bool contextPart) {
    // Points into the allowed set and so avoids a string copy for each attribute; null means that
    // the attribute is left out.
    const std::string* sent = sentNameOf(name, value, true);
    if (!sent) return;
    // Tested on the name as sent, so a context "description" passes as "short_message". An
    // "os_version" from the context is dropped here for an ordinary event such as "app_open".
    if (contextPart && !sessionStart && !kEveryEvent.count(*sent)) return;
    if (!first) out += ',';
    first = false;
    appendJsonMember(out, *sent, value);
  };
  for (const auto& [name, value] : m_context) write(name, value, true);
  // The event's own attributes are exempt from the context filter: "os_version" set on the event
  // is sent with or without "session_gen".
  for (const auto& [name, value] : event.attributes) write(name, value, false);
  out += '}';
  return out;
}

void QrvProvider::buildEventRequest(HTTPRequest::Params& params, const Event& event) {
  params.url = m_url + "/gelf";
  params.method = "post";
  params.headers["Content-Type"] = "application/json";
  params.body = serialize(event);
  LOG_INF("[analytics][qrv] serialized event: %s", params.body.c_str());
}

}  // namespace tb::Analytics
