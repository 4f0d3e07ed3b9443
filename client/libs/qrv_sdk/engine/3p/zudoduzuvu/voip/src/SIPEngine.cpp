#include "voip/src/SIPEngine.h"

#include <sched.h>

#include <atomic>
#include <thread>

#include "common/Logger.h"
#include "common/ThreadPriority.h"
#include "voip/src/VoIPChannel.h"
#include "voip/src/VoIPService.h"
#include "voip/src/VoIPSession.h"
#include "voip/src/WSChannel.h"
#include "voip/vie/VoIPException.h"

namespace gn {

namespace {
constexpr uint32_t kMA1 = 0x20000;

std::mutex g_sipEngineLock;      // guards the slot and the factory
std::mutex g_sinkLock;  // guards the sink and serialises its calls
std::shared_ptr<SIPEngine> g_engine;
SIPEngine::Sink g_sink;
SIPEngine::ChannelFactory g_channelFactory;
std::atomic<bool> g_failStart{false};
}  // namespace

std::shared_ptr<SIPEngine> SIPEngine::instance() {
  std::lock_guard<std::mutex> guard(g_sipEngineLock);
  if (!g_engine) g_engine = std::make_shared<SIPEngine>();
  return g_engine;
}

std::shared_ptr<SIPEngine> SIPEngine::existing() {
  std::lock_guard<std::mutex> guard(g_sipEngineLock);
  return g_engine;
}

void SIPEngine::release() {
  std::shared_ptr<SIPEngine> engine;
  {
    std::lock_guard<std::mutex> guard(g_sipEngineLock);
    engine.swap(g_engine);
  }
}

void SIPEngine::setSink(Sink sink) {
  std::lock_guard<std::mutex> guard(g_sinkLock);
  g_sink = std::move(sink);
}

void SIPEngine::setFailStart(bool fail) { g_failStart.store(fail); }

void SIPEngine::setChannelFactory(ChannelFactory factory) {
  std::lock_guard<std::mutex> guard(g_sipEngineLock);
  g_channelFactory = std::move(factory);
}

SIPEngine::SIPEngine() : ASIO::Processor("WSSIP") { QRV_LOG(kMA1, "SIPEngine::SIPEngine()"); }

SIPEngine::~SIPEngine() { QRV_LOG(kMA1, "SIPEngine::~SIPEngine()"); }

bool SIPEngine::notify(const Notice& notice) {
  {
    std::lock_guard<std::mutex> guard(g_sinkLock);
    if (g_sink) {
      g_sink(notice);
      return true;
    }
  }
  post([self = shared_from_this(), notice] { self->doNotify(notice); });
  LOG_DBG("SIPEngine::notify [%i]", notice.kind());
  return true;
}

void SIPEngine::doNotify(const Notice& notice) {
  LOG_DBG("SIPEngine::doNotify [%i]", notice.kind());
  try {
    switch (notice.kind()) {
      case Notice::StartCall:
        startCall(notice);
        break;
      case Notice::EndCall:
      case Notice::SetMedia:
      case Notice::Hold:
      case Notice::Message:
      case Notice::Chat:
      case 12:
        handleGeneral(notice);
        break;
      case Notice::DTMF:
        handleDTMF(notice);
        break;
      case Notice::Report:
        handleReport(notice);
        break;
      case 3:
      case 10:
      case 13:
        break;
      default:
        LOG_PNC("SIPEngine::doNotify() - unknow notice %i", notice.kind());
        break;
    }
  } catch (const std::exception& e) {
    LOG_FLT("Failed to process notice[%i]: %s", notice.kind(), e.what());
    notice.complete(notice.kind() == Notice::StartCall ? 5 : 10);
  }
}

std::shared_ptr<VoIPChannel> SIPEngine::channelOf(const Notice& notice) const {
  auto it = m_channels.find(notice.session().get());
  return it == m_channels.end() ? nullptr : it->second;
}

void SIPEngine::startCall(const Notice& notice) {
  if (channelOf(notice)) {
    notice.complete(2);
    LOG_FLT("Call wasn't approved: one more audio call already exists");
    return;
  }
  ChannelFactory factory;
  {
    std::lock_guard<std::mutex> guard(g_sipEngineLock);
    factory = g_channelFactory;
  }
  std::shared_ptr<VoIPChannel> channel =
      factory ? factory(notice) : std::make_shared<WSChannel>(notice, *this);
  if (!channel) throw VoIPException("No signalling channel for the call");
  channel->start(notice);
  m_channels[notice.session().get()] = channel;
  notice.complete(1);
  channel->setCallState(VoIPChannel::kCalling);
}

void SIPEngine::handleGeneral(const Notice& notice) {
  auto channel = channelOf(notice);
  if (!channel) {
    notice.complete(3);
    return;
  }
  if (notice.kind() == Notice::SetMedia && notice.has("retained_start")) {
    Notice refresh(Notice::Message, notice.session());
    refresh.set("msg", "REFRESH 0");
    channel->doNotify(refresh);
  }
  if (notice.kind() == Notice::EndCall) {
    notice.complete(1);
    if (notice.has("retain")) {
      channel->doNotify(notice);
    } else {
      channel->setCallState(VoIPChannel::kEnding);
      channel->close();
    }
    return;
  }
  channel->doNotify(notice);
}

void SIPEngine::handleDTMF(const Notice& notice) {
  auto channel = channelOf(notice);
  if (!channel) {
    if (notice.session()) notice.session()->notifyDTMFSent(3);
    return;
  }
  channel->sendDTMF(notice.get("dtmf"));
}

void SIPEngine::handleReport(const Notice& notice) {
  if (auto channel = channelOf(notice)) channel->sendReport(notice.get("report"));
}

void SIPEngine::onWSChannelClosed(VoIPSession* session, VoIPChannel* channel) {
  auto it = m_channels.find(session);
  if (it == m_channels.end()) {
    LOG_PNC("SIPEngine::onWSChannelClosed(0x%p, 0x%p) - WS channel not found", static_cast<void*>(session),
            static_cast<void*>(channel));
    return;
  }
  if (it->second.get() != channel) {
    LOG_PNC("SIPEngine::onWSChannelClosed(0x%p, 0x%p) - current WS channel for this session is 0x%p",
            static_cast<void*>(session), static_cast<void*>(channel), static_cast<void*>(it->second.get()));
    return;
  }
  const auto keep = it->second;
  keep->onClosed();
  m_channels.erase(it);
}

void SIPEngine::onStart() {
  // Signalling timers must not lag behind media work.
  Utils::setThreadPriority(pthread_self(), 3);
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy, &param) != 0 || policy != SCHED_RR)
    LOG_DBG("SIPEngine: the highest thread priority was refused; the thread keeps its priority");
  if (g_failStart.load()) {
    // The loop ends at once; onStop reports the stop.
    ASIO::EventLoop::stop();
    return;
  }
  VoIPService::instance().notifySIPEngineStarted();
}

void SIPEngine::onStop() {
  LOG_DBG("Close all remain WSChannels ...");
  for (const auto& [session, channel] : m_channels) post([channel = channel] { channel->close(); });
  LOG_DBG("Wait until all WSChannels closed ...");
  while (!m_channels.empty()) {
    LOG_DBG("IOS RUN ...");
    // A loop without work returns at once; let the closing connections run.
    if (!runOne(true)) std::this_thread::yield();
  }
  LOG_DBG("All channels is closed");
  VoIPService::instance().notifySIPEngineStopped();
}

}  // namespace gn
