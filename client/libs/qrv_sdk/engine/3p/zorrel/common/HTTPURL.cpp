#include "common/HTTPURL.h"

#include <strings.h>

#include <algorithm>

#include "common/Exception.h"
#include "common/HTTPSecrets.h"

namespace Protocols::HTTP {

void writeMethod(uint32_t method, std::string& out) {
  static const char* const kWords[] = {"GET ",    "POST ",    "HEAD ",
                                       "PUT ",    "DELETE ",  "CONNECT ",
                                       "OPTIONS ", "TRACE ",  "PATCH "};
  out = (method >= METHOD_GET && method <= METHOD_PATCH) ? kWords[method - 1]
                                                         : "UNKNOWN ";
}

URL::URL(std::string text) : m_text(std::move(text)) { parse(); }

void URL::parse() {
  const std::string& t = m_text;
  auto malformed = [&t]() {
    Exception::raisef("Malformed URL '%s'", maskSecrets(t).c_str());
  };
  if (t.size() > UINT32_MAX / 2) malformed();
  // Control characters and blanks have no place in a URL; written into the
  // request line they would end it early or start a header of the sender's
  // choosing.
  for (const char ch : t) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) malformed();
  }
  const size_t colon = t.find(':');
  if (colon == std::string::npos || colon == 0) malformed();
  if (t.compare(colon + 1, 2, "//") != 0) malformed();
  m_scheme = {0, static_cast<uint32_t>(colon)};

  const size_t hostStart = colon + 3;
  // The authority ends where the path, the query or the fragment begins.
  size_t authorityEnd = t.find_first_of("/?#", hostStart);
  if (authorityEnd == std::string::npos) authorityEnd = t.size();
  if (t.find('@', hostStart) < authorityEnd) {
    std::string shown = t.substr(0, hostStart) + "***" +
                        t.substr(t.find('@', hostStart));
    Exception::raisef("URL with user information is refused '%s'",
                      maskSecrets(shown).c_str());
  }
  size_t hostEnd;
  if (hostStart < authorityEnd && t[hostStart] == '[') {
    // An IPv6 literal keeps its brackets; the port follows the ']'.
    const size_t close = t.find(']', hostStart);
    if (close == std::string::npos || close > authorityEnd) malformed();
    hostEnd = close + 1;
    if (hostEnd < authorityEnd && t[hostEnd] != ':') malformed();
  } else {
    hostEnd = t.find(':', hostStart);
    if (hostEnd == std::string::npos || hostEnd > authorityEnd) hostEnd = authorityEnd;
  }
  m_host = {static_cast<uint32_t>(hostStart), static_cast<uint32_t>(hostEnd - hostStart)};
  if (hostEnd == hostStart) malformed();
  for (size_t i = hostStart; i < hostEnd; ++i) {
    const auto c = static_cast<unsigned char>(t[i]);
    if (c <= 0x20 || c == 0x7f) malformed();
  }
  if (hostEnd < authorityEnd) {
    const size_t portStart = hostEnd + 1;
    m_port = {static_cast<uint32_t>(portStart),
              static_cast<uint32_t>(authorityEnd - portStart)};
    // A port that does not fit in 16 bits would silently wrap into another
    // port at connect time.
    Utils::StrRef p = port();
    if (!p.isEmpty() && (p.length() > 5 ||
                         p.view().find_first_not_of("0123456789") != std::string_view::npos ||
                         p.parseUInt() > 65535))
      malformed();
  }
  size_t pathEnd = t.find('#', authorityEnd);
  if (pathEnd == std::string::npos) pathEnd = t.size();
  m_path = {static_cast<uint32_t>(authorityEnd), static_cast<uint32_t>(pathEnd - authorityEnd)};
}

namespace {

// RFC 3986, section 5.2.4, over a path without query or fragment.
std::string removeDotSegments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.substr(0, 3) == "../") {
      in.remove_prefix(3);
    } else if (in.substr(0, 2) == "./") {
      in.remove_prefix(2);
    } else if (in.substr(0, 3) == "/./") {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.substr(0, 4) == "/../" || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      const size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      const size_t next = in.find('/', 1);
      const std::string_view segment = in.substr(0, next);
      out.append(segment);
      in.remove_prefix(segment.size());
    }
  }
  return out;
}

