#include "om/meeting/BroadcasterForms.h"

#include <cmath>
#include <limits>

#include "ui/engine/Binding.h"

namespace OM::broadcaster {

namespace {

// A resource's size as a script number: sizes over 2 GiB do not fit the
// script integer, so those go as a real number, which holds every size a
// file can have exactly up to 2^53 bytes.
uie::Value formSizeValue(int64_t size) {
  if (size >= std::numeric_limits<int32_t>::min() && size <= std::numeric_limits<int32_t>::max())
    return uie::Value(static_cast<int32_t>(size));
  return uie::Value(static_cast<double>(size));
}

int64_t formReadSize(const uie::Value& v) {
  if (auto i = v.intReading()) return *i;
  if (auto d = v.floatReading(); d && std::isfinite(*d) && *d >= -9.0e15 && *d <= 9.0e15)
    return static_cast<int64_t>(*d);
  return 0;
}

std::string formText(const uie::Value& map, const char* key) { return uie::valueToUtf8String(map.getOr(key)); }
int32_t formInteger(const uie::Value& map, const char* key) { return map.getOr(key).intReading().value_or(0); }
bool formFlag(const uie::Value& map, const char* key) { return map.getOr(key).intReading().value_or(0) != 0; }

}  // namespace

uie::Value resourceToMap(const web::FileResource& r) {
  uie::Value m = uie::Value::map();
  m.set("id", uie::Value(r.id));
  m.set("created_at", uie::Value(r.created_at));
  m.set("description", uie::Value(r.description));
  m.set("resource_type", uie::Value(r.resource_type));
  m.set("url", uie::Value(r.url));
  m.set("conversion_progress", uie::Value(r.conversion_progress));
  m.set("icon_type", uie::Value(r.icon_type));
  m.set("size", formSizeValue(r.size));
  m.set("conversion_error", uie::Value(r.conversion_error));
  m.set("duration", uie::Value(r.duration));
  m.set("password", uie::Value(r.password));
  m.set("reference_number", uie::Value(r.reference_number));
  m.set("name", uie::Value(r.name));
  uie::Value pages;  // undefined until the first page
  for (const auto& p : r.pages) {
    uie::Value page = uie::Value::map();
    page.set("idx", uie::Value(p.idx));
    page.set("name", uie::Value(p.name));
    page.set("image_url", uie::Value(p.image_url));
    page.set("thumbnail_url", uie::Value(p.thumbnail_url));
    page.set("image_url_internal", uie::Value(p.image_url_internal));
    if (!pages.isArray()) pages = uie::Value::array();
    pages.append(std::move(page));
  }
  m.set("pages", pages);
  m.set("thumbnail_url", uie::Value(r.thumbnail_url));
  m.set("preview_url", uie::Value(r.preview_url));
  m.set("local_url", uie::Value(r.local_url));
  uie::Value media = uie::Value::map();
  media.set("audio", uie::Value(r.media.audio));
  media.set("document", uie::Value(r.media.document));
  media.set("screen_sharing", uie::Value(r.media.screen_sharing));
  media.set("video", uie::Value(r.media.video));
  m.set("media", media);
  return m;
}

uie::Value listToMap(const web::FileResourceList& list) {
  uie::Value m = uie::Value::map();
  uie::Value files;
  for (const auto& r : list.files) {
    if (!files.isArray()) files = uie::Value::array();
    files.append(resourceToMap(r));
  }
  m.set("files", files);
  uie::Value meta = uie::Value::map();
  meta.set("total", uie::Value(list.total));
  m.set("meta", meta);
  return m;
}

uie::Value stateToMap(const ::Meeting::BroadcasterController::State& s) {
  uie::Value m = uie::Value::map();
  m.set("filesLoaded", uie::Value(s.filesLoaded));
  m.set("recordingsLoaded", uie::Value(s.recordingsLoaded));
  m.set("uploadingError", uie::Value(s.uploadingError));
  return m;
}

const char* notificationTypeText(int32_t state) {
  switch (state) {
    case ::Meeting::BroadcasterNotification::Done: return "success";
    case ::Meeting::BroadcasterNotification::Uploading: return "uploading";
    case ::Meeting::BroadcasterNotification::Processing: return "processing";
    case ::Meeting::BroadcasterNotification::Failed: return "fail";
    default: return "none";
  }
}

uie::Value notificationToMap(const ::Meeting::BroadcasterNotification& n) {
  uie::Value m = uie::Value::map();
  m.set("id", uie::Value(n.key));
  m.set("type", uie::Value(notificationTypeText(n.state)));
  m.set("filename", uie::Value(n.name));
  m.set("progress", uie::Value(static_cast<int32_t>(n.progress)));
  return m;
}

web::FileResource mapToResource(const uie::Value& map) {
  web::FileResource r;
  r.id = formText(map, "id");
  r.url = formText(map, "url");
  const uie::Value media = map.getOr("media");
  r.media.audio = formFlag(media, "audio");
  r.media.document = formFlag(media, "document");
  r.media.screen_sharing = formFlag(media, "screen_sharing");
  r.media.video = formFlag(media, "video");
  r.password = formText(map, "password");
  r.conversion_progress = formInteger(map, "conversion_progress");
  r.created_at = formInteger(map, "created_at");
  r.description = formText(map, "description");
  r.duration = formInteger(map, "duration");
  r.icon_type = formText(map, "icon_type");
  r.name = formText(map, "name");
  r.owner = formText(map, "owner");
  r.reference_number = formText(map, "reference_number");
  r.resource_password_required = formFlag(map, "resource_password_required");
  r.resource_type = formText(map, "resource_type");
  r.size = formReadSize(map.getOr("size"));
  r.conversion_error = formFlag(map, "conversion_error");
  r.thumbnail_url = formText(map, "thumbnail_url");
  return r;
}

}  // namespace OM::broadcaster
