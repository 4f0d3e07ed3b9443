// The video-effects add-on: decides whether effects may be used (hardware,
// remote configuration, account), starts the helper process on demand and
// waits until it says "ready", connects the SDK's video-processing module to
// it, applies the chosen effect, restarts the helper a bounded number of
// times when it dies, stops it once it has been idle, and reports failures
// through errorOccurred.
//
// Threads: the UI thread (setEffect, terminate, the SDK notifications), the
// worker "VBADD" (the helper's output and end, restarts, the idle check) and
// the start-up task on a pool thread. The signals are emitted on whichever
// of them raised them. The flags are atomics; the process holder and the
// last effect have a lock of their own.
#pragma once

#include <atomic>
#include <boost/signals2/signal.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

#include "bgsep/processor/EffectParameters.h"
#include "common/Processor.h"
#include "meetingclient/Notifications.h"

namespace tb {
class IVideoProcessing;
class CaptureHandlerProvider;
}  // namespace tb

namespace System {
class Process;
}

namespace VirtualBackground::Platform {
class Restrictions;
}

namespace Video {

enum class VbAddonErrorCode : int32_t {
  None = 0,
  VersionMismatch = 1,
  SharedMemoryNotFound = 2,
  InitFailed = 3,
  LaunchFailed = 5,
  NoMoreLaunchTries = 6,
};

struct VideoEffect {
  enum Kind : int32_t { None = 0, Default = 1, Blur = 2, Image = 3, MaskBackground = 4, MaskForeground = 5 };
  Kind kind = None;
  std::string image;

  // From a stored effect id: "blur", "none" or empty, or an image path.
  static VideoEffect fromId(const std::string& id);
};

// The module's parameters for an effect and the name the log gives it;
// Default reads the stored id through `storedId`.
struct ConvertedEffect {
  tb::VideoProcessing::EffectParameters parameters;
  std::string logName;
};
ConvertedEffect convertEffect(const VideoEffect& effect, const std::string& storedId);

class VideoAddonController : public std::enable_shared_from_this<VideoAddonController>,
                             public tb::VideoNotificationsNullDelegate {
 public:
  static constexpr const char* kChannel = "prod_qrv_video_effects";
  // The channel the running instance names its add-on's shared memory by:
  // kChannel and the instance's own suffix, since shared-memory names are
  // global to the machine (two users, or two separate sessions, would share
  // one add-on otherwise).
  static std::string instanceChannel();
  static constexpr uint32_t kFrameBudget = 50000;

  // What the controller takes from its neighbours.
  struct Environment {
    std::function<std::shared_ptr<tb::IVideoProcessing>()> module;
    std::function<void(tb::CaptureHandlerProvider*)> setCaptureHandler;
    // The delegate the module reports to (empty: this controller, which
    // then hears the module on the thread that changed its state).
    std::function<tb::IVideoNotificationsDelegate*()> videoDelegate;
    std::function<std::filesystem::path()> addonFolder;
    std::function<std::string()> storedEffectId;
    std::function<bool()> hasAccount;       // an account controller and an update manager exist
    std::function<bool()> configHasAddon;   // the remote configuration lists "video_effects"
    std::function<bool()> mainBrand;
    std::function<bool()> signedIn;
    std::function<bool()> paying;
    // Connects to the account's sign-in changes; the connection is kept.
    std::function<boost::signals2::connection(std::function<void(bool)>)> onLoginChanged;
    std::shared_ptr<VirtualBackground::Platform::Restrictions> restrictions;
    std::string program = "bg_mask";
    std::string channel = kChannel;
    std::chrono::milliseconds idlePeriod{180000};
    std::chrono::milliseconds readyTimeout{10000};
    std::chrono::milliseconds killGrace{2000};
  };

  VideoAddonController();
  explicit VideoAddonController(Environment environment);
  ~VideoAddonController() override;

  // The application's start: the sign-in connection.
  void init() { subscribe(); }
  void subscribe();

  bool setEffect(const VideoEffect& effect);
  bool applyEffect(const VideoEffect& effect);
  bool isAvailable();
  bool isSupported() { return isAvailable(); }
  bool checkAccountRestrictions();
  void terminate();

  // Restores the stored choice as the one a restart applies.
  void setLastEffect(const VideoEffect& effect);
  VideoEffect lastEffect() const;
  bool isRunning() const { return running_; }
  int32_t launchCount() const { return launchCount_; }

  void onVideoEffectsStarted() override;
  void onVideoEffectsStopped() override;
  void onVideoEffectsError(int code) override;
  void onVideoEffectsReset() override;

  boost::signals2::signal<void()> effectsStarted;
  boost::signals2::signal<void()> effectsStopped;
  boost::signals2::signal<void(VbAddonErrorCode)> errorOccurred;
  boost::signals2::signal<void()> effectsNotified;

 private:
  std::future<bool> launch(bool create, const VideoEffect& effect);
  void startAddon(const VideoEffect& effect, bool create);
  bool init(const VideoEffect& effect, bool create);
  void restart();
  void armIdleTimer();
  void onIdleCheck(const boost::system::error_code& ec);
  void endUnreadyChild();
  bool processRunning();

  // Work for the worker (posted handlers, timers, the helper's signals)
  // binds the controller itself, never a reference to it: the destructor
  // always runs on its last owner's thread and joins the worker first. The
  // flag is for a destructor that still ran on the worker: what was queued
  // behind it then does nothing.
  template <class F>
  auto onWorker(F work) {
    return [alive = alive_, work = std::move(work)](auto&&... args) {
      if (*alive) work(std::forward<decltype(args)>(args)...);
    };
  }

  Environment env_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  // Shared: a destructor that runs on the worker hands the join to another
  // thread.
  std::shared_ptr<ASIO::Processor> worker_ = std::make_shared<ASIO::Processor>("VBADD");
  std::atomic<bool> running_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> restartPending_{false};
  std::atomic<bool> readySeen_{false};
  std::atomic<int32_t> launchCount_{0};
  mutable std::mutex lock_;  // lastEffect_, process_, module_, observerLinks_
  VideoEffect lastEffect_;
  std::unique_ptr<System::Process> process_;
  std::shared_ptr<tb::IVideoProcessing> module_;  // the one connected to, held for the end
  std::vector<boost::signals2::connection> observerLinks_;
  std::function<void(bool)> settleStart_;  // ends the wait of the start under way
  bool closing_ = false;                   // the destructor runs: no new helper
  std::mutex taskLock_;
  std::future<bool> startTask_;
  // A choice and the end of a start: a choice made while a start runs is
  // left for it to apply. Recursive: applying an effect may report an
  // error that switches effects off on the same thread.
  std::recursive_mutex choiceLock_;
  bool starting_ = false;
  std::shared_ptr<void> idleTimer_;  // touched on the worker only
  boost::signals2::scoped_connection loginLink_;
};

}  // namespace Video
