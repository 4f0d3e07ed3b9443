// The local service's data-protocol admin routes (on the web API's port).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <rapidjson/document.h>

#include "localservice/LocalService.h"

namespace node_test {

class DPAdmin {
 public:
  // `service` must outlive the admin.
  explicit DPAdmin(const Testing::LocalService& service) : m_service(service) {}

  // The reply's body; throws when the status is not 200.
  std::string request(const std::string& method, const std::string& path, const std::string& body = "") {
    const auto reply = m_service.admin(method, path, body);
    if (reply.status != 200) throw std::runtime_error(path + ": " + std::to_string(reply.status) + " " + reply.body);
    return reply.body;
  }
  std::string post(const std::string& route, const std::string& json) {
    return request("POST", "/_admin/dp/" + route, json);
  }
  rapidjson::Document state() {
    rapidjson::Document doc;
    doc.Parse(request("GET", "/_admin/dp/state").c_str());
    return doc;
  }
  // The open link of a node, or null.
  static const rapidjson::Value* node(const rapidjson::Document& state, uint32_t did) {
    for (const auto& n : state["nodes"].GetArray())
      if (n["did"].IsUint() && n["did"].GetUint() == did) return &n;
    return nullptr;
  }

 private:
  const Testing::LocalService& m_service;
};

}  // namespace node_test
