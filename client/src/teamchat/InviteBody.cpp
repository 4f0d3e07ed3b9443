#include "teamchat/InviteBody.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "common/Logger.h"
#include "webapi/webdata/Serialization.h"

namespace Team {

namespace {

void readText(std::string& target, const rapidjson::Value& object, const char* key) {
  if (const rapidjson::Value* value = web::serialization::findMember(object, key))
    web::serialization::readString(target, *value, key);
}

}  // namespace

bool parseJson(std::string_view text, PersonalInviteBody& record, const char* key) {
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
    readText(record.from, *object, "from");
    readText(record.meeting_url, *object, "meeting_url");
  } catch (const web::serialization::exception& e) {
    LOG_FLT("JSON converting error: %s", e.what());
  }
  return true;
}

}  // namespace Team
