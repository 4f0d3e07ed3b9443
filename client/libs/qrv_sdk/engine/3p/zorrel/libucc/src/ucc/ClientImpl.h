// The state behind a chat client handle: the connection state, the own
// contact and presence, the server time, the user-data table, the channel
// table and the request cookies; it owns the transport and the listener.
//
// Threads: everything but the lock-guarded reads runs on the processor's
// thread. The lock guards the own contact, the channel table and the server
// time and is never held while the listener is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/RefObj.h"
#include "ucc/Client.h"
#include "ucc/ContactStatus.h"

namespace ASIO {
class EventLoop;
}
namespace UCP::PKT {
class BasePacket;
class KVPacket;
}  // namespace UCP::PKT

namespace UCC {

class ChatManagerImpl;
class Transport;

class ClientImpl : public RefObj {
 public:
  // The loop is the client processor's (an in-memory feed may bring its own).
  ClientImpl(ASIO::EventLoop& loop, Client::Listener* listener, std::string tag);
  ~ClientImpl() override;

  ASIO::EventLoop& loop() { return m_loop; }
  Client::Listener& listener() { return *m_listener; }
  Transport& transport() { return *m_transport; }
  ChatManagerImpl& chats() { return *m_chats; }
  const std::string& tag() const { return m_tag; }
  const TransportSettings& settings() const { return m_settings; }
  void setSettings(const TransportSettings& settings) { m_settings = settings; }

  uint32_t state() const { return m_state; }
  // Tells the listener of a new state; at 0 the own contact and the
  // channels are forgotten.
  void setState(uint32_t state);

  // Posted; sent when established on the channel of uid (0: as set), else
  // dropped with a warning. Takes over one reference.
  void sendPacket(UCP::PKT::BasePacket* packet, uint64_t uid);
  uint64_t uidForChannel(uint32_t channel) const;
  uint32_t channelForUID(uint64_t uid) const;
  // A persona's channel (1-255; another number is logged and ignored).
  void assignChannel(uint32_t channel, uint64_t uid, const std::string& token);
  // A channel the table does not hold is logged and nothing is written; the
  // listener hears of the unassignment in any case.
  void unassignChannel(uint32_t channel, uint64_t uid);
  // The channel table, for tests and dumps.
  std::vector<uint64_t> channels() const;

  // Takes a reference of its own.
  void setMyContact(RosterContactInfo* contact);
  RefObj::Ptr myContact() const;
  uint64_t myUID() const;

  // Tells the listener, then keeps the value with the local time it came.
  void setServerTime(uint64_t serverTime);
  uint64_t serverTime() const;
  void clearServerTime();
  // The server time the login answer carried; 0 until one arrived.
  void setLoginTime(uint64_t time);
  uint64_t loginTime() const;

  void setRosterType(uint32_t type) { m_rosterType = type; }
  uint32_t rosterType() const { return m_rosterType; }

  // The own presence, sent on channel 0.
  void sendOwnStatus();
  void setStatus(uint32_t kind, const std::string& text);
  // The user-data table: type to the version held.
  void requestUserData(uint32_t type);
  void storeUserData(uint32_t type, uint64_t version) { m_userData[type] = version; }
  void writeUserDataTable(UCP::PKT::KVPacket& login) const;

  uint32_t nextCookie() { return m_cookies.fetch_add(1) + 1; }

  const uint32_t instance;

 private:
  ASIO::EventLoop& m_loop;
  Client::Listener* m_listener;
  std::unique_ptr<Transport> m_transport;
  std::unique_ptr<ChatManagerImpl> m_chats;
  uint32_t m_state = Disconnected;
  uint32_t m_rosterType = 1;
  RefObj::Ptr m_myContact;
  ContactStatus m_presence{1, std::string()};
  uint32_t m_serverTimeLocal = 0;
  uint64_t m_serverTime = 0;
  uint64_t m_loginTime = 0;
  std::map<uint32_t, uint64_t> m_userData;
  std::vector<uint64_t> m_channels;
  mutable std::mutex m_lock;
  std::atomic<uint32_t> m_cookies{0};
  const std::string m_tag;
  TransportSettings m_settings;
};

}  // namespace UCC
