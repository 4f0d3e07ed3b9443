/*
 * Runs the video effects helper process and applies the chosen effect through the video processing
 * module. setEffect() checks availability, then applies the choice at once or starts the helper;
 * init() waits on a task thread for the helper's ready line, connects the module and applies the
 * newest choice. Process reports and the idle timer run on the worker, where an exit can lead to
 * restart() or, after too many tries, terminate(). lock_ guards the process and the last effect,
 * choiceLock_ orders new choices against a start under way, and taskLock_ guards the start task.
 */
#include "video/VideoAddonController.h"

#include <boost/asio/steady_timer.hpp>
#include <thread>

#include "account/AccountController.h"
#include "account/SubscriptionQuery.h"
#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "ipc/UniqueInstance.h"
#include "ipc/UniqueObject.h"
#include "meeting/Session.h"
#include "meetingclient/MeetingFeatures.h"
#include "meetingclient/VideoProcessing.h"
#include "platform/process/Process.h"
#include "platform/virtualbackground/Restrictions.h"
#include "preferences/Preferences.h"
#include "update/UpdateManager.h"

namespace Video {

VideoEffect VideoEffect::fromId(const std::string& id) {
  if (id == "blur") return {Blur, {}};
  if (id.empty() || id == "none") return {None, {}};
  // Whatever is not a known word is taken as an image, so "beach.png" gives Image with that text
  // as its image.
  return {Image, id};
}

ConvertedEffect convertEffect(const VideoEffect& effect, const std::string& storedId) {
  ConvertedEffect out;
  auto& p = out.parameters;
  switch (effect.kind) {
    case VideoEffect::None:
      out.logName = "none";
      break;
    case VideoEffect::Default: {
      // Default stands for the stored preference and is resolved at the time of the call, so the
      // same effect can convert differently once the preference changes. A stored "none" or empty
      // id leaves the parameters untouched.
      VideoEffect stored = VideoEffect::fromId(storedId);
      if (stored.kind == VideoEffect::Blur) {
        p.effect = 2;
        out.logName = "blur";
      } else if (stored.kind == VideoEffect::Image) {
        p.effect = 3;
        p.background = stored.image;
        out.logName = stored.image;
      } else {
        out.logName = "none";
      }
      break;
    }
    case VideoEffect::Blur:
      p.effect = 2;
      out.logName = "blur";
      break;
    case VideoEffect::Image:
      p.effect = 3;
      p.background = std::filesystem::path(effect.image).string();
      out.logName = effect.image;
      break;
    case VideoEffect::MaskBackground:
      p.effect = 1;
      out.logName = "mask_bg";
      break;
    case VideoEffect::MaskForeground:
      p.effect = 4;
      out.logName = "mask_fr";
      break;
  }
  return out;
}

namespace {

VideoAddonController::Environment addonEnvironment() {
  // Each hook looks its neighbour up when called instead of keeping a pointer, and gives an empty
  // answer when the neighbour is absent. The controller can therefore be made before the account,
  // preferences or update manager exist.
  VideoAddonController::Environment env;
  env.channel = VideoAddonController::instanceChannel();
  env.module = [] { return tb::videoProcessing(); };
  env.setCaptureHandler = [](tb::CaptureHandlerProvider* provider) {
    if (auto feature = Meeting::getSessionVideoFeature()) feature->setCaptureHandler(provider);
  };
  env.addonFolder = [] {
    auto folder = Application::App::instance().folders.videoEffects;
    auto* updates = Application::App::getUpdateManager();
    // A folder set in the application wins; the update manager's folder is used only when that one
    // is empty.
    return folder.empty() && updates ? updates->addonFolder() : folder;
  };
  env.storedEffectId = [] {
    auto* prefs = Application::App::getPreferences();
    return prefs ? prefs->video.effect.id : std::string();
  };
  env.hasAccount = [] {
    return Application::App::getAccountController() != nullptr && Application::App::getUpdateManager() != nullptr;
  };
  env.configHasAddon = [] {
    auto* updates = Application::App::getUpdateManager();
    auto config = updates ? updates->webConfig() : nullptr;
    return config && config->videoEffectsAddon().id == "video_effects";
  };
  env.mainBrand = [] { return true; };
  env.signedIn = [] {
    auto account = Application::App::getAccountController();
    return account && account->isSignedIn();
  };
  env.paying = [] {
    auto account = Application::App::getAccountController();
    return account && Controllers::SubscriptionQuery::hasPayments(account->subscription());
  };
  env.onLoginChanged = [](std::function<void(bool)> slot) {
    auto account = Application::App::getAccountController();
    return account ? account->loggedInChanged.connect(std::move(slot)) : boost::signals2::connection();
  };
  return env;
}

}  // namespace

std::string VideoAddonController::instanceChannel() {
  // The single-instance lock's folder, so one channel per running instance.
  return kChannel + IPC::instanceSuffix(IPC::runtimeFolder());
}

VideoAddonController::VideoAddonController() : VideoAddonController(addonEnvironment()) {}

VideoAddonController::VideoAddonController(Environment environment) : env_(std::move(environment)) {
  // Seeds the last effect from the preferences, so lastEffect() has an answer before the first
  // setEffect().
  if (env_.storedEffectId) lastEffect_ = VideoEffect::fromId(env_.storedEffectId());
  if (!env_.restrictions) env_.restrictions = std::make_shared<VirtualBackground::Platform::RestrictionsWin>();
  worker_->start();
  worker_->waitStarted();
}

VideoAddonController::~VideoAddonController() {
  // The neighbours may be gone already: only the module this controller
  // connected to (which it holds) and the helper are touched.
  {
    // A start still waiting for its helper ends here, and the helper's
    // output reaches the controller no more.
    std::lock_guard<std::mutex> guard(lock_);
    // Set under the same lock in which launch() tests it. A launch either sees closing_ and gives
    // up, or has already stored settleStart_, which is settled here so that init() stops waiting.
    closing_ = true;
    for (auto& c : observerLinks_) c.disconnect();
    if (settleStart_) settleStart_(false);
  }
  // Work on the worker uses the controller: it ends before anything goes.
  if (worker_->isWorkerThread()) {
    // Only a neighbour's handler on the worker could leave the last
    // reference there; what is still queued finds the controller gone.
    worker_->stop(false);
    // A thread cannot join itself, so a detached one does it and keeps the worker alive through
    // its own copy of the pointer.
    std::thread([worker = worker_] { worker->join(); }).detach();
  } else {
    worker_->stop(true);
  }
  {
    std::lock_guard<std::mutex> guard(taskLock_);
    // The start task can still set module_, running_ and process_, so they are read only after it
    // has ended.
    if (startTask_.valid()) startTask_.wait();
  }
  std::shared_ptr<tb::IVideoProcessing> module;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Copied out so that the module is called without lock_. The listener methods can reach
    // setLastEffect(), which takes that mutex, and it is not recursive.
    module = module_;
  }
  if (module) {
    if (running_) module->setState(tb::VideoProcessing::EffectParameters{});
    module->dropListener(this);
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (running_ && process_) {
    running_ = false;
    terminated_ = true;
    process_->terminate();
    int code = 0;
    process_->wait(code);
  }
  process_.reset();
  *alive_ = false;
}

// Kept apart from the constructor because weak_from_this() gives nothing until a shared_ptr owns
// the object; call it after that. The weak reference keeps the login signal from prolonging the
// controller's life.
void VideoAddonController::subscribe() {
  if (!env_.onLoginChanged) return;
  std::weak_ptr<VideoAddonController> weak = weak_from_this();
  loginLink_ = env_.onLoginChanged([weak](bool) {
    if (auto self = weak.lock()) self->applyEffect(VideoEffect{});
  });
}

void VideoAddonController::setLastEffect(const VideoEffect& effect) {
  std::lock_guard<std::mutex> guard(lock_);
  lastEffect_ = effect;
}

VideoEffect VideoAddonController::lastEffect() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lastEffect_;
}

