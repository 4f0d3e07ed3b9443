// The RT filter plug-in of one media: carries the peer-to-peer signalling
// between the call's RT lines and the dual transport attached to it. This is
// its attachment point; the RT lines it takes and sends come with the
// peer-to-peer media path.
//
// Threads: the VoIP service's event loop.
#pragma once

#include <cstdint>
#include <memory>

#include "voip/src/RTFilter.h"

namespace gn::MTE {

class DualRTPTransport;

class RTFilterPlugin : public RTFilter::IPlugin {
 public:
  explicit RTFilterPlugin(int32_t media) : m_media(media) {}
  // Consumes nothing until the peer-to-peer media path takes its lines.
  bool processLine(const RTFilter::Tokens& tokens) override {
    (void)tokens;
    return false;
  }
  void attach(const std::shared_ptr<DualRTPTransport>& transport) { m_transport = transport; }
  void detach(const DualRTPTransport* transport) {
    if (m_transport.lock().get() == transport) m_transport.reset();
  }
  std::shared_ptr<DualRTPTransport> transport() const { return m_transport.lock(); }
  int32_t media() const { return m_media; }

 private:
  const int32_t m_media;
  std::weak_ptr<DualRTPTransport> m_transport;
};

}  // namespace gn::MTE
