#include "webapi/webdata/Serialization.h"

#include <algorithm>
#include <cstring>

#include <rapidjson/error/en.h>

#include "common/Logger.h"

namespace web::serialization {

void throwNotString(const char* key) { throw exception("\"" + std::string(key) + "\" is not a string "); }

void throwWrongType(const char* key) { throw exception("\"" + std::string(key) + "\" is wrong type"); }

void readString(std::string& target, const rapidjson::Value& value, const char* key) {
  if (value.IsNull()) return;
  if (value.IsString()) {
    const char* text = value.GetString();
    target.assign(text, std::find(text, text + value.GetStringLength(), '\0'));
    return;
  }
  // std::to_string ignores the locale: plain digits, never grouped.
  if (value.IsUint64()) {
    target = std::to_string(value.GetUint64());
    return;
  }
  throwNotString(key);
}

void readBool(bool& target, const rapidjson::Value& value, const char* key) {
  if (value.IsNull()) return;
  if (!value.IsBool()) throwWrongType(key);
  target = value.GetBool();
}

void readInt(int32_t& target, const rapidjson::Value& value, const char* key) {
  if (value.IsNull()) return;
  if (!value.IsInt()) throwWrongType(key);
  target = value.GetInt();
}

void readInt64(int64_t& target, const rapidjson::Value& value, const char* key) {
  if (value.IsNull()) return;
  if (!value.IsInt64()) throwWrongType(key);
  target = value.GetInt64();
}

void readFloat(float& target, const rapidjson::Value& value, const char* key) {
  if (value.IsNull()) return;
  // RapidJSON keeps integer literals in its integer kinds, so IsDouble holds
  // only for numbers written with a fraction or an exponent (and for integers
  // too large for 64 bits).
  if (!value.IsDouble()) throwWrongType(key);
  const double number = value.GetDouble();
  if (!(number >= -3.4028234e38 && number <= 3.4028234e38)) throwWrongType(key);
  target = static_cast<float>(number);
}

void readStringList(std::vector<std::string>& target, const rapidjson::Value& value, const char* key) {
  if (!value.IsArray()) return;
  if (target.capacity() < value.Size()) target.reserve(value.Size());
  for (const auto& element : value.GetArray()) {
    std::string text;
    readString(text, element, key);
    target.push_back(std::move(text));
  }
}

void readIntList(std::vector<int32_t>& target, const rapidjson::Value& value, const char* key) {
  if (!value.IsArray()) return;
  if (target.capacity() < value.Size()) target.reserve(value.Size());
  for (const auto& element : value.GetArray()) {
    int32_t number = 0;
    readInt(number, element, key);
    target.push_back(number);
  }
}

const rapidjson::Value* findMember(const rapidjson::Value& object, const char* key) {
  const size_t length = std::strlen(key);
  for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
    const auto& name = it->name;
    if (name.GetStringLength() == length && std::memcmp(name.GetString(), key, length) == 0) return &it->value;
  }
  return nullptr;
}

void readIfPresent(std::string& target, const rapidjson::Value& object, const char* key) {
  if (const rapidjson::Value* value = findMember(object, key)) readString(target, *value, key);
}

void readIfPresent(bool& target, const rapidjson::Value& object, const char* key) {
  if (const rapidjson::Value* value = findMember(object, key)) readBool(target, *value, key);
}

bool readObjectText(std::string_view text, const char* key,
                    const std::function<void(const rapidjson::Value& object)>& readObject) {
  rapidjson::Document document(nullptr, 1024);
  document.Parse(text.data() ? text.data() : "", text.size());
  if (document.HasParseError()) {
    LOG_FLT("JSON parse error: %s at position: %zu", rapidjson::GetParseError_En(document.GetParseError()),
            document.GetErrorOffset());
    return false;
  }
  try {
    const rapidjson::Value* object = &document;
    if (key && *key) object = document.IsObject() ? findMember(document, key) : nullptr;
    if (object && object->IsObject()) readObject(*object);
  } catch (const exception& e) {
    LOG_FLT("JSON converting error: %s", e.what());
  }
  return true;
}

}  // namespace web::serialization
