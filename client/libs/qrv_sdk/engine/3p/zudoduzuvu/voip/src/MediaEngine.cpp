#include "voip/src/MediaEngine.h"

#include <sstream>
#include <utility>

#include "common/EventLoop.h"
#include "common/Logger.h"
#include "voip/mte/DualRTPTransport.h"
#include "voip/mte/RTPHeader.h"
#include "voip/src/MediaEncryption.h"
#include "voip/src/OLCManager.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"
#include "voip/vie/VoIPException.h"

namespace gn {

namespace {
constexpr int32_t kAudioMedia = 1;  // the base carries its RTP as audio
}  // namespace

MediaEngine::MediaEngine(int32_t mediaKey) : m_mediaKey(mediaKey) {}

MediaEngine::MediaEngine(int32_t mediaKey, const std::string& addressText) : m_mediaKey(mediaKey) {
  (void)addressText;
}

MediaEngine::~MediaEngine() {
  if (!m_closed.load()) {
    m_closed.store(true);
    stopTimer();
  }
  std::shared_ptr<MTE::DualRTPTransport> transport;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    transport.swap(m_transport);
    m_session.reset();
    m_encryption.reset();
  }
  if (transport) transport->close();
}

void MediaEngine::start(const Endpoint& endpoint) {
  if (m_closed.load()) return;
  bool firstTick = false;
  std::shared_ptr<MTE::DualRTPTransport> transport;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_transport) {
      m_transport = MTE::DualRTPTransport::create(VoIPService::instance().loop(), m_session, this, nullptr, kAudioMedia);
      if (!m_transport) throw VoIPException("Failed to setup RTP transport: RTPTransport=0");
      m_transport->setEncryption(m_encryption);
      firstTick = !m_periodicTimer;
    }
    transport = m_transport;
  }
  if (firstTick) onTick();

  std::string text;
  uint16_t port = 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (endpoint.address.address() == m_endpoint.address.address() &&
        endpoint.address.port() == m_endpoint.address.port())
      return;
    m_endpoint = endpoint;
    text = endpoint.address.address().to_string();
    port = endpoint.address.port();
    m_destinationText = text;
    m_destinationPort = port;
  }
  transport->setDestination(text, port);
}

void MediaEngine::close() {
  if (m_closed.exchange(true)) return;
  stopTimer();
  std::lock_guard<std::mutex> guard(m_lock);
  m_session.reset();
}

void MediaEngine::stopTimer() {
  std::unique_ptr<boost::asio::steady_timer> timer;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    timer.swap(m_periodicTimer);
  }
  if (timer) timer->cancel();
}

void MediaEngine::applyEncryption(bool on) {
  (void)on;
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_transport) m_transport->setEncryption(m_encryption);
}

void MediaEngine::attachSession(std::shared_ptr<VoIPSession> session) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_session = std::move(session);
}

std::shared_ptr<VoIPSession> MediaEngine::session() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_session;
}

void MediaEngine::setEncryption(std::shared_ptr<MediaEncryption> encryption) {
  const bool present = encryption != nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_encryption = std::move(encryption);
  }
  if (present == m_encryptionApplied) return;
  applyEncryption(present);
  m_encryptionApplied = present;
}

std::shared_ptr<MediaEncryption> MediaEngine::encryption() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_encryption;
}

void MediaEngine::reconnect() {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_transport) {
    std::ostringstream message;
    message << "Failed to setup RTP transport: RTPTransport=" << static_cast<const void*>(m_transport.get());
    throw VoIPException(message.str());
  }
  m_transport->setDestination(m_destinationText, static_cast<uint16_t>(m_destinationPort));
}

void MediaEngine::startPeriodic(uint32_t milliseconds) {
  if (m_closed.load()) return;
  ASIO::EventLoop* loop = VoIPService::instance().loop();
  if (!loop) return;
  std::lock_guard<std::mutex> guard(m_lock);
  if (!m_periodicTimer) m_periodicTimer = std::make_unique<boost::asio::steady_timer>(loop->m_ioService);
  m_periodicTimer->expires_after(std::chrono::milliseconds(milliseconds));
  std::weak_ptr<MediaEngine> weak = weak_from_this();
  m_periodicTimer->async_wait([weak](const boost::system::error_code& error) {
    if (error) return;
    auto self = weak.lock();
    if (!self || self->m_closed.load()) return;
    self->onTick();
  });
}

void MediaEngine::onRTPPacket(const uint8_t* data, size_t size) {
  if (m_closed.load() || m_suspended.load()) return;
  try {
    MTE::RTPHeader header;
    header.parse(data, size);
    reportContributingLevels(header);
  } catch (const std::exception& e) {
    LOG_FLT(" RTP processing error: %s", e.what());
  }
}

void MediaEngine::reportContributingLevels(const MTE::RTPHeader& header) {
  if (header.csrcs.empty()) return;
  std::shared_ptr<VoIPSession> session = this->session();
  if (!session) return;
  // Participant in the upper 28 bits, level 0 to 15 in the lower 4; the
  // first word of a participant wins.
  std::map<uint32_t, uint32_t> levels;
  for (uint32_t word : header.csrcs) levels.emplace(word >> 4, word & 0xF);
  session->reportSpeakers(levels);
}

MediaEngine::Endpoint MediaEngine::endpoint() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_endpoint;
}

void MediaEngine::adoptTransport(std::shared_ptr<MTE::DualRTPTransport> transport) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_transport = std::move(transport);
}

std::shared_ptr<MTE::DualRTPTransport> MediaEngine::releaseTransport() {
  std::lock_guard<std::mutex> guard(m_lock);
  return std::exchange(m_transport, nullptr);
}

std::shared_ptr<MTE::DualRTPTransport> MediaEngine::transport() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_transport;
}

std::shared_ptr<MediaEngineDetachedWorker> MediaEngineDetachedWorker::launch(const MediaEngines& engines) {
  auto worker = std::make_shared<MediaEngineDetachedWorker>();
  OLCManager::instance().addWorker(worker);
  worker->start(&MediaEngineDetachedWorker::closeEngines, engines);
  return worker;
}

void MediaEngineDetachedWorker::closeEngines(MediaEngines engines) {
  for (const auto& engine : engines) engine->close();
  engines.clear();
}

void MediaEngineDetachedWorker::onFinished() {
  ASIO::EventLoop* loop = VoIPService::instance().loop();
  if (!loop) return;
  auto self = std::static_pointer_cast<MediaEngineDetachedWorker>(shared_from_this());
  loop->post([self] { OLCManager::instance().workerDone(self); });
}

}  // namespace gn
