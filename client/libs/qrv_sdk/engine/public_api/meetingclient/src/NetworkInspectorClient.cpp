#include "meetingclient/NetworkInspectorClient.h"

#include <stdexcept>

#include "common/Logger.h"
#include "meetingclient/src/NetworkInspectorController.h"
#include "voip/src/NetworkInspector.h"

namespace tb {

// ---------------------------------------------------------------------------
// NetworkInspectorController

NetworkInspectorController::NetworkInspectorController(std::shared_ptr<NetworkInspectorClient> client)
    : m_client(std::move(client)) {}

NetworkInspectorController::~NetworkInspectorController() {
  LOG_EVT("NetworkInspectorController::~NetworkInspectorController - %p", static_cast<void*>(this));
}

void NetworkInspectorController::onInspectorEvent(int32_t a, int32_t b) {
  if (auto* d = m_client ? m_client->getDelegate() : nullptr) d->onInspectorEvent(a, b);
}

void NetworkInspectorController::onBandwidthTestResult(const std::string& sbcUrl, bool finished, int32_t type,
                                                       bool success, uint32_t value) {
  if (auto* d = m_client ? m_client->getDelegate() : nullptr)
    d->onBandwidthTestResult(sbcUrl, finished, type, success, value);
}

void NetworkInspectorController::onVoIPServicesTestResult(const std::string& sbcUrl, bool finished, int32_t step,
                                                          bool success, const std::string& endpoint,
                                                          bool viaGateway) {
  if (auto* d = m_client ? m_client->getDelegate() : nullptr)
    d->onVoIPServicesTestResult(sbcUrl, finished, step, success, endpoint, viaGateway);
}

// ---------------------------------------------------------------------------
// NetworkInspectorClient

NetworkInspectorClient::NetworkInspectorClient() : m_inspector(std::make_shared<gn::NetworkInspector>()) {}

NetworkInspectorClient::~NetworkInspectorClient() {
  LOG_INF("NetworkInspectorClient::~NetworkInspectorClient");
  m_controller.reset();
  m_inspector.reset();
}

void NetworkInspectorClient::reset() {
  m_inspector.reset();
  m_controller.reset();
  m_delegate = nullptr;
}

NetworkInspectorController& NetworkInspectorClient::ensureController() {
  if (!m_controller) m_controller = std::make_shared<NetworkInspectorController>(shared_from_this());
  return *m_controller;
}

gn::NetworkInspector& NetworkInspectorClient::inspector() {
  if (!m_inspector) throw std::logic_error("NetworkInspectorClient: no inspector after reset");
  return *m_inspector;
}

void NetworkInspectorClient::testBandwidth(const std::string& target, int32_t parameter) {
  LOG_INF("NetworkInspectorClient::testBandwidth %s %d", target.c_str(), parameter);
  gn::NetworkInspector& engine = inspector();
  engine.testBandwidth(&ensureController(), target, parameter);
}

void NetworkInspectorClient::testVoIPServices(const std::string& target) {
  LOG_INF("NetworkInspectorClient::testVoIPServices %s", target.c_str());
  gn::NetworkInspector& engine = inspector();
  engine.testVoIPServices(&ensureController(), target);
}

}  // namespace tb
