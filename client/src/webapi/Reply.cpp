#include "webapi/Reply.h"

#include "webapi/webdata/Serialization.h"

namespace WebAPI {

CallStatus statusFromRetcode(int32_t retcode) {
  switch (retcode) {
    case 1: return Denied;
    case 5: return Retcode5;
    case 6: return Retcode6;
    case 17: return Retcode17;
    default: return Failed;
  }
}

CallStatus statusFromHttp(int32_t httpStatus) {
  if (httpStatus == 200) return Ok;
  if (httpStatus == 400) return BadToken;
  if (httpStatus == 401) return Unauthorized;
  if (httpStatus >= 600) return HttpOutOfRange;
  return Failed;
}

ReplyRoot findReplyRoot(const tb::web::string_entity& reply, tb::web::data_entity& envelope,
                        const std::optional<std::string>& root, bool readRetcode) {
  ReplyRoot found;
  found.status = statusFromHttp(reply.status);
  if (found.status != Ok) return found;

  envelope = reply;
  if (!envelope.isValid()) {
    LOG_WRN("Invalid JSON");
    found.status = Failed;
    return found;
  }
  const rapidjson::Value& document = envelope.parse();

  // A "retcode" that is not a 32-bit integer counts as absent, as in the
  // envelope's own reading.
  if (readRetcode && document.IsObject()) {
    const rapidjson::Value* retcode = web::serialization::findMember(document, "retcode");
    if (retcode && retcode->IsInt() && retcode->GetInt() != 0) {
      found.status = statusFromRetcode(retcode->GetInt());
      return found;
    }
  }

  const rapidjson::Value* value = nullptr;
  if (!root)
    value = &document;
  else if (document.IsObject())
    value = web::serialization::findMember(document, root->c_str());
  if (!value || value->IsNull()) {
    LOG_WRN("JSON not found root element: %s", root ? root->c_str() : "");
    found.status = Failed;
    return found;
  }
  found.value = value;
  return found;
}

}  // namespace WebAPI
