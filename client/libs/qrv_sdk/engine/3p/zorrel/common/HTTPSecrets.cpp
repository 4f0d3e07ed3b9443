#include "common/HTTPSecrets.h"

#include <strings.h>

#include <cctype>
#include <string_view>

namespace Protocols::HTTP {

namespace {

constexpr std::string_view kSecretNames[] = {
    "access_token",   "refresh_token", "password",          "client_secret", "code",
    "ws_token",       "access_code",   "resource_password", "subscriber_pin"};
constexpr std::string_view kMask = "***";

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool isSecretName(std::string_view name) {
  for (std::string_view s : kSecretNames)
    if (equalsNoCase(name, s)) return true;
  return false;
}

bool isNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

// Authorization and Proxy-Authorization header lines: everything after the
// colon up to the end of the line.
bool maskHeaderAt(std::string_view t, size_t& i, std::string& out) {
  if (i != 0 && t[i - 1] != '\n' && t[i - 1] != '\r') return false;
  std::string_view rest = t.substr(i);
  size_t nameLen = 0;
  for (std::string_view h : {std::string_view("authorization:"),
                             std::string_view("proxy-authorization:")})
    if (rest.size() >= h.size() && equalsNoCase(rest.substr(0, h.size()), h)) nameLen = h.size();
  if (nameLen == 0) return false;
  out.append(rest.substr(0, nameLen));
  out += ' ';
  out.append(kMask);
  size_t end = t.find_first_of("\r\n", i + nameLen);
  i = end == std::string_view::npos ? t.size() : end;
  return true;
}

// name=value in a query or form body: the value runs to '&', '#', a blank or
// a line end.
bool maskParamAt(std::string_view t, size_t& i, std::string& out) {
  if (i != 0 && isNameChar(t[i - 1])) return false;
  size_t e = i;
  while (e < t.size() && isNameChar(t[e])) ++e;
  if (e == i || e >= t.size() || t[e] != '=' || !isSecretName(t.substr(i, e - i)))
    return false;
  out.append(t.substr(i, e + 1 - i));
  out.append(kMask);
  size_t v = e + 1;
  while (v < t.size() && t[v] != '&' && t[v] != '#' && t[v] != ' ' && t[v] != '\r' &&
         t[v] != '\n')
    ++v;
  i = v;
  return true;
}

// "name" : value in JSON: a string value keeps its quotes, any other value
// runs to ',', '}', ']' or a blank.
bool maskJsonAt(std::string_view t, size_t& i, std::string& out) {
  size_t e = t.find('"', i + 1);
  if (e == std::string_view::npos || !isSecretName(t.substr(i + 1, e - i - 1))) return false;
  size_t c = e + 1;
  while (c < t.size() && std::isspace(static_cast<unsigned char>(t[c]))) ++c;
  if (c >= t.size() || t[c] != ':') return false;
  ++c;
  while (c < t.size() && std::isspace(static_cast<unsigned char>(t[c]))) ++c;
  out.append(t.substr(i, c - i));
  if (c < t.size() && t[c] == '"') {
    size_t v = c + 1;
    while (v < t.size() && t[v] != '"') v += (t[v] == '\\') ? 2 : 1;
    out += '"';
    out.append(kMask);
    out += '"';
    i = v < t.size() ? v + 1 : t.size();
  } else {
    size_t v = c;
    while (v < t.size() && t[v] != ',' && t[v] != '}' && t[v] != ']' &&
           !std::isspace(static_cast<unsigned char>(t[v])))
      ++v;
    out.append(kMask);
    i = v;
  }
  return true;
}

// A secret carried as a path segment: the shared-configuration token after
// "shared_configs/", up to the next '/', '?', '#', blank or line end.
bool maskPathAt(std::string_view t, size_t& i, std::string& out) {
  constexpr std::string_view kPrefix = "shared_configs/";
  if (t.substr(i, kPrefix.size()) != kPrefix) return false;
  size_t v = i + kPrefix.size();
  const size_t start = v;
  while (v < t.size() && t[v] != '/' && t[v] != '?' && t[v] != '#' && t[v] != ' ' && t[v] != '\r' &&
         t[v] != '\n')
    ++v;
  if (v == start) return false;
  out.append(kPrefix);
  out.append(kMask);
  i = v;
  return true;
}

}  // namespace

std::string maskSecrets(Utils::StrRef text) {
  std::string_view t = text.view();
  std::string out;
  out.reserve(t.size());
  size_t i = 0;
  while (i < t.size()) {
    if ((t[i] == 'a' || t[i] == 'A' || t[i] == 'p' || t[i] == 'P') && maskHeaderAt(t, i, out))
      continue;
    if (t[i] == '"' && maskJsonAt(t, i, out)) continue;
    if (t[i] == 's' && maskPathAt(t, i, out)) continue;
    if (isNameChar(t[i]) && maskParamAt(t, i, out)) continue;
    out += t[i++];
  }
  return out;
}

}  // namespace Protocols::HTTP
