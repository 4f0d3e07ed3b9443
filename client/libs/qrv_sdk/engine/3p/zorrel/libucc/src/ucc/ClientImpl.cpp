/*
 * Holds the state of one chat connection and passes its changes to the listener. Packets from
 * other threads are posted to the loop and tested there against the connection state, then go to
 * the transport. Own contact, channel table and server times sit behind one lock, which is
 * released before the listener is called, since a listener may read them back and the mutex is not
 * recursive. Presence and user-data versions have no lock and belong to the loop's thread.
 */
#include "ucc/ClientImpl.h"

#include <algorithm>
#include <ctime>

#include "common/EventLoop.h"
#include "common/Logger.h"
#include "ucc/Chats.h"
#include "ucc/RosterContactInfo.h"
#include "ucc/Transport.h"
#include "ucp/pkt/SessionPackets.h"

namespace UCC {

namespace {
std::atomic<uint32_t> g_instances{0};
}  // namespace

// The transport and the chat manager receive this object half built: members declared after them,
// such as the lock and the own contact, do not exist yet, so their constructors must not call back
// into it.
ClientImpl::ClientImpl(ASIO::EventLoop& loop, Client::Listener* listener, std::string tag)
    : instance(g_instances.fetch_add(1) + 1),
      m_loop(loop),
      m_listener(listener),
      m_transport(std::make_unique<Transport>(*this)),
      m_chats(std::make_unique<ChatManagerImpl>(*this)),
      m_myContact(RefObj::Ptr::adopt(new RosterContactInfo())),
      m_tag(std::move(tag)) {
  QRV_LOG(Log::MA1, "UCC::ClientImpl[%p]::ClientImpl()", static_cast<void*>(this));
}

ClientImpl::~ClientImpl() {
  QRV_LOG(Log::MA1, "UCC::ClientImpl[%p]::~ClientImpl()", static_cast<void*>(this));
  // The transport finishes its requests through the listener: it goes first.
  m_chats.reset();
  m_transport.reset();
  if (m_listener) m_listener->release();
}

void ClientImpl::setState(uint32_t state) {
  if (state == m_state) return;
  LOG_DBG("UCC:: Set new client state %u", state);
  m_state = state;
  // The listener hears of a disconnect before the tables are emptied, so during this call it can
  // still read the old uid and channels.
  m_listener->uccStateChanged(state);
  if (state == Disconnected) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      // An empty contact replaces the old one instead of null, because myUID() and the channel
      // lookups dereference it unchecked.
      m_myContact = RefObj::Ptr::adopt(new RosterContactInfo());
      m_channels.clear();
    }
    m_chats->clear();
  }
}

void ClientImpl::sendPacket(UCP::PKT::BasePacket* packet, uint64_t uid) {
  // The reference keeps this object alive until the posted task has run.
  RefObj::Ptr keep(this);
  loop().post([keep, packet, uid] {
    auto* self = keep.as<ClientImpl>();
    // The state counts when the task runs, not when sendPacket() was called; a dropped packet must
    // be released here because the caller gave up its reference.
    if (self->m_state != Established) {
      LOG_WRN("UCC:: ClientImpl[%p] drop packet %p", static_cast<void*>(self), static_cast<void*>(packet));
      packet->release();
      return;
    }
    if (uid != 0) packet->setChannel(static_cast<uint8_t>(self->channelForUID(uid)));
    self->m_transport->send(packet);
  });
}

// Channel n sits at index n - 1, and 0 is the own contact. With a table of {7, 0, 9}, channel 3
// gives 9, while 2 and 4 both log and give 0.
uint64_t ClientImpl::uidForChannel(uint32_t channel) const {
  std::lock_guard<std::mutex> guard(m_lock);
  if (channel == 0) return m_myContact.as<RosterContactInfo>()->uid;
  if (channel > m_channels.size()) {
    LOG_PNC("UCC:: request UID for channel %u, channels count is %u", channel,
            static_cast<uint32_t>(m_channels.size()));
    return 0;
  }
  uint64_t uid = m_channels[channel - 1];
  if (uid == 0) LOG_PNC("UCC:: request UID for channel %u, but UID for this channel is zero", channel);
  return uid;
}

