#include "meetingclient/src/proxies/MeetingClientProxy.h"

#include <boost/version.hpp>

#include "common/Logger.h"
#include "common/Version.h"
#include "libnode/LibVersion.h"
#include "libws2sip/xfl/LibVersion.h"
#include "meetingclient/DelegatesProvider.h"
#include "meetingclient/src/proxies/MeetingConfigurationImpl.h"
#include "meetingclient/src/proxies/MeetingLobbyProxy.h"
#include "meetingclient/src/proxies/MeetingSessionProxy.h"
#include "voip/src/StartupRecords.h"

namespace tb::meeting {

namespace {

const Utils::Version kMeetingClientVersion(0, 4, 1);
const Utils::Version kCaptureVersion(0, 97, 2);

void notInitialized() { LOG_FLT("[SDK] MeetingClient is not initialized properly, use 'init' method first"); }

}  // namespace

std::shared_ptr<MeetingClient> MeetingClient::instance() {
  // Built on first use without a lock: the application's first call comes
  // from its UI thread before any SDK thread exists.
  static const std::shared_ptr<MeetingClientProxy> client = [] {
    auto made = std::make_shared<MeetingClientProxy>();
    made->registerModule();
    return made;
  }();
  return client;
}

MeetingClientProxy::MeetingClientProxy()
    : MeetingClientProxy([] { return std::make_shared<MeetingLobbyProxy>(); }) {}

MeetingClientProxy::MeetingClientProxy(LobbyFactory makeLobby) : m_makeLobby(std::move(makeLobby)) {}

MeetingClientProxy::~MeetingClientProxy() {
  // The lobby first: its end stops the session that the proxy below watches.
  m_lobby.reset();
  m_session.reset();
  m_delegates.reset();
  m_configuration.reset();
}

bool MeetingClientProxy::init(const MeetingClientParameters& params) {
  m_delegates = params.delegates;
  if (m_lobby) return true;
  m_lobby = m_makeLobby();
  m_lobby->setResourcesPath(params.resourcesPath);
  m_lobby->setNoiseModelsFolder(params.noiseModelsFolder);
  m_lobby->setSoundsFolder(params.soundsFolder);
  m_lobby->setExtendedLogging(params.extendedLogging);
  m_lobby->setAudioCodecMode(params.audioCodecMode);
  return true;
}

bool MeetingClientProxy::start() {
  if (!m_lobby) {
    notInitialized();
    return false;
  }
  return m_lobby->start(delegates());
}

bool MeetingClientProxy::stop() {
  if (!m_lobby) {
    notInitialized();
    return false;
  }
  m_session.reset();
  return m_lobby->stop();
}

bool MeetingClientProxy::deinit() {
  if (!m_lobby) return true;
  stop();
  m_configuration.reset();
  m_lobby.reset();
  return true;
}

bool MeetingClientProxy::isStarted() { return m_lobby && m_lobby->isStarted(); }

std::shared_ptr<MeetingConfiguration> MeetingClientProxy::configuration() {
  if (!m_lobby) {
    notInitialized();
    return {};
  }
  if (!m_configuration) m_configuration = std::make_shared<MeetingConfigurationImpl>(m_lobby);
  return m_configuration;
}

std::shared_ptr<MeetingSession> MeetingClientProxy::session() {
  if (!m_lobby) {
    notInitialized();
    return {};
  }
  if (m_session) return m_session;
  std::weak_ptr<MeetingClientSession> session = m_lobby->getSession();
  if (!session.lock()) {
    LOG_FLT("[SDK] MeetingSession is not initialized properly, use 'MeetingClient.start' method first");
    return {};
  }
  m_session = std::make_shared<MeetingSessionProxy>(this, std::move(session));
  return m_session;
}

IDelegatesGetter* MeetingClientProxy::delegates() { return m_delegates.get(); }

void MeetingClientProxy::onSdkTerminate() {
  deinit();
  SdkModule::onSdkTerminate();
}

void MeetingClientProxy::registerVersion(Utils::AppVersion& version) {
  registerLibNodeVersion(version);
  registerLibWs2sipVersion(version);
  version.setLibraryVersion("Lib MeetingClient", kMeetingClientVersion);
  version.setLibraryVersion("Lib VoIP", gn::libraryVersion());
  version.setLibraryVersion("Lib Capture", kCaptureVersion);
  // The Boost the SDK is built with.
  version.setLibraryVersion("Lib Boost",
                            Utils::Version(BOOST_VERSION / 100000, BOOST_VERSION / 100 % 1000, BOOST_VERSION % 100));
}

}  // namespace tb::meeting
