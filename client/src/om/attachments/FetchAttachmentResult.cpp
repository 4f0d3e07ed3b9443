/*
 * Turns one attachment record into script properties. Each getter asks the shared record again and
 * keeps no copy, so a page that reads twice during a download can see status and progress move on.
 * The passport at the end ties the script names to these getters.
 */
#include "om/attachments/FetchAttachmentResult.h"

#include <utility>

#include "om/attachments/PictureThumbnail.h"
#include "remotefile/Attachment.h"
#include "remotefile/PictureThumbnail.h"

namespace OM {

FetchAttachmentResult::FetchAttachmentResult(std::shared_ptr<RemoteFile::Attachment> attachment)
    : attachment_(std::move(attachment)) {}

// The getters dereference attachment_ without a test, so the object must be made over a real
// record.
int32_t FetchAttachmentResult::status() { return attachment_->state(); }
double FetchAttachmentResult::progress() { return attachment_->progress(); }
std::string FetchAttachmentResult::path() { return attachment_->path().string(); }
std::string FetchAttachmentResult::name() { return attachment_->entry().name; }
std::string FetchAttachmentResult::size() { return std::to_string(attachment_->entry().size); }
std::string FetchAttachmentResult::sid() { return attachment_->key(); }
std::string FetchAttachmentResult::url() { return attachment_->entry().publishURI; }

uie::Value FetchAttachmentResult::thumbnail() {
  // Each read makes a new script object; pages should hold on to one instead of comparing two
  // reads. The wrapper accepts an empty thumbnail and then answers undefined.
  return uie::Value::asset(new PictureThumbnail(attachment_->thumbnail()));
}

const uie::Passport* FetchAttachmentResult::asset_get_passport() const {
  static const uie::Passport p = uie::PassportBuilder<FetchAttachmentResult>("FetchAttachmentResult")
                                     .property<&FetchAttachmentResult::status>("status")
                                     .property<&FetchAttachmentResult::progress>("progress")
                                     .property<&FetchAttachmentResult::path>("path")
                                     .property<&FetchAttachmentResult::name>("name")
                                     .property<&FetchAttachmentResult::size>("size")
                                     .property<&FetchAttachmentResult::sid>("sid")
                                     .property<&FetchAttachmentResult::url>("url")
                                     .property<&FetchAttachmentResult::thumbnail>("thumbnail")
                                     .build();
  return &p;
}

}  // namespace OM
