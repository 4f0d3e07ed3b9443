/*
 * Writes each row's text to a services.json in a temporary folder, loads it with
 * Application::loadServiceSettings, and compares the return value and five settings with the row.
 * The rows share one file path, so each iteration clears the previous file and begins with a new
 * settings object.
 */
#include "application/ServiceSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct Case {
  const char* label;
  const char* content;  // null: no file at all
  bool loaded;
  const char* webApiUrl;
  const char* clientId;
  const char* clientSecret;
  const char* storageUrl;
  // Rows that leave out this last initializer expect port 8082; only the full file, which names
  // "config", overrides it with 41236.
  const char* configServerUrl = "http://127.0.0.1:8082";
};

// What the local service writes, and what the client must make of damaged or
// partial files: unnamed settings keep their defaults, a bad file changes none.
const Case kCases[] = {
    {"full file",
     R"({"web_api": "http://127.0.0.1:41234/", "storage": "http://127.0.0.1:41235",
         "config": "http://127.0.0.1:41236",
         "pid": 77, "oauth_client": {"client_id": "id-1", "client_secret": "secret-1"}})",
     true, "http://127.0.0.1:41234/", "id-1", "secret-1", "http://127.0.0.1:41235", "http://127.0.0.1:41236"},
    {"web API only", R"({"web_api": "http://127.0.0.1:5000/"})", true, "http://127.0.0.1:5000/",
     "qrv-desktop-local", "local-client-secret", ""},
    {"oauth client of the wrong kind", R"({"web_api": "http://h/", "oauth_client": "x"})", true,
     "http://h/", "qrv-desktop-local", "local-client-secret", ""},
    {"missing file", nullptr, false, "http://127.0.0.1:8080/", "qrv-desktop-local",
     "local-client-secret", ""},
    {"empty file", "", false, "http://127.0.0.1:8080/", "qrv-desktop-local", "local-client-secret",
     ""},
    {"cut short", R"({"web_api": "http://127.0.0.1:5000/", "oauth_client": {"client_id": )", false,
     "http://127.0.0.1:8080/", "qrv-desktop-local", "local-client-secret", ""},
    {"array root", R"(["http://127.0.0.1:5000/"])", false, "http://127.0.0.1:8080/",
     "qrv-desktop-local", "local-client-secret", ""},
};

TEST(ServiceSettings, EndpointsFileOverridesOnlyWhatItNames) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qrv-settings-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    const std::filesystem::path file = dir / "services.json";
    // Without this the "missing file" row would load the file left by the row before it. Removing
    // a file that does not exist is no error.
    std::filesystem::remove(file);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // load. An empty string is not null and still creates a file of zero bytes.
    if (c.content) std::ofstream(file, std::ios::binary) << c.content;

    Application::ServiceSettings settings;
    // The file cut short names port 5000 before it breaks off, yet the row expects false and port
    // 8080: nothing read before the error may reach settings.
    EXPECT_EQ(Application::loadServiceSettings(file.string(), settings), c.loaded);
    EXPECT_EQ(settings.webApiUrl, c.webApiUrl);
    EXPECT_EQ(settings.oauthClientId, c.clientId);
    EXPECT_EQ(settings.oauthClientSecret, c.clientSecret);
    EXPECT_EQ(settings.storageUrl, c.storageUrl);
    EXPECT_EQ(settings.configServerUrl, c.configServerUrl);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
