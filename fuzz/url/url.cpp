// URLs (from links, server replies and configuration) split into their parts
// and written into a request, query strings built from outside values, and
// the masking of secrets in URLs and bodies before they are logged.
//
// Input: the first line is the URL; the following lines are alternately a
// parameter's name and value for the query string built on that URL.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "common/HTTPSecrets.h"
#include "common/HTTPURL.h"
#include "common/QueryString.h"
#include "common/StrRef.h"
#include "common/URLPath.h"
#include "support/QuietLog.h"

namespace fuzz_url {

using Protocols::HTTP::QueryString;
using Protocols::HTTP::URL;

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "%s: [%s]\n", what, text.c_str());
  std::abort();
}

bool inside(const Utils::StrRef& part, const std::string& text) {
  return part.length() == 0 ||
         (part.data() >= text.data() && part.data() + part.length() <= text.data() + text.size());
}

void url(const std::string& text) {
  try {
    URL u(text);
    if (!inside(u.scheme(), u.text()) || !inside(u.host(), u.text()) ||
        !inside(u.port(), u.text()) || !inside(u.path(), u.text()))
      fail("a part lies outside the URL", text);
    (void)u.isSecure();
    if (u.getPort() > 65535)
      fail("port out of range", text);
    std::string hostPort;
    u.getHostPort(hostPort);
    std::string head;
    u.writeRequestLine(Protocols::HTTP::METHOD_GET, head);
    u.writeHostHeader(head);
    // The request head gets exactly its own line ends: anything else in the
    // URL would start a header of the peer's choosing.
    size_t lines = 0;
    for (size_t i = 0; i < head.size(); ++i) {
      if (head[i] == '\n')
        ++lines;
      if ((head[i] == '\r') != (i + 1 < head.size() && head[i + 1] == '\n'))
        fail("a bare CR in the request head", text);
    }
    if (lines != 2)
      fail("the URL adds lines to the request head", text);
    std::string target;
    u.appendRequestTarget(target);
    if (target.empty() || target.find(' ') != std::string::npos)
      fail("the request target is empty or holds a blank", text);
    std::string joined = u.text();
    appendURLPath(joined, Utils::StrRef("/api/v4/x"));
  } catch (const Exception&) {
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes the encoding of one name or value; fails on anything the encoder
// must not have written.
std::string decode(const std::string& encoded, const std::string& whole) {
  std::string out;
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '%') {
      if (i + 2 >= encoded.size())
        fail("a cut percent escape", whole);
      const int hi = hexValue(encoded[i + 1]), lo = hexValue(encoded[i + 2]);
      if (hi < 0 || lo < 0)
        fail("a bad percent escape", whole);
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               (c != 0 && std::strchr("!$()*,-./_", c))) {
      out += c;
    } else {
      fail("an unencoded character in the query", whole);
    }
  }
  return out;
}

void query(const std::string& base, const std::vector<std::string>& words) {
  QueryString q(base.c_str());
  std::vector<std::pair<std::string, std::string>> sent;
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    // The builder takes zero-terminated texts, as its callers hand it.
    const std::string name = words[i].c_str();
    const std::string value = words[i + 1].c_str();
    q.addParam(name.c_str(), value.c_str());
    sent.emplace_back(name, value);
  }
  std::string counted;
  for (const std::string& w : words)
    QueryString::appendEncoded(counted, Utils::StrRef(w));
  (void)decode(counted, counted);
  if (sent.empty())
    return;

  // Every parameter reads back as it was given.
  const std::string& text = q.text();
  const std::string start = base.c_str();
  if (text.compare(0, start.size(), start) != 0)
    fail("the query string lost its URL", text);
  std::string params = text.substr(start.size() + 1);
  size_t at = 0;
  for (const auto& [name, value] : sent) {
    size_t end = params.find('&', at);
    if (end == std::string::npos)
      end = params.size();
    const std::string pair = params.substr(at, end - at);
    const size_t eq = pair.find('=');
    if (eq == std::string::npos || decode(pair.substr(0, eq), text) != name ||
        decode(pair.substr(eq + 1), text) != value)
      fail("a parameter does not read back", text);
    at = end + 1;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::quietLog();
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  size_t at = 0;
  while (true) {
    const size_t nl = input.find('\n', at);
    lines.push_back(input.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos)
      break;
    at = nl + 1;
  }
  url(lines[0]);
  url(input);
  // A Location with blanks is followed with them escaped; the escaped URL
  // must still pass every check above (no blank reaches the request line).
  url(URL::escapeBlanks(lines[0]));
  query(lines[0], std::vector<std::string>(lines.begin() + 1, lines.end()));
  (void)Protocols::HTTP::maskSecrets(Utils::StrRef(input));
  return 0;
}

}  // namespace fuzz_url
