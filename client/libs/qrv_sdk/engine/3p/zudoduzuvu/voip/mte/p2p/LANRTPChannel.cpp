/*
 * Keeps the announced LAN candidate in step with the session's local IPv4 address and the port of
 * the bound socket. start() binds the socket while there is no candidate yet; after that, start()
 * and the ticks of a started channel go through updateLocalCandidate(), which replaces the
 * candidate only when address or port differ.
 */
#include "voip/mte/p2p/LANRTPChannel.h"

#include <cstdlib>
#include <string>

#include "common/Logger.h"
#include "voip/mte/p2p/DirectRTPTransport.h"
#include "voip/src/VoIPSession.h"

namespace gn::MTE::P2P {

namespace {

// Returns a copy made under the info's lock, so callers can use it unlocked; empty when there is
// no transport, session or info.
std::string localAddressText(const DirectRTPTransport* transport) {
  if (!transport || !transport->session()) return {};
  std::shared_ptr<SBCInfo> info = transport->session()->sbcInfo();
  if (!info) return {};
  std::lock_guard<std::mutex> guard(info->lock);
  return info->localIPv4Hex;
}

}  // namespace

LANRTPChannel::LANRTPChannel(DirectRTPTransport* transport) : DirectRTPChannel(transport, LAN, "LAN") {}

void LANRTPChannel::start(int32_t startIndex) {
  DirectRTPChannel::start(startIndex);
  if (!m_localCandidate) {
    if (!localAddressText(m_transport).empty()) {
      if (bindSocket()) {
        updateLocalCandidate();
        socket()->startReceive();
      }
    } else {
      LOG_WRN("MTE::P2P::LANRTPChannel::start() local IP is empty");
    }
  }
  // On a restart the block above is skipped, so this call picks up an address that changed
  // meanwhile; right after a first bind it normally finds nothing new.
  updateLocalCandidate();
  updateStatus();
}

void LANRTPChannel::onTimer() {
  DirectRTPChannel::onTimer();
  if (m_started) updateLocalCandidate();
}

void LANRTPChannel::updateLocalCandidate() {
  const std::string text = localAddressText(m_transport);
  Ref<UDPSocket> s = socket();
  if (text.empty() || !s->isOpen()) return;
  // The text is hexadecimal with the first octet leading: "C0A8010A" gives 0xC0A8010A, which is
  // 192.168.1.10.
  uint32_t address = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
  const uint32_t port = s->localPort();
  if (const char* setting = std::getenv("ZV_P2P_LOCAL_IP")) {
    const std::string dotted = boost::asio::ip::address_v4(address).to_string();
    LOG_WRN("MTE::P2P replace local IP [%s] to [%s] by ZV_P2P_LOCAL_IP environment variable", dotted.c_str(),
            setting);
    boost::system::error_code error;
    const auto replaced = boost::asio::ip::make_address_v4(setting, error);
    if (!error)
      address = replaced.to_uint();
    else
      LOG_WRN("MTE::P2P ZV_P2P_LOCAL_IP [%s] is not an IPv4 address, keep [%s]", setting, dotted.c_str());
  }
  if (m_localCandidate) {
    // Compares the address after any replacement; comparing the session's own address would renew
    // the candidate on every tick while the variable is set.
    if (m_localCandidate->address == address && m_localCandidate->port == port) return;
    LOG_DBG("MTE::P2P::LANRTPChannel[%p] My ICE candidate changed, update it ...", static_cast<void*>(this));
    if (m_transport) m_transport->removeLocalCandidate(m_localCandidate.get());
    m_localCandidate.reset();
  }
  setLocalCandidate(new ICECandidate(ICECandidate::LAN, ICECandidate::LAN_PRIORITY, address, port));
}

bool LANRTPChannel::offerRemoteCandidate(ICECandidate* candidate, ICECandidate* replaced) {
  if (candidate->type != ICECandidate::LAN) return false;
  takeRemoteCandidate(candidate, replaced);
  return true;
}

}  // namespace gn::MTE::P2P
