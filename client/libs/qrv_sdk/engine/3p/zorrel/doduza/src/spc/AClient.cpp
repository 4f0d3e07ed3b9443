#include "spc/AClient.h"

#include "common/Logger.h"
#include "spc/AChatList.h"
#include "spc/AHistory.h"
#include "spc/Destination.h"
#include "spc/NetClient.h"

namespace SPC {

AClient::AClient(ASIO::Processor& processor) {
  QRV_LOG(Log::MA1, "SPC::AClient[%p]::AClient()", static_cast<void*>(this));
  m_netClient = new NetClient(processor, this);
}

AClient::~AClient() {
  shutdown();
  delete m_chatList;
  delete m_history;
}

void AClient::shutdown() {
  if (!m_netClient) return;
  m_netClient->ui_destroy();
  m_netClient->release();
  m_netClient = nullptr;
}

AHistory* AClient::createHistory(NetClient* netClient) { return new AHistory(netClient); }

AChatList* AClient::createChatList(NetClient* netClient) { return new AChatList(netClient); }

void AClient::createComponents() {
  if (!m_history) m_history = createHistory(m_netClient);
  if (!m_chatList) m_chatList = createChatList(m_netClient);
}

void AClient::connect(const ConnectSettings& settings) {
  if (!m_netClient) return;
  createComponents();
  m_localNumber = settings.phone == "*" ? std::string("*") : normalizePhoneNumber(settings.phone);
  m_settings = settings;
  m_netClient->post([settings](NetClient& n) { n.io_connect(settings); });
}

void AClient::disconnect() {
  if (!m_netClient) return;
  m_netClient->post([](NetClient& n) { n.io_disconnect(); });
}

void AClient::lookupNumber(const SPP::LookupRequest& request) {
  if (!m_netClient) return;
  m_netClient->post([request](NetClient& n) { n.io_lookupNumber(request.id, request); });
}

void AClient::setState(State state) {
  if (state == m_state) return;
  const State old = m_state;
  m_state = state;
  LOG_DBG("SPC::AClient[%p] state changed from %i to %i", static_cast<void*>(this), old, state);
  onStateChanged(state, old);
  if (state == Registered && m_history) m_history->onConnected();
}

void AClient::configureSession(const SPP::WelcomeCmd& welcome) {
  m_ioTimeout = welcome.ioTimeout ? welcome.ioTimeout : 20;
  m_sid = welcome.sid;
  m_sbc = welcome.sbc;
  m_confDID = welcome.confDID;
  LOG_DBG("SPC::AClient[%p] configure session sid: %s, sbc: %s, conf_did: %s", static_cast<void*>(this),
          m_sid.c_str(), m_sbc.c_str(), m_confDID.c_str());
}

void AClient::handleBye(const std::string& reason) {
  LOG_FLT("SPC:: receive bye from server [%s]", reason.c_str());
}

void AClient::onServerLost() { setState(Disconnected); }

void AClient::onDeviceUpdated(const SPP::DeviceInfo& device) {
  LOG_DBG("SPP::AClient[%p]::onDeviceUpdated(%s, %s, %s, %s)", static_cast<void*>(this),
          device.appId.c_str(), device.appUID.c_str(), device.stdToken.empty() ? "" : "***",
          device.voipToken.empty() ? "" : "***");
}

void AClient::onError(int32_t kind, int32_t code, const std::string& text) {
  LOG_WRN("SPC::AClient[%p] error %i : %i : [%s]", static_cast<void*>(this), kind, code, text.c_str());
}

}  // namespace SPC
