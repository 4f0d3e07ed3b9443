// The files of a message whose meta "type" is "attachment": read from the
// message's meta text and written back in the same form. The first file's
// keys stand at the top level, further files in "items".
//
// Threads: the chat client's loop, or any thread for a record it owns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucc/ui/AMetaMessage.h"

namespace UCC::UI {

class AMessage;

class AttachmentMessage : public AMetaMessage {
 public:
  enum Type : uint32_t { kFile = 1, kImage = 2, kSound = 3 };
  enum FileStatus : uint32_t { kPending = 3, kReady = 4, kFailed = 6 };

  struct File {
    std::string previewSid;
    std::string previewPublishURI;
    std::string localPreviewPath;
    uint64_t previewSize = 0;
    uint32_t previewWidth = 0;
    uint32_t previewHeight = 0;
    std::string sid;
    std::string publishURI;
    std::string name;
    std::string localPath;
    uint64_t size = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t duration = 0;
    uint32_t status = 0;
  };

  // An empty record, to be filled and written.
  AttachmentMessage() : AMetaMessage(kAttachment) {}
  // Reads the message's meta text; a failure is logged and keeps the files
  // read so far.
  explicit AttachmentMessage(AMessage* message);

  // Appends the meta object to text.
  void write(std::string& text) const;

  AMessage* message() const { return m_message.as<AMessage>(); }

  uint32_t attachmentType = 0;
  std::string device;
  std::vector<File> files;

 private:
  RefObj::Ptr m_message;
};

}  // namespace UCC::UI
