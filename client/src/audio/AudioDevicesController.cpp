/*
 * Keeps the user's choice of speaker and microphone in step with the devices present, and passes
 * the device in use, its volume and its sound processing to the session's audio feature. A report
 * from the monitor goes through onAudioDevicesChanged, which merges the lists, lets reselect pick
 * the device and then applies it. The desired names hold what the user chose; the current names in
 * state_ hold what is in use, which can fall back to the system default. Device tests start only
 * while enableAuxEvents is on. Microphone access is checked on a worker, and a round number
 * discards outdated answers on the UI thread.
 */
#include "audio/AudioDevicesController.h"

#include <algorithm>
#include <atomic>

#include "registry/AppRegistry.h"
#include "application/MessageWindow.h"
#include "common/Logger.h"
#include "common/Processor.h"
#include "devices/AudioFeature.h"
#include "platform/privacy/PrivacyManager.h"
#include "preferences/Preferences.h"
#include "ui/UIEvents.h"

namespace Audio {

namespace {

// Logged when a device cannot be applied or a test cannot start. The stop text below differs only
// in its small "no", which tells the two apart in a log.
constexpr const char* kNoFeature = "[AudioController] No valid TB voip feature found";
constexpr const char* kNoFeatureStop = "[AudioController] no valid TB voip feature found";

// Devices are applied at start and on every device change; without a
// meeting session's audio feature nothing reaches the SDK.
void logNoFeatureToApply() { LOG_FLT("%s", kNoFeature); }

// "audio-level-change" carries both levels as the state holds them, so that
// a page's meters follow them without reading the state again.
void postLevels(int recordLevel, int playoutLevel) {
  uie::Value levels = uie::Value::map();
  levels.set("recordDeviceLevel", uie::Value(static_cast<int32_t>(recordLevel)));
  levels.set("playoutDeviceLevel", uie::Value(static_cast<int32_t>(playoutLevel)));
  postUIEventValue("audio-level-change", levels);
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Keeps `list` as "Same as System" followed by `names` (empty when there are
// none); true when it changed.
bool mergeList(std::vector<std::string>& list, const std::vector<std::string>& names) {
  // A list is either empty or has the system entry plus at least one name, so fewer than two
  // entries means there was nothing before. From an empty list, the names A and B give "Same as
  // System", A, B.
  if (list.size() < 2) {
    list.clear();
    if (names.empty()) return false;
    list.push_back(AudioDevicesController::kSameAsSystem);
    list.insert(list.end(), names.begin(), names.end());
    return true;
  }
  if (names.empty()) {
    list.clear();
    return true;
  }
  // The names are compared from the second entry on, since the first is the system entry. Order
  // counts: going from A, B to B, A is a change.
  if (list.size() == names.size() + 1 && std::equal(names.begin(), names.end(), list.begin() + 1)) return false;
  list.resize(1);
  list.insert(list.end(), names.begin(), names.end());
  return true;
}

// One kind's choice after a device change; true when the device must be
// applied.
bool reselect(std::string& current, const std::string& desired, const std::vector<std::string>& list,
              bool defaultChanged, bool listChanged) {
  // Take a user who chose "USB". When it is unplugged, the last branch puts the current name on
  // the system entry while the desired name stays "USB". When it is plugged in again, the first
  // test finds "USB" in the list and brings it back. Both steps ask for the device to be applied.
  const std::string same = AudioDevicesController::kSameAsSystem;
  bool apply = false;
  // A device the user chose comes back into use as soon as it reappears.
  if (current == same && desired != same && contains(list, desired)) {
    current = desired;
    apply = true;
  }
  // A new system default matters only to someone who follows the system; a device chosen by name
  // stays as it is.
  if (defaultChanged && current == same) {
    apply = true;
  } else if (listChanged && !contains(list, current)) {
    // The choice itself is kept, so it returns with the device.
    current = same;
    // When the last device goes, the list loses its system entry too, so this branch can also run
    // for a choice that already follows the system.
    apply = true;
  }
  return apply;
}

// The head has to end with an opening bracket, which this line closes: the head "list: (" with the
// device USB in use gives "list: (USB) [Same as System][USB]".
std::string listLine(const std::string& head, const std::string& current, const std::vector<std::string>& list) {
  std::string line = head + current + ") ";
  for (const auto& name : list) line += "[" + name + "]";
  return line;
}

int clampVolume(int volume) { return std::clamp(volume, 0, 100); }

std::atomic<AudioDevicesController::ConferenceAudioSource> conferenceAudioSource{nullptr};

// The functions used in the running program. Another environment may leave some of them empty: the
// controller tests each one before calling it, and new ones need the same test.
AudioDevicesController::Environment applicationEnvironment() {
  AudioDevicesController::Environment env;
  env.monitor = [] { return Application::App::getDevicesMonitor(); };
  env.preferences = [] { return Application::App::getPreferences(); };
  env.voipNotifications = [](tb::VoIPNotificationsNullDelegate* listener, bool on) {
    auto& voip = Application::App::instance().adaptors.voip;
    if (on)
      voip.subscribe(listener);
    else
      voip.unsubscribe(listener);
  };
  // The running conference's audio controller, when there is one.
  env.conferenceAudio = [] {
    // Loaded once into a local, so that the null test and the call see the same value even if the
    // source is replaced in between.
    AudioDevicesController::ConferenceAudioSource source = conferenceAudioSource.load();
    return source ? source() : std::optional<AudioDevicesController::ConferenceAudio>();
  };
  env.microphoneAccessible = [] { return PrivacyManager::isMicrophoneAccessible(); };
  env.showMicrophoneRefused = [] { PrivacyManager::showAccessRefused(PrivacyManager::kMicrophone); };
  return env;
}

}  // namespace

void AudioDevicesController::setConferenceAudioSource(ConferenceAudioSource source) {
  conferenceAudioSource.store(source);
}

AudioDevicesController::AudioDevicesController() : AudioDevicesController(applicationEnvironment()) {}

AudioDevicesController::AudioDevicesController(Environment environment)
    : WithStateChangedSignal("audio-devices-change"), env_(std::move(environment)) {}

AudioDevicesController::~AudioDevicesController() = default;

// The feature is looked up at each use and may be null. The callers test for that, and a new
// caller has to do the same.
std::shared_ptr<Devices::AudioFeature> AudioDevicesController::feature() const {
  return Devices::currentAudioFeature();
}

void AudioDevicesController::start() {
  monitor_ = env_.monitor ? env_.monitor() : nullptr;
  if (env_.voipNotifications) env_.voipNotifications(this, true);
  if (monitor_) monitor_->addObserver(this);
  // The saved choice has to be loaded before the first device pass below. That pass selects by the
  // desired names and may store them, so running it earlier would write unloaded values over the
  // saved ones.
  loadPreferences();
  started_ = true;
  // The monitor may know its devices already, so the first pass does not wait for a report. If it
  // knows none yet, the pass returns at once and the first report does the work.
  onAudioDevicesChanged();
  // Off the UI thread too: a sound server slow to answer does not hold the
  // program's start.
  if (env_.microphoneAccessible) checkMicrophoneAccessOffThread();
}

void AudioDevicesController::stop() {
  // An access check in flight closes its stream before the worker ends; its
  // answer is dropped.
  ++accessRound_;
  recordCheckAwaitsAccess_ = false;
  if (worker_) {
    worker_->stop(true);
    worker_.reset();
  }
  // setRecordDeviceVolume, setAutoAdjustLevel and setKrispEnabled do not store anything
  // themselves, so what they changed is written here if no earlier store took it along.
  storePreferences();
  if (env_.voipNotifications) env_.voipNotifications(this, false);
  if (monitor_) monitor_->removeObserver(this);
  monitor_.reset();
  started_ = false;
}

void AudioDevicesController::loadPreferences() {
  const Controllers::Preferences* p = env_.preferences ? env_.preferences() : nullptr;
  if (!p) return;
  const auto& a = p->audio;
  // An empty name in the preferences means following the system. storePreferences turns the system
  // entry back into an empty name, so the label itself is not saved as if it were a device.
  desiredPlayoutDevice_ = a.speakers.empty() ? kSameAsSystem : a.speakers;
  desiredRecordDevice_ = a.mic.empty() ? kSameAsSystem : a.mic;
  state_.currentPlayoutDevice = desiredPlayoutDevice_;
  state_.currentRecordDevice = desiredRecordDevice_;
  customMic_ = a.custom_mic;
  customMicVolume_ = static_cast<int>(a.custom_mic_volume);
  state_.pttEnabled = a.temp_unmute_enabled;
  state_.autoAdjustLevel = a.auto_adjust_level;
  krispEnabled_ = a.krisp_enabled;
}

void AudioDevicesController::storePreferences() {
  Controllers::Preferences* p = env_.preferences ? env_.preferences() : nullptr;
  if (!p) return;
  auto& a = p->audio;
  a.speakers = desiredPlayoutDevice_ == kSameAsSystem ? std::string() : desiredPlayoutDevice_;
  a.mic = desiredRecordDevice_ == kSameAsSystem ? std::string() : desiredRecordDevice_;
  a.custom_mic = customMic_;
  // The stored field is unsigned, so a negative volume is raised to 0 first; a plain cast would
  // turn -1 into 4294967295.
  a.custom_mic_volume = static_cast<uint32_t>(std::max(0, customMicVolume_));
  a.temp_unmute_enabled = state_.pttEnabled;
  a.auto_adjust_level = state_.autoAdjustLevel;
  a.krisp_enabled = krispEnabled_;
}

void AudioDevicesController::onAudioDevicesChanged() {
  if (!monitor_ || !monitor_->hasAudioDevices()) return;
  const Devices::AudioDevices devices = monitor_->getAudioDevices();
  bool applyPlayout = false;
  bool applyRecord = false;
  // The first pass with known devices applies both kinds even if no name differs, because nothing
  // has been applied yet.
  if (!initialised_) {
    initialised_ = true;
    applyPlayout = applyRecord = true;
  }
  bool playoutDefaultChanged = false;
  if (devices.defaultPlayoutDevice != defaultPlayoutDevice_) {
    defaultPlayoutDevice_ = devices.defaultPlayoutDevice;
    playoutDefaultChanged = true;
    if (defaultPlayoutDevice_.empty()) LOG_FLT("AUDIO DEVICES: default playout device is empty");
  }
  bool recordDefaultChanged = false;
  if (devices.defaultRecordDevice != defaultRecordDevice_) {
    defaultRecordDevice_ = devices.defaultRecordDevice;
    recordDefaultChanged = true;
    if (defaultRecordDevice_.empty()) LOG_FLT("AUDIO DEVICES: default record device is empty");
  }
  // Both lists have to be merged before reselect runs, since it looks for the chosen names in the
  // new lists.
  const bool playoutListChanged = mergeList(state_.playoutDevicesList, devices.playoutDevices);
  const bool recordListChanged = mergeList(state_.recordDevicesList, devices.recordDevices);

  // The |= form calls reselect in every case. A short-circuiting || would skip it on the first
  // pass, where the flag is already true, and a saved device that is absent would stay the current
  // one.
  applyPlayout |= reselect(state_.currentPlayoutDevice, desiredPlayoutDevice_, state_.playoutDevicesList,
                           playoutDefaultChanged, playoutListChanged);
  applyRecord |= reselect(state_.currentRecordDevice, desiredRecordDevice_, state_.recordDevicesList,
                          recordDefaultChanged, recordListChanged);

  if (applyPlayout) {
    stopPlayoutCheck();
    applyPlayoutDevice();
  }
  if (applyRecord) {
    // A running test is bound to the old device, so it is stopped before the switch and started
    // again on the new one. The restart does nothing while no page listens.
    stopRecordCheck();
    applyRecordDevice();
    startRecordCheck(true);
  }
  // What gets stored is the desired name, so falling back to the system default does not overwrite
  // the user's choice.
  if (applyPlayout || applyRecord) storePreferences();

  LOG_INF("%s", listLine("[AudioDevices] Playout device list: (", state_.currentPlayoutDevice,
                         state_.playoutDevicesList)
                    .c_str());
  LOG_INF("%s",
          listLine("[AudioDevices] Record device list: (", state_.currentRecordDevice, state_.recordDevicesList)
              .c_str());

  if (playoutDefaultChanged || recordDefaultChanged || playoutListChanged || recordListChanged)
    notifyStateChanged();
}

std::string AudioDevicesController::playoutName() const {
  // Turns the system entry into the real name of the default device, as the monitor is asked by
  // device name. The result is empty when the system reports no default.
  return state_.currentPlayoutDevice == kSameAsSystem ? defaultPlayoutDevice_ : state_.currentPlayoutDevice;
}

std::string AudioDevicesController::recordName() const {
  return state_.currentRecordDevice == kSameAsSystem ? defaultRecordDevice_ : state_.currentRecordDevice;
}

void AudioDevicesController::applyPlayoutDevice() {
  auto f = feature();
  if (!f) {
    logNoFeatureToApply();
    return;
  }
  const std::string name = playoutName();
  if (state_.currentPlayoutDevice == kSameAsSystem)
    LOG_INF("[AudioDevices] apply default playout device: '%s'", name.c_str());
  else
    LOG_INF("[AudioDevices] apply playout device: '%s', default: '%s'", name.c_str(), defaultPlayoutDevice_.c_str());
  f->setPlayoutDeviceByName(name, defaultPlayoutDevice_);
  if (!monitor_) return;
  // The volume is applied first and read back afterwards, so the state shows what the device
  // reports and not what was asked for. Without a monitor the volume fields keep their old values.
  monitor_->applyVolume(name, false);
  state_.playoutDeviceVolume = monitor_->getVolume(name, false);
  state_.playoutDeviceVolumeSettable = monitor_->isVolumeSettable(name, false);
}

void AudioDevicesController::applyRecordDevice() {
  auto f = feature();
  if (!f) {
    logNoFeatureToApply();
    return;
  }
  const std::string name = recordName();
  if (state_.currentRecordDevice == kSameAsSystem)
    LOG_INF("[AudioDevices] apply default record device: '%s'", name.c_str());
  else
    LOG_INF("[AudioDevices] apply record device: '%s', default: '%s'", name.c_str(), defaultRecordDevice_.c_str());
  f->setRecordDeviceByName(name, defaultRecordDevice_);
  // Gain control and noise suppression are set again with each microphone that is applied.
  // setKrispEnabled also posts its event here, even when the setting is the same as before.
  f->enableAutomaticGainControl(state_.autoAdjustLevel, 1);
  setKrispEnabled(krispEnabled_);
  if (!monitor_) return;
  monitor_->applyVolume(name, true);
  state_.recordDeviceVolume = monitor_->getVolume(name, true);
  state_.recordDeviceVolumeSettable = monitor_->isVolumeSettable(name, true);
}

void AudioDevicesController::applyDevices() {
  applyPlayoutDevice();
  applyRecordDevice();
}

void AudioDevicesController::setPlayoutDevice(const std::string& name) {
  if (name.empty() || name == state_.currentPlayoutDevice) return;
  // A name that is not in the list is ignored. The system entry is accepted even while the list is
  // empty.
  if (name != kSameAsSystem && !contains(state_.playoutDevicesList, name)) return;
  state_.currentPlayoutDevice = desiredPlayoutDevice_ = name;
  stopPlayoutCheck();
  applyPlayoutDevice();
  storePreferences();
  notifyStateChanged();
}

void AudioDevicesController::setRecordDevice(const std::string& name) {
  if (name.empty() || name == state_.currentRecordDevice) return;
  if (name != kSameAsSystem && !contains(state_.recordDevicesList, name)) return;
  state_.currentRecordDevice = desiredRecordDevice_ = name;
  // The remembered volume belongs to the microphone chosen before, so a new choice forgets it.
  // Otherwise it would come back when that microphone is used again.
  customMic_.clear();
  customMicVolume_ = 0;
  stopRecordCheck();
  applyRecordDevice();
  // No notification is asked for here, because the one at the end of this method already covers
  // the new test.
  startRecordCheck(false);
  storePreferences();
  notifyStateChanged();
}

void AudioDevicesController::setPlayoutDeviceVolume(int volume) {
  // The clamp comes before the comparison: a request for 130 becomes 100, and if the volume is 100
  // already, nothing is sent.
  volume = clampVolume(volume);
  if (volume == state_.playoutDeviceVolume) return;
  state_.playoutDeviceVolume = volume;
  if (monitor_) monitor_->setVolume(playoutName(), false, volume);
  if (auxEventsEnabled_) postUIEvent("audio-volume-change");
}

void AudioDevicesController::setRecordDeviceVolume(int volume) {
  volume = clampVolume(volume);
  if (volume == state_.recordDeviceVolume) return;
  state_.recordDeviceVolume = volume;
  if (monitor_) monitor_->setVolume(recordName(), true, volume);
  // A volume is remembered only for a microphone chosen by name, since the device behind the
  // system entry can change. Setting 70 on "USB" remembers "USB" and 70, which
  // reapplyCustomMicVolume uses later.
  if (state_.currentRecordDevice != kSameAsSystem) {
    customMic_ = state_.currentRecordDevice;
    customMicVolume_ = volume;
  }
  if (auxEventsEnabled_) postUIEvent("audio-volume-change");
}

void AudioDevicesController::reapplyCustomMicVolume() {
  // Does nothing when no volume is remembered or when another microphone is in use, including
  // after a fallback to the system entry.
  if (customMic_.empty() || customMic_ != state_.currentRecordDevice) return;
  // Set on the device even when the stored value is the same: a new call
  // starts from the device's own volume.
  state_.recordDeviceVolume = clampVolume(customMicVolume_);
  if (monitor_) monitor_->setVolume(recordName(), true, state_.recordDeviceVolume);
  if (auxEventsEnabled_) postUIEvent("audio-volume-change");
}

void AudioDevicesController::onDeviceVolumeChanged(const std::string& deviceName, bool isRecord) {
  if (!monitor_) return;
  const int volume = monitor_->getVolume(deviceName, isRecord);
  int& stored = isRecord ? state_.recordDeviceVolume : state_.playoutDeviceVolume;
  // The volume setters store the new value before they pass it to the monitor, so a report of that
  // same value ends here and causes no second notification.
  if (volume == stored) return;
  stored = volume;
  notifyStateChanged();
}

void AudioDevicesController::checkPlayoutDevice() {
  if (!auxEventsEnabled_) return;
  stopPlayoutCheck();
  state_.playoutDeviceCheckInProgress = true;
  if (auto f = feature())
    f->checkPlayoutDeviceByName(state_.currentPlayoutDevice, defaultPlayoutDevice_);
  else
    LOG_FLT("%s", kNoFeature);
  notifyStateChanged();
}

void AudioDevicesController::stopPlayoutCheck() {
  // The flag makes a repeated stop harmless: the feature is told to stop only when a test was
  // marked as running.
  if (!state_.playoutDeviceCheckInProgress) return;
  state_.playoutDeviceCheckInProgress = false;
  if (auto f = feature())
    f->stopPlayoutDevicesCheck();
  else
    LOG_FLT("%s", kNoFeatureStop);
}

// Callers that send their own notification afterwards pass false, so that one change is not
// announced twice.
void AudioDevicesController::startRecordCheck(bool notify) {
  if (!auxEventsEnabled_) return;
  stopRecordCheck();
  state_.recordDeviceCheckInProgress = true;
  if (auto f = feature())
    f->checkRecordDeviceByName(state_.currentRecordDevice, defaultRecordDevice_);
  else
    LOG_FLT("%s", kNoFeature);
  if (notify) notifyStateChanged();
}

void AudioDevicesController::stopRecordCheck() {
  if (!state_.recordDeviceCheckInProgress) return;
  state_.recordDeviceCheckInProgress = false;
  if (auto f = feature())
    f->stopRecordDevicesCheck();
  else
    LOG_FLT("%s", kNoFeatureStop);
}

void AudioDevicesController::onPlayoutCheckLevel(int, unsigned level, bool finished) {
  // A level that arrives after the test was stopped is ignored, so it cannot move the meter again.
  if (!state_.playoutDeviceCheckInProgress) return;
  if (finished) {
    state_.playoutDeviceLevel = 0;
    state_.playoutDeviceCheckInProgress = false;
    // The microphone test takes over when the speaker test has finished. It starts before the
    // notification, so listeners see both changes at once.
    startRecordCheck(false);
    notifyStateChanged();
    return;
  }
  // The meters use ten times the reported level, so 7 is shown as 70. An unchanged level posts no
  // event.
  const int shown = static_cast<int>(level) * 10;
  if (shown == state_.playoutDeviceLevel) return;
  state_.playoutDeviceLevel = shown;
  postLevels(state_.recordDeviceLevel, state_.playoutDeviceLevel);
}

void AudioDevicesController::onRecordCheckLevel(int, unsigned level) {
  if (!state_.recordDeviceCheckInProgress) return;
  const int shown = static_cast<int>(level) * 10;
  if (shown == state_.recordDeviceLevel) return;
  state_.recordDeviceLevel = shown;
  postLevels(state_.recordDeviceLevel, state_.playoutDeviceLevel);
}

void AudioDevicesController::onAudioLevels(unsigned recordLevel, unsigned playoutLevel) {
  const auto conference = env_.conferenceAudio ? env_.conferenceAudio() : std::nullopt;
  // While the conference is muted the microphone level keeps its last value. Without a conference
  // the level is always taken over.
  if (!conference || !conference->muted) state_.recordDeviceLevel = static_cast<int>(recordLevel) * 10;
  // During a speaker test the playout meter belongs to onPlayoutCheckLevel. The new microphone
  // level is kept in the state, but no event goes out from here.
  if (state_.playoutDeviceCheckInProgress) return;
  state_.playoutDeviceLevel = static_cast<int>(playoutLevel) * 10;
  postLevels(state_.recordDeviceLevel, state_.playoutDeviceLevel);
}

void AudioDevicesController::enableAuxEvents(bool on) {
  if (on != auxEventsEnabled_) {
    auxEventsEnabled_ = on;
    if (on) {
      // The microphone test is only marked as wanted here. It starts in onMicrophoneChecked, once
      // the access check below has answered.
      recordCheckAwaitsAccess_ = true;
      const auto conference = env_.conferenceAudio ? env_.conferenceAudio() : std::nullopt;
      // Once the conference has started its call audio, opening a page leaves the microphone
      // volume alone; otherwise the remembered volume is set again.
      if (!conference || !conference->callAudioStarted) reapplyCustomMicVolume();
    } else {
      // The page stopped listening: an answer still to come has nobody to tell.
      ++accessRound_;
      recordCheckAwaitsAccess_ = false;
      stopRecordCheck();
      stopPlayoutCheck();
      // The flag is already off at this point, so the volume is set on the device but no volume
      // event is posted.
      reapplyCustomMicVolume();
    }
    notifyStateChanged();
  }
  // Asked again while on: the access is checked again.
  if (on) checkMicrophoneAccessOffThread();
}

void AudioDevicesController::checkMicrophoneAccessOffThread() {
  // Each request makes the earlier ones outdated. If round 4 is still running when round 5 starts,
  // the answer carrying 4 no longer matches accessRound_ and is dropped.
  const uint64_t round = ++accessRound_;
  if (!env_.microphoneAccessible) {
    // With no check to run, the last known permission is used as the answer, in this same call, so
    // a waiting microphone test still starts.
    onMicrophoneChecked(round, state_.permissionsGranted);
    return;
  }
  // The worker is made on first need and serves later checks until stop() ends it.
  if (!worker_) {
    worker_ = std::make_unique<ASIO::Processor>("AUDDEV");
    worker_->start();
  }
  // The job holds its own copy of the check and no controller: the answer
  // reaches the UI thread, where it is dropped once the controller is gone.
  std::weak_ptr<AudioDevicesController> weak = weak_from_this();
  worker_->post([weak, round, check = env_.microphoneAccessible] {
    const bool granted = check();
    Application::runOnUIThread([weak, round, granted] {
      if (auto self = weak.lock()) self->onMicrophoneChecked(round, granted);
    });
  });
}

void AudioDevicesController::onMicrophoneChecked(uint64_t round, bool granted) {
  if (round != accessRound_) return;
  if (!auxEventsEnabled_) {
    // The check at start: nobody listens for levels, only the state follows.
    if (state_.permissionsGranted == granted) return;
    state_.permissionsGranted = granted;
    notifyStateChanged();
    return;
  }
  // The refusal is shown only while a page listens, and again for each refused check, even if the
  // permission was already known to be missing.
  if (!granted && env_.showMicrophoneRefused) env_.showMicrophoneRefused();
  bool changed = state_.permissionsGranted != granted;
  state_.permissionsGranted = granted;
  // The mark is used once: the wanted test starts whatever the answer was, and a further check
  // while the page still listens does not restart it.
  if (recordCheckAwaitsAccess_) {
    recordCheckAwaitsAccess_ = false;
    startRecordCheck(false);
    changed = true;
  }
  if (changed) notifyStateChanged();
}

void AudioDevicesController::setAutoAdjustLevel(bool on) {
  auto f = feature();
  // Without an audio feature the request has no effect, and the state keeps the earlier setting.
  if (!f) return;
  f->enableAutomaticGainControl(on, 1);
  state_.autoAdjustLevel = on;
}

void AudioDevicesController::setKrispEnabled(bool on) {
  auto f = feature();
  if (!f) return;
  f->enableNoiseSuppression(on, 4);
  krispEnabled_ = on;
  // Posted on each call that reaches the feature, not only when the value changes, so listeners
  // must accept repeats.
  postUIEvent("krisp-enable-change");
}

void AudioDevicesController::enablePtt(bool on) {
  if (on == state_.pttEnabled) return;
  state_.pttEnabled = on;
  // Needs no audio feature, and it is stored at once instead of waiting for stop().
  storePreferences();
  notifyStateChanged();
}

void AudioDevicesController::openSystemPreferences() {
  LOG_INF("[AudioDevices] There is no system settings page for microphone privacy on this system");
}

}  // namespace Audio
