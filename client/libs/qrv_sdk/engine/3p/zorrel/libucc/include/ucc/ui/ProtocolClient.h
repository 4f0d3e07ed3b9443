// What the network client asks of the chat protocol client. The network
// client reaches the protocol client only through this, so that a test can
// hand it a recording one; the default forwards to UCC::Client.
//
// Threads: every operation may be called from any thread; the protocol
// client does its work on the network worker and calls its listener there.
#pragma once

#include <cstdint>

#include "ucc/Client.h"
#include "ucc/MessageTS.h"
#include "ucc/UserChatID.h"

namespace UCC::UI {

class ProtocolClient {
 public:
  virtual ~ProtocolClient() = default;

  virtual void connect(const ConnectionInfo& info) = 0;
  virtual void close() = 0;
  virtual void requestUserData(uint32_t kind) = 0;
  virtual uint64_t myUID() const = 0;
  // The number the own contact record holds under key 5.
  virtual uint32_t selfContactNumber() const = 0;
  virtual uint64_t uidForChannel(uint32_t channel) const = 0;
  // A history request that drops the chat, from start 0.
  virtual uint32_t requestDropChat(const UserChatID& chat) = 0;
  // The client that sends the object model's own requests; none here.
  virtual ClientImpl* clientImpl() const { return nullptr; }
  // A new handle of the chat the protocol client holds, owned by the
  // caller; null when it holds none.
  virtual BaseChat* getChat(const UserChatID& chat) const { (void)chat; return nullptr; }
  // Saves a user-data set; answers the cookie its progress report carries.
  virtual uint32_t saveUserData(uint32_t type, uint64_t version, const uint8_t* payload, uint32_t length) = 0;
};

// The protocol client proper. Owns its UCC::Client (one reference), which
// owns the listener.
class UCCProtocolClient : public ProtocolClient {
 public:
  UCCProtocolClient(ASIO::Processor& worker, Client::Listener* listener, const std::string& tag);
  ~UCCProtocolClient() override;

  void connect(const ConnectionInfo& info) override;
  void close() override;
  void requestUserData(uint32_t kind) override;
  uint64_t myUID() const override;
  uint32_t selfContactNumber() const override;
  uint64_t uidForChannel(uint32_t channel) const override;
  uint32_t requestDropChat(const UserChatID& chat) override;
  ClientImpl* clientImpl() const override { return m_client->impl(); }
  BaseChat* getChat(const UserChatID& chat) const override { return m_client->getChat(chat); }
  uint32_t saveUserData(uint32_t type, uint64_t version, const uint8_t* payload, uint32_t length) override {
    return m_client->setUserData(type, version, payload, length);
  }

  Client* client() const { return m_client; }

 private:
  Client* m_client;
};

}  // namespace UCC::UI
