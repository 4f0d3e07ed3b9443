// The meeting and invitation records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace web {

struct Recording {
  std::string id;
  std::string conference_number;
  std::string description;
  bool resource_password_required = false;
  std::string recording_url;
};

struct ShortURL {
  std::string short_url;
};

struct SendInvitationResult {
  std::string sent_list;
  std::string rejected_list;
};

struct ConferenceInvite {
  std::string email_template;
  std::string email_template_html;
};

struct AdhocReference {
  int32_t created_date = 0;     // seconds since 1970-01-01 00:00 UTC
  int32_t expiration_date = 0;  // seconds since 1970-01-01 00:00 UTC
  std::string meeting_url;
  std::string subscription_id;
};

struct AdhocReferenceList {
  std::vector<AdhocReference> ad_hoc_references;
};

}  // namespace web

namespace web::serialization {

void read(Recording& record, const rapidjson::Value& value, const char* key = "");
void read(ShortURL& record, const rapidjson::Value& value, const char* key = "");
void read(SendInvitationResult& record, const rapidjson::Value& value, const char* key = "");
void read(ConferenceInvite& record, const rapidjson::Value& value, const char* key = "");
void read(AdhocReference& record, const rapidjson::Value& value, const char* key = "");
void read(AdhocReferenceList& record, const rapidjson::Value& value, const char* key = "");

}  // namespace web::serialization
