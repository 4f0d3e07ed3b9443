// Single sign-on: the web site's sign-in page for a provider, opened in the
// user's browser. The tokens come back through a link of the command line,
// never through this session.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Controllers {

// "google_oauth2" (1), "facebook" (2), "apple" (3), "qrv_ad" (4), "unc" (5);
// empty for 0 and every other number.
std::string ssoProviderName(int32_t provider);

// Thread: UI thread only.
class SSOSession {
 public:
  explicit SSOSession(int32_t provider) : provider_(provider) {}

  // Builds the provider's URL, logs it with the OAuth client id masked and
  // hands it to the browser after the current task-list pass (through the
  // UI thread's message window). An empty URL (no page for the provider) is
  // logged and not opened.
  void openBrowser() const;

  // The page for the provider, on the web site of the service settings.
  std::string browserUrl() const;

  int32_t provider() const { return provider_; }

  // What opens a URL: the desktop's browser by default; tests record it.
  using UrlOpener = std::function<void(const std::string& url)>;
  static UrlOpener setUrlOpener(UrlOpener opener);

 private:
  int32_t provider_;
};

}  // namespace Controllers
