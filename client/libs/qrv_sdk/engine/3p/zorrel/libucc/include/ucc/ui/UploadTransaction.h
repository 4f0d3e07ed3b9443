// What an attachment uploader needs of the send transaction of its message.
// Kept apart from the uploader so that the send actions can implement it
// without pulling in the HTTP loaders.
#pragma once

#include <cstdint>
#include <string>

#include "common/RefObj.h"

namespace UCC::UI {

class AMessage;

class UploadTransaction {
 public:
  virtual ~UploadTransaction() = default;
  // The counted object the uploader holds while it runs.
  virtual RefObj* object() = 0;
  virtual AMessage* message() = 0;
  // The alt text, the meta with every file pending and the meta with every
  // file failed.
  virtual void setUploadInfo(const std::string& altText, const std::string& pendingMeta,
                             const std::string& failedMeta) = 0;
  virtual void onUploadProgress(uint64_t done, uint64_t total) = 0;
  virtual void commit(const std::string& meta, bool allReady) = 0;
};

}  // namespace UCC::UI
