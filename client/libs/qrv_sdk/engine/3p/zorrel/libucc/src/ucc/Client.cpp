#include "ucc/Client.h"

#include "common/Logger.h"
#include "common/Processor.h"
#include "ucc/ClientImpl.h"
#include "ucc/RosterContactInfo.h"
#include "ucc/Transport.h"

namespace UCC {

// ---------------------------------------------------------------------------
// Listener defaults

void Client::Listener::release() { delete this; }
void Client::Listener::uccRequestStarted(uint32_t) {}
void Client::Listener::uccRequestFinished(uint32_t) {}
void Client::Listener::uccServerTime(uint64_t) {}
void Client::Listener::uccStorageInfo(const StorageInfo& info) {
  LOG_PNC("UCC:: ignore storage info [%s]", info.url.c_str());
}
void Client::Listener::uccOnSelfInfo(uint64_t, bool) {}
void Client::Listener::uccOnSubChannelReady(uint32_t, uint64_t, const std::string&) {}
void Client::Listener::uccOnSessionReady(uint32_t, uint64_t) {}
void Client::Listener::uccOnCloseChat(uint32_t, uint64_t, uint64_t, uint64_t) {}
void Client::Listener::uccUserInfo(uint32_t, RosterContactInfo*&, uint32_t) {}
void Client::Listener::uccRosterGroupDrop(uint32_t, RosterContactInfo*&) {}
void Client::Listener::uccContactStatus(uint32_t, uint64_t, uint32_t, ContactStatus*&) {}
void Client::Listener::uccContactOffline(uint32_t, uint64_t, uint32_t) {}
void Client::Listener::reserved19(uint32_t) {}
bool Client::Listener::uccRosterGroupInfo(uint32_t, uint64_t, Cursor&) { return false; }
void Client::Listener::uccRosterUserInfo(uint32_t, uint64_t, Cursor&) {}
void Client::Listener::uccContactInfo(uint32_t, const UCP::PKT::ContactCmd&) {}
void Client::Listener::uccSubscriptionUpdate(uint64_t, uint64_t) {}
void Client::Listener::uccRecentCalls(uint32_t, const UCP::PKT::CallMessage&) {}
void Client::Listener::uccPhoneCall(uint32_t, const UCP::PKT::PhoneCall&) {}

// ---------------------------------------------------------------------------
// The handle

namespace {

// Runs f on the client's processor with the implementation kept alive.
template <class F>
void postTo(ClientImpl* impl, F&& f) {
  RefObj::Ptr keep(impl);
  impl->loop().post([keep, f = std::forward<F>(f)]() mutable { f(*keep.as<ClientImpl>()); });
}

}  // namespace

Client::Client(ASIO::Processor& processor, Listener* listener, const std::string& tag)
    : m_impl(new ClientImpl(processor, listener, tag)) {}

Client::~Client() {
  // A connection still open would keep the implementation alive through its
  // protocol for good: the handle's end closes it (with a Bye when it is up).
  RefObj::Ptr keep = RefObj::Ptr::adopt(m_impl);
  m_impl->loop().post([keep] {
    Transport& transport = keep.as<ClientImpl>()->transport();
    if (transport.isConnected())
      transport.close();
    else
      transport.reset();
  });
}

void Client::setTransportSettings(const TransportSettings& settings) {
  postTo(m_impl, [settings](ClientImpl& c) { c.setSettings(settings); });
}

void Client::setConnectionInfo(const ConnectionInfo& info) {
  postTo(m_impl, [info](ClientImpl& c) {
    c.clearServerTime();
    c.transport().connect(info);
  });
}

void Client::close() {
  postTo(m_impl, [](ClientImpl& c) { c.transport().close(); });
}

void Client::requestUserData(uint32_t type) {
  postTo(m_impl, [type](ClientImpl& c) { c.requestUserData(type); });
}

void Client::setStatus(uint32_t kind, const std::string& text) {
  postTo(m_impl, [kind, text](ClientImpl& c) { c.setStatus(kind, text); });
}

uint64_t Client::getServerTime() const { return m_impl->serverTime(); }

RefObj::Ptr Client::getMyContact() const { return m_impl->myContact(); }

uint64_t Client::getMyUID() const { return m_impl->myUID(); }

}  // namespace UCC
