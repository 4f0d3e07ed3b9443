#include "ucc/ui/AttachmentDownloader.h"

#include "common/Logger.h"
#include "ucc/ui/AMessage.h"
#include "ucc/ui/NetClient.h"

namespace UCC::UI {

AttachmentDownloader::AttachmentDownloader(NetClient* client, AMessage* message, int32_t index,
                                           const StorageInfo& storage)
    : m_client(client), m_message(message), m_ts(message->ts.value), m_index(index), m_storage(storage) {
  QRV_LOG(Log::MA1, "UCC::UI::AttachmentDownloader[%p]::AttachmentDownloader(%llu, %i)", static_cast<void*>(this),
          static_cast<unsigned long long>(m_ts), m_index);
}

AttachmentDownloader::~AttachmentDownloader() = default;

}  // namespace UCC::UI
