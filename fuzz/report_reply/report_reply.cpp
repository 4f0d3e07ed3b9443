// The tracker's replies to an upload and to a new issue: the readers must
// never fail on them, and a token they take goes back into an issue document
// that reads as JSON again with that token in it.
//
// Input: the reply's body as the tracker sent it.
#include <rapidjson/document.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "reportissue/ReportData.h"
#include "support/QuietLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto token = Tools::ReportIssue::uploadToken(text);
  const auto id = Tools::ReportIssue::issueId(text);
  if (!token) return 0;
  Tools::ReportIssue::IssueData issue;
  issue.subject = id.value_or("");
  issue.uploads.push_back({*token, "a.log.gz", "application/gzip"});
  const std::string json = Tools::ReportIssue::issueJson(issue);
  rapidjson::Document doc;
  doc.Parse(json.data(), json.size());
  if (doc.HasParseError()) abort();
  const auto& upload = doc["issue"]["uploads"][0]["token"];
  if (std::string(upload.GetString(), upload.GetStringLength()) != *token) abort();
  return 0;
}
