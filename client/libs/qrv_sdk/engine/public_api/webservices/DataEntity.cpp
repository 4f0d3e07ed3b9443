#include "webservices/DataEntity.h"

namespace tb::web {

rapidjson::Document& json_entity::parse() {
  if (m_document.IsObject()) return m_document;
  // Parse() stops at the first zero byte and keeps the old root on an error.
  m_document.Parse(text.c_str());
  return m_document;
}

bool json_entity::isValid() {
  if (text.empty()) return false;
  return !parse().HasParseError();
}

void data_entity::parseError() {
  const rapidjson::Document& doc = parse();
  retcode = 0;
  if (!doc.IsObject()) return;
  // The service sends integers; anything else would otherwise be read as a
  // number it is not.
  auto code = doc.FindMember("retcode");
  if (code == doc.MemberEnd() || !code->value.IsInt()) return;
  retcode = code->value.GetInt();
  if (retcode == 0) return;
  auto err = doc.FindMember("error");
  if (err == doc.MemberEnd() || !err->value.IsString()) return;
  error.assign(err->value.GetString(), err->value.GetStringLength());
  auto desc = doc.FindMember("error_description");
  if (desc == doc.MemberEnd() || !desc->value.IsString()) return;
  errorDescription.assign(desc->value.GetString(), desc->value.GetStringLength());
}

}  // namespace tb::web
