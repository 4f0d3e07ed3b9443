// The file-resource records of the user's storage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace web {

struct FileResourcePage {
  int32_t idx = 0;
  std::string name;
  std::string image_url;
  std::string thumbnail_url;
  std::string image_url_internal;
};

struct FileResourceMedia {
  bool audio = false;
  bool document = false;
  bool screen_sharing = false;
  bool video = false;
};

// One stored file. owner and resource_password_required are never read from
// replies: the script side sets them.
struct FileResource {
  std::string id;
  int32_t created_at = 0;
  std::string description;
  std::string resource_type;
  std::string url;
  int32_t conversion_progress = 0;
  std::string icon_type;
  int64_t size = 0;  // bytes; uploads of 4 GiB and more are accepted
  bool conversion_error = false;
  int32_t duration = 0;
  std::string password;
  std::string reference_number;
  std::string name;
  std::string owner;
  std::vector<FileResourcePage> pages;
  std::string thumbnail_url;
  std::string preview_url;
  std::string local_url;
  FileResourceMedia media;
  bool resource_password_required = false;
};

struct FileResourceList {
  std::vector<FileResource> files;
  int32_t total = 0;  // "total" inside "meta"; may differ from files.size()
};

// A delivered record always holds 0: non-zero retcodes fail the call first.
struct FileResourceDelete {
  int32_t retcode = 0;
};

struct FileResourceUpdate {
  int32_t retcode = 0;
};

}  // namespace web

namespace web::serialization {

void read(FileResourcePage& record, const rapidjson::Value& value, const char* key = "");
void read(FileResourceMedia& record, const rapidjson::Value& value, const char* key = "");
void read(FileResource& record, const rapidjson::Value& value, const char* key = "");
void read(FileResourceList& record, const rapidjson::Value& value, const char* key = "");
void read(FileResourceDelete& record, const rapidjson::Value& value, const char* key = "");
void read(FileResourceUpdate& record, const rapidjson::Value& value, const char* key = "");

}  // namespace web::serialization
