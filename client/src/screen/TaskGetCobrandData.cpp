#include "screen/TaskGetCobrandData.h"

#include <system_error>
#include <utility>

#include "registry/AppRegistry.h"
#include "application/ServiceSettings.h"
#include "common/Logger.h"
#include "platform/PlatformLinux.h"
#include "preferences/Preferences.h"
#include "remotefile/RemoteFileInterfaces.h"
#include "utils/ZipLib.h"

namespace Screen {

CobrandEnvironment CobrandEnvironment::application() {
  CobrandEnvironment e;
  e.files = [] { return Application::App::getRemoteFileContainer(); };
  e.preferences = [] { return Application::App::getPreferences(); };
  e.savePreferences = [] { Application::savePreferences(); };
  e.dataFolder = [] { return PlatformLinux::getAppDataFolder(); };
  e.configServerUrl = [] { return Application::serviceSettings().configServerUrl; };
  return e;
}

TaskGetCobrandData::TaskGetCobrandData(std::string brand_, CobrandEnvironment environment,
                                       std::shared_ptr<async::job> previous)
    : brand(std::move(brand_)), environment_(std::move(environment)), previous_(std::move(previous)) {}

bool TaskGetCobrandData::requestRunning() const {
  return request && request->state != RemoteFile::RawRequest::StateDone &&
         request->state != RemoteFile::RawRequest::StateFailed;
}

async::TickMs TaskGetCobrandData::dueAtWhileRunning() const { return requestRunning() ? kDueNever : kDueNow; }

bool TaskGetCobrandData::step() {
  const bool finished = async::task<TaskGetCobrandData>::step();
  if (finished && onFinished) {
    auto callback = std::move(onFinished);
    onFinished = nullptr;
    callback(*this);
  }
  return finished;
}

bool TaskGetCobrandData::startRequest(RemoteFile::IRemoteFileContainer* files) {
  requestDone_ = files->rawRequestDone.connect([this](const std::shared_ptr<RemoteFile::RawRequest>& done) {
    if (done == request) step();
  });
  return files->startRawRequest(request);
}

std::filesystem::path TaskGetCobrandData::brandFolder() const {
  return environment_.dataFolder() / "resources" / "cobrand" / brand;
}

bool TaskGetCobrandData::startData() {
  // The brand names a folder below the data folder: one plain component only.
  if (!isSafePathComponent(brand)) return false;
  RemoteFile::IRemoteFileContainer* files = environment_.files ? environment_.files() : nullptr;
  if (!files) return false;
  request = std::make_shared<RemoteFile::RawRequest>();
  request->url = environment_.configServerUrl() + "/cobrand?cobrand=" + percentEncode(brand);
  return startRequest(files);
}

bool TaskGetCobrandData::startPackage() {
  if (data.resources.empty()) return false;
  const std::string name = lastUrlSegment(data.resources);
  if (!isSafePathComponent(name)) return false;
  RemoteFile::IRemoteFileContainer* files = environment_.files ? environment_.files() : nullptr;
  if (!files) return false;
  packagePath = environment_.dataFolder() / name;
  request = std::make_shared<RemoteFile::RawRequest>();
  request->url = data.resources;
  request->filePath = packagePath;
  // Unpacked and removed as soon as it is whole: a sync would only wait for
  // the disk.
  request->syncFile = false;
  return startRequest(files);
}

bool TaskGetCobrandData::unpack() {
  if (request->state != RemoteFile::RawRequest::StateDone) return false;
  const std::filesystem::path folder = brandFolder();
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error) && !ZipLib::createDirectory(folder)) return false;
  const bool extracted = ZipLib::extract(packagePath, folder);
  const bool removed = std::filesystem::remove(packagePath, error);
  return extracted && removed;
}

// The version was stored before its package came; without the package the
// brand's folder holds an earlier version's files or a part of this one's,
// which the next start must not take for this version's.
void TaskGetCobrandData::forgetVersion() {
  Controllers::Preferences* preferences = environment_.preferences ? environment_.preferences() : nullptr;
  if (!preferences || preferences->cobrand.version.empty()) return;
  preferences->cobrand.version.clear();
  if (environment_.savePreferences) environment_.savePreferences();
}

void TaskGetCobrandData::run() {
  BOOST_ASIO_CORO_REENTER(this) {
    // A task still running for this controller owns the package path.
    while (previous_ && !previous_->isFinished()) BOOST_ASIO_CORO_YIELD;
    previous_.reset();

    if (!startData()) {
      LOG_EVT("[cobrand] initial request failed with brand %s", brand.c_str());
      state = StateFinished;
      return;
    }
    while (requestRunning()) {
      state = StateWaitData;
      BOOST_ASIO_CORO_YIELD;
    }
    if (request->state != RemoteFile::RawRequest::StateDone || !parseJson(request->body, data, "cobrand")) {
      LOG_EVT("[cobrand] parse answer failed %s", request->body.c_str());
      state = StateFinished;
      return;
    }

    {
      stylePath = brandFolder() / "style.css";
      std::error_code error;
      Controllers::Preferences* preferences = environment_.preferences ? environment_.preferences() : nullptr;
      if (preferences && preferences->cobrand.id == data.id && preferences->cobrand.version == data.version &&
          std::filesystem::exists(stylePath, error)) {
        LOG_EVT("[cobrand] use local resourses ");
        ready = true;
        state = StateFinished;
        return;
      }
      if (preferences) {
        preferences->cobrand.id = data.id;
        preferences->cobrand.login = data.login;
        preferences->cobrand.sso = data.sso;
        preferences->cobrand.web_site = data.web_site;
        preferences->cobrand.title = data.title;
        preferences->cobrand.version = data.version;
        preferences->general.cobrand = brand;
        if (environment_.savePreferences) environment_.savePreferences();
      }
    }

    if (!startPackage()) {
      LOG_EVT("[cobrand] package request failed with %s", brand.c_str());
      forgetVersion();
      state = StateFinished;
      return;
    }
    while (requestRunning()) {
      state = StateWaitPackage;
      BOOST_ASIO_CORO_YIELD;
    }
    if (!unpack()) {
      LOG_EVT("[cobrand] package unzip failed");
      forgetVersion();
      state = StateFinished;
      return;
    }
    {
      std::error_code error;
      ready = std::filesystem::exists(stylePath, error);
    }
    LOG_EVT("[cobrand] task end, resource ready %d", ready ? 1 : 0);
    state = StateFinished;
  }
}

}  // namespace Screen
