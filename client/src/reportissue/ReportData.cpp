/*
 * Builds the texts of a report and reads the replies, using free functions that keep no state
 * between calls. issueSubject and issueDescription make strings for an IssueData, which issueJson
 * then serializes, while contentTypeOf and isCompressed both decide from the extension that
 * lowerExtension returns. In the other direction, readReplyValue picks one nested value out of a
 * reply and signals failure with an empty optional. isSafeTrackerUrl judges an address by its text
 * alone, without a name lookup; sendReport calls it before it creates a task.
 */
#include "reportissue/ReportData.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "common/Logger.h"

namespace Tools::ReportIssue {

namespace {

// Only the last extension counts, with its dot: "app.LOG.GZ" gives ".gz", and a name without an
// extension gives an empty string.
std::string lowerExtension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

}  // namespace

std::string issueJson(const IssueData& issue) {
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> w(out);
  // The explicit length keeps a string whole even if it holds a zero byte; the writer does the
  // quoting and escaping.
  const auto text = [&w](const std::string& s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); };
  w.StartObject();
  w.Key("issue");
  w.StartObject();
  w.Key("subject");
  text(issue.subject);
  w.Key("description");
  text(issue.description);
  w.Key("tracker_id");
  w.Int(issue.trackerId);
  w.Key("status_id");
  w.Int(issue.statusId);
  w.Key("assigned_to_id");
  w.Int(issue.assignedToId);
  w.Key("priority_id");
  w.Int(issue.priorityId);
  w.Key("project_id");
  w.Int(issue.projectId);
  w.Key("uploads");
  // The array is written even when there are no uploads, as "uploads":[].
  w.StartArray();
  for (const Upload& u : issue.uploads) {
    w.StartObject();
    w.Key("token");
    text(u.token);
    w.Key("filename");
    text(u.filename);
    w.Key("content_type");
    text(u.contentType);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  w.EndObject();
  return std::string(out.GetString(), out.GetSize());
}

std::string issueSubject(const std::string& version, const std::string& kernel) {
  return "User report: Quorvane " + version + " Linux-" + kernel;
}

std::string issueDescription(const std::string& contact, const std::string& installationId,
                             const std::string& description) {
  return "Contact: " + contact + "\r\nInstallation_id: " + installationId + "\r\n" + description;
}

// Reads up to three dot-separated numbers and stops at the first thing that doesn't fit:
// "6.8.0-45-generic" gives "6.8.0", "6.1-rc2" gives "6.1.0", and an empty string gives "0.0.0".
std::string kernelVersion(const std::string& release) {
  unsigned long parts[3] = {0, 0, 0};
  size_t at = 0;
  for (int i = 0; i < 3 && at < release.size(); ++i) {
    size_t end = at;
    while (end < release.size() && std::isdigit(static_cast<unsigned char>(release[end]))) ++end;
    if (end == at) break;
    // Nine digits always fit an unsigned long, so stoul cannot throw for an overlong number; the
    // digits after them are dropped. The check above ensures at least one digit.
    parts[i] = std::stoul(release.substr(at, std::min<size_t>(end - at, 9)));
    if (end >= release.size() || release[end] != '.') break;
    at = end + 1;
  }
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

std::string kernelVersion() {
  struct utsname name {};
  // A failed uname is reported as "0.0.0" through the empty release.
  if (::uname(&name) != 0) return kernelVersion(std::string());
  return kernelVersion(std::string(name.release));
}

std::string contentTypeOf(const std::filesystem::path& file) {
  const std::string ext = lowerExtension(file);
  if (ext == ".gz") return "application/gzip";
  if (ext == ".jpeg" || ext == ".jpg") return "image/jpeg";
  if (ext == ".png") return "image/png";
  return "application/octet-stream";
}

bool isCompressed(const std::filesystem::path& file) {
  const std::string ext = lowerExtension(file);
  return ext == ".log" || ext == ".dmp";
}

std::optional<std::string> readReplyValue(const std::string& reply, const char* member, const char* key) {
  rapidjson::Document doc;
  doc.Parse(reply.data(), reply.size());
  if (doc.HasParseError()) {
    LOG_FLT("ReportIssue: JSON parse error: %s at position: %zu", rapidjson::GetParseError_En(doc.GetParseError()),
            doc.GetErrorOffset());
    return std::nullopt;
  }
  // FindMember may only be called on an object, so both levels are checked before they are
  // searched.
  if (!doc.IsObject()) return std::nullopt;
  const auto outer = doc.FindMember(member);
  if (outer == doc.MemberEnd() || !outer->value.IsObject()) return std::nullopt;
  const auto inner = outer->value.FindMember(key);
  if (inner == outer->value.MemberEnd()) return std::nullopt;
  const rapidjson::Value& v = inner->value;
  if (v.IsString()) return std::string(v.GetString(), v.GetStringLength());
  // A numeric id such as 1234 becomes "1234"; a negative number, a fraction or null falls through
  // to the log line.
  if (v.IsUint64()) return std::to_string(v.GetUint64());
  LOG_FLT("ReportIssue: JSON converting error: \"%s\" is not a string ", key);
  return std::nullopt;
}

bool isSafeTrackerUrl(const std::string& url, bool allowPlainHttp) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos) return false;
  std::string scheme = url.substr(0, schemeEnd);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  if (scheme == "https") return true;
  if (scheme != "http") return false;
  if (allowPlainHttp) return true;
  std::string authority = url.substr(schemeEnd + 3);
  // Cutting at the first of these characters keeps a path or query from being taken for the host;
  // without one, the whole rest is the authority.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // No credentials in the address: "http://127.0.0.1@elsewhere" is elsewhere.
  if (authority.find('@') != std::string::npos) return false;
  std::string host;
  if (!authority.empty() && authority[0] == '[') {
    // An IPv6 host keeps its brackets, so its colons aren't mistaken for the port separator. With
    // no closing bracket, npos + 1 wraps to 0 and the host is empty, which is refused below.
    host = authority.substr(0, authority.find(']') + 1);
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8, written as four decimal parts.
  unsigned a, b, c, d;
  char tail;
  // The trailing %c must stay unmatched: "127.0.0.1.example.com" fills five fields instead of four
  // and is refused.
  if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4)
    return a == 127 && b < 256 && c < 256 && d < 256;
  return false;
}

}  // namespace Tools::ReportIssue
