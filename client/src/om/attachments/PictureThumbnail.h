// "PictureThumbnail": a chat page's view of the thumbnail of one picture
// attachment. It reads the thumbnail's state, sizes and decoded picture, and
// asks for the picture while the page shows it ("load") or lets it go
// ("release"). An object over no thumbnail (a file that is no picture on
// disk) answers nothing and does nothing.
// Thread: UI thread.
#pragma once

#include <memory>

#include "ui/engine/Asset.h"
#include "ui/engine/Binding.h"
#include "ui/engine/Value.h"

namespace RemoteFile {
class PictureThumbnail;
}

namespace OM {

// The "getState" map of a thumbnail's snapshot: "status" ("processing",
// "ready" or "none"), "sid", "info" (the thumbnail info map) and, when
// decoded, "image".
uie::Value thumbnailStateToValue(const RemoteFile::PictureThumbnail& thumbnail);

class PictureThumbnail : public sciter::om::asset<PictureThumbnail> {
 public:
  explicit PictureThumbnail(std::shared_ptr<RemoteFile::PictureThumbnail> thumbnail);

  uie::Value getState();
  void load();
  void release();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~PictureThumbnail() override = default;

 private:
  const std::shared_ptr<RemoteFile::PictureThumbnail> thumbnail_;
};

}  // namespace OM
