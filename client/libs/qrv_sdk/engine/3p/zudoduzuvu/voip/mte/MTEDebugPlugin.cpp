#include "voip/mte/MTEDebugPlugin.h"

namespace gn::MTE {

MTEDebugPlugin& MTEDebugPlugin::instance() {
  static MTEDebugPlugin* plugin = new MTEDebugPlugin;  // never destroyed: transports may close at exit
  return *plugin;
}

#define QRV_MTE_REGISTRY(Name, Type, member)                 \
  void MTEDebugPlugin::add##Name(Type* p) {                  \
    std::lock_guard<std::mutex> guard(m_lock);               \
    member.insert(p);                                        \
  }                                                          \
  void MTEDebugPlugin::remove##Name(Type* p) {               \
    std::lock_guard<std::mutex> guard(m_lock);               \
    member.erase(p);                                         \
  }                                                          \
  bool MTEDebugPlugin::has##Name(Type* p) const {            \
    std::lock_guard<std::mutex> guard(m_lock);               \
    return member.count(p) != 0;                             \
  }

QRV_MTE_REGISTRY(Stream, RTPStats, m_streams)
QRV_MTE_REGISTRY(P2PTransport, P2P::DirectRTPTransport, m_p2pTransports)
QRV_MTE_REGISTRY(DualTransport, DualRTPTransport, m_dualTransports)

#undef QRV_MTE_REGISTRY

}  // namespace gn::MTE
