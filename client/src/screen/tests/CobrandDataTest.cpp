// The brand data's reader, the names a brand and its package may take, and
// the cobrand task's package name over a container that answers at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "preferences/Preferences.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "screen/CobrandData.h"
#include "screen/TaskGetCobrandData.h"

namespace {

// Feeds literal JSON to parseJson and literal URLs to lastUrlSegment and isSafePathComponent, then
// runs one step of TaskGetCobrandData to show the same name rule deciding whether a package is
// requested. No server is involved: the task's environment hands out a fake container that fills
// in the reply while startRawRequest is still running. Table rows run under SCOPED_TRACE, so a
// failure names its input, and a ScopedCapture is set up before the call whose log lines are
// checked.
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
    // The result tells only whether the text is JSON. A wrong field type or a missing "cobrand"
    // object still gives true; with "login": "yes" the id "x" is kept and resources stays empty.
    EXPECT_EQ(Screen::parseJson(c.text, data, "cobrand"), c.valid);
    EXPECT_EQ(data.id, c.id);
    EXPECT_EQ(data.resources, c.resources);
    EXPECT_EQ(data.title, c.title);
    EXPECT_EQ(data.login, c.login);
    // A row that expects no message counts as seen from the start, so it does not assert that the
    // log stayed empty.
    bool seen = c.logged.empty();
    for (const std::string& line : log->messages()) seen = seen || line.find(c.logged) != std::string::npos;
    EXPECT_TRUE(seen) << c.logged;
  }
  // Here the fields sit at the top level instead of under a "cobrand" member, and the number 3 is
  // stored as the text "3".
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
    // The query and fragment are cut off before the last slash is looked for:
    // "brand.zip?sig=a/b#top" gives "brand.zip", not "b#top". A host alone is not a segment, and
    // "%2e%2e" comes back undecoded and is refused in that form.
    const std::string segment = Screen::lastUrlSegment(c.url);
    EXPECT_EQ(segment, c.segment);
    EXPECT_EQ(Screen::isSafePathComponent(segment), c.safe);
  }
  // None of these holds a forward slash, yet each is refused, so being a single segment is not
  // enough.
  for (const char* name : {"a b", "a\\b", "é", "a:b"}) EXPECT_FALSE(Screen::isSafePathComponent(name)) << name;
  // A space becomes %20, not a plus sign, and "&" is escaped so that a value cannot start another
  // query parameter.
  EXPECT_EQ(Screen::percentEncode("a-b_c.d~e f&g/%"), "a-b_c.d~e%20f%26g%2F%25");
}

}  // namespace

namespace {

// Answers each request at once: the brand's data with the given package URL,
// and records the package requests without answering them.
class AnsweringFiles : public RemoteFile::IRemoteFileContainer {
 public:
  std::shared_ptr<RemoteFile::AvatarFile> avatar(uint64_t) override { return nullptr; }
  std::shared_ptr<RemoteFile::Attachment> findAttachment(const std::string&) const override { return nullptr; }
  void clearAttachments() override {}
  std::shared_ptr<RemoteFile::PictureThumbnail> getThumbnail(const std::filesystem::path&) override {
    return nullptr;
  }
  bool startRawRequest(std::shared_ptr<RemoteFile::RawRequest> request) override {
    urls.push_back(request->url);
    // A file path marks a package download; the request for the brand's data has none and wants
    // its answer in the body.
    if (!request->filePath.empty()) {
      packages.push_back(request->filePath);
      // Left loading for good, so the task stays in its waiting state where the test can look at
      // it.
      request->state = RemoteFile::RawRequest::StateLoading;
      return true;
    }
    request->state = RemoteFile::RawRequest::StateDone;
    // The URL is pasted in unescaped, so a case must not contain quotes or backslashes.
    request->body = R"({"cobrand": {"id": "p", "version": "1", "resources": ")" + resources + R"("}})";
    return true;
  }

  std::string resources;
  std::vector<std::string> urls;
  std::vector<std::filesystem::path> packages;
};

TEST(CobrandTask, OnlyAPlainPackageNameIsDownloaded) {
  const std::filesystem::path data = "/nonexistent/qrv-data";
  const struct {
    std::string resources;
    std::string package;  // empty: refused
  } cases[] = {
      {"http://h/p/pkg.zip?sig=a/b", "pkg.zip"},
      {"http://h/p/", ""},
      {"http://h/p/..", ""},
      {"http://h/p/..?x", ""},
      {"http://h", ""},
      {"", ""},
  };
  int made = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resources);
    // A brand of its own each time: the logger folds repeated lines.
    const std::string brand = "brand." + std::to_string(++made);
    // The container, the preferences and the data path are captured by reference below; being
    // declared before the task, they outlive it.
    AnsweringFiles files;
    files.resources = c.resources;
    Controllers::Preferences preferences;
    Screen::CobrandEnvironment environment;
    environment.files = [&] { return &files; };
    environment.preferences = [&] { return &preferences; };
    environment.dataFolder = [&] { return data; };
    environment.configServerUrl = [] { return std::string("http://config"); };
    qrv_test::ScopedCapture log;
    auto task = std::make_shared<Screen::TaskGetCobrandData>(brand, environment);
    // One step is enough, because the brand's data is already done when startRawRequest returns:
    // the task goes straight on to request the package or to finish.
    task->step();
    ASSERT_FALSE(files.urls.empty());
    EXPECT_EQ(files.urls.front(), "http://config/cobrand?cobrand=" + brand);
    // Holds for the refused packages too: the brand is stored even when its package is not
    // fetched.
    EXPECT_EQ(preferences.general.cobrand, brand);
    if (c.package.empty()) {
      EXPECT_TRUE(task->isFinished());
      EXPECT_TRUE(files.packages.empty());
      bool seen = false;
      for (const std::string& line : log->messages())
        seen = seen || line.find("[cobrand] package request failed with " + brand) != std::string::npos;
      EXPECT_TRUE(seen);
    } else {
      EXPECT_EQ(task->state, Screen::TaskGetCobrandData::StateWaitPackage);
      // Exactly one download, placed directly in the data folder: "pkg.zip?sig=a/b" ends up as
      // "pkg.zip" there.
      EXPECT_EQ(files.packages, std::vector<std::filesystem::path>{data / c.package});
    }
  }
}

}  // namespace