// A result of 0 means either the own contact or an unknown uid; only the log tells them apart.
uint32_t ClientImpl::channelForUID(uint64_t uid) const {
  std::lock_guard<std::mutex> guard(m_lock);
  if (uid == m_myContact.as<RosterContactInfo>()->uid) return 0;
  for (size_t i = 0; i < m_channels.size(); ++i)
    if (m_channels[i] == uid) return static_cast<uint32_t>(i + 1);
  LOG_PNC("UCC:: channel for uid %llu not found", static_cast<unsigned long long>(uid));
  return 0;
}

void ClientImpl::assignChannel(uint32_t channel, uint64_t uid, const std::string& token) {
  // The token is a secret: its length in stars.
  static const std::string kMask(255, '*');
  LOG_INF("UCC:: assign channel %u with uid %llu and token [%.*s] ...", channel, static_cast<unsigned long long>(uid),
          static_cast<int>(std::min<size_t>(token.size(), kMask.size())), kMask.c_str());
  // 0 is taken by the own contact, and sendPacket() narrows the channel to eight bits, hence the
  // limit of 255.
  if (channel < 1 || channel > 255) {
    LOG_PNC("UCC:: bad channel id %u for uid %llu", channel, static_cast<unsigned long long>(uid));
    return;
  }
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // Gaps are filled with 0: assigning channel 3 in an empty table gives {0, 0, uid}.
    if (m_channels.size() < channel) m_channels.resize(channel, 0);
    m_channels[channel - 1] = uid;
  }
  m_listener->uccOnSubChannelReady(channel, uid, token);
}

void ClientImpl::unassignChannel(uint32_t channel, uint64_t uid) {
  LOG_INF("UCC:: unassign channel %u from uid %llu ...", channel, static_cast<unsigned long long>(uid));
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // The slot is zeroed, not erased, so higher channels keep their numbers.
    if (channel >= 1 && channel <= m_channels.size())
      m_channels[channel - 1] = 0;
    else
      LOG_PNC("UCC:: unassign channel %u, channels count is %u", channel, static_cast<uint32_t>(m_channels.size()));
  }
  // Channel 0 with an empty token marks this call as an unassignment.
  m_listener->uccOnSubChannelReady(0, uid, std::string());
}

std::vector<uint64_t> ClientImpl::channels() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_channels;
}

void ClientImpl::setMyContact(RosterContactInfo* contact) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_myContact = RefObj::Ptr(contact);
}

RefObj::Ptr ClientImpl::myContact() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_myContact;
}

uint64_t ClientImpl::myUID() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_myContact.as<RosterContactInfo>()->uid;
}

void ClientImpl::setServerTime(uint64_t serverTime) {
  // During this call serverTime() still returns the previous value.
  m_listener->uccServerTime(serverTime);
  std::lock_guard<std::mutex> guard(m_lock);
  m_serverTimeLocal = static_cast<uint32_t>(std::time(nullptr));
  m_serverTime = serverTime;
}

uint64_t ClientImpl::serverTime() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_serverTime;
}

void ClientImpl::setLoginTime(uint64_t time) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_loginTime = time;
}

uint64_t ClientImpl::loginTime() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_loginTime;
}

void ClientImpl::clearServerTime() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_serverTimeLocal = 0;
  m_serverTime = 0;
  m_loginTime = 0;
}

void ClientImpl::sendOwnStatus() {
  auto* packet =
      new UCP::PKT::ClientStatus(static_cast<uint32_t>(m_presence.name.size() + m_presence.text.size() + 16));
  writeContactStatus(*packet, m_presence);
  m_transport->send(packet);
}

void ClientImpl::setStatus(uint32_t kind, const std::string& text) {
  // The presence is kept in any state, so one set while offline is there for a later
  // sendOwnStatus().
  m_presence.setKind(kind);
  m_presence.text = text;
  if (m_state == Established) sendOwnStatus();
}

void ClientImpl::requestUserData(uint32_t type) {
  m_userData[type] = 0;
  if (m_state == Established) LOG_PNC("UCC:: ClientImpl::requestUserData() - not implemented for established state");
}

// Each 64-bit version is split low half first: 0x100000002 is written as 2, then 1.
void ClientImpl::writeUserDataTable(UCP::PKT::KVPacket& login) const {
  for (const auto& [type, version] : m_userData)
    login.putTriple(42, type, static_cast<uint32_t>(version), static_cast<uint32_t>(version >> 32));
}

}  // namespace UCC
