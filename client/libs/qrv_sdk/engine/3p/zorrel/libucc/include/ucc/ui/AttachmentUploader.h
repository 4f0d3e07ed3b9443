// Uploads the files of one outgoing message to the file-storage service,
// each file's preview (when it has one) before the file, keeps the
// message's attachment meta up to date with each file's storage id and
// status, reports progress, and finally commits the message's send
// transaction with the final meta and whether every file arrived. One
// failed part ends the whole upload: the parts already uploaded stay
// "ready", the others become "failed".
//
// Threads: the HTTP work runs on the network client's worker, whose
// notifications only post; every field is read and written on the chat
// client's loop. Reference counted: the client root holds it (under its
// message's time stamp) until it has finished, posted calls hold their own
// references.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "qrv4d/SCUploader.h"
#include "ucc/Client.h"
#include "ucc/ui/AttachmentMessage.h"
#include "ucc/ui/UploadTransaction.h"

namespace UCC::UI {

class AMessage;
class NetClient;

class AttachmentUploader : public QRV4D::SCUploader {
 public:
  // What the uploader needs of the send transaction of its message.
  using Transaction = UploadTransaction;

  struct FileDescription {
    std::string path;
    std::string name;
    uint32_t kind = AttachmentMessage::kFile;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t duration = 0;
    std::string previewPath = {};  // may be empty
    uint32_t previewWidth = 0;
    uint32_t previewHeight = 0;
  };

  // The storage settings are the login's when their URL is set, else the
  // configured ones.
  AttachmentUploader(NetClient* client, Transaction* action);

  // Called once, right after the uploader was filed with the client root.
  void attachFiles(const std::vector<FileDescription>& files);
  // Closes the transfer; the client root calls it when it closes.
  void abort();
  void cancel() { abort(); }

  // The time stamp of the message it uploads for; the server's confirmed
  // one once the message is approved.
  uint64_t messageTs() const { return m_messageTs; }
  void setMessageTs(uint64_t ts) { m_messageTs = ts; }

  const AttachmentMessage& attachment() const { return m_attachment; }
  uint64_t totalSize() const { return m_totalSize; }
  uint64_t uploadedSize() const { return m_uploadedSize; }
  uint64_t currentSent() const { return m_currentSent; }
  // The bytes sent so far for file i of the attachment meta, its preview
  // included: a file before the one in progress counts whole, the one in
  // progress what was sent of it, a later one 0 (as does an index outside
  // the list).
  uint64_t uploadedBytes(uint32_t index) const;

  // The storage settings of a client root's storage information.
  static QRV4D::StorageSettings settingsOf(const StorageInfo& info);

 protected:
  ~AttachmentUploader() override;

  void onUploadError(uint32_t kind, int32_t code, const char* message) override;
  void onUploadStateChanged(UploadState previous) override;
  void onUploadProgress(uint64_t sent) override;

 private:
  struct Upload {
    std::string path;
    std::string previewPath;
    std::string name;
    uint32_t kind = 0;
  };

  void uploadNext();
  void commit();
  void ui_onError(uint32_t kind, int32_t code, const std::string& text);
  void ui_onStateChanged(uint32_t state, uint32_t previous);
  void ui_onProgress(uint64_t sent);
  // Posts to the chat client's loop while the network client has its root.
  void toUI(std::function<void(AttachmentUploader*)> fn);

  RefObj::Ptr m_client;
  RefObj::Ptr m_actionRef;
  Transaction* m_action;
  AttachmentMessage m_attachment;
  std::vector<Upload> m_uploads;
  uint32_t m_index = 0;
  bool m_previewPhase = true;
  uint64_t m_totalSize = 0;
  uint64_t m_uploadedSize = 0;
  uint64_t m_currentSent = 0;
  uint64_t m_messageTs = 0;
  bool m_ioRaised = false;
  bool m_committed = false;
};

}  // namespace UCC::UI
