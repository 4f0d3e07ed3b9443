#include "video/VirtualBackgroundController.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <thread>

#include "registry/AppRegistry.h"
#include "application/MessageWindow.h"
#include "account/AccountController.h"
#include "common/Logger.h"
#include "i18n/Translate.h"
#include "preferences/Preferences.h"
#include "screen/ScreenControl.h"
#include "streams/IStreamsController.h"
#include "update/Installer.h"
#include "update/UpdateManager.h"
#include "video/VideoDevicesController.h"

namespace Video {

namespace fs = std::filesystem;

namespace {

VirtualBackgroundController::Environment backgroundsEnvironment() {
  VirtualBackgroundController::Environment env;
  env.addon = [] { return Application::App::getVideoAddonController(); };
  env.hasUpdateManager = [] { return Application::App::getUpdateManager() != nullptr; };
  auto installer = [] {
    auto* updates = Application::App::getUpdateManager();
    return updates ? updates->addonInstaller() : nullptr;
  };
  env.isInstalled = [installer] {
    auto i = installer();
    return i && i->isInstalled();
  };
  env.installerBusy = [installer] {
    auto i = installer();
    return i && (i->loading || i->launching);
  };
  env.updateAddon = [] {
    auto* updates = Application::App::getUpdateManager();
    return updates && updates->launchAddonInstaller(0, true, {});
  };
  env.cancelInstall = [installer] {
    if (auto i = installer()) i->cancel();
  };
  env.connectInstaller = [](std::function<void(bool)> installed, std::function<void(bool)> downloaded,
                            std::function<void(uint64_t, uint64_t)> progress) {
    std::vector<boost::signals2::connection> out;
    if (auto* updates = Application::App::getUpdateManager()) {
      out.push_back(updates->addonInstalled.connect(installed));
      out.push_back(updates->addonDownloaded.connect(downloaded));
      out.push_back(updates->addonProgress.connect(progress));
      // A refused installer (a wrong digest) ends the installation as failed.
      out.push_back(updates->addonVerificationFailed.connect([installed] { installed(false); }));
    }
    return out;
  };
  env.connectAccount = [](std::function<void()> changed) {
    std::vector<boost::signals2::connection> out;
    if (auto account = Application::App::getAccountController()) {
      out.push_back(account->loggedInChanged.connect([changed](bool) { changed(); }));
      out.push_back(account->subscriptionChanged.connect(changed));
    }
    return out;
  };
  env.connectStreams = [](std::function<void(int32_t)> started, std::function<void(int32_t)> stopped,
                          std::function<void(int32_t, bool)> black) {
    std::vector<boost::signals2::connection> out;
    if (auto* streams = Application::App::getStreamsController()) {
      out.push_back(streams->streamingStarted.connect(started));
      out.push_back(streams->streamStopped.connect(stopped));
      out.push_back(streams->blackScreenChanged.connect(black));
    }
    return out;
  };
  env.folder = [] { return Application::App::instance().folders.virtualBackgrounds; };
  env.storeEffectId = [](const std::string& id) {
    if (auto* prefs = Application::App::getPreferences()) {
      prefs->video.effect.id = id;
      Application::savePreferences();
    }
  };
  env.translate = [](const std::string& text) { return I18n::translate(text); };
  env.postToUi = [](std::function<void()> work) { Application::runOnUIThread(std::move(work)); };
  env.settingsShown = [] {
    auto screen = Screen::screenControl();
    return screen && screen->settingsShown();
  };
  env.captureStarted = [] {
    auto cameras = Application::App::getVideoDevicesController();
    return cameras && cameras->state().captureStarted;
  };
  env.pause50ms = [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); };
  return env;
}

bool isPicture(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".png" || ext == ".jpg" || ext == ".jpeg";
}

}  // namespace

VirtualBackgroundController::VirtualBackgroundController()
    : VirtualBackgroundController(backgroundsEnvironment()) {}

VirtualBackgroundController::VirtualBackgroundController(Environment environment)
    : WithStateChangedSignal("virtual-background-change"), env_(std::move(environment)) {}

VirtualBackgroundController::~VirtualBackgroundController() = default;

std::string VirtualBackgroundController::customFileName(const fs::path& source) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : source.filename().string()) {
    hash ^= c;
    hash *= 16777619u;
  }
  return std::to_string(hash) + source.extension().string();
}

void VirtualBackgroundController::start(const std::string& storedId) {
  // The stored choice comes back; it applies once effects are wanted.
  state_.selected = storedId.empty() ? "none" : storedId;
  if (auto addon = env_.addon ? env_.addon() : nullptr) addon->setLastEffect(VideoEffect::fromId(state_.selected));
}

