#include "application/TBService.h"

#include <cstdio>
#include <cstdlib>

#include "application/App.h"
#include "application/ServiceSettings.h"
#include "apigate/Api.h"
#include "capture/ScreenCapture.h"
#include "common/Logger.h"
#include "meetingclient/MeetingClient.h"
#include "preferences/Preferences.h"
#include "webservices/ServicesProxy.h"

TBService& TBService::instance() {
  static TBService holder;
  return holder;
}

bool TBService::start() {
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
  if (!meetingSession_) meetingSession_ = meetingClient_->session();
  return meetingSession_;
}

SdkToken::SdkToken(Application::App& app) {
  TBService& service = TBService::instance();
  service.start();
  auto client = service.meetingClient();
  bool extended = std::getenv("QRV_LOG_EXTENDED") != nullptr;
  if (const Controllers::Preferences* preferences = Application::App::getPreferences())
    extended = extended || preferences->general.log_level == "extended";
  // Without a meeting client (the SDK did not start) there is nothing to set up.
  if (!client) return;
  tb::meeting::MeetingClientParameters params;
  params.delegates = app.adaptors.delegates();
  params.resourcesPath = app.folders.resources.string();
  params.noiseModelsFolder = "krisp";
  params.extendedLogging = extended;
  params.audioCodecMode = 1;
  client->init(params);
  client->start();
  if (auto configuration = client->configuration()) {
    const Utils::Version version = app.getVersion();
    char text[64];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu", static_cast<unsigned long>(version.major),
                  static_cast<unsigned long>(version.minor), static_cast<unsigned long>(version.build));
    configuration->setPlatformName("Linux");
    configuration->setApplicationName("Quorvane");
    configuration->setApplicationVersion(text);
  }
}

SdkToken::~SdkToken() { TBService::instance().stop(); }