bool VideoAddonController::processRunning() {
  std::lock_guard<std::mutex> guard(lock_);
  return process_ && process_->isRunning();
}

// Returns true once a choice is accepted, which is not yet proof that it shows: when a helper must
// be started, the outcome comes later through errorOccurred. False means the effect is not
// available or a running helper refused it.
bool VideoAddonController::setEffect(const VideoEffect& effect) {
  if (!isAvailable()) {
    if (auto module = env_.module ? env_.module() : nullptr) {
      LOG_FLT("[app][addon] is not available due to restrictions");
      if (module->isConfigured()) module->setState(tb::VideoProcessing::EffectParameters{});
    }
    return false;
  }
  // Held until the choice is stored or applied, so a start cannot finish in between. It is
  // recursive because startAddon() takes it again on this path.
  std::lock_guard<std::recursive_mutex> choice(choiceLock_);
  if (effect.kind == VideoEffect::None) return applyEffect(effect);
  // A start under way (a first one or a restart after a failure) applies
  // the newest choice once its helper is ready: its process may run before
  // the module is connected to it, and an effect set then would fail.
  if (starting_) {
    setLastEffect(effect);
    return true;
  }
  if (processRunning()) return applyEffect(effect);
  // Stored before the start, because init() applies lastEffect() and not the effect handed to it.
  setLastEffect(effect);
  armIdleTimer();
  startAddon(effect, true);
  return true;
}

