// What the user sees of video effects: the background pictures (built-in
// and up to five of the user's own), the chosen effect and its place in the
// preferences, the add-on's installation (progress, errors, cancel,
// reinstall) and the texts shown when effects fail. Every change is told to
// the pages as "virtual-background-change".
//
// Threads: the UI thread. The add-on controller's signals come from its own
// threads and are handed to the UI thread before they touch the state.
#pragma once

#include <boost/signals2/connection.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "meetingclient/Notifications.h"
#include "ui/WithStateChangedSignal.h"
#include "video/VideoAddonController.h"

namespace Video {

class VirtualBackgroundController : public std::enable_shared_from_this<VirtualBackgroundController>,
                                    public Controllers::WithStateChangedSignal,
                                    public tb::VideoNotificationsNullDelegate {
 public:
  struct Tile {
    bool isCustom = false;
    std::string effect;
    std::string img_url;
    // A picture of the user's own: the number its label shows, from 1. It
    // keeps it while it is listed, whatever is added or removed beside it.
    int number = 0;
    bool operator==(const Tile&) const = default;
  };

  struct State {
    bool ready = false;
    std::vector<Tile> tiles;
    std::string selected = "none";
    bool disabled = true;
    bool visible = true;
    bool ui_started = false;
    int32_t install_progress = 0;
    int32_t error = 0;
    bool disabled_custom = false;
    bool not_supported = false;
  };

  enum Error : int32_t { NoError = 0, CantLaunch = 1, Inconsistent = 2, TooMuchImages = 3, EffectFailed = 4 };

  static constexpr const char* kCantLaunchText =
      "Virtual Background doesn\u2019t seem to be compatible with your hardware and/or OS. Please contact customer "
      "service if the problem persists.";
  static constexpr const char* kReinstallText =
      "Something went wrong. Please reinstall the virtual background or contact customer support if the problem "
      "persists";
  static constexpr const char* kTryAnotherText =
      "Something went wrong. Please try another image or contact customer support if the problem persists";
  static constexpr int kMaxCustom = 5;
  static constexpr int32_t kPreviewStream = 256;

  struct Environment {
    std::function<std::shared_ptr<VideoAddonController>()> addon;
    std::function<bool()> hasUpdateManager;
    std::function<bool()> isInstalled;
    std::function<bool()> installerBusy;  // downloading or installing
    // Downloads and installs the add-on whatever its version; true when an
    // installation started.
    std::function<bool()> updateAddon;
    std::function<void()> cancelInstall;
    // The installer's reports: installed (ok), downloaded (ok), progress.
    std::function<std::vector<boost::signals2::connection>(
        std::function<void(bool)>, std::function<void(bool)>, std::function<void(uint64_t, uint64_t)>)>
        connectInstaller;
    // Sign-in and subscription changes.
    std::function<std::vector<boost::signals2::connection>(std::function<void()>)> connectAccount;
    // The camera preview's stream: started, stopped, black screen.
    std::function<std::vector<boost::signals2::connection>(
        std::function<void(int32_t)>, std::function<void(int32_t)>, std::function<void(int32_t, bool)>)>
        connectStreams;
    std::function<std::filesystem::path()> folder;
    std::function<void(const std::string&)> storeEffectId;
    std::function<std::string(const std::string&)> translate;
    std::function<void(std::function<void()>)> postToUi;
    std::function<bool()> settingsShown;
    std::function<bool()> captureStarted;
    std::function<void()> pause50ms;  // the pause after a replaced picture
  };

  VirtualBackgroundController();
  explicit VirtualBackgroundController(Environment environment);
  ~VirtualBackgroundController() override;

  // The application's start and stop: subscribe, and the stored choice read
  // back into "selected" and the add-on's last effect; stop stores it.
  void init() { subscribe(); }
  void start(const std::string& storedId);
  void stop(std::string& storedId);
  void subscribe();
  void stop();

  void select(const std::string& effect);
  void selectEffect(const std::string& effect) { select(effect); }
  void installAddon();
  void updateVirtualBackgroundList();
  void addCustomVirtualBackground(const std::filesystem::path& source);
  void removeCustomVirtualBackground(const std::string& effect);
  void onSettingsShown();
  void onSettingsHidden();
  int customCount() const;

  // What the script object does beyond the controller's own operations.
  void selectVirtualBackground(const std::string& effect);
  void cancelInstall();
  void reinstallAddon();
  void updateSupportState();
  void setUiStarted(bool on) { state_.ui_started = on; }

  void onInstallProgress(uint64_t received, uint64_t total);
  void onAddonDownloaded(bool ok);
  void onAddonInstalled(bool ok);
  void onAddonError(VbAddonErrorCode code);
  void onPreviewBlackScreen(int32_t number, bool on);

  const State& state() const { return state_; }
  const std::string& errorMessage() const { return errorMessage_; }
  const std::string& effect() const { return state_.selected; }
  void notify() { notifyStateChanged(); }

  // The file name a custom picture gets: the FNV-1a hash of its name, then
  // its extension.
  static std::string customFileName(const std::filesystem::path& source);

 private:
  bool applyToAddon(const std::string& effect);
  void installFailed();
  void storeSelected();
  // The pictures of a folder: the built-in ones in the order of their paths,
  // the user's own in the order they were added (at most five).
  void scan(const std::filesystem::path& folder, bool custom);
  void numberOwnPictures();

  Environment env_;
  State state_;
  std::string errorMessage_;
  bool previewStreaming_ = false;
  bool installCancelled_ = false;
  std::vector<boost::signals2::scoped_connection> links_;
  std::shared_ptr<boost::signals2::connection> pendingInstall_;
  // The numbers given to the user's own pictures, by path.
  std::map<std::string, int> ownNumbers_;
};

}  // namespace Video
