// The brand data's reader and the names a brand and its package may take.
#include <gtest/gtest.h>

#include <string>

#include "LogCapture.h"
#include "screen/CobrandData.h"

namespace {

TEST(CobrandData, TheReaderFillsTheRecordAndStopsAtAWrongType) {
  const struct {
    std::string text;
    bool valid;
    std::string id, resources, title;
    bool login;
    std::string logged;
  } cases[] = {
      {R"({"cobrand": {"id": "p-1", "login": true, "resources": "http://h/p.zip", "sso": false, "title": "P",
          "version": "2", "web_site": "http://p"}})",
       true, "p-1", "http://h/p.zip", "P", true, ""},
      {R"({"cobrand": {"id": 42, "title": null}})", true, "42", "", "", false, ""},
      // The fields before the wrong one keep what they read; the rest are not read.
      {R"({"cobrand": {"id": "x", "login": "yes", "resources": "http://h/p.zip"}})", true, "x", "", "", false,
       "JSON converting error: \"login\" is wrong type"},
      {R"({"cobrand": {"id": "x", "title": ["t"]}})", true, "x", "", "", false,
       "JSON converting error: \"title\" is not a string "},
      {R"({"other": {}})", true, "", "", "", false, ""},
      {R"({"cobrand": "text"})", true, "", "", "", false, ""},
      {R"({"cobrand": {"id": )", false, "", "", "", false, "JSON parse error: Invalid value. at position: 19"},
      {"", false, "", "", "", false, "JSON parse error: The document is empty. at position: 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    qrv_test::ScopedCapture log;
    Screen::CobrandData data;
    EXPECT_EQ(Screen::parseJson(c.text, data, "cobrand"), c.valid);
    EXPECT_EQ(data.id, c.id);
    EXPECT_EQ(data.resources, c.resources);
    EXPECT_EQ(data.title, c.title);
    EXPECT_EQ(data.login, c.login);
    bool seen = c.logged.empty();
    for (const std::string& line : log->messages()) seen = seen || line.find(c.logged) != std::string::npos;
    EXPECT_TRUE(seen) << c.logged;
  }
  Screen::CobrandData root;
  EXPECT_TRUE(Screen::parseJson(R"({"version": 3})", root, ""));
  EXPECT_EQ(root.version, "3");
}

TEST(CobrandData, PackageNamesAreTheLastPlainSegmentOfTheUrl) {
  const struct {
    std::string url;
    std::string segment;
    bool safe;
  } cases[] = {
      {"http://h:1/p/cobrand-acme.zip", "cobrand-acme.zip", true},
      {"http://h/p/brand.zip?sig=a/b#top", "brand.zip", true},
      {"http://h/p/", "", false},
      {"http://h/p/..", "..", false},
      {"http://h/p/.", ".", false},
      {"http://h/p/%2e%2e", "%2e%2e", false},
      {"http://h", "", false},
      {"http://h?x=/y", "", false},
      {"brand.zip", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    const std::string segment = Screen::lastUrlSegment(c.url);
    EXPECT_EQ(segment, c.segment);
    EXPECT_EQ(Screen::isSafePathComponent(segment), c.safe);
  }
  for (const char* name : {"a b", "a\\b", "é", "a:b"}) EXPECT_FALSE(Screen::isSafePathComponent(name)) << name;
  EXPECT_EQ(Screen::percentEncode("a-b_c.d~e f&g/%"), "a-b_c.d~e%20f%26g%2F%25");
}

}  // namespace
