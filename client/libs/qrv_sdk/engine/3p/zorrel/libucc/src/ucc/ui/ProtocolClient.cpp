/*
 * Forwards the calls of the UI layer to one protocol client, which the constructor creates and the
 * destructor releases.
 */
#include "ucc/ui/ProtocolClient.h"

#include "ucc/ClientImpl.h"
#include "ucc/RosterContactInfo.h"

namespace UCC::UI {

UCCProtocolClient::UCCProtocolClient(ASIO::Processor& worker, Client::Listener* listener, const std::string& tag)
    : m_client(new Client(worker, listener, tag)) {}

UCCProtocolClient::~UCCProtocolClient() { m_client->release(); }

void UCCProtocolClient::connect(const ConnectionInfo& info) { m_client->setConnectionInfo(info); }

void UCCProtocolClient::close() { m_client->close(); }

void UCCProtocolClient::requestUserData(uint32_t kind) { m_client->requestUserData(kind); }

uint64_t UCCProtocolClient::myUID() const { return m_client->getMyUID(); }

uint32_t UCCProtocolClient::selfContactNumber() const {
  // A missing own contact gives 0, so callers cannot tell it from a contact whose number is 0.
  const RefObj::Ptr contact = m_client->getMyContact();
  return contact ? contact.as<RosterContactInfo>()->number : 0;
}

uint64_t UCCProtocolClient::uidForChannel(uint32_t channel) const { return m_client->impl()->uidForChannel(channel); }

uint32_t UCCProtocolClient::requestDropChat(const UserChatID& chat) {
  return m_client->requestDropChat(chat, 0, true);
}

}  // namespace UCC::UI
