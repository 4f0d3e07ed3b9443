#include "voip/mte/WinTOS.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>

#include <cerrno>

#include "common/Logger.h"
#include "common/SOM.h"

namespace gn::MTE {

WinTOS* g_winTOS = nullptr;

namespace {

struct Registration {
  Registration() { Utils::SOM::instance().addHandler(new Utils::StdSOMHandler<WinTOS>(20, 20, &g_winTOS)); }
} g_registration;

}  // namespace

WinTOS::WinTOS() {
  // Marking needs no library on this system: the socket options do it.
  LOG_DBG("Flow for TOS created");
}

WinTOS::~WinTOS() = default;

WinTOS* WinTOS::instance() { return g_winTOS; }

uint32_t WinTOS::addSocket(int socket) {
  const int tos = kDscpVoice << 2;
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  bool ok = getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) == 0;
  if (ok && local.ss_family == AF_INET6) {
    // Datagrams to an IPv4-mapped destination leave as IPv4 and take IP_TOS;
    // the others take the traffic class.
    ok = setsockopt(socket, IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos) == 0;
    ok = ok && setsockopt(socket, IPPROTO_IP, IP_TOS, &tos, sizeof tos) == 0;
  } else if (ok) {
    ok = setsockopt(socket, IPPROTO_IP, IP_TOS, &tos, sizeof tos) == 0;
  }
  if (!ok) {
    LOG_FLT("Can't add socket to QOS Flow");
    return 0;
  }
  uint32_t flowId = ++m_nextFlow;
  if (flowId == 0) flowId = ++m_nextFlow;
  LOG_DBG("Socket %u added to QOS Flow with id %u", static_cast<unsigned>(socket), flowId);
  return flowId;
}

void WinTOS::removeSocket(uint32_t flowId) {
  // The marking goes with the socket; nothing to undo.
  LOG_DBG("Socket with flow ID %u removed from QOS", flowId);
}

}  // namespace gn::MTE
