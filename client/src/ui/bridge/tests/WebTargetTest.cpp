#include "ui/bridge/WebTarget.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "PictureSamples.h"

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

TEST(WebTarget, PagePicturesComeOnlyFromTheNamedFolders) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/qrv-pictures-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = fs::canonical(pattern);
  for (const char* dir : {"avatars/sub", "avatars/dir.png", "avatars2", "outside", "backgrounds"})
    fs::create_directories(root / dir);
  for (const char* file : {"avatars/a.png", "avatars/B.JPG", "avatars/sub/c.webp", "avatars/d.svg", "avatars/e.txt",
                           "avatars/with space.gif", "avatars/3f9a0c",
                           "avatars/httpsmenu.testpic.png-0123456789abcdef", "avatars/httpsmenu.testpic-0123456789abcdef",
                           "avatars/httpsmenu.testpic.png-0123", "avatars2/f.png", "outside/secret.png", "outside/notes.txt",
                           "backgrounds/g.jpeg"})
    std::ofstream(root / file) << "x";
  fs::create_symlink(root / "outside/secret.png", root / "avatars/escape.png");
  fs::create_symlink("../outside", root / "avatars/out");
  fs::create_symlink(root / "outside/notes.txt", root / "avatars/renamed.png");
  fs::create_symlink(root / "avatars/a.png", root / "avatars/same.png");
  fs::create_symlink(root / "avatars", root / "avatars-link");
  // The folders as the program names them; one of them through a link.
  const std::vector<std::string> folders = {"", (root / "avatars-link").string(), (root / "backgrounds").string(),
                                            (root / "missing").string()};
  const std::string r = root.string();
  struct Case {
    std::string asked;
    std::string served;  // empty: refused
  };
  const Case cases[] = {
      {r + "/avatars/a.png", r + "/avatars/a.png"},
      {r + "/avatars-link/a.png", r + "/avatars/a.png"},
      {r + "/avatars/B.JPG", r + "/avatars/B.JPG"},
      {r + "/avatars/sub/c.webp", r + "/avatars/sub/c.webp"},
      {r + "/avatars/with%20space.gif", r + "/avatars/with space.gif"},
      {r + "/avatars/same.png", r + "/avatars/a.png"},
      {r + "/backgrounds/g.jpeg", r + "/backgrounds/g.jpeg"},
      // A downloaded picture whose URL had no extension (its bytes tell).
      {r + "/avatars/3f9a0c", r + "/avatars/3f9a0c"},
      // A link preview's picture, named by its address and a hash whatever
      // the address ends in (its bytes tell); a shorter tail is no such name.
      {r + "/avatars/httpsmenu.testpic.png-0123456789abcdef", r + "/avatars/httpsmenu.testpic.png-0123456789abcdef"},
      {r + "/avatars/httpsmenu.testpic-0123456789abcdef", r + "/avatars/httpsmenu.testpic-0123456789abcdef"},
      {r + "/avatars/httpsmenu.testpic.png-0123", ""},
      {r + "/avatars/./sub/../a.png", r + "/avatars/a.png"},
      // Out of the folders: by "..", encoded or not, by links, by a
      // folder whose name only starts like a named one.
      {r + "/avatars/../outside/secret.png", ""},
      {r + "/avatars/%2e%2e/outside/secret.png", ""},
      {r + "/avatars/%2E%2E%2Foutside%2Fsecret.png", ""},
      {r + "/avatars/escape.png", ""},
      {r + "/avatars/out/secret.png", ""},
      {r + "/avatars2/f.png", ""},
      {r + "/outside/secret.png", ""},
      // Not a picture by the served file's name, not a file, not there.
      {r + "/avatars/renamed.png", ""},
      {r + "/avatars/d.svg", ""},
      {r + "/avatars/e.txt", ""},
      {r + "/avatars/dir.png", ""},
      {r + "/avatars", ""},
      {r + "/avatars/none.png", ""},
      {r + "/missing/a.png", ""},
      // Not an absolute path, or one a NUL would cut short.
      {"avatars/a.png", ""},
      {"", ""},
      {r + "/avatars/a.png%00.txt", ""},
      {r + "/outside/secret.png%00/avatars/a.png", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(pagePicturePath(c.asked, folders).string(), c.served) << c.asked;
  // Without named folders nothing is served.
  EXPECT_TRUE(pagePicturePath(r + "/avatars/a.png", {}).empty());
  fs::remove_all(root);
}

TEST(WebTarget, PagePicturesAreServedWithTheTypeTheirBytesShow) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view bytes;
    const char* type;  // null: refused
  };
  const Case cases[] = {
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, "image/png"},
      {"\xff\xd8\xff\xe0\0\x10JFIF"sv, "image/jpeg"},
      {"GIF89a\x01\0"sv, "image/gif"},
      {"GIF87a"sv, "image/gif"},
      {"RIFF\x24\0\0\0WEBPVP8 "sv, "image/webp"},
      // Cut short, or something else under a picture's name.
      {"\x89PNG\r\n"sv, nullptr},
      {"RIFF\x24\0\0\0WAVEfmt "sv, nullptr},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>"sv, nullptr},
      {"<html><script>alert(1)</script>"sv, nullptr},
      {""sv, nullptr},
  };
  for (const Case& c : cases) {
    const char* type = pictureTypeOf(c.bytes);
    EXPECT_STREQ(type, c.type) << c.bytes.size();
  }
}

TEST(WebTarget, OnlyAPictureUpToItsEndIsWhole) {
  using picture_samples::Format;
  struct Sample {
    const char* name;
    std::string bytes;
  };
  const auto text = [](const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); };
  std::vector<Sample> samples;
  for (Format format : {Format::Png, Format::Jpeg, Format::Gif, Format::Webp})
    samples.push_back({picture_samples::extension(format), text(picture_samples::encode(format, 24, 16))});
  samples.push_back({"two-frame gif", text(picture_samples::twoFrameGif(8, 8))});
  for (const Sample& s : samples) {
    ASSERT_FALSE(s.bytes.empty()) << s.name;
    EXPECT_TRUE(isWholePicture(s.bytes)) << s.name;
    // Whatever follows the end is not the picture's business.
    EXPECT_TRUE(isWholePicture(s.bytes + std::string(7, '\0'))) << s.name;
    // Cut anywhere, down to nothing, it is not whole.
    for (size_t kept = 0; kept < s.bytes.size(); ++kept)
      ASSERT_FALSE(isWholePicture(std::string_view(s.bytes).substr(0, kept))) << s.name << " cut at " << kept;
  }
  // A file of zeros in place of a picture, a header alone, another type.
  EXPECT_FALSE(isWholePicture(std::string(64, '\0')));
  EXPECT_FALSE(isWholePicture(text(picture_samples::pngHeader(24, 16))));
  EXPECT_FALSE(isWholePicture("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"));
}

}  // namespace
}  // namespace uie::bridge
