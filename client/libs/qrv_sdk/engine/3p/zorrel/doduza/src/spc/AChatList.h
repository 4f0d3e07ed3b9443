// The SMS conversations as the network side feeds them: every operation
// runs on the UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "libws2sip/spp/Misc.h"

namespace SPC {

class NetClient;

class AChatList {
 public:
  explicit AChatList(NetClient* netClient) : m_netClient(netClient) {}
  AChatList(const AChatList&) = delete;
  AChatList& operator=(const AChatList&) = delete;
  virtual ~AChatList() = default;

  virtual void onChat(const std::string& remote, uint32_t lastTime) {
    (void)remote;
    (void)lastTime;
  }
  virtual void chatListEnd(uint32_t count, uint32_t lastTime) {
    (void)count;
    (void)lastTime;
  }
  virtual void onSMS(const SPP::SMSMessage& message) { (void)message; }
  virtual void onChatHistoryEnd(const std::string& remote, uint32_t count, uint32_t lastTime) {
    (void)remote;
    (void)count;
    (void)lastTime;
  }
  virtual void startHistorySync() {}
  virtual void loadRecent(uint32_t limit) { (void)limit; }
  virtual void resync() {}
  // Shows the number as the service formatted it on the chat with that
  // number; false when there is no such chat.
  virtual bool setDisplayNumber(const std::string& number) {
    (void)number;
    return false;
  }

  NetClient* netClient() const { return m_netClient; }

 private:
  NetClient* m_netClient;
};

}  // namespace SPC
