// The base of call implementations: what every call knows of its
// destination and how it names its SBC and its conference. UI thread.
#pragma once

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

 private:
  std::string m_tag;
  Destination m_destination;
  std::string m_hostPin;
  std::string m_sbc;
};

}  // namespace SPC
