#include "voip/src/SIPEngine.h"

#include <atomic>

#include "common/Logger.h"
#include "common/ThreadPriority.h"
#include "voip/src/VoIPService.h"

namespace gn {

namespace {
std::mutex g_lock;      // guards the slot
std::mutex g_sinkLock;  // guards the sink and serialises its calls
std::shared_ptr<SIPEngine> g_engine;
SIPEngine::Sink g_sink;
std::atomic<bool> g_failStart{false};
}  // namespace

std::shared_ptr<SIPEngine> SIPEngine::instance() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_engine) g_engine = std::make_shared<SIPEngine>();
  return g_engine;
}

std::shared_ptr<SIPEngine> SIPEngine::existing() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_engine;
}

void SIPEngine::release() {
  std::shared_ptr<SIPEngine> engine;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    engine.swap(g_engine);
  }
}

void SIPEngine::setSink(Sink sink) {
  std::lock_guard<std::mutex> guard(g_sinkLock);
  g_sink = std::move(sink);
}

void SIPEngine::setFailStart(bool fail) { g_failStart.store(fail); }

SIPEngine::SIPEngine() : ASIO::Processor("WSSIP") {}

SIPEngine::~SIPEngine() = default;

void SIPEngine::notify(const Notice& notice) {
  LOG_EVT("SIPEngine::notify(kind=%i, session=%p) %s", notice.kind(),
          static_cast<void*>(notice.session().get()), notice.toLogText().c_str());
  std::lock_guard<std::mutex> guard(g_sinkLock);
  if (g_sink)
    g_sink(notice);
  else
    LOG_WRN("SIPEngine: no signalling yet, notice of kind %i dropped", notice.kind());
}

void SIPEngine::onStart() {
  // Signalling timers must not lag behind media work.
  Utils::setThreadPriority(pthread_self(), 3);
  if (g_failStart.load()) {
    // The loop ends at once; onStop reports the stop.
    ASIO::EventLoop::stop();
    return;
  }
  VoIPService::instance().notifySIPEngineStarted();
}

void SIPEngine::onStop() { VoIPService::instance().notifySIPEngineStopped(); }

}  // namespace gn
