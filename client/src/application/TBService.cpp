/*
 * Starts and stops the SDK and gives the rest of the program access to its modules. Building an
 * SdkToken starts the holder, then initialises and starts the meeting client and finally installs
 * the audio lookup; destroying it undoes this, lookup first. The meeting session is fetched on
 * first request and cached until the holder stops. Device code reaches the session's audio through
 * a small forwarding object that shares ownership of the session.
 */
#include "application/TBService.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "registry/AppRegistry.h"
#include "application/ServiceSettings.h"
#include "apigate/Api.h"
#include "apigate/SdkApp.h"
#include "capture/ScreenCapture.h"
#include "common/Logger.h"
#include "devices/AudioFeature.h"
#include "meetingclient/MeetingClient.h"
#include "meetingclient/MeetingFeatures.h"
#include "meetingclient/MeetingSessionProxy.h"
#include "preferences/Preferences.h"
#include "webservices/ServicesProxy.h"

namespace {

// The device code's view of the meeting session's audio feature. It keeps
// the session alive while it is used; the feature belongs to the session.
class SessionAudioFeature : public Devices::AudioFeature {
 public:
  // voip must be non-null and belong to the given session: the forwarding methods use it
  // unchecked, and the shared session is what keeps it valid.
  SessionAudioFeature(std::shared_ptr<tb::meeting::MeetingSession> session, tb::meeting::MeetingVoIPFeature* voip)
      : session_(std::move(session)), voip_(voip) {}

  void setPlayoutDeviceByName(const std::string& name, const std::string& defaultName) override {
    voip_->setPlayoutDeviceByName(name, defaultName);
  }
  void setRecordDeviceByName(const std::string& name, const std::string& defaultName) override {
    voip_->setRecordDeviceByName(name, defaultName);
  }
  void checkPlayoutDeviceByName(const std::string& name, const std::string& defaultName) override {
    voip_->checkPlayoutDeviceByName(name, defaultName);
  }
  void checkRecordDeviceByName(const std::string& name, const std::string& defaultName) override {
    voip_->checkRecordDeviceByName(name, defaultName);
  }
  void stopPlayoutDevicesCheck() override { voip_->stopPlayoutDevicesCheck(); }
  void stopRecordDevicesCheck() override { voip_->stopRecordDevicesCheck(); }
  void enableAutomaticGainControl(bool enable, int mode) override { voip_->enableAutomaticGainControl(enable, mode); }
  void enableNoiseSuppression(bool enable, int level) override { voip_->enableNoiseSuppression(enable, level); }
  void setRecordingVolume(int volume) override { voip_->setRecordVolume(volume); }
  void setPlayoutVolume(int volume) override { voip_->setPlayoutVolume(volume); }

 private:
  std::shared_ptr<tb::meeting::MeetingSession> session_;
  tb::meeting::MeetingVoIPFeature* voip_;  // owned by the session
};

// The audio feature of the running meeting client's session; null before
// the client started or when its session has no audio feature.
std::shared_ptr<Devices::AudioFeature> sessionAudioFeature() {
  TBService& service = TBService::instance();
  auto client = service.meetingClient();
  // This check has to come before meetingSession(), which starts a client that isn't running.
  // Without it, a mere query for the audio feature would start the meeting client.
  if (!client || !client->isStarted()) return nullptr;
  auto session = service.meetingSession();
  // The cast yields null for an empty session as well as for one of another type, so both end in
  // the null return below.
  auto* proxy = dynamic_cast<tb::meeting::MeetingSessionProxy*>(session.get());
  tb::meeting::MeetingVoIPFeature* voip = proxy ? proxy->voipFeature() : nullptr;
  if (!voip) return nullptr;
  return std::make_shared<SessionAudioFeature>(std::move(session), voip);
}

}  // namespace

TBService& TBService::instance() {
  static TBService holder;
  return holder;
}

