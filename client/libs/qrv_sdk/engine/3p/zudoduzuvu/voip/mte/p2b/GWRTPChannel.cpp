#include "voip/mte/p2b/GWRTPChannel.h"

#include "common/Logger.h"

#define LOG_MA1(...) QRV_LOG(::Log::MA1, __VA_ARGS__)

namespace gn::MTE::P2B {

GWRTPChannel::GWRTPChannel(BridgeRTPTransport* transport, bool viaProxy)
    : BridgeRTPChannel(transport, viaProxy ? PROXY_GW : DIRECT_GW, viaProxy ? "PROXY_GW" : "DIRECT_GW"),
      m_viaProxy(viaProxy) {
  LOG_MA1("MTE::GWRTPChannel[%p]::GWRTPChannel()", static_cast<void*>(this));
}

GWRTPChannel::~GWRTPChannel() { LOG_MA1("MTE::GWRTPChannel[%p]::~GWRTPChannel()", static_cast<void*>(this)); }

void GWRTPChannel::stop() {
  ARTPChannel::stop();
  setStatus(DOWN);
}

void GWRTPChannel::close() {
  BridgeRTPChannel::close();
  setStatus(DOWN);
}

}  // namespace gn::MTE::P2B
