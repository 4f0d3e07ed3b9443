// The agent of the network inspector's tests: every report goes unchanged
// to the delegate that its client holds at that moment, or nowhere while the
// client holds none.
//
// Threads: called on the VoIP service's loop; no lock, no change of thread.
// Ownership: made and held by its client, which it holds back until the
// client's reset.
#pragma once

#include <memory>
#include <string>

#include "voip/src/NetworkInspector.h"

namespace tb {

class NetworkInspectorClient;

class NetworkInspectorController : public gn::NetworkInspector::Agent {
 public:
  explicit NetworkInspectorController(std::shared_ptr<NetworkInspectorClient> client);
  ~NetworkInspectorController() override;

  void onInspectorEvent(int32_t a, int32_t b) override;
  void onBandwidthTestResult(const std::string& sbcUrl, bool finished, int32_t type, bool success,
                             uint32_t value) override;
  void onVoIPServicesTestResult(const std::string& sbcUrl, bool finished, int32_t step, bool success,
                                const std::string& endpoint, bool viaGateway) override;

 private:
  std::shared_ptr<NetworkInspectorClient> m_client;
};

}  // namespace tb
