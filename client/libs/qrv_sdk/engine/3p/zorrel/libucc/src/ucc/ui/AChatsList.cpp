#include "ucc/ui/AChatsList.h"

#include "ucc/ui/NetClient.h"

namespace UCC::UI {

NetClient* BaseChatsList::client() const { return m_client.as<NetClient>(); }

BaseChatsList::BaseChatsList(NetClient* client, uint32_t recentType) : m_client(client), m_recentType(recentType) {}

}  // namespace UCC::UI
