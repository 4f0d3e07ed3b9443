#include "voip/src/VoIPService.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <boost/asio/executor_work_guard.hpp>

#include "common/AppDebug.h"
#include "common/Connection.h"
#include "common/EventLoop.h"
#include "common/Logger.h"
#include "common/SOM.h"
#include "libnode/SessionMgr.h"
#include "voip/src/OLCManager.h"
#include "voip/src/SIPEngine.h"
#include "voip/src/StartupRecords.h"
#include "voip/vie/ViEEngine.h"
#include "voip/vie/VoIPException.h"

namespace gn {

namespace {

// The first call may come from any loop: each data-protocol connection's
// start looks the service up on its own session's loop.
std::mutex g_serviceLock;
std::atomic<VoIPService*> g_service{nullptr};

constexpr uint16_t kFirstDebugPort = 3912;
constexpr uint16_t kLastDebugPort = 3921;
constexpr uint32_t kDebugCommandSize = 4096;

using WorkGuard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;

}  // namespace

VoIPService& VoIPService::instance() {
  if (VoIPService* service = g_service.load(std::memory_order_acquire)) return *service;
  std::lock_guard<std::mutex> guard(g_serviceLock);
  if (!g_service.load(std::memory_order_relaxed)) g_service.store(new VoIPService, std::memory_order_release);
  return *g_service.load(std::memory_order_relaxed);
}

void VoIPService::destroyInstance() {
  OLCManager::destroyInstance();
  std::lock_guard<std::mutex> guard(g_serviceLock);
  delete g_service.exchange(nullptr);
}

bool VoIPService::isRunning() {
  VoIPService* service = g_service.load(std::memory_order_acquire);
  return service && service->m_running;
}

VoIPService::VoIPService() {
  const Utils::Version& v = libraryVersion();
  m_versionText = std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
}

VoIPService::~VoIPService() {
  if (m_debugAcceptor) m_debugAcceptor->close();
}

Utils::Version VoIPService::version() const { return libraryVersion(); }

void VoIPService::start(ASIO::EventLoop& loop, const char* resourcesPath) {
  // A loop that ran out of work earlier is stopped and would never deliver
  // the SIP engine's report: clear the mark, then keep runOne from finding
  // the loop idle while start waits.
  loop.m_ioService.restart();
  WorkGuard work(loop.m_ioService.get_executor());
  if (m_state != kIdle) return;
  const Utils::Version& v = libraryVersion();
  LOG_EVT("Starting VoIPService (version: %i.%i.%i) ...", v.major, v.minor, v.build);
  m_resources.setResourcesPath(resourcesPath ? resourcesPath : "");
  Utils::SOM::instance().createAll();
  m_loop = &loop;
  openDebugPort();
  SIPEngine::instance()->start();
  while (m_state == kIdle) runOne();
  if (m_state == kStopped) throw VoIPException("Failed to start SIP engine");
  VoE::Engine::create();
  ViE::Engine::create(m_excluded);
  m_running = true;
  LOG_EVT("VoIPService has been started");
}

void VoIPService::stop() {
  if (!m_loop) return;
  m_loop->m_ioService.restart();
  WorkGuard work(m_loop->m_ioService.get_executor());
  if (m_state != kRunning) return;
  LOG_EVT("Stopping VoIPService ...");
  std::shared_ptr<SIPEngine> engine = SIPEngine::existing();
  if (engine) engine->stop(false);
  if (DP::SessionMgr* sessions = DP::SessionMgr::existing()) sessions->releaseAll();
  while (m_state == kRunning) runOne();
  if (engine) engine->join();
  SIPEngine::release();
  m_state = kIdle;
  LOG_EVT(" Stopping all workers...");
  OLCManager::instance().stopWorkers();
  LOG_EVT(" Workers have been stopped");
  VoE::Engine::destroy();
  ViE::Engine::destroy();
  m_running = false;
  LOG_EVT("VoIPService has been stopped");
}

void VoIPService::openDebugPort() {
  const char* develop = std::getenv("ZV_IS_DEVELOP");
  if (!develop || std::strcmp(develop, "YES") != 0) return;
  for (uint16_t port = kFirstDebugPort; port <= kLastDebugPort; ++port) {
    try {
      auto acceptor = std::make_shared<ASIO::TCPAcceptor>(*this, *m_loop);
      if (m_debugAcceptor) m_debugAcceptor->close();
      m_debugAcceptor = acceptor;
      // Loopback only: the console has no login.
      acceptor->setEndpoint("127.0.0.1", port);
      acceptor->listen(false);
      acceptor->startAccept();
      m_debugPort = port;
      LOG_INF("App debug connection accepted on port %u", static_cast<unsigned>(port));
      return;
    } catch (const std::exception&) {
      LOG_FLT("Can't open APP Debug port on %u", static_cast<unsigned>(port));
    }
  }
  if (m_debugAcceptor) m_debugAcceptor->close();
  m_debugAcceptor.reset();
}

std::shared_ptr<ASIO::Connection> VoIPService::createConnection(uint32_t) {
  return std::make_shared<ASIO::Connection>(*m_loop, new Protocols::AppDebug(kDebugCommandSize),
                                            "Connection");
}

void VoIPService::runOne() {
  try {
    m_loop->runOne(false);
  } catch (const std::exception& e) {
    LOG_FLT("Error in VOIP IOService: %s", e.what());
  }
}

void VoIPService::notifySIPEngineStarted() {
  if (m_loop) m_loop->post([this] { onSIPEngineStarted(); });
}

void VoIPService::notifySIPEngineStopped() {
  if (m_loop) m_loop->post([this] { onSIPEngineStopped(); });
}

void VoIPService::onSIPEngineStarted() {
  m_state = kRunning;
  LOG_EVT("SIPEngine has been started");
}

void VoIPService::onSIPEngineStopped() {
  LOG_EVT(m_state == kIdle ? "SIPEngine hasn't been started" : "SIPEngine stopped");
  m_state = kStopped;
}

std::vector<VoE::AudioCodec> VoIPService::audioCodecs() const {
  auto engine = VoE::Engine::instance();
  return engine ? engine->getCodecs() : std::vector<VoE::AudioCodec>();
}

int32_t VoIPService::playoutDeviceIndex() const {
  auto engine = VoE::Engine::instance();
  return engine ? engine->currentPlayoutDevice() : -1;
}

int32_t VoIPService::recordDeviceIndex() const {
  auto engine = VoE::Engine::instance();
  return engine ? engine->currentRecordDevice() : -1;
}

void VoIPService::setVoiceEngineActivated(bool activated) {
  if (auto engine = VoE::Engine::instance()) engine->setActivated(activated);
}

}  // namespace gn