bool VideoAddonController::applyEffect(const VideoEffect& effect) {
  auto module = env_.module ? env_.module() : nullptr;
  if (!module) return true;
  // Nothing was ever started: there is nothing to switch off.
  if (effect.kind == VideoEffect::None && !module->isConfigured()) {
    setLastEffect(effect);
    return true;
  }
  if (!isAvailable()) {
    LOG_FLT("[app][addon] is not available due to restrictions");
    module->setState(tb::VideoProcessing::EffectParameters{});
    return false;
  }
  // The hook looks up the current session's video feature, so applying an effect also gives the
  // provider to a meeting that began after the last one was applied.
  if (env_.setCaptureHandler) env_.setCaptureHandler(module->captureProvider());
  // Stored before the module accepts it, so a choice that fails below is still what a later
  // restart() would try.
  setLastEffect(effect);
  ConvertedEffect converted = convertEffect(effect, env_.storedEffectId ? env_.storedEffectId() : std::string());
  bool ok = module->setState(converted.parameters);
  // Switching off counts as done even if the module refuses, so None reports no error.
  if (ok || effect.kind == VideoEffect::None) {
    LOG_INF("[app][addon] apply effect '%s'", converted.logName.c_str());
    return true;
  }
  LOG_WRN("[app][addon] failed to apply effect '%s'", converted.logName.c_str());
  module->setState(tb::VideoProcessing::EffectParameters{});
  // A module that gives no reason (not configured yet) reports nothing.
  if (int32_t code = module->lastError()) errorOccurred(static_cast<VbAddonErrorCode>(code));
  return false;
}

bool VideoAddonController::isAvailable() {
  if (!env_.restrictions || !env_.restrictions->isSupported()) {
    LOG_WRN("[app][addon] hardware restrictions not passed");
    return false;
  }
  return checkAccountRestrictions();
}

// A missing account or config hook counts as a refusal. A missing mainBrand hook, or one that
// answers false, instead skips the sign-in and payment checks: with the config entry present the
// result is then true for a signed-out user.
bool VideoAddonController::checkAccountRestrictions() {
  if (!env_.hasAccount || !env_.hasAccount()) return false;
  if (!env_.configHasAddon || !env_.configHasAddon()) {
    LOG_DBG("[app][addon] no data in config");
    return false;
  }
  if (!env_.mainBrand || !env_.mainBrand()) return true;
  bool signedIn = env_.signedIn && env_.signedIn();
  if (!signedIn) LOG_DBG("[app][addon][restrictions] not logged in");
  bool paying = env_.paying && env_.paying();
  if (!paying) LOG_DBG("[app][addon][restrictions] not payments");
  return signedIn && paying;
}

void VideoAddonController::terminate() {
  // The timer is touched only on the worker, as a steady_timer may not be used from several
  // threads at once.
  worker_->post(onWorker([this] {
    if (idleTimer_) static_cast<boost::asio::steady_timer*>(idleTimer_.get())->cancel();
  }));
  applyEffect(VideoEffect{});
  if (running_) {
    restartPending_ = false;
    running_ = false;
    // Set before the process is ended, so that its exit report finds terminated_ in restart() and
    // does not launch the helper again.
    terminated_ = true;
    // Gives the next start a fresh set of launch tries.
    launchCount_ = 0;
    std::lock_guard<std::mutex> guard(lock_);
    if (process_) {
      process_->terminate();
      int code = 0;
      process_->wait(code);
    }
    LOG_INF("[app][addon] terminated");
  }
  effectsStopped();
}

