// An attachment download as the client root keeps it: under its message's
// time stamp and the item index, cancelled when the root closes.
//
// Threads: the chat client's loop. Reference counted.
#pragma once

#include <cstdint>

#include "common/RefObj.h"
#include "ucc/Client.h"

namespace UCC::UI {

class AMessage;
class NetClient;

class AttachmentDownloader : public RefObj {
 public:
  // storage: the settings to download with (the server's when their URL is
  // set, else the default ones).
  AttachmentDownloader(NetClient* client, AMessage* message, int32_t index, const StorageInfo& storage);
  virtual void cancel() {}

  uint64_t messageTs() const { return m_ts; }
  int32_t index() const { return m_index; }
  const StorageInfo& storage() const { return m_storage; }

 protected:
  ~AttachmentDownloader() override;

 private:
  RefObj::Ptr m_client;
  RefObj::Ptr m_message;
  uint64_t m_ts;
  int32_t m_index;
  StorageInfo m_storage;
};

}  // namespace UCC::UI
