/*
 * Sends events as URL-encoded fields, a single event to /collect as request parameters and a batch
 * to /batch as one line of text per event. Both draw on the event's attributes, the provider's
 * defaults and the context, with names mapped to short keys and checked against the allowed list.
 * init() has to succeed first, as it puts the account into the defaults.
 */
#include "analytics/GaProvider.h"

#include "common/Logger.h"
#include "common/QueryString.h"

namespace tb::Analytics {

GaProvider::GaProvider(ASIO::EventLoop* loop) : ProviderWithRestrictions(loop) {
  m_defaults = {{"v", "1"}};
  m_renames = {{"category", "ec"}, {"name", "ea"},        {"value", "el"},   {"type", "t"},
               {"version", "v"},   {"userAgent", "ua"},   {"appVersion", "av"}, {"appName", "an"},
               {"screenResolution", "sr"}, {"account", "tis"}, {"cpu", "cd4"}, {"session_id", "cid"}};
  // Checked after renaming, so "category" and "ec" both go out as "ec", while "label" matches
  // nothing and is left out.
  m_allowed = {"ec", "ea", "el", "t", "v", "ua", "av", "an", "sr", "tid", "cid", "cd1", "cd2", "cd3", "cd4", "dp", "dt"};
}

bool GaProvider::init(const ProviderSettings& settings) {
  // The base refuses unusable settings without storing them, so the defaults are changed only once
  // it has agreed.
  if (!ProviderBase::init(settings)) {
    LOG_FLT("[analytics][ga] incorrect configuration parameters were provided");
    return false;
  }
  m_defaults["tid"] = settings.account;
  m_defaults["t"] = "event";
  return true;
}

std::string GaProvider::keyName(int kind) const {
  switch (kind) {
    case Category: return "ec";
    case Action: return "ea";
    case Value: return "el";
    case Service: return "an";
    case SessionId: return "cid";
    case AppVersion: return "av";
    default: return {};
  }
}

std::map<std::string, std::string> GaProvider::fields(const Event& event) const {
  std::map<std::string, std::string> out;
  // Later sources overwrite earlier ones, so a default beats the event and the context beats both.
  // An event with type "pageview" first sets t to "pageview", then the default makes it "event".
  for (const Attributes* source : {&event.attributes, &m_defaults, &m_context})
    for (const auto& [name, value] : *source) {
      // With false an empty value is kept, so the field is sent with nothing after its equals
      // sign.
      const std::string sent = sentName(name, value, false);
      if (!sent.empty()) out[sent] = value;
    }
  return out;
}

std::string GaProvider::batchText(const Batch& entries) const {
  std::string out;
  for (const auto& entry : entries) {
    // Pairs are written as they come, event first, then defaults, then context, and not sorted by
    // key as in fields(). Each pair ends in '&', the last one on a line included.
    for (const Attributes* source : {&entry.event.attributes, &m_defaults, &m_context})
      for (const auto& [name, value] : *source) {
        const std::string sent = sentName(name, value, false);
        if (sent.empty()) {
          LOG_WRN("[analytics][ga] ignored event attribute '%s'", name.c_str());
          continue;
        }
        Protocols::HTTP::QueryString::appendEncoded(out, sent.c_str());
        out += '=';
        Protocols::HTTP::QueryString::appendEncoded(out, value.c_str());
        out += '&';
      }
    out += '\n';
  }
  return out;
}

void GaProvider::buildEventRequest(HTTPRequest::Params& params, const Event& event) {
  params.url = m_url + "/collect";
  params.method = "post";
  params.headers["Content-Type"] = "application/x-www-form-urlencoded";
  params.parameters = fields(event);
  LOG_INF("[analytics][ga] serialized event");
}

void GaProvider::buildBatchRequest(HTTPRequest::Params& params, const Batch& entries) {
  params.url = m_url + "/batch";
  params.method = "post";
  params.headers["Content-Type"] = "application/x-www-form-urlencoded";
  params.body = batchText(entries);
  LOG_INF("[analytics][ga] serialized batch event: %s", params.body.c_str());
}

}  // namespace tb::Analytics
