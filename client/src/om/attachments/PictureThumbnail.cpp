/*
 * Lets a page ask for a picture, poll its state and let it go again. load() and release() pass the
 * wish on to the shared thumbnail, and getState() turns a snapshot of it into a script map.
 */
#include "om/attachments/PictureThumbnail.h"

#include <utility>

#include "remotefile/PictureThumbnail.h"
#include "remotefile/ThumbnailInfo.h"

namespace OM {

uie::Value thumbnailStateToValue(const RemoteFile::PictureThumbnail& thumbnail) {
  // One snapshot feeds all entries, so status, info and image describe the same moment.
  RemoteFile::PictureThumbnail::Snapshot s = thumbnail.snapshot();
  uie::Value v = uie::Value::map();
  const char* status = s.state == RemoteFile::PictureThumbnail::StateProcessing ? "processing"
                       : s.state == RemoteFile::PictureThumbnail::StateReady    ? "ready"
                                                                                : "none";
  v.addEntry(u"status", uie::Value(status));
  v.addEntry(u"sid", uie::Value::fromUtf8(s.key));
  v.addEntry(u"info", RemoteFile::thumbnailInfoToValue(s.info));
  // The picture is moved out of the snapshot, so nothing may read s.picture after this. Without a
  // picture the key is absent, not null.
  if (s.picture) v.addEntry(u"image", uie::Value::image(std::move(s.picture)));
  return v;
}

PictureThumbnail::PictureThumbnail(std::shared_ptr<RemoteFile::PictureThumbnail> thumbnail)
    : thumbnail_(std::move(thumbnail)) {}

// No thumbnail gives undefined, which a page can tell from a map whose status is "none".
uie::Value PictureThumbnail::getState() { return thumbnail_ ? thumbnailStateToValue(*thumbnail_) : uie::Value(); }

void PictureThumbnail::load() {
  if (thumbnail_) thumbnail_->requestImage();
}

void PictureThumbnail::release() {
  if (thumbnail_) thumbnail_->releaseImage();
}

const uie::Passport* PictureThumbnail::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<PictureThumbnail>("PictureThumbnail")
                                     .method<&PictureThumbnail::getState>("getState")
                                     .method<&PictureThumbnail::load>("load")
                                     .method<&PictureThumbnail::release>("release")
                                     .build();
  return &p;
}

}  // namespace OM
