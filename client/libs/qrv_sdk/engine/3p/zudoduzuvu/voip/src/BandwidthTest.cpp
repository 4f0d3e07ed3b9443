#include "voip/src/BandwidthTest.h"

#include "common/Logger.h"
#include "voip/src/DPConnector.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/VoIPException.h"

namespace gn {

namespace {
constexpr int32_t kCallEstablished = 4;
constexpr int32_t kCallEnded = 7;
constexpr int32_t kStartedOk = 1;
constexpr uint32_t kNetworkTestKind = 4;
}  // namespace

// ---------------------------------------------------------------------------
// DPTestProtocol

BandwidthTest::DPTestProtocol::DPTestProtocol(uint32_t flags, BandwidthTest* test)
    : BWMProtocol(flags), m_test(test) {
  uploadMs = BandwidthTest::uploadMs;
}

BandwidthTest::DPTestProtocol::~DPTestProtocol() {
  if (m_test && m_test->m_protocol == this) m_test->m_protocol = nullptr;
}

void BandwidthTest::DPTestProtocol::onDisconnected(ASIO::IOStream*) {
  if (m_test) m_test->finish();
}

void BandwidthTest::DPTestProtocol::onError(ASIO::IOStream* stream, uint32_t op, const ASIO::Error& error) {
  BWMProtocol::onError(stream, op, error);
  if (m_test) m_test->finish();
}

void BandwidthTest::DPTestProtocol::setState(int32_t next) {
  if (m_test) {
    switch (state()) {
      case kPing: m_test->report(NetworkInspector::kLatency, averageRtt()); break;
      case kUpload: m_test->report(NetworkInspector::kUpload, toKbitPerSecond(uploadSpeed())); break;
      case kDownload: m_test->report(NetworkInspector::kDownload, toKbitPerSecond(downloadSpeed())); break;
      default: break;
    }
  }
  BWMProtocol::setState(next);
}

// ---------------------------------------------------------------------------
// BandwidthTest

BandwidthTest::BandwidthTest(NetworkInspectorImpl* inspector, const std::string& sbcUrl, int32_t mask)
    : NetworkInspectorTest(inspector, sbcUrl) {
  if (mask == 0) mask = NetworkInspector::kAllBandwidth;
  if (mask & NetworkInspector::kLatency) {
    m_flags |= BWMProtocol::kPingFlag;
    m_pending.push_back(NetworkInspector::kLatency);
  }
  if (mask & NetworkInspector::kDownload) {
    m_flags |= BWMProtocol::kDownloadFlag;
    m_pending.push_back(NetworkInspector::kDownload);
  }
  if (mask & NetworkInspector::kUpload) {
    m_flags |= BWMProtocol::kUploadFlag;
    m_pending.push_back(NetworkInspector::kUpload);
  }
  setSbcUrl(sbcUrl);
}

BandwidthTest::~BandwidthTest() {
  if (m_protocol) m_protocol->unlink();
}

void BandwidthTest::start() {
  addMedia({{kMediaAudio, MediaOptions{}}});
  startCall(kEchoNumber, 0, 0, true, std::string());
}

void BandwidthTest::onTransportCallStarted(int32_t code) {
  if (code != kStartedOk) finish();
}

void BandwidthTest::onTransportCallStateChanged(int32_t state) {
  if (m_finished) return;
  if (state == kCallEstablished && !m_callEstablished) {
    startMeasurement();
  } else if (state == kCallEnded && !m_connector) {
    finish();
  }
}

void BandwidthTest::startMeasurement() {
  m_callEstablished = true;
  terminateCall(-1);
  std::string gatewayUrl;
  if (std::shared_ptr<VoIPSession> s = keptSession())
    if (std::shared_ptr<SBCInfo> info = s->sbcInfo()) {
      std::lock_guard<std::mutex> guard(info->lock);
      gatewayUrl = info->gwUrl;
    }
  ASIO::EventLoop* loop = VoIPService::instance().loop();
  if (!loop) {
    LOG_FLT("BandwidthTest: VoIPService isn't running");
    finish();
    return;
  }
  auto* protocol = new DPTestProtocol(m_flags, this);
  m_protocol = protocol;
  m_connector = std::make_shared<DPConnector>(*loop, protocol, nullptr, nullptr, kNetworkTestKind);
  try {
    m_connector->startViaGateway(gatewayUrl, kConnectTimeoutSec);
  } catch (const std::exception& e) {
    LOG_FLT("BandwidthTest: %s", e.what());
    finish();
  }
}

void BandwidthTest::report(int32_t type, uint32_t value) {
  m_pending.remove(type);
  if (NetworkInspector::Agent* a = agent()) a->onBandwidthTestResult(sbcUrl(), m_pending.empty(), type, true, value);
}

void BandwidthTest::finish() {
  if (m_finished) return;
  m_finished = true;
  std::shared_ptr<BandwidthTest> keep = weak_from_this().lock();
  if (m_protocol) {
    m_protocol->unlink();
    m_protocol = nullptr;
  }
  NetworkInspector::Agent* a = agent();
  if (a && !m_pending.empty()) a->onBandwidthTestResult(sbcUrl(), true, m_pending.front(), false, 0);
  moveToFinished();
}

}  // namespace gn
