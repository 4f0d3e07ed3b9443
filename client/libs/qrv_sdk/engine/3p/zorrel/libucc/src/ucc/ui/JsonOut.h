// Members the JSON object writer has no call for: plain numbers and the
// literals true and false.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/JSONTree.h"

namespace UCC::UI {

inline void addNumber(JSON::ObjectWriter& writer, std::string_view name, uint64_t number) {
  writer.separate();
  std::string& out = writer.out();
  out.push_back('"');
  JSON::escape(out, Utils::StrRef(name));
  out += "\":";
  out += std::to_string(number);
}

inline void addBool(JSON::ObjectWriter& writer, std::string_view name, bool value) {
  writer.separate();
  std::string& out = writer.out();
  out.push_back('"');
  JSON::escape(out, Utils::StrRef(name));
  out += value ? "\":true" : "\":false";
}

}  // namespace UCC::UI