bool hasScheme(std::string_view ref) {
  const size_t colon = ref.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(ref[0])) return false;
  for (size_t i = 1; i < colon; ++i) {
    const char c = ref[i];
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

std::string URL::resolve(std::string_view ref) const {
  if (hasScheme(ref)) return std::string(ref);
  const std::string schemeText = scheme().str();
  if (ref.substr(0, 2) == "//") return schemeText + ":" + std::string(ref);
  std::string out = schemeText + "://";
  std::string hostPort;
  getHostPort(hostPort);
  out += hostPort;
  // The base's path and query, without the fragment.
  const std::string_view basePathQuery = path().view();
  const size_t q = basePathQuery.find('?');
  const std::string_view basePath = basePathQuery.substr(0, q);
  if (ref.empty() || ref[0] == '#') {
    out.append(basePathQuery);
    out.append(ref);
    return out;
  }
  if (ref[0] == '?') {
    out.append(basePath.empty() ? std::string_view("/") : basePath);
    out.append(ref);
    return out;
  }
  const size_t tail = ref.find_first_of("?#");
  const std::string_view refPath = ref.substr(0, tail);
  const std::string_view refRest = tail == std::string_view::npos ? std::string_view() : ref.substr(tail);
  std::string merged;
  if (refPath[0] == '/') {
    merged = std::string(refPath);
  } else {
    // Merge: the base path up to its last '/', then the reference.
    const size_t slash = basePath.rfind('/');
    merged = slash == std::string_view::npos ? "/" : std::string(basePath.substr(0, slash + 1));
    merged.append(refPath);
  }
  out += removeDotSegments(merged);
  out.append(refRest);
  return out;
}

std::string URL::escapeBlanks(std::string_view ref) {
  // The authority keeps its blanks: a host holding one is malformed, and
  // escaped it would only be looked up under another wrong name.
  size_t from = 0;
  size_t slashes = std::string_view::npos;
  if (hasScheme(ref)) {
    from = ref.find(':') + 1;
    if (ref.substr(from, 2) == "//") slashes = from;
  } else if (ref.substr(0, 2) == "//") {
    slashes = 0;
  }
  if (slashes != std::string_view::npos) from = std::min(ref.find_first_of("/?#", slashes + 2), ref.size());
  std::string out(ref.substr(0, from));
  for (const char c : ref.substr(from)) {
    if (c == ' ')
      out += "%20";
    else
      out += c;
  }
  return out;
}

bool URL::isSecure() const {
  Utils::StrRef s = scheme();
  return (s.length() == 5 && strncasecmp(s.data(), "HTTPS", 5) == 0) ||
         (s.length() == 3 && strncasecmp(s.data(), "WSS", 3) == 0);
}

uint32_t URL::getPort() const {
  if (!port().isEmpty()) return port().parseUInt();
  return isSecure() ? 443 : 80;
}

void URL::getHostPort(std::string& out) const {
  out.assign(host().data(), host().length());
  if (!port().isEmpty()) {
    out += ':';
    out.append(port().data(), port().length());
  }
}

void URL::writeHostHeader(std::string& out) const {
  out += "Host: ";
  out.append(host().data(), host().length());
  if (!port().isEmpty()) {
    out += ':';
    out.append(port().data(), port().length());
  }
  out += "\r\n";
}

void URL::appendRequestTarget(std::string& out) const {
  Utils::StrRef p = path();
  if (p.isEmpty() || p[0] != '/') out += '/';
  out.append(p.data(), p.length());
}

void URL::writeRequestLine(uint32_t method, std::string& out) const {
  writeMethod(method, out);
  appendRequestTarget(out);
  out += " HTTP/1.1\r\n";
}

}  // namespace Protocols::HTTP