// Starts the helper and returns a future that turns true on its ready line and false when it
// fails, exits, is replaced by a newer launch or the controller closes.
std::future<bool> VideoAddonController::launch(bool create, const VideoEffect&) {
  auto promise = std::make_shared<std::promise<bool>>();
  auto settled = std::make_shared<std::atomic<bool>>(false);
  auto settle = [promise, settled](bool value) {
    // Several reports can arrive for one launch and the first one wins. A second set_value() on
    // the promise would throw.
    if (!settled->exchange(true)) promise->set_value(value);
  };
  System::Command command;
  command.folder = env_.addonFolder ? env_.addonFolder() : std::filesystem::path();
  command.program = env_.program;
  command.arguments.push_back("--shm_name=" + env_.channel);
  // setEffect() asks for this on a new start, while restart() launches without it.
  if (create) command.arguments.push_back("--create");

  // The observer reports on the worker.
  auto observer = System::Process::Observer::create(command, *worker_);
  std::vector<boost::signals2::connection> links;
  links.push_back(observer->lineReceived.connect(onWorker([this, settle](const std::string& line) {
    if (line.find("ready") == std::string::npos) return;
    // Remembered beyond this launch: it raises the limit in restart() from 1 to 5.
    readySeen_ = true;
    LOG_INF("[addon] launching succeeded");
    settle(true);
  })));
  links.push_back(observer->failed.connect(onWorker([this, settle](const boost::system::error_code& ec) {
    LOG_INF("[addon] failed to launch. error %s", ec.message().c_str());
    if (running_)
      restart();
    else
      settle(false);
  })));
  links.push_back(observer->exited.connect(onWorker([this, settle] {
    LOG_INF("[addon] terminated");
    // A start still waiting learns that this helper will never be ready.
    settle(false);
    restart();
  })));
  ++launchCount_;
  LOG_INF("[addon] try to launch");
  bool started;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (closing_) {
      for (auto& c : links) c.disconnect();
      settle(false);
      return promise->get_future();
    }
    // Cuts off the previous helper, so its late exit cannot cause another restart, and releases a
    // start that still waits for it.
    for (auto& c : observerLinks_) c.disconnect();
    if (settleStart_) settleStart_(false);
    observerLinks_ = links;
    settleStart_ = settle;
    if (!process_) process_ = std::make_unique<System::Process>();
    process_->killGrace = env_.killGrace;
    started = process_->launch(command, observer);
  }
  if (!started) {
    // Reported after lock_ is released, so a handler may call back into methods such as
    // lastEffect() that take it.
    errorOccurred(VbAddonErrorCode::LaunchFailed);
    settle(false);
  }
  return promise->get_future();
}

void VideoAddonController::startAddon(const VideoEffect& effect, bool create) {
  // The destructor waits for the task, so the task may use the controller.
  std::lock_guard<std::mutex> guard(taskLock_);
  if (startTask_.valid()) startTask_.wait();
  {
    std::lock_guard<std::recursive_mutex> choice(choiceLock_);
    starting_ = true;
  }
  // Needs a thread of its own because init() blocks until the ready line, which is delivered on
  // the worker. restart() is called there, and waiting in place would hold up the very report it
  // waits for.
  startTask_ = std::async(std::launch::async, [this, effect, create] {
    bool ok = false;
    try {
      ok = init(effect, create);
    } catch (const std::exception& e) {
      LOG_FLT("[app][addon] start failed: %s", e.what());
    }
    std::lock_guard<std::recursive_mutex> choice(choiceLock_);
    // Covers the early returns and exceptions of init(), which otherwise would leave later choices
    // stored but not applied.
    starting_ = false;
    return ok;
  });
}

void VideoAddonController::endUnreadyChild() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Disconnected before the process is ended, so that this deliberate exit is not taken for a
    // crash and does not reach restart().
    for (auto& c : observerLinks_) c.disconnect();
    observerLinks_.clear();
    if (process_) {
      process_->terminate();
      int code = 0;
      process_->wait(code);
    }
  }
  errorOccurred(VbAddonErrorCode::LaunchFailed);
}

