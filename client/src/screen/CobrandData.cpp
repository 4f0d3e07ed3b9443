#include "screen/CobrandData.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "common/Logger.h"
#include "webapi/webdata/Serialization.h"

namespace Screen {

namespace {

void readText(std::string& target, const rapidjson::Value& object, const char* key) {
  if (const rapidjson::Value* value = web::serialization::findMember(object, key))
    web::serialization::readString(target, *value, key);
}

void readFlag(bool& target, const rapidjson::Value& object, const char* key) {
  if (const rapidjson::Value* value = web::serialization::findMember(object, key))
    web::serialization::readBool(target, *value, key);
}

bool isUnreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '~';
}

}  // namespace

bool parseJson(std::string_view text, CobrandData& record, const char* key) {
  rapidjson::Document document(nullptr, 1024);
  document.Parse(text.data() ? text.data() : "", text.size());
  if (document.HasParseError()) {
    LOG_FLT("JSON parse error: %s at position: %zu", rapidjson::GetParseError_En(document.GetParseError()),
            document.GetErrorOffset());
    return false;
  }
  try {
    const rapidjson::Value* object = &document;
    if (key && *key) object = document.IsObject() ? web::serialization::findMember(document, key) : nullptr;
    // Nothing to read (no such member, or not an object): the record stays.
    if (!object || !object->IsObject()) return true;
    readText(record.id, *object, "id");
    readFlag(record.login, *object, "login");
    readText(record.resources, *object, "resources");
    readFlag(record.sso, *object, "sso");
    readText(record.title, *object, "title");
    readText(record.version, *object, "version");
    readText(record.web_site, *object, "web_site");
  } catch (const web::serialization::exception& e) {
    LOG_FLT("JSON converting error: %s", e.what());
  }
  return true;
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
