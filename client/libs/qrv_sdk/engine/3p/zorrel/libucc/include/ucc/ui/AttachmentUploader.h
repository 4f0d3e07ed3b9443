// An attachment upload as the client root keeps it: under the time stamp of
// the message that carries it, cancelled when the root closes.
//
// Threads: the chat client's loop. Reference counted.
#pragma once

#include <cstdint>

#include "common/RefObj.h"

namespace UCC::UI {

class AttachmentUploader : public RefObj {
 public:
  explicit AttachmentUploader(uint64_t messageTs) : m_messageTs(messageTs) {}
  virtual void cancel() {}
  // The time stamp of the message it uploads for; the server's confirmed
  // one once the message is approved.
  uint64_t messageTs() const { return m_messageTs; }
  void setMessageTs(uint64_t ts) { m_messageTs = ts; }

 protected:
  ~AttachmentUploader() override = default;

 private:
  uint64_t m_messageTs;
};

}  // namespace UCC::UI
