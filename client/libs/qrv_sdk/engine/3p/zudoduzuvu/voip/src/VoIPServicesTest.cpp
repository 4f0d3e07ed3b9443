#include "voip/src/VoIPServicesTest.h"

#include <charconv>

#include "common/EventLoop.h"
#include "common/IOStream.h"
#include "common/Logger.h"
#include "libdp/Packets.h"
#include "voip/src/DPConnector.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/VoIPException.h"

namespace gn {

namespace {
constexpr int32_t kCallEstablished = 4;
constexpr int32_t kCallEnded = 7;
constexpr int32_t kStartedOk = 1;
constexpr int32_t kMediaRunning = 4;
constexpr int32_t kViaGateway = 2;
constexpr uint32_t kNetworkTestKind = 4;

DP::Packets::Bye* byePacket() {
  if (DP::Packets::Bye* shared = DP::Packets::Bye::instance()) return shared;
  static DP::Packets::Bye own;
  return &own;
}
}  // namespace

// ---------------------------------------------------------------------------
// DPTestProtocol

VoIPServicesTest::DPTestProtocol::~DPTestProtocol() {
  if (m_test && m_test->m_protocol == this) m_test->m_protocol = nullptr;
}

void VoIPServicesTest::DPTestProtocol::onConnected(ASIO::IOStream* stream) {
  IProtocol::onConnected(stream);
  if (m_test) {
    m_test->m_result = true;
    m_test->finish();
  }
  stream->sendBuffer(byePacket());
}

void VoIPServicesTest::DPTestProtocol::onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) {
  IProtocol::onError(stream, op, error);
  if (m_test) {
    m_test->m_result = false;
    m_test->finish();
  }
}

// ---------------------------------------------------------------------------
// VoIPServicesTest

VoIPServicesTest::HostPort VoIPServicesTest::splitEndpoint(const std::string& endpoint) {
  if (endpoint.empty()) throw VoIPException("empty string");
  const size_t colon = endpoint.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == endpoint.size())
    throw VoIPException("malformed format");
  HostPort out;
  out.host = endpoint.substr(0, colon);
  const char* begin = endpoint.data() + colon + 1;
  const char* end = endpoint.data() + endpoint.size();
  auto [ptr, ec] = std::from_chars(begin, end, out.port);
  if (ec != std::errc() || ptr != end) throw VoIPException("bad port");
  return out;
}

VoIPServicesTest::VoIPServicesTest(NetworkInspectorImpl* inspector, const std::string& sbcUrl)
    : NetworkInspectorTest(inspector, sbcUrl) {
  setSbcUrl(sbcUrl);
  if (ASIO::EventLoop* loop = VoIPService::instance().loop())
    m_timer = std::make_unique<boost::asio::steady_timer>(loop->m_ioService);
}

VoIPServicesTest::~VoIPServicesTest() {
  if (m_protocol) m_protocol->unlink();
}

void VoIPServicesTest::start() {
  addMedia({{kMediaAudio, MediaOptions{}}, {kMediaScreen, MediaOptions{}}});
  startCall(kEchoNumber, 0, 0, true, std::string());
}

void VoIPServicesTest::onTransportCallStarted(int32_t code) {
  if (code != kStartedOk) finish();
}

void VoIPServicesTest::onTransportMediaStateChanged(int32_t media, int32_t state) {
  std::shared_ptr<VoIPSession> s = keptSession();
  if (state != kMediaRunning || !s) return;
  if (media == kMediaAudio) m_endpointText = s->mediaEndpoint(kMediaAudio);
  if (media == kMediaScreen) m_screenEndpoint = s->mediaEndpoint(kMediaScreen);
}

void VoIPServicesTest::onTransportCallStateChanged(int32_t state) {
  if (m_finished) return;
  if (state == kCallEstablished && !m_callEstablished) onEstablished();
  if (state == kCallEnded) onEnded();
}

void VoIPServicesTest::reportStep(bool success) {
  if (NetworkInspector::Agent* a = agent())
    a->onVoIPServicesTestResult(sbcUrl(), false, m_step, success, m_endpointText, m_viaGateway);
}

void VoIPServicesTest::onEstablished() {
  m_callEstablished = true;
  if (m_timer) {
    m_timer->expires_after(std::chrono::milliseconds(callMs));
    std::weak_ptr<VoIPServicesTest> weak = weak_from_this();
    m_timer->async_wait([weak](const boost::system::error_code& error) {
      if (error) return;
      if (auto self = weak.lock()) self->onTimer();
    });
  }
  m_viaGateway = gatewayMode() == kViaGateway;
  reportStep(true);
  m_step = NetworkInspector::kMedia;
  m_endpointText.clear();
}

void VoIPServicesTest::onTimer() {
  if (m_finished) return;
  if (m_callEstablished)
    terminateCall(-1);
  else
    finish();
}

void VoIPServicesTest::onEnded() {
  if (m_timer) m_timer->cancel();
  std::shared_ptr<VoIPSession> s = keptSession();
  if (!m_callEstablished || !s) {
    finish();
    return;
  }
  const double ratio = s->qualityRatio();
  LOG_EVT("VoIPServicesTest: quality ratio is %g", ratio);
  reportStep(ratio > 0);
  m_step = NetworkInspector::kScreenSharingEndpoint;
  m_endpointText = m_screenEndpoint;
  m_result = false;

  HostPort target;
  try {
    target = splitEndpoint(m_screenEndpoint);
  } catch (const std::exception& e) {
    LOG_FLT("Wrong screensharing endpoint [%s]: %s", m_screenEndpoint.c_str(), e.what());
  }
  ASIO::EventLoop* loop = VoIPService::instance().loop();
  if (target.host.empty() || target.port == 0 || !loop) {
    finish();
    return;
  }
  std::string gatewayUrl, localIPv6;
  if (std::shared_ptr<SBCInfo> info = s->sbcInfo()) {
    std::lock_guard<std::mutex> guard(info->lock);
    gatewayUrl = info->gwUrl;
    localIPv6 = info->localIPv6;
  }
  auto* protocol = new DPTestProtocol(this);
  m_protocol = protocol;
  m_connector = std::make_shared<DPConnector>(*loop, protocol, nullptr, nullptr, kNetworkTestKind);
  try {
    m_connector->start(target.host, target.port, kConnectTimeoutSec, std::string(), 0, std::string(), std::string(),
                       gatewayUrl, localIPv6);
  } catch (const std::exception& e) {
    LOG_FLT("VoIPServicesTest: %s", e.what());
    finish();
  }
}

void VoIPServicesTest::finish() {
  if (m_finished) return;
  m_finished = true;
  std::shared_ptr<VoIPServicesTest> keep = weak_from_this().lock();
  if (m_timer) m_timer->cancel();
  if (m_protocol) {
    m_protocol->unlink();
    m_protocol = nullptr;
  }
  if (NetworkInspector::Agent* a = agent())
    a->onVoIPServicesTestResult(sbcUrl(), true, m_step, m_result, m_endpointText, m_viaGateway);
  moveToFinished();
}

}  // namespace gn
