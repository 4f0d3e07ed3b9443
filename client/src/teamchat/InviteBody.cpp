#include "teamchat/InviteBody.h"

#include <rapidjson/document.h>

#include "webapi/webdata/Serialization.h"

namespace Team {

bool parseJson(std::string_view text, PersonalInviteBody& record, const char* key) {
  using web::serialization::readIfPresent;
  return web::serialization::readObjectText(text, key, [&record](const rapidjson::Value& object) {
    readIfPresent(record.id, object, "id");
    readIfPresent(record.from, object, "from");
    readIfPresent(record.meeting_url, object, "meeting_url");
  });
}

}  // namespace Team
