#include "meetingclient/src/proxies/MeetingLobbyProxy.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <mutex>

#include "apigate/SdkApp.h"
#include "capture/DesktopCaptureThread.h"
#include "common/Logger.h"
#include "meetingclient/src/MeetingClientSession.h"
#include "voip/src/VoIPService.h"
#include "voip/vie/EngineCore.h"
#include "voip/sse/SSEFacade.h"
#include "voip/voe/VoiceEngine.h"

namespace tb {
namespace {

constexpr uint32_t kCapturePeriodMs = 40;

SdkApp* startedSdk() {
  SdkApp* app = SdkApp::existing();
  return app && app->isInitialized() && app->getIOService() ? app : nullptr;
}

std::string versionText(const Utils::Version& v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
}

int64_t elapsedMs(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

// Runs the job on the I/O service (at once when the caller is its thread)
// and waits until the deadline; true when the job finished. A job that throws
// never finishes.
bool dispatchAndWait(boost::asio::io_context& io, std::function<void()> job,
                     std::chrono::steady_clock::time_point deadline) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  boost::asio::dispatch(io, [job = std::move(job), done] {
    job();
    done->set_value();
  });
  if (finished.wait_until(deadline) != std::future_status::ready) return false;
  try {
    finished.get();
    return true;
  } catch (const std::future_error&) {
    return false;  // the job was dropped unrun
  }
}

}  // namespace

const char* const MeetingLobbyProxy::kExcludedCamera = "WebcamMax Capture Fast";

MeetingLobbyProxy::MeetingLobbyProxy() : MeetingLobbyProxy(Options{}) {}

MeetingLobbyProxy::MeetingLobbyProxy(Options options) : m_options(std::move(options)) {}

MeetingLobbyProxy::~MeetingLobbyProxy() {
  stop();
  // A later lobby starts from a fresh VoIP service.
  if (!m_options.startVoIP) gn::VoIPService::destroyInstance();
}

boost::asio::io_context* MeetingLobbyProxy::getIOService() {
  SdkApp* app = SdkApp::existing();
  return app ? app->getIOService() : nullptr;
}

void MeetingLobbyProxy::post(std::function<void()> job) {
  if (auto* io = getIOService()) boost::asio::post(*io, std::move(job));
}

bool MeetingLobbyProxy::start(IDelegatesGetter* delegates) {
  if (m_started.load()) return false;
  LOG_INF("[SDK] MeetingLobby::start");
  m_captureThread = GNDesktopCaptureThread::global();
  if (!m_captureThread) {
    m_captureThread = GNDesktopCaptureThread::Ref::adopt(GNDesktopCaptureThread::create(nullptr, kCapturePeriodMs));
    GNDesktopCaptureThread::setGlobal(m_captureThread.get());
    m_captureThread->start();
    m_ownsCaptureThread = true;
    LOG_INF("[SDK] Global capture thread started");
  }
  bool result = startVoIPService() && createSession(delegates);
  m_started.exchange(result);
  return m_started.load();
}

bool MeetingLobbyProxy::startVoIPService() {
  SdkApp* app = startedSdk();
  if (!app) return false;
  Utils::AppVersion version = app->getVersion();
  auto& service = gn::VoIPService::instance();
  service.setApplicationName(version.name());
  service.setVersionText(versionText(version));
  ASIO::EventLoop* loop = app->getEventLoop();

  LOG_INF("[SDK] VoIPService::start waiting...");
  auto since = std::chrono::steady_clock::now();
  std::function<void()> job = m_options.startVoIP;
  if (!job) {
    if (!loop) {
      // The VoIP service runs on the SDK's own worker only.
      LOG_FLT("[SDK] MeetingLobby::start failed (no SDK worker)");
      return false;
    }
    job = [this, loop] {
      auto& voip = gn::VoIPService::instance();
      voip.setExcludedCameras({kExcludedCamera});
      voip.resources().setResourcesPath(m_resourcesPath);
      voip.resources().setNoiseModelFolder(m_noiseModelsFolder);
      voip.resources().setSoundsFolder(m_soundsFolder);
      // The voice, video and screen-sharing engines' factories must be in
      // place before the service starts its engines; they are installed once
      // per process.
      static std::once_flag installed;
      std::call_once(installed, [] {
        gn::VoE::VoiceEngine::install();
        gn::ViE::EngineCore::install();
        gn::SSE::installScreenSharingEngine();
      });
      voip.start(*loop, nullptr);
    };
  }
  bool done = dispatchAndWait(
      *app->getIOService(),
      [job] {
        job();
        LOG_INF("[SDK] VoIPService started");
      },
      since + m_options.waitTimeout);
  if (done) {
    LOG_INF("[SDK] MeetingLobby::start succeeded (%lld ms)", static_cast<long long>(elapsedMs(since)));
    return true;
  }
  LOG_FLT("[SDK] MeetingLobby::start failed (VoIPService::start timeout)");
  return false;
}

bool MeetingLobbyProxy::createSession(IDelegatesGetter* delegates) {
  auto session = std::make_shared<MeetingClientSession>();
  session->setIOService(getIOService());
  session->setDelegates(delegates);
  session->init();
  m_session = std::move(session);
  return true;
}

bool MeetingLobbyProxy::stop() {
  LOG_INF("[SDK] MeetingLobby::stop");
  if (!m_started.load()) return false;
  m_session.reset();
  bool stopped = stopVoIPService();
  m_started.exchange(!stopped);
  if (m_captureThread && m_ownsCaptureThread) {
    m_captureThread->stop();
    // Cleared before the reference goes, so that nobody takes a new one to a
    // thread on its way out.
    GNDesktopCaptureThread::setGlobal(nullptr);
    m_captureThread.reset();
    m_ownsCaptureThread = false;
    LOG_INF("[SDK] global capture thread stopped...");
  }
  m_captureThread.reset();
  return stopped;
}

bool MeetingLobbyProxy::stopVoIPService() {
  LOG_INF("[SDK] VoIPService::stop waiting...");
  auto since = std::chrono::steady_clock::now();
  std::function<void()> job = m_options.stopVoIP;
  if (!job) job = [] { gn::VoIPService::instance().stop(); };
  auto* io = getIOService();
  bool done = io && dispatchAndWait(
                        *io,
                        [job] {
                          job();
                          LOG_INF("[SDK] VoIPService stopped");
                        },
                        since + m_options.waitTimeout);
  LOG_INF("[SDK] MeetingLobby::stop completed %s(%lld ms)", done ? "successfully" : "with a fail",
          static_cast<long long>(elapsedMs(since)));
  return done;
}

std::string MeetingLobbyProxy::getProxy() {
  auto* io = getIOService();
  if (!io) return {};
  // On the I/O service's own thread a posted job could never run while we
  // wait for it: read inline.
  if (io->get_executor().running_in_this_thread()) return gn::VoIPService::instance().getProxy();
  auto proxy = std::make_shared<std::string>();
  bool done = dispatchAndWait(
      *io, [proxy] { *proxy = gn::VoIPService::instance().getProxy(); },
      std::chrono::steady_clock::now() + m_options.waitTimeout);
  return done ? *proxy : std::string();
}

void MeetingLobbyProxy::setApplicationVersion(const std::string& version) {
  post([version] { gn::VoIPService::instance().setVersionText(version); });
}

void MeetingLobbyProxy::setVersionInfo(const Utils::AppVersion& version) {
  std::string name = version.name();
  std::string text = versionText(version);
  post([name, text] {
    gn::VoIPService::instance().setApplicationName(name);
    gn::VoIPService::instance().setVersionText(text);
  });
}

void MeetingLobbyProxy::setApplicationName(const std::string& name) {
  post([name] { gn::VoIPService::instance().setApplicationName(name); });
}

void MeetingLobbyProxy::setPlatformName(const std::string& name) {
  post([name] { gn::VoIPService::instance().setPlatformName(name); });
}

void MeetingLobbyProxy::setExtendedLogging(bool extended) {
  // Kept only: the voice engine has no trace levels yet, its lines always
  // reach the process logger, which filters them.
  m_extendedLogging = extended;
}

void MeetingLobbyProxy::setProxy(const std::string& proxy) {
  post([proxy] {
    gn::VoIPService::instance().setProxy(proxy);
    gn::VoIPService::instance().setProxyEnabled(!proxy.empty());
  });
}

void MeetingLobbyProxy::setAudioCodecMode(int32_t mode) { gn::VoIPService::instance().setAudioCodecMode(mode); }

int32_t MeetingLobbyProxy::getAudioCodecMode() { return gn::VoIPService::instance().audioCodecOption(); }

}  // namespace tb
