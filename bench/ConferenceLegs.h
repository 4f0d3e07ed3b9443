// Counting the legs of the local service's conferences, for the benches
// that wait for their programs to meet. Header-only.
#pragma once

#include <rapidjson/document.h>

#include <string>

namespace qrv_bench_children {

// Legs in `state` (the answer to GET /_admin/conference/state) that are
// present, neither ended nor in the lobby, and that `counted` accepts; 0 for
// an answer that is not one.
template <class Accept>
int presentLegs(const std::string& state, Accept counted) {
  rapidjson::Document d;
  d.Parse(state.c_str());
  if (!d.IsObject() || !d.HasMember("conferences")) return 0;
  int count = 0;
  for (const auto& conference : d["conferences"].GetArray())
    for (const auto& leg : conference["legs"].GetArray())
      count += !leg["ended"].GetBool() && !leg["in_lobby"].GetBool() && counted(leg);
  return count;
}

// The legs present in the local service's conferences.
template <class Service>
int legsInMeeting(const Service& service) {
  return presentLegs(service.admin("GET", "/_admin/conference/state").body,
                     [](const rapidjson::Value&) { return true; });
}

}  // namespace qrv_bench_children
