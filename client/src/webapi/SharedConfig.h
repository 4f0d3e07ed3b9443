// The shared configuration that a shared token names.
#pragma once

#include <string>

namespace web {

// Members bear the names of the web service's JSON keys.
struct SharedConfig {
  struct Tokens {
    std::string access_token;
    std::string refresh_token;
  };
  std::string meeting_url;
  std::string no_conference;
  std::string subscription_id;
  std::string original_site;
  std::string locale;
  std::string name;
  std::string email;
  Tokens v4;
};

}  // namespace web
