// The base of call implementations: what every call knows of its
// destination and how it names its SBC and its conference. UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "spc/Destination.h"

namespace SPC {

class NetClient;

class ACallImpl {
 public:
  explicit ACallImpl(std::string tag) : m_tag(std::move(tag)) {}
  ACallImpl(const ACallImpl&) = delete;
  ACallImpl& operator=(const ACallImpl&) = delete;
  virtual ~ACallImpl() = default;

  virtual void dispose() { delete this; }
  virtual bool startsAsMaster() const { return false; }

  // The call commands; each posts one operation to the network client. The
  // base sends nothing.
  virtual void answer(NetClient* netClient, bool ttd, const std::string& destination) {
    (void)netClient, (void)ttd, (void)destination;
  }
  virtual void transfer(NetClient* netClient, const std::string& number) { (void)netClient, (void)number; }
  virtual void transferToCall(NetClient* netClient, uint64_t otherId) { (void)netClient, (void)otherId; }
  virtual void acceptTo(NetClient* netClient, const std::string& destination) {
    (void)netClient, (void)destination;
  }
  virtual void setMaster(NetClient* netClient, bool master) { (void)netClient, (void)master; }
  virtual void connect(NetClient* netClient) { (void)netClient; }
  virtual void detach(NetClient* netClient, bool session) { (void)netClient, (void)session; }
  virtual void drop(NetClient* netClient) { (void)netClient; }

  // The call's own sbc, else the session's.
  virtual void getSBC(NetClient* netClient, std::string& out) const;
  // Meeting: its id, with "_" and the host PIN when there is one; any other
  // kind: confDID "_" destination "_host".
  virtual void getHostConferenceId(NetClient* netClient, std::string& out) const;
  // Meeting: its id; any other kind: confDID "_" destination.
  virtual void getConferenceId(NetClient* netClient, std::string& out) const;

  const std::string& tag() const { return m_tag; }
  const Destination& destination() const { return m_destination; }
  void setDestination(std::string_view text) { m_destination.parse(text); }
  const std::string& hostPin() const { return m_hostPin; }
  void setHostPin(std::string pin) { m_hostPin = std::move(pin); }
  const std::string& sbc() const { return m_sbc; }
  void setSBC(std::string sbc) { m_sbc = std::move(sbc); }

  // The call record as the service last described it.
  uint64_t id = 0;
  int32_t direction = 0;  // 1 in, 2 out
  int32_t status = 0;     // 1 new, 2 started, 3 ringing, 4 established, 6 finished
  int32_t intent = 1;     // 2 meet
  std::string local;
  uint64_t localUID = 0;
  std::string remote, remoteName, remoteProfile, authKey;
  // This device takes part in the call's media.
  bool attached = false;

 protected:
  Destination& mutableDestination() { return m_destination; }

 private:
  std::string m_tag;
  Destination m_destination;
  std::string m_hostPin;
  std::string m_sbc;
};

}  // namespace SPC
