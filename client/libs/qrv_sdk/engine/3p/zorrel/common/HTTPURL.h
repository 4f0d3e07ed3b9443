// An absolute http(s)/ws(s) URL split into scheme, host, port and path, and
// the request line and Host header written from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/StrRef.h"

namespace Protocols::HTTP {

// Method numbers shared by the loader and the request line.
enum Method : uint32_t {
  METHOD_GET = 1,
  METHOD_POST = 2,
  METHOD_HEAD = 3,
  METHOD_PUT = 4,
  METHOD_DELETE = 5,
  METHOD_CONNECT = 6,
  METHOD_OPTIONS = 7,
  METHOD_TRACE = 8,
  METHOD_PATCH = 9,
};

// Replaces out by the method word and its trailing space ("GET ").
void writeMethod(uint32_t method, std::string& out);

// Owns its text; the parts are kept as offsets so that copies stay valid.
// A host holding a control character (NUL, CR, LF and the rest) or a space,
// or an empty host, is malformed: it could otherwise cut or extend the name
// that is connected to, checked against the certificate or sent in the Host
// header. User information ("user:pw@") is refused because it would otherwise be
// taken for the host and port, and it must not travel in logs. A fragment is
// kept in the text but is no part of the path sent to the server.
class URL {
 public:
  // Throws Exception "Malformed URL '%s'" (secret values masked).
  explicit URL(std::string text);

  const std::string& text() const { return m_text; }
  Utils::StrRef scheme() const { return slice(m_scheme); }
  Utils::StrRef host() const { return slice(m_host); }
  // The port as written; empty when the URL names none.
  Utils::StrRef port() const { return slice(m_port); }
  // From the first '/' after the host up to the fragment, query included;
  // empty when the URL has neither path nor query.
  Utils::StrRef path() const { return slice(m_path); }

  bool isSecure() const;
  // The explicit port, else 443 for secure schemes, else 80.
  uint32_t getPort() const;
  void getHostPort(std::string& out) const;
  // Appends "Host: host[:port]\r\n"; the port only when the URL names one.
  void writeHostHeader(std::string& out) const;
  // Replaces out by the method word, the request target and " HTTP/1.1\r\n".
  void writeRequestLine(uint32_t method, std::string& out) const;
  // The path as a request target: "/" when empty, a bare query gets a "/".
  void appendRequestTarget(std::string& out) const;
  // A reference (absolute, "//host/x", "/x", "x", "?q", "#f" or empty)
  // resolved against this URL as a base (RFC 3986, section 5.2); the result
  // is not checked: parse it.
  std::string resolve(std::string_view reference) const;
  // The reference with each blank (space) of its path, query and fragment
  // written as "%20", as browsers follow a Location holding blanks. Blanks
  // in the host and every other character are left as they are, for the
  // parse to refuse.
  static std::string escapeBlanks(std::string_view reference);

 private:
  struct Range {
    uint32_t offset = 0;
    uint32_t length = 0;
  };
  Utils::StrRef slice(const Range& r) const {
    return Utils::StrRef(m_text.data() + r.offset, r.length);
  }
  void parse();

  std::string m_text;
  Range m_scheme, m_host, m_port, m_path;
};

}  // namespace Protocols::HTTP