void VirtualBackgroundController::stop(std::string& storedId) {
  stop();
  storedId = state_.selected;
}

void VirtualBackgroundController::subscribe() {
  std::weak_ptr<VirtualBackgroundController> weak = weak_from_this();
  auto onUi = [weak](auto member) {
    return [weak, member](auto... args) {
      if (auto self = weak.lock()) (self.get()->*member)(args...);
    };
  };
  auto keep = [this](std::vector<boost::signals2::connection> links) {
    for (auto& l : links) links_.emplace_back(l);
  };
  if (env_.hasUpdateManager && env_.hasUpdateManager() && env_.connectInstaller)
    keep(env_.connectInstaller(onUi(&VirtualBackgroundController::onAddonInstalled),
                               onUi(&VirtualBackgroundController::onAddonDownloaded),
                               onUi(&VirtualBackgroundController::onInstallProgress)));
  if (env_.connectAccount) keep(env_.connectAccount([weak] {
    if (auto self = weak.lock()) self->onSettingsShown();
  }));
  if (auto addon = env_.addon ? env_.addon() : nullptr) {
    // These come from the add-on's threads.
    auto post = env_.postToUi;
    links_.emplace_back(addon->effectsStopped.connect([weak, post] {
      post([weak] {
        if (auto self = weak.lock()) self->state_.ui_started = false;
      });
    }));
    links_.emplace_back(addon->errorOccurred.connect([weak, post](VbAddonErrorCode code) {
      post([weak, code] {
        if (auto self = weak.lock()) self->onAddonError(code);
      });
    }));
  }
  if (env_.connectStreams)
    keep(env_.connectStreams(
        [weak](int32_t n) {
          if (auto self = weak.lock(); self && n == kPreviewStream) self->previewStreaming_ = true;
        },
        [weak](int32_t n) {
          if (auto self = weak.lock(); self && n == kPreviewStream) self->previewStreaming_ = false;
        },
        onUi(&VirtualBackgroundController::onPreviewBlackScreen)));
}

void VirtualBackgroundController::stop() {
  state_.ready = false;
  notify();
  storeSelected();
}

void VirtualBackgroundController::storeSelected() {
  if (env_.storeEffectId) env_.storeEffectId(state_.selected);
}

bool VirtualBackgroundController::applyToAddon(const std::string& effect) {
  auto addon = env_.addon ? env_.addon() : nullptr;
  if (!addon) return false;
  VideoEffect e;
  if (effect == "default")
    e.kind = VideoEffect::Default;
  else
    e = VideoEffect::fromId(effect);
  if (effect.empty()) e = {VideoEffect::Image, effect};
  return addon->setEffect(e);
}

void VirtualBackgroundController::select(const std::string& effect) {
  if (applyToAddon(effect)) {
    state_.selected = effect;
    if (effect != "none") state_.error = NoError;
  } else {
    state_.selected = "none";
  }
  storeSelected();
  notify();
}

void VirtualBackgroundController::installAddon() {
  auto addon = env_.addon ? env_.addon() : nullptr;
  if (!addon) return;
  auto holder = std::make_shared<boost::signals2::connection>();
  std::weak_ptr<VirtualBackgroundController> weak = weak_from_this();
  auto post = env_.postToUi;
  *holder = addon->effectsStopped.connect([weak, holder, post] {
    holder->disconnect();
    post([weak] {
      auto self = weak.lock();
      if (!self) return;
      self->state_.disabled = true;
      self->installCancelled_ = false;
      self->state_.error = NoError;
      self->notify();
      bool started = self->env_.updateAddon && self->env_.updateAddon();
      if (started && !self->installCancelled_ && self->state_.install_progress != 1) {
        self->state_.install_progress = 1;
        self->notify();
      }
    });
  });
  pendingInstall_ = holder;
  addon->terminate();
}

