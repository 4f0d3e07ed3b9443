// The SDK's entry to the VoIP engine's network checks: a bandwidth test and
// a services test, whose results come back through the notification
// delegate that the application installs here.
//
// Threads: the tests start on the SDK worker (the VoIP service's loop),
// where their results arrive too; no lock: the delegate must not change
// while a test runs.
// Ownership: always held by a shared pointer. The controller made on the
// first test holds the client back; reset() ends that cycle and must be
// called before the client is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace gn {
class NetworkInspector;
}

namespace tb {

class NetworkInspectorController;

// The application's side of the network checks; each operation is the
// engine's report unchanged.
class INetworkInspectorNotificationsDelegate {
 public:
  virtual ~INetworkInspectorNotificationsDelegate() = default;
  virtual void onInspectorEvent(int32_t a, int32_t b) { (void)a, (void)b; }
  // type: 1 latency (ms), 2 download, 4 upload (kbit/s); 0 when the test
  // could not start.
  virtual void onBandwidthTestResult(const std::string& sbcUrl, bool finished, int32_t type, bool success,
                                     uint32_t value) {
    (void)sbcUrl, (void)finished, (void)type, (void)success, (void)value;
  }
  // step: 1 signalling, 2 media, 3 screen-sharing endpoint; 0 when the test
  // could not start.
  virtual void onVoIPServicesTestResult(const std::string& sbcUrl, bool finished, int32_t step, bool success,
                                        const std::string& endpoint, bool viaGateway) {
    (void)sbcUrl, (void)finished, (void)step, (void)success, (void)endpoint, (void)viaGateway;
  }
};

class NetworkInspectorClient : public std::enable_shared_from_this<NetworkInspectorClient> {
 public:
  NetworkInspectorClient();
  virtual ~NetworkInspectorClient();
  NetworkInspectorClient(const NetworkInspectorClient&) = delete;
  NetworkInspectorClient& operator=(const NetworkInspectorClient&) = delete;

  void setDelegate(INetworkInspectorNotificationsDelegate* delegate) { m_delegate = delegate; }
  INetworkInspectorNotificationsDelegate* getDelegate() const { return m_delegate; }
  // Releases the inspector, then the controller, and clears the delegate.
  void reset();

  // Both throw the engine's refusal (gn::VoIPException) when the VoIP
  // service is not running, and std::logic_error after reset.
  void testBandwidth(const std::string& target, int32_t parameter);
  void testVoIPServices(const std::string& target);

  std::shared_ptr<NetworkInspectorController> controller() const { return m_controller; }

 private:
  NetworkInspectorController& ensureController();
  gn::NetworkInspector& inspector();

  std::shared_ptr<NetworkInspectorController> m_controller;
  std::shared_ptr<gn::NetworkInspector> m_inspector;
  INetworkInspectorNotificationsDelegate* m_delegate = nullptr;  // not owned
};

}  // namespace tb