bool VideoAddonController::init(const VideoEffect& effect, bool create) {
  std::future<bool> ready = launch(create, effect);
  if (!ready.valid()) return false;
  if (ready.wait_for(env_.readyTimeout) != std::future_status::ready) {
    LOG_WRN("[app][addon] the add-on did not get ready in time");
    endUnreadyChild();
    return false;
  }
  if (!ready.get()) return false;
  auto module = env_.module ? env_.module() : nullptr;
  if (!module) return false;
  // The module is configured once. After a restart it keeps its channel and listener, and only the
  // helper is new. The result of init() is this flag, so a successful first start returns false.
  bool wasConfigured = module->isConfigured();
  if (!wasConfigured) {
    tb::VideoProcessingConfig config;
    config.channel = env_.channel;
    config.listener = env_.videoDelegate ? env_.videoDelegate() : this;
    config.frameBudget = kFrameBudget;
    if (!module->configure(config)) {
      LOG_FLT("[app][addon] failed to connect, not installed?");
      return false;
    }
  }
  LOG_INF("[app][addon] init with ipc_id = %s", env_.channel.c_str());
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Held so that the destructor can drop the listener on the very module that was connected,
    // whatever env_.module() returns by then.
    module_ = module;
  }
  if (env_.setCaptureHandler) env_.setCaptureHandler(module->captureProvider());
  // Cleared only after a successful start, which lets the next exit trigger a restart again. Until
  // then further exit reports are ignored by restart().
  restartPending_ = false;
  running_ = true;
  terminated_ = false;
  // The choice made while the helper started, if any, is the one to show;
  // a choice made from here on finds the start over and applies itself.
  std::lock_guard<std::recursive_mutex> choice(choiceLock_);
  applyEffect(lastEffect());
  starting_ = false;
  return wasConfigured;
}

void VideoAddonController::restart() {
  if (restartPending_ || terminated_) return;
  // A helper that was never ready gets a single launch: the count is already 1, so its exit ends
  // the tries. Once ready was seen, counts 1 to 4 launch again, five launches in all.
  int32_t limit = readySeen_ ? 5 : 1;
  if (launchCount_ < limit) {
    LOG_INF("[addon] try to restart");
    restartPending_ = true;
    LOG_DBG("[app][addon] restart");
    startAddon(lastEffect(), false);
    return;
  }
  LOG_INF("[addon] no more launch tries");
  // Cleans up before reporting, so handlers of the error find the helper already stopped.
  terminate();
  errorOccurred(VbAddonErrorCode::NoMoreLaunchTries);
}

void VideoAddonController::armIdleTimer() {
  worker_->post(onWorker([this] {
    // Keeps one check pending: the cancelled wait ends with operation_aborted, which onIdleCheck()
    // ignores.
    if (idleTimer_) static_cast<boost::asio::steady_timer*>(idleTimer_.get())->cancel();
    auto timer = std::make_shared<boost::asio::steady_timer>(worker_->m_ioService);
    timer->expires_after(env_.idlePeriod);
    idleTimer_ = timer;
    timer->async_wait(onWorker([this](const boost::system::error_code& ec) { onIdleCheck(ec); }));
  }));
}

void VideoAddonController::onIdleCheck(const boost::system::error_code& ec) {
  if (ec == boost::asio::error::operation_aborted) return;
  LOG_DBG("[app][addon] check idle timeout");
  auto module = env_.module ? env_.module() : nullptr;
  // Whole seconds, rounded down: a period of 1500 ms asks the module about 1 second.
  uint64_t seconds = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(env_.idlePeriod).count());
  if (module && module->isIdle(seconds)) {
    LOG_INF("[app][addon] stop by idle timeout");
    terminate();
    return;
  }
  // Still in use, so the next check comes one full period from now.
  armIdleTimer();
  LOG_DBG("[app][addon] updated check timeout");
}

void VideoAddonController::onVideoEffectsStarted() {
  LOG_DBG("[app][addon] effects started");
  effectsStarted();
}

void VideoAddonController::onVideoEffectsStopped() {
  LOG_DBG("[app][addon] effects stopped");
  effectsStopped();
}

void VideoAddonController::onVideoEffectsError(int code) {
  // Replaces the failed effect before the error is reported. Code 0 changes the effect without
  // raising errorOccurred here.
  applyEffect(VideoEffect{});
  if (code != 0) errorOccurred(static_cast<VbAddonErrorCode>(code));
}

void VideoAddonController::onVideoEffectsReset() { effectsNotified(); }

}  // namespace Video
