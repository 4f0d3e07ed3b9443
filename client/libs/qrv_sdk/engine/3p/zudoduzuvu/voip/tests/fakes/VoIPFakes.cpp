/*
 * Installs the test doubles through process-wide hooks for as long as a recorder or factories
 * object lives. The constructors set lambdas that capture the object, so it must not move, and the
 * destructors reset the hooks before the captured members go away. Notices arrive through the sink
 * and are read back as copies under one lock.
 */
#include "VoIPFakes.h"

#include "voip/src/SIPEngine.h"

namespace gn::fakes {

NoticeRecorder::NoticeRecorder() {
  SIPEngine::setSink([this](const Notice& n) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_notices.push_back(n);
  });
}

NoticeRecorder::~NoticeRecorder() { SIPEngine::setSink(nullptr); }

std::vector<Notice> NoticeRecorder::notices() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_notices;
}

size_t NoticeRecorder::size() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_notices.size();
}

void NoticeRecorder::clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_notices.clear();
}

EngineFactories::EngineFactories() {
  VoE::Engine::setFactory([this] {
    voice = std::make_shared<FakeVoiceEngine>();
    // Runs before the engine is handed out, so its creator already finds the devices and codecs
    // that the test wants.
    if (configureVoice) configureVoice(*voice);
    return voice;
  });
  ViE::Engine::setFactory([this](const std::vector<std::string>& excluded) {
    video = std::make_shared<NullVideoEngine>(excluded);
    return video;
  });
  ScreenSharingEngine::setFactory([this](std::shared_ptr<VoIPSession> session) {
    // Screen-sharing engines pile up in order of creation, while a new voice or video engine
    // replaces the one kept before.
    screens.push_back(std::make_shared<NoopScreenSharingEngine>(std::move(session)));
    return screens.back();
  });
}

EngineFactories::~EngineFactories() {
  VoE::Engine::setFactory(nullptr);
  ViE::Engine::setFactory(nullptr);
  ScreenSharingEngine::setFactory(nullptr);
}

}  // namespace gn::fakes
