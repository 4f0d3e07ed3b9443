// Which e-mail addresses belong to which single-sign-on brand, and where each
// brand's sign-in pages are.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Controllers {

struct SsoBrandSite {
  // E-mail domains written as "@" and the domain name.
  std::vector<std::string> domains;
  // Base URL of the sign-in pages, without a trailing "/".
  std::string site;
};

// Brand number -> record. 0 is no brand; 1 "google_oauth2", 2 "facebook",
// 3 "apple", 4 "qrv_ad"; 5 "unc" has no row.
using SsoBrandSites = std::map<int32_t, SsoBrandSite>;

// The deployment's values behind the table.
struct SsoSiteSettings {
  // The service's public website; the default is the local service.
  std::string websiteBaseUrl = "http://127.0.0.1:8080";
  // The maker's own e-mail domain, without the "@".
  std::string ownEmailDomain = "quorvane.example";
};

SsoBrandSites makeSsoBrandSites(const SsoSiteSettings& settings);

// The table built from the default settings.
extern const SsoBrandSites ssoBrandSites;

// The brand of an e-mail address: the brand one of whose domains ends the
// address, compared without regard to case; brands are tried in ascending
// order and the last match wins. 0 when none matches.
int32_t ssoBrandByEmail(const SsoBrandSites& sites, std::string_view email);

}  // namespace Controllers
