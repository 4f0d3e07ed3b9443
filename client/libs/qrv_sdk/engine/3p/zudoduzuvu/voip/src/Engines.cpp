// The process-wide engine slots and the factories that fill them.
#include <mutex>

#include "common/Logger.h"
#include "voip/mte/DualRTPTransport.h"
#include "voip/sse/ScreenSharingEngine.h"
#include "voip/mte/MediaClientConnection.h"
#include "common/Logger.h"
#include "voip/vie/ViEEngine.h"
#include "voip/voe/VoEEngine.h"

namespace gn {

namespace {
// Guards both engine slots and all three factories. It is not recursive, and both create()
// functions call their factory while holding it, so a factory must not call instance(), create()
// or setFactory() of either engine: that would deadlock.
std::mutex g_lock;
std::shared_ptr<VoE::Engine> g_voice;
VoE::Engine::Factory g_voiceFactory;
std::shared_ptr<ViE::Engine> g_video;
ViE::Engine::Factory g_videoFactory;
ScreenSharingEngine::Factory g_sseFactory;
}  // namespace

namespace VoE {

std::shared_ptr<Engine> Engine::instance() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_voice;
}

// Does nothing when the slot is filled or no factory is set. The factory runs under the lock, so
// two concurrent callers cannot build two engines.
void Engine::create() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_voice && g_voiceFactory) g_voice = g_voiceFactory();
}

void Engine::destroy() {
  std::shared_ptr<Engine> engine;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    // Emptying the slot first lets instance() answer null from here on, and stop() then runs
    // without g_lock, so threads it may wait for can still call instance().
    engine.swap(g_voice);
  }
  if (engine) engine->stop();
}

void Engine::setFactory(Factory factory) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_voiceFactory = std::move(factory);
}

}  // namespace VoE

namespace ViE {

std::shared_ptr<Engine> Engine::instance() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_video;
}

void Engine::create(const std::vector<std::string>& excludedDevices) {
  std::shared_ptr<Engine> engine;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_video || !g_videoFactory) return;
    g_video = g_videoFactory(excludedDevices);
    // Set before start() below, so the start-up already finds its exclusions in
    // isDeviceExcluded().
    if (g_video) g_video->m_excludedDevices = excludedDevices;
    // This copy keeps the engine alive for start() even if another thread's destroy() empties the
    // slot once the lock is released.
    engine = g_video;
  }
  // Started once it is the process's engine: its start-up reaches it as such.
  if (engine) engine->start();
}

void Engine::destroy() {
  std::shared_ptr<Engine> engine;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    engine.swap(g_video);
  }
  if (engine) engine->stop();
}

void Engine::setFactory(Factory factory) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_videoFactory = std::move(factory);
}

// Matches the whole name, case-sensitively; with an empty list no device is excluded.
bool Engine::isDeviceExcluded(const std::string& name) const {
  for (const auto& excluded : m_excludedDevices)
    if (excluded == name) return true;
  return false;
}

void Engine::onCaptureEngineFailback(int32_t sourceEngine, int32_t targetEngine, bool success) {
  LOG_EVT("Capture engine failback: src=%i, dst=%i, success=%i", sourceEngine, targetEngine, success ? 1 : 0);
}

void Engine::confirmCaptureSettings(int32_t engine, uint32_t pixelFormat) {
  storeConfirmedCaptureSettings(engine, pixelFormat);
}

void Engine::storeConfirmedCaptureSettings(int32_t engine, uint32_t pixelFormat) {
  std::lock_guard<std::mutex> guard(m_factoriesLock);
  // A negative engine or pixel format 15 clears the flag, yet both values are still stored: (-1,
  // 3) leaves hasConfirmedCaptureSettings() false while confirmedCaptureSettings() answers -1 and
  // 3.
  m_captureConfirmed = engine >= 0 && pixelFormat != 15;
  m_confirmedEngine = engine;
  m_confirmedPixelFormat = pixelFormat;
}

// Both values come from the same store, since one lock covers the pair. They are filled in whether
// or not they count as confirmed.
void Engine::confirmedCaptureSettings(int32_t& engine, uint32_t& pixelFormat) const {
  std::lock_guard<std::mutex> guard(m_factoriesLock);
  engine = m_confirmedEngine;
  pixelFormat = m_confirmedPixelFormat;
}

bool Engine::hasConfirmedCaptureSettings() const {
  std::lock_guard<std::mutex> guard(m_factoriesLock);
  return m_captureConfirmed;
}

}  // namespace ViE

// The factory is copied out and called without g_lock, so it may use the engine slots itself. Its
// result is returned as it is, even when null.
std::shared_ptr<ScreenSharingEngine> ScreenSharingEngine::make(std::shared_ptr<VoIPSession> session) {
  Factory factory;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    factory = g_sseFactory;
  }
  return factory ? factory(session) : std::make_shared<ScreenSharingEngine>(std::move(session));
}

void ScreenSharingEngine::setFactory(Factory factory) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_sseFactory = std::move(factory);
}

const MTE::TCPStats& ScreenSharingEngine::getTransportStats() const {
  static const MTE::TCPStats none;
  return none;
}

void ScreenSharingEngine::Agent::onDrawInfo(const DrawInfo& info) {
  LOG_DBG("SSE: Draw info received for %ix%i, owner: %u, distance: %u", info.x, info.y, info.owner, info.distance);
}

}  // namespace gn

namespace gn::MTE {

namespace {
std::mutex g_transportLock;
DualRTPTransport::Factory g_transportFactory;
}  // namespace

std::shared_ptr<DualRTPTransport> DualRTPTransport::create(ASIO::EventLoop* loop,
                                                           const std::shared_ptr<VoIPSession>& session,
                                                           RTPAgent* agent, RTPAgent* p2pAgent, int32_t media) {
  // An installed factory decides alone: it is called even with a null loop, and its transport is
  // not attached here. Only the default path refuses a null loop and calls attachToPlugin().
  Factory factory;
  {
    std::lock_guard<std::mutex> guard(g_transportLock);
    factory = g_transportFactory;
  }
  if (factory) return factory(loop, session, agent, p2pAgent, media);
  if (!loop) return nullptr;
  auto transport = std::make_shared<DualRTPTransport>(loop, session, agent, p2pAgent, media);
  transport->attachToPlugin(true);
  return transport;
}

void DualRTPTransport::setFactory(Factory factory) {
  std::lock_guard<std::mutex> guard(g_transportLock);
  g_transportFactory = std::move(factory);
}

}  // namespace gn::MTE
