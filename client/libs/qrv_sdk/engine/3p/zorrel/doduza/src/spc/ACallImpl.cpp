/*
 * Builds the SBC and conference names of a call, preferring the call's own data and falling back
 * to the client's.
 */
#include "spc/ACallImpl.h"

#include "spc/AClient.h"
#include "spc/NetClient.h"

namespace SPC {

namespace {

const AClient* sessionOf(NetClient* netClient) { return netClient ? netClient->client() : nullptr; }

}  // namespace

// out is overwritten on each path, so a reused string keeps no old value.
void ACallImpl::getSBC(NetClient* netClient, std::string& out) const {
  if (!m_sbc.empty()) {
    out = m_sbc;
  } else if (const AClient* client = sessionOf(netClient)) {
    out = client->sbc();
  } else {
    out.clear();
  }
}

void ACallImpl::getHostConferenceId(NetClient* netClient, std::string& out) const {
  if (m_destination.kind() == kDestinationMeeting) {
    out.assign(m_destination.value());
    if (!m_hostPin.empty()) out += "_" + m_hostPin;
    return;
  }
  // Example: confDID "100" and destination value "200" give "100_200_host"; without a client the
  // first part is empty and the result is "_200_host".
  const AClient* client = sessionOf(netClient);
  out = client ? client->confDID() : std::string();
  out += "_";
  out += m_destination.value();
  out += "_host";
}

void ACallImpl::getConferenceId(NetClient* netClient, std::string& out) const {
  if (m_destination.kind() == kDestinationMeeting) {
    out.assign(m_destination.value());
    return;
  }
  const AClient* client = sessionOf(netClient);
  out = client ? client->confDID() : std::string();
  out += "_";
  out += m_destination.value();
}

}  // namespace SPC
