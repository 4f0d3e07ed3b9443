// What the local service's analytics collector has received, read through
// its admin routes; shared by the tests that send analytics events to it.
#pragma once

#include <rapidjson/document.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "localservice/LocalService.h"

namespace Testing {

struct CollectedRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  double arrival = 0;  // seconds on the service's monotonic clock

  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

inline unsigned short collectorPort(const LocalService& service) { return LocalService::portOf(service.analyticsUrl()); }

inline std::vector<CollectedRequest> collected(const LocalService& service) {
  std::vector<CollectedRequest> out;
  LocalService::Reply reply = service.admin(collectorPort(service), "GET", "/_admin/analytics/requests");
  rapidjson::Document doc;
  doc.Parse(reply.body.c_str());
  if (!reply.ok() || !doc.IsObject() || !doc.HasMember("requests")) return out;
  for (const auto& r : doc["requests"].GetArray()) {
    CollectedRequest c;
    c.method = r["method"].GetString();
    c.path = r["path"].GetString();
    c.body = std::string(r["body"].GetString(), r["body"].GetStringLength());
    c.arrival = r["arrival"].GetDouble();
    for (const auto& h : r["headers"].GetArray()) {
      std::string name = h[0].GetString();
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char ch) { return std::tolower(ch); });
      c.headers[name] = h[1].GetString();
    }
    out.push_back(std::move(c));
  }
  return out;
}

inline void clearCollected(const LocalService& service) {
  service.admin(collectorPort(service), "DELETE", "/_admin/analytics/requests");
}

// Polls until at least `count` requests have arrived or the limit has passed;
// answers what has arrived.
inline std::vector<CollectedRequest> waitForCollected(const LocalService& service, size_t count,
                                                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  std::vector<CollectedRequest> got = collected(service);
  while (got.size() < count && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    got = collected(service);
  }
  return got;
}

}  // namespace Testing
