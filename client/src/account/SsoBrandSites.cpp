#include "account/SsoBrandSites.h"

#include <algorithm>

namespace Controllers {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Domain names are ASCII (international ones travel in their ACE form).
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  if (suffix.size() > text.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(),
                    [](char a, char b) { return asciiLower(a) == asciiLower(b); });
}

}  // namespace

SsoBrandSites makeSsoBrandSites(const SsoSiteSettings& settings) {
  const std::string& site = settings.websiteBaseUrl;
  return {
      {0, {{}, ""}},
      {1, {{}, site}},
      {2, {{}, site}},
      {3, {{}, site}},
      {4, {{"@" + settings.ownEmailDomain}, site}},
  };
}

const SsoBrandSites ssoBrandSites = makeSsoBrandSites(SsoSiteSettings{});

int32_t ssoBrandByEmail(const SsoBrandSites& sites, std::string_view email) {
  int32_t brand = 0;
  for (const auto& [number, record] : sites) {
    for (const std::string& domain : record.domains) {
      if (endsWithIgnoringCase(email, domain)) brand = number;
    }
  }
  return brand;
}

}  // namespace Controllers
