// What a problem report sends to the issue tracker and reads back: the issue
// document, the content type of an uploaded file, the upload token and the
// issue id of the tracker's replies, and where the tracker may be reached
// with the logs and the account's password.
// Thread: any; nothing is shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Tools::ReportIssue {

struct Upload {
  std::string token;
  std::string filename;  // the file's name, no folder
  std::string contentType;
  bool operator==(const Upload&) const = default;
};

struct IssueData {
  std::string subject;
  std::string description;
  int32_t trackerId = 1;
  int32_t statusId = 1;
  int32_t assignedToId = 6;
  int32_t priorityId = 2;
  int32_t projectId = 1;
  std::vector<Upload> uploads;
};

// {"issue":{"subject":..,"description":..,"tracker_id":..,"status_id":..,
// "assigned_to_id":..,"priority_id":..,"project_id":..,"uploads":[{"token":..,
// "filename":..,"content_type":..}]}}, compact, in UTF-8.
std::string issueJson(const IssueData& issue);

// "User report: Quorvane <version> Linux-<kernel>".
std::string issueSubject(const std::string& version, const std::string& kernel);
// "Contact: <contact>\r\nInstallation_id: <id>\r\n<description>".
std::string issueDescription(const std::string& contact, const std::string& installationId,
                             const std::string& description);
// The running kernel's release as "major.minor.build" (each part its leading
// digits, 0 when missing).
std::string kernelVersion();
std::string kernelVersion(const std::string& release);

// By the extension in lower case: ".gz" application/gzip, ".jpg" and ".jpeg"
// image/jpeg, ".png" image/png, anything else application/octet-stream.
std::string contentTypeOf(const std::filesystem::path& file);
// Whether a file of this extension (in any case) is sent gzip-compressed.
bool isCompressed(const std::filesystem::path& file);

// A reply's member "upload" then "token", or "issue" then "id": a string as it
// is, an unsigned integer as its decimal text. A missing value gives none
// quietly; a value of another type, or a reply that is not JSON, gives none
// with a log line.
std::optional<std::string> readReplyValue(const std::string& reply, const char* member, const char* key);
inline std::optional<std::string> uploadToken(const std::string& reply) {
  return readReplyValue(reply, "upload", "token");
}
inline std::optional<std::string> issueId(const std::string& reply) { return readReplyValue(reply, "issue", "id"); }

// The logs and the tracker password go over https, or over plain http only to
// a loopback host, unless plain http is allowed.
bool isSafeTrackerUrl(const std::string& url, bool allowPlainHttp);

}  // namespace Tools::ReportIssue