void VirtualBackgroundController::scan(const fs::path& folder, bool custom) {
  struct Found {
    fs::file_time_type added;
    std::string path;
  };
  std::vector<Found> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  try {
    if (ec) throw fs::filesystem_error("scan", folder, ec);
    for (; it != end; it.increment(ec)) {
      if (ec) throw fs::filesystem_error("scan", folder, ec);
      if (it->is_directory() || !isPicture(it->path())) continue;
      // The copy is made when the user adds the picture: its time tells the
      // order they were added in.
      std::error_code timeError;
      const fs::file_time_type added = custom ? it->last_write_time(timeError) : fs::file_time_type();
      found.push_back({timeError ? fs::file_time_type() : added, it->path().string()});
    }
  } catch (const std::exception& e) {
    LOG_FLT("[vb] updateVirtualBackgroundList - exception %s", e.what());
  }
  // The folder lists its files in an order of its own.
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.added != b.added ? a.added < b.added : a.path < b.path; });
  if (custom && found.size() > static_cast<size_t>(kMaxCustom)) found.resize(kMaxCustom);
  for (const Found& f : found) {
    state_.tiles.push_back({custom, f.path, f.path});
    LOG_DBG("[vb] updateVirtualBackgroundList - add tile %s", f.path.c_str());
  }
}

void VirtualBackgroundController::numberOwnPictures() {
  std::map<std::string, int> kept;
  std::vector<bool> taken(kMaxCustom + 2, false);
  const auto take = [&taken](int n) {
    if (n > 0 && n < static_cast<int>(taken.size())) taken[n] = true;
  };
  for (const Tile& t : state_.tiles) {
    auto known = ownNumbers_.find(t.effect);
    if (!t.isCustom || known == ownNumbers_.end()) continue;
    kept[t.effect] = known->second;
    take(known->second);
  }
  // A picture new to the list takes the lowest number free, in the order
  // they were added.
  for (const Tile& t : state_.tiles) {
    if (!t.isCustom || kept.count(t.effect)) continue;
    int n = 1;
    while (n < static_cast<int>(taken.size()) && taken[n]) ++n;
    kept[t.effect] = n;
    take(n);
  }
  ownNumbers_ = std::move(kept);
  for (Tile& t : state_.tiles)
    if (t.isCustom) t.number = ownNumbers_[t.effect];
  // The user's own come by their numbers, so that the labels read in order.
  std::stable_sort(state_.tiles.begin(), state_.tiles.end(), [](const Tile& a, const Tile& b) {
    if (a.isCustom != b.isCustom) return !a.isCustom;
    return a.isCustom && a.number < b.number;
  });
}

void VirtualBackgroundController::updateVirtualBackgroundList() {
  state_.tiles.clear();
  fs::path folder = env_.folder ? env_.folder() : fs::path();
  if (!folder.empty()) {
    scan(folder / "default", false);
    scan(folder, true);
  }
  numberOwnPictures();
  state_.disabled_custom = customCount() > 4;
  auto addon = env_.addon ? env_.addon() : nullptr;
  state_.ready = addon && addon->isAvailable();
  notify();
}

int VirtualBackgroundController::customCount() const {
  return static_cast<int>(std::count_if(state_.tiles.begin(), state_.tiles.end(), [](const Tile& t) { return t.isCustom; }));
}

void VirtualBackgroundController::addCustomVirtualBackground(const fs::path& source) {
  LOG_INF("[addCustomVirtualBackground] Selected custom image %s", source.string().c_str());
  fs::path folder = env_.folder ? env_.folder() : fs::path();
  fs::path target = folder / customFileName(source);
  std::error_code ec;
  // Only pictures go into the folder, and only regular files.
  if (!isPicture(source) || !fs::is_regular_file(source, ec)) ec = std::make_error_code(std::errc::invalid_argument);
  if (!ec) fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    LOG_INF("[addCustomVirtualBackground] copy custom image failed: %s", ec.message().c_str());
    return;
  }
  auto same = std::find_if(state_.tiles.begin(), state_.tiles.end(),
                           [&](const Tile& t) { return t.img_url == target.string(); });
  if (same != state_.tiles.end()) {
    state_.tiles.erase(same);
    if (env_.pause50ms) env_.pause50ms();
  }
  state_.tiles.push_back({true, target.string(), target.string()});
  state_.ui_started = true;
  if (customCount() > 4) state_.disabled_custom = true;
  updateVirtualBackgroundList();
}

void VirtualBackgroundController::removeCustomVirtualBackground(const std::string& effect) {
  auto tile = std::find_if(state_.tiles.begin(), state_.tiles.end(), [&](const Tile& t) { return t.effect == effect; });
  if (tile == state_.tiles.end()) return;
  // Only the user's own pictures may be deleted.
  std::error_code ec;
  if (!tile->isCustom) ec = std::make_error_code(std::errc::operation_not_permitted);
  if (!ec) fs::remove(fs::path(tile->effect), ec);
  if (ec) {
    LOG_INF("[removeCustomVirtualBackground] remove custom image failed: %s", ec.message().c_str());
    return;
  }
  if (effect == state_.selected) select("blur");
  updateVirtualBackgroundList();
  if (customCount() < 5) state_.disabled_custom = false;
  notify();
}

