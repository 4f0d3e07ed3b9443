// The issue document, the tracker's replies, the content types, the subject's
// kernel version and where the tracker may be reached.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "reportissue/ReportData.h"

namespace {

using namespace Tools::ReportIssue;

std::string logText(qrv_test::ScopedCapture& log) {
  std::string out;
  for (const auto& m : log->messages()) out += m + "\n";
  return out;
}

TEST(ReportData, IssueDocumentHasItsMembersInOrder) {
  IssueData issue;
  issue.subject = "User report: Quorvane 1.2.3 Linux-6.1.0";
  issue.description = "Contact: a@b.test\r\nInstallation_id: id\r\n\"quoted\" \xC3\xA9";
  EXPECT_EQ(issueJson(issue),
            R"({"issue":{"subject":"User report: Quorvane 1.2.3 Linux-6.1.0","description":"Contact: a@b.test\r\n)"
            R"(Installation_id: id\r\n\"quoted\" )" "\xC3\xA9" R"(","tracker_id":1,"status_id":1,"assigned_to_id":6,)"
            R"("priority_id":2,"project_id":1,"uploads":[]}})");
  issue.uploads = {{"t1", "a.log.gz", "application/gzip"}, {"t2", "b.png", "image/png"}};
  EXPECT_NE(issueJson(issue).find(R"("uploads":[{"token":"t1","filename":"a.log.gz","content_type":"application/gzip"},)"
                                  R"({"token":"t2","filename":"b.png","content_type":"image/png"}]}})"),
            std::string::npos);
  EXPECT_EQ(issueDescription("c", "i", "d"), "Contact: c\r\nInstallation_id: i\r\nd");
  EXPECT_EQ(issueSubject("1.2.3", "6.1.0"), "User report: Quorvane 1.2.3 Linux-6.1.0");
}

TEST(ReportData, RepliesGiveTheirTokenOrId) {
  struct Case {
    const char* reply;
    std::optional<std::string> id;
    const char* logged;  // nullptr: no log line
  };
  const std::vector<Case> cases = {
      {R"({"issue":{"id":"42"}})", "42", nullptr},
      {R"({"issue":{"id":18446744073709551615}})", "18446744073709551615", nullptr},
      {R"({"issue":{}})", std::nullopt, nullptr},
      {R"({"upload":{"id":"1"}})", std::nullopt, nullptr},
      {R"({"upload":{"token":"7.abc"}})", "7.abc", nullptr},
      {R"([1,2])", std::nullopt, nullptr},
      {R"({"issue":{"id":-3}})", std::nullopt, R"(ReportIssue: JSON converting error: "id" is not a string )"},
      {R"({"upload":{"token":1.5}})", std::nullopt, R"("token" is not a string)"},
      {R"({"issue":{"id":null}})", std::nullopt, R"("id" is not a string)"},
      {"created", std::nullopt, "ReportIssue: JSON parse error: "},
      {"", std::nullopt, "at position: 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    qrv_test::ScopedCapture log;
    const bool upload = std::string(c.reply).find("upload") != std::string::npos;
    EXPECT_EQ(upload ? uploadToken(c.reply) : issueId(c.reply), c.id);
    if (c.logged) {
      EXPECT_NE(logText(log).find(c.logged), std::string::npos) << logText(log);
    } else {
      EXPECT_EQ(logText(log), "");
    }
  }
}

TEST(ReportData, ContentTypesKernelVersionsAndTrackerAddresses) {
  const std::vector<std::pair<const char*, const char*>> types = {
      {"/a/client.log.gz", "application/gzip"}, {"x.GZ", "application/gzip"}, {"shot.jpg", "image/jpeg"},
      {"shot.JPEG", "image/jpeg"},              {"p.png", "image/png"},        {"notes.txt", "application/octet-stream"},
      {"noextension", "application/octet-stream"},
  };
  for (const auto& [file, type] : types) EXPECT_EQ(contentTypeOf(file), type) << file;
  EXPECT_TRUE(isCompressed("a.LOG"));
  EXPECT_TRUE(isCompressed("1-2.dmp"));
  EXPECT_FALSE(isCompressed("a.log.gz"));

  const std::vector<std::pair<const char*, const char*>> kernels = {
      {"6.1.0-28-amd64", "6.1.0"}, {"5.15.133.1-microsoft-standard", "5.15.133"}, {"6.8", "6.8.0"},
      {"", "0.0.0"},               {"rc1", "0.0.0"},
  };
  for (const auto& [release, version] : kernels) EXPECT_EQ(kernelVersion(release), version) << release;
  EXPECT_EQ(kernelVersion().find('-'), std::string::npos);

  struct Address {
    const char* url;
    bool allowHttp;
    bool safe;
  };
  const std::vector<Address> addresses = {
      {"https://tracker.example.test", false, true},  {"HTTPS://tracker.example.test", false, true},
      {"http://127.0.0.1:8086", false, true},         {"http://127.9.0.1", false, true},
      {"http://localhost:1/x", false, true},          {"http://[::1]:8086", false, true},
      {"http://tracker.example.test", false, false},  {"http://tracker.example.test", true, true},
      {"http://127.0.0.1@evil.test", false, false},   {"http://127.0.0.1.evil.test", false, false},
      {"http://128.0.0.1", false, false},             {"ftp://127.0.0.1", true, false},
      {"127.0.0.1:8086", false, false},
  };
  for (const auto& a : addresses) EXPECT_EQ(isSafeTrackerUrl(a.url, a.allowHttp), a.safe) << a.url;
}

}  // namespace
