// The member readers of the web data records. Every reader is given the JSON
// value found under key and the member to fill; null always leaves the member
// unchanged, and a value of the wrong kind throws web::serialization::exception
// naming key. Lists that are not arrays are ignored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/document.h>

#include "webapi/SerializationException.h"

namespace web::serialization {

// The two failure texts; built here only.
[[noreturn]] void throwNotString(const char* key);
[[noreturn]] void throwWrongType(const char* key);

// true or false.
void readBool(bool& target, const rapidjson::Value& value, const char* key);
// An integer literal in the signed 32-bit range.
void readInt(int32_t& target, const rapidjson::Value& value, const char* key);
// An integer literal in the signed 64-bit range.
void readInt64(int64_t& target, const rapidjson::Value& value, const char* key);
// A number written with a fraction or an exponent within +-3.4028234e38,
// narrowed to the nearest float; an integer literal is refused.
void readFloat(float& target, const rapidjson::Value& value, const char* key);
// Each element by the text rule under the list's key; null elements append "".
void readStringList(std::vector<std::string>& target, const rapidjson::Value& value, const char* key);
// Each element by the integer rule under the list's key; null elements append 0.
void readIntList(std::vector<int32_t>& target, const rapidjson::Value& value, const char* key);

// The first member named key (byte for byte), or null; value must be an object.
const rapidjson::Value* findMember(const rapidjson::Value& object, const char* key);

// The member named key of object by the text or the true/false rule, when
// object has one.
void readIfPresent(std::string& target, const rapidjson::Value& object, const char* key);
void readIfPresent(bool& target, const rapidjson::Value& object, const char* key);

// Reads a JSON text holding one record: the object under key (the document
// itself when key is null or empty) goes to readObject. A text that is no
// JSON is logged and answers false. No such member, or one that is no object,
// reads nothing; a member of the wrong kind is logged and ends the reading,
// what was read before it staying; both answer true.
bool readObjectText(std::string_view text, const char* key,
                    const std::function<void(const rapidjson::Value& object)>& readObject);

}  // namespace web::serialization