void VirtualBackgroundController::onSettingsShown() {
  updateVirtualBackgroundList();
  auto addon = env_.addon ? env_.addon() : nullptr;
  if (!addon || !env_.hasUpdateManager || !env_.hasUpdateManager()) return;
  bool busy = env_.installerBusy && env_.installerBusy();
  bool available = addon->isAvailable();
  state_.not_supported = !available;
  state_.disabled = !available || busy;
  state_.visible = addon->checkAccountRestrictions();
  bool installed = env_.isInstalled && env_.isInstalled();
  if (state_.ready && state_.ui_started) {
    if (state_.visible && !state_.disabled && !state_.not_supported && installed)
      select(state_.selected);
    else
      select("none");
  }
  notify();
}

void VirtualBackgroundController::onSettingsHidden() {
  state_.error = NoError;
  errorMessage_.clear();
  notify();
}

void VirtualBackgroundController::selectVirtualBackground(const std::string& effect) {
  bool installed = env_.isInstalled && env_.isInstalled();
  if (!installed && effect != "none") {
    state_.selected = effect;
    installAddon();
    storeSelected();
    return;
  }
  state_.ui_started = true;
  state_.error = NoError;
  select(effect);
}

void VirtualBackgroundController::cancelInstall() {
  installCancelled_ = true;
  state_.disabled = false;
  state_.install_progress = 0;
  state_.error = NoError;
  select("none");
  if (env_.hasUpdateManager && env_.hasUpdateManager() && env_.cancelInstall) env_.cancelInstall();
}

void VirtualBackgroundController::reinstallAddon() {
  state_.error = NoError;
  notify();
  installAddon();
}

void VirtualBackgroundController::updateSupportState() {
  auto addon = env_.addon ? env_.addon() : nullptr;
  if (!addon || !env_.hasUpdateManager || !env_.hasUpdateManager()) return;
  bool busy = env_.installerBusy && env_.installerBusy();
  bool available = addon->isSupported();
  state_.not_supported = !available;
  state_.disabled = !available || busy;
}

void VirtualBackgroundController::onInstallProgress(uint64_t received, uint64_t total) {
  if (installCancelled_) return;
  double whole = total == 0 ? 1.0 : static_cast<double>(total);
  // The last step of the download reads 100, never more.
  int32_t progress = std::min<int32_t>(100, static_cast<int32_t>(static_cast<double>(received) * 100.0 / whole + 1.0));
  if (progress != state_.install_progress) {
    state_.install_progress = progress;
    notify();
  }
}

void VirtualBackgroundController::onAddonDownloaded(bool ok) {
  if (!ok) {
    installFailed();
    return;
  }
  if (env_.installerBusy && env_.installerBusy()) return;
  state_.disabled = false;
  state_.install_progress = 0;
  notify();
}

void VirtualBackgroundController::onAddonInstalled(bool ok) {
  if (!ok) {
    installFailed();
    return;
  }
  state_.disabled = false;
  state_.install_progress = 0;
  select(state_.selected);
}

void VirtualBackgroundController::installFailed() {
  state_.error = Inconsistent;
  errorMessage_ = kReinstallText;
  notify();
  if (env_.cancelInstall) env_.cancelInstall();
}

void VirtualBackgroundController::onAddonError(VbAddonErrorCode code) {
  auto translate = [this](const char* text) { return env_.translate ? env_.translate(text) : std::string(text); };
  switch (code) {
    case VbAddonErrorCode::VersionMismatch:
    case VbAddonErrorCode::LaunchFailed:
      state_.error = Inconsistent;
      errorMessage_ = translate(kReinstallText);
      notify();
      break;
    case VbAddonErrorCode::NoMoreLaunchTries:
      state_.error = CantLaunch;
      errorMessage_ = translate(kCantLaunchText);
      select("none");
      break;
    default:
      break;
  }
}

void VirtualBackgroundController::onPreviewBlackScreen(int32_t number, bool on) {
  if (number != kPreviewStream || !previewStreaming_ || !on) return;
  if (!env_.settingsShown || !env_.settingsShown() || !env_.captureStarted || !env_.captureStarted()) return;
  if (state_.selected == "none") return;
  state_.error = EffectFailed;
  errorMessage_ = env_.translate ? env_.translate(kTryAnotherText) : kTryAnotherText;
  select("none");
}

}  // namespace Video
