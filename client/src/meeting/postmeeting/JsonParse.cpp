/*
 * Turns the popup service's JSON text into PopupEntry records with RapidJSON. parseJSON parses the
 * whole text, picks the root or one member of it, and hands that to a chain of readers, one per
 * nesting level, each filling a record its caller owns. A missing member leaves the target's
 * default in place, while an exception from the serialization helpers climbs out of the readers to
 * parseJSON, which logs it.
 */
#include "meeting/postmeeting/JsonParse.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "common/Logger.h"
#include "webapi/webdata/Serialization.h"

namespace Meeting {

namespace {

using rapidjson::Value;
namespace ser = web::serialization;

// The member named key of an object; null for a missing member and for a
// value that is not an object.
const Value* member(const Value& object, const char* key) {
  return object.IsObject() ? ser::findMember(object, key) : nullptr;
}

void text(std::string& target, const Value& object, const char* key) {
  if (const Value* v = member(object, key)) ser::readString(target, *v, key);
}

void integer(int32_t& target, const Value& object, const char* key) {
  if (const Value* v = member(object, key)) ser::readInt(target, *v, key);
}

void readMediaFile(PopupMediaFile& file, const Value& object) {
  text(file.ext, object, "ext");
  integer(file.width, object, "width");
  integer(file.height, object, "height");
  text(file.url, object, "url");
  text(file.mime, object, "mime");
}

void readImage(PopupImage& image, const Value& object) {
  text(image.impressionPixel, object, "impression_pixel");
  // The three sizes are read independently: one that is absent keeps its defaults, with width and
  // height 0 and an empty url.
  if (const Value* v = member(object, "media_file")) readMediaFile(image.mediaFile, *v);
  if (const Value* v = member(object, "media_file_x2")) readMediaFile(image.mediaFileX2, *v);
  if (const Value* v = member(object, "media_file_x4")) readMediaFile(image.mediaFileX4, *v);
  text(image.link, object, "link");
  text(image.alt, object, "alt");
  text(image.target, object, "target");
}

void readContent(PopupContent& content, const Value& object) {
  text(content.type, object, "type");
  text(content.title, object, "title");
  text(content.text, object, "text");
  text(content.buttonText, object, "button_text");
  if (const Value* image = member(object, "image")) {
    if (const Value* v = member(*image, "desktop_vertical")) readImage(content.desktopVertical, *v);
    if (const Value* v = member(*image, "desktop_horizontal")) readImage(content.desktopHorizontal, *v);
  }
  if (const Value* tags = member(object, "tags")) text(content.siteTag, *tags, "site_tag");
}

void readEntry(PopupEntry& entry, const Value& object) {
  text(entry.uid, object, "uid");
  if (const Value* v = member(object, "categories")) ser::readStringList(entry.categories, *v, "categories");
  if (const Value* v = member(object, "content")) readContent(entry.content, *v);
}

void readRoot(std::vector<PopupEntry>& entries, const Value& root) {
  const Value* ads = member(root, "ads");
  if (!ads || !ads->IsArray()) return;
  // New entries are appended, so what the caller already had in the vector stays in front of them.
  entries.reserve(entries.size() + ads->Size());
  for (const Value& element : ads->GetArray()) {
    // The entry is filled as a local and appended only when complete, so an exception drops the
    // half-read one. If the second of three elements throws, one entry has been added.
    PopupEntry entry;
    readEntry(entry, element);
    entries.push_back(std::move(entry));
  }
}

}  // namespace

bool parseJSON(const std::string& text, std::vector<PopupEntry>& entries, const std::string& key) {
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  // Empty text is a parse error for RapidJSON and gives false, while {} parses and gives true with
  // no entries; the chooser acts differently on the two.
  if (document.HasParseError()) {
    LOG_FLT("JSON parse error: %s at position: %zu", rapidjson::GetParseError_En(document.GetParseError()),
            document.GetErrorOffset());
    return false;
  }
  try {
    if (key.empty()) {
      readRoot(entries, document);
    } else if (const Value* value = member(document, key.c_str())) {
      readRoot(entries, *value);
    }
  } catch (const web::serialization::exception& e) {
    LOG_FLT("JSON converting error: %s", e.what());
  }
  return true;
}

}  // namespace Meeting
