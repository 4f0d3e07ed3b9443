// "FetchAttachmentResult": a page's read-only view of one chat attachment
// record, known by its storage id: status, download progress, local path,
// name, size, ids and the picture thumbnail. Every property reads the
// record at the time of the read.
// Thread: UI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ui/engine/Asset.h"
#include "ui/engine/Binding.h"
#include "ui/engine/Value.h"

namespace RemoteFile {
class Attachment;
}

namespace OM {

class FetchAttachmentResult : public sciter::om::asset<FetchAttachmentResult> {
 public:
  explicit FetchAttachmentResult(std::shared_ptr<RemoteFile::Attachment> attachment);

  int32_t status();
  // The fraction while downloading, else -1.
  double progress();
  std::string path();
  std::string name();
  // Decimal text: the size is a 64-bit number.
  std::string size();
  std::string sid();
  std::string url();
  // A new "PictureThumbnail" over the attachment's thumbnail (none for a
  // file that is no picture on disk).
  uie::Value thumbnail();

  const uie::Passport* asset_get_passport() const override;

 protected:
  ~FetchAttachmentResult() override = default;

 private:
  const std::shared_ptr<RemoteFile::Attachment> attachment_;
};

}  // namespace OM
