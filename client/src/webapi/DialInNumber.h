// The dial-in number record of the web data.
#pragma once

#include <cstdint>
#include <string>

namespace web {

// Members bear the names of the web service's JSON keys.
struct DialInNumber {
  std::string id;
  int32_t country_id = 0;
  std::string country_code;
  std::string country_name;
  std::string dial_in_number;
  std::string in_country_format;
  std::string international_format;

  bool operator==(const DialInNumber&) const = default;
};

}  // namespace web
