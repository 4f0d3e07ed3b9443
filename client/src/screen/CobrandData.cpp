#include "screen/CobrandData.h"

#include <rapidjson/document.h>

#include "webapi/webdata/Serialization.h"

namespace Screen {

namespace {

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

}  // namespace

bool parseJson(std::string_view text, CobrandData& record, const char* key) {
  using web::serialization::readIfPresent;
  return web::serialization::readObjectText(text, key, [&record](const rapidjson::Value& object) {
    readIfPresent(record.id, object, "id");
    readIfPresent(record.login, object, "login");
    readIfPresent(record.resources, object, "resources");
    readIfPresent(record.sso, object, "sso");
    readIfPresent(record.title, object, "title");
    readIfPresent(record.version, object, "version");
    readIfPresent(record.web_site, object, "web_site");
  });
}

bool isSafePathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '.'))
      return false;
  return true;
}

std::string lastUrlSegment(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const size_t scheme = url.find("://");
  const size_t pathStart = url.find('/', scheme == std::string_view::npos ? 0 : scheme + 3);
  if (pathStart == std::string_view::npos) return std::string();
  return std::string(url.substr(url.rfind('/') + 1));
}

std::string percentEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (isUnreserved(c)) {
      out += c;
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  return out;
}

}  // namespace Screen
