#include "ui/bridge/WebTarget.h"

#include <gtest/gtest.h>

namespace uie::bridge {
namespace {

TEST(WebTarget, OnlyTheServicesHostsAreReachable) {
  // As the service settings have them: the local service on loopback and
  // one public host.
  const std::vector<std::string> endpoints = {"http://127.0.0.1:8080/", "https://files.example.test/store/"};
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080/api/v1/me", true},
      {"https://files.example.test/a.png?sig=1", true},
      {"https://FILES.example.test./a.png", true},
      {"https://files.example.test:8443/a.png", true},
      // Local addresses other than the local service itself.
      {"http://127.0.0.1:22/", false},
      {"http://127.0.0.2:8080/", false},
      {"http://localhost:8080/", false},
      {"http://[::1]:8080/", false},
      {"http://[::ffff:127.0.0.1]:8080/", false},
      {"http://10.0.0.8/", false},
      {"http://192.168.1.1/", false},
      {"http://172.16.4.4/", false},
      {"http://169.254.169.254/latest/meta-data", false},
      {"http://[fd00::1]/", false},
      {"http://[fe80::1]/", false},
      {"http://0.0.0.0:8080/", false},
      {"http://2130706433:8080/", false},
      {"http://127.1:8080/", false},
      // Other hosts, other schemes, broken or smuggling addresses.
      {"https://evil.example/", false},
      {"https://files.example.test.evil.example/", false},
      {"ftp://files.example.test/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https://files.example.test/a\r\nX-Injected: 1", false},
      {"https://files.example.test/\x01", false},
      {"not a url", false},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(isAllowedWebTarget(c.url, endpoints, &why), c.allowed) << c.url << ": " << why;
    if (!c.allowed) {
      EXPECT_FALSE(why.empty()) << c.url;
    }
  }
  // Without endpoints nothing is reachable.
  EXPECT_FALSE(isAllowedWebTarget("https://files.example.test/", {}, nullptr));
}

TEST(WebTarget, OnlyHarmlessHeadersGoAlong) {
  EXPECT_TRUE(isForwardedRequestHeader("Accept", "application/json"));
  EXPECT_TRUE(isForwardedRequestHeader("content-type", "text/plain"));
  for (const char* name : {"Authorization", "Cookie", "Host", "Origin", "X-Token", "Proxy-Authorization"})
    EXPECT_FALSE(isForwardedRequestHeader(name, "x")) << name;
  EXPECT_FALSE(isForwardedRequestHeader("Accept", "a\r\nCookie: b"));
}

TEST(WebTarget, LogLinesCarryNoQueryOrCredentials) {
  EXPECT_EQ(urlForLog("https://files.example.test/a.png?token=secret#x"), "https://files.example.test/a.png");
  EXPECT_EQ(urlForLog("https://user:secret@files.example.test/a"), "https://files.example.test/a");
  EXPECT_EQ(urlForLog("https://files.example.test/a\nb"), "https://files.example.test/a?b");
}

}  // namespace
}  // namespace uie::bridge