bool TBService::start() {
  // Initialisation comes first, so a failure returns with no module reference taken and started_
  // still unchanged.
  if (!tb::InitAPI(nullptr)) return false;
  screenCapture_ = tb::capture::ScreenCapture::instance();
  screenCapture_->start();
  meetingClient_ = tb::meeting::MeetingClient::instance();
  servicesProxy_ = tb::web::QRV::ServicesProxy::instance();
  const Application::ServiceSettings& settings = Application::serviceSettings();
  servicesProxy_->init({1, settings.webApiUrl, settings.oauthClientId, settings.oauthClientSecret});
  started_ = true;
  return true;
}

bool TBService::stop() {
  if (started_) {
    // The client, session and capture references are dropped before tb::Release(), so this holder
    // keeps none of them past the SDK's release. A second call finds started_ false and just logs.
    meetingClient_.reset();
    meetingSession_.reset();
    screenCapture_.reset();
    tb::Release();
    started_ = false;
  }
  LOG_EVT("Trelbix API stopped");
  return true;
}

std::shared_ptr<tb::meeting::MeetingSession> TBService::meetingSession() {
  if (!meetingClient_) return {};
  if (!meetingClient_->isStarted()) meetingClient_->start();
  // The session is asked for once and then cached; stop() clears it, so a restart fetches a new
  // one.
  if (!meetingSession_) meetingSession_ = meetingClient_->session();
  return meetingSession_;
}

std::shared_ptr<tb::meeting::MeetingSession> TBService::activeMeetingSession() {
  // Goes through meetingSession(), so even this query can start the meeting client as a side
  // effect.
  auto session = meetingSession();
  return session && session->isSessionStarted() ? session : nullptr;
}

SdkToken::SdkToken(Application::App& app) {
  TBService& service = TBService::instance();
  service.start();
  auto client = service.meetingClient();
  // The variable's presence is what counts: set to an empty string or to "0", it still turns
  // extended logging on.
  bool extended = std::getenv("QRV_LOG_EXTENDED") != nullptr;
  if (const Controllers::Preferences* preferences = Application::App::getPreferences())
    extended = extended || preferences->general.log_level == "extended";
  // Without a meeting client (the SDK did not start) there is nothing to set up.
  if (!client) return;
  tb::meeting::MeetingClientParameters params;
  params.delegates = app.adaptors.delegates();
  params.resourcesPath = app.folders.resources.string();
  params.noiseModelsFolder = "krisp";
  // The prompt and tone files sit beside the program.
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the link can't be read, soundsFolder keeps its default rather than getting a path built
  // from an empty program name.
  if (!ec) params.soundsFolder = (program.parent_path() / "sounds").string();
  params.extendedLogging = extended;
  params.audioCodecMode = 1;
  // The parameters, notification delegates included, are handed over before start(), so the
  // delegates are in place for whatever starting reports.
  client->init(params);
  client->start();
  if (auto configuration = client->configuration()) {
    const Utils::Version version = app.getVersion();
    // Large enough for the widest case: three 64-bit numbers of up to 20 digits, two dots and the
    // terminating zero make 63 characters. Version 3, 1, 42 becomes "3.1.42".
    char text[64];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu", static_cast<unsigned long>(version.major),
                  static_cast<unsigned long>(version.minor), static_cast<unsigned long>(version.build));
    configuration->setPlatformName("Linux");
    configuration->setApplicationName("Quorvane");
    configuration->setApplicationVersion(text);
  }
  // The device controllers reach the session's audio from now on.
  Devices::setAudioFeatureLookup(sessionAudioFeature);
}

SdkToken::~SdkToken() {
  // Cleared first, so device code can't fetch the audio feature while the SDK is being stopped.
  Devices::setAudioFeatureLookup(nullptr);
  TBService::instance().stop();
}

boost::asio::io_context* TBService::ioService() const {
  // The result is borrowed from the SDK and not owned by the caller. It is null as well when a
  // client is held but no SdkApp exists, so callers must check it.
  if (!meetingClient_) return nullptr;
  tb::SdkApp* app = tb::SdkApp::existing();
  return app ? app->getIOService() : nullptr;
}
