/*
 * Turns system events into rescans of three device lists. An event source arms a timer on the
 * watcher, the timer's firing leads to one refresh, and the refresh stores its result under m_lock
 * and posts a notification only if the list differs. The scanned flags tell a list that is empty
 * from one not read since the last start. The volumes take a separate path: they are kept here and
 * pushed straight into the current session's audio feature.
 */
#include "devices/DevicesMonitorLinux.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "registry/AppRegistry.h"
#include "application/MessageWindow.h"
#include "capture/ScreenCapture.h"
#include "common/Logger.h"
#include "devices/AudioFeature.h"
#include "devices/SystemEvents.h"
#include "preferences/Preferences.h"

namespace Devices {

namespace {

// The cast makes negative codes print as eight digits: -1 gives "ffffffff". Eight digits and the
// terminator fit the buffer.
std::string hex8(int code) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(code));
  return text;
}

}  // namespace

DevicesMonitorLinux::DevicesMonitorLinux() : DevicesMonitorLinux(Options{}) {}

// The callbacks capture this, so the watcher must not run them once the members are gone; the
// destructor's stop() sees to that. Audio has no event source of its own here: the watcher's
// change callback arms kAudioTimer directly.
DevicesMonitorLinux::DevicesMonitorLinux(Options options)
    : m_options(std::move(options)),
      m_watcher("WINDEVS",
                {
                    [this] { onReady(); },
                    [](gn::VoE::PulseWatcher::Failure failure, int code) {
                      // A machine without a sound server is a set-up, not a fault.
                      if (gn::VoE::PulseWatcher::noServer(failure, code))
                        LOG_INF("No sound server: sound devices are not followed");
                      else if (failure == gn::VoE::PulseWatcher::Failure::connect)
                        LOG_FLT("Failed to create audio audio device enumerator (%s)", hex8(code).c_str());
                      else
                        LOG_FLT("Failed to register audio endpoint notification callback (%s)", hex8(code).c_str());
                    },
                    [this] { m_watcher.arm(kAudioTimer, m_options.audioDelay); },
                    [this](int timer) { onFired(timer); },
                    [this] { onFinished(); },
                }) {}

// Members declared after m_watcher are destroyed before it, so it is stopped here while the lists,
// the lock and the event sources its callbacks use still exist.
DevicesMonitorLinux::~DevicesMonitorLinux() { m_watcher.stop(); }

void DevicesMonitorLinux::start() {
  // Makes start() usable as a restart: the old run ends and the scanned flags are cleared before
  // the new one begins.
  stop();
  if (!m_watcher.start()) {
    LOG_FLT("Failed to create devices monitor thread");
    return;
  }
  // Without preferences the volumes keep what they held, which is 100 on a first start.
  if (const auto* p = Application::App::getPreferences()) {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    m_recordVolume = static_cast<int>(p->audio.mic_volume);
    m_playoutVolume = static_cast<int>(p->audio.speakers_volume);
  }
}

void DevicesMonitorLinux::stop() {
  m_watcher.stop();
  std::unique_lock<std::shared_mutex> guard(m_lock);
  // Only the flags are cleared. The getters go on returning the last lists, and a rescan after a
  // restart that finds the same devices sets its flag again but notifies nobody.
  m_videoScanned = m_audioScanned = m_displaysScanned = false;
}

// Opens the event sources on the loop thread that will read them. Either may be null, in which
// case its list has no events to follow.
void DevicesMonitorLinux::onReady() {
  m_cameraEvents = detail::CameraEvents::open();
  if (m_cameraEvents)
    m_watcher.watch(m_cameraEvents->fd(), [this] {
      // read() empties the queue even when nothing relevant came, otherwise the descriptor would
      // stay readable and wake the loop again.
      if (m_cameraEvents->read()) m_watcher.arm(kVideoTimer, m_options.videoDelay);
    });
  if (m_options.displays) m_displayEvents = detail::DisplayEvents::open();
  if (m_displayEvents)
    m_watcher.watch(m_displayEvents->fd(), [this] {
      if (m_displayEvents->read()) m_watcher.arm(kDisplayTimer, m_options.displayDelay);
    });
  // The first scans need no event: they fill the lists with what was already plugged in.
  m_watcher.arm(kVideoTimer, m_options.startDelay);
  m_watcher.arm(kAudioTimer, m_options.startDelay);
  m_watcher.arm(kDisplayTimer, m_options.startDelay);
}

void DevicesMonitorLinux::onFinished() {
  m_cameraEvents.reset();
  m_displayEvents.reset();
}

void DevicesMonitorLinux::onFired(int timer) {
  if (timer == kVideoTimer) refreshVideoDevices();
  if (timer == kAudioTimer) refreshAudioDevices();
  if (timer == kDisplayTimer) refreshDisplays();
}

// Runs from the video timer and, through rescanVideoDevices(), on the caller's thread. The camera
// source is called before m_lock is taken, so a slow answer does not hold up the getters.
void DevicesMonitorLinux::refreshVideoDevices() {
  if (!m_options.cameras) return;
  auto cameras = m_options.cameras();
  // No answer differs from an empty one: nullopt leaves the list and its flag untouched, while an
  // empty vector counts as a scan and clears the list.
  if (!cameras) return;
  LOG_DBG("refreshVideoDevices count = %d", static_cast<int>(cameras->size()));
  bool changed = false;
  {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    m_videoScanned = true;
    if (*cameras != m_videoDevices) {
      m_videoDevices = std::move(*cameras);
      changed = true;
    }
  }
  // Posted after the lock is released, so listeners that call the getters do not meet a lock held
  // by this scan.
  if (changed) post(&DevicesMonitorListener::onVideoDevicesChanged);
}

void DevicesMonitorLinux::refreshAudioDevices() {
  gn::VoE::PulseEndpoints endpoints;
  // An answer cut short still counts: it lists what the server has now.
  m_watcher.list(endpoints);
  // Counts each rescan, including those that find nothing new.
  ++m_audioRescans;
  AudioDevices found{endpoints.playoutNames(), endpoints.defaultPlayout.name, endpoints.recordNames(),
                     endpoints.defaultRecord.name};
  bool changed = false;
  {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    m_audioScanned = true;
    // The comparison covers both name lists, their order and both defaults, so a new default
    // device alone is a change.
    if (!(found == m_audioDevices)) {
      m_audioDevices = std::move(found);
      changed = true;
    }
  }
  if (changed) post(&DevicesMonitorListener::onAudioDevicesChanged);
}

void DevicesMonitorLinux::refreshDisplays() {
  // Without display events or a screen capture instance the flag stays as it was, so hasDisplays()
  // does not turn true.
  if (!m_displayEvents || !tb::capture::ScreenCapture::instance()) return;
  std::vector<Display> found = m_displayEvents->monitors();
  bool changed = false;
  {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    m_displaysScanned = true;
    if (found != m_displays) {
      m_displays = std::move(found);
      changed = true;
    }
  }
  if (changed) post(&DevicesMonitorListener::onDisplaysChanged);
}

// Needs the monitor to be owned by a shared_ptr, as create() arranges; otherwise
// shared_from_this() throws. The captured reference keeps the monitor alive until the UI thread
// has run the call.
void DevicesMonitorLinux::post(void (DevicesMonitorListener::*call)()) {
  std::shared_ptr<DevicesMonitor> self = shared_from_this();
  Application::runOnUIThread([self, call] { self->notify([call](DevicesMonitorListener* l) { (l->*call)(); }); });
}

bool DevicesMonitorLinux::hasVideoDevices() const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_videoScanned;
}
std::vector<gn::ViE::Device> DevicesMonitorLinux::getVideoDevices() const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_videoDevices;
}
bool DevicesMonitorLinux::hasAudioDevices() const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_audioScanned;
}
AudioDevices DevicesMonitorLinux::getAudioDevices() const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_audioDevices;
}
bool DevicesMonitorLinux::hasDisplays() const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_displaysScanned;
}
std::vector<Display> DevicesMonitorLinux::getDisplays() const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return m_displays;
}

bool DevicesMonitorLinux::isVolumeSettable(const std::string&, bool) const { return true; }

// The device name is ignored: there is one volume per direction, shared by all devices.
int DevicesMonitorLinux::getVolume(const std::string&, bool isRecord) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  return isRecord ? m_recordVolume : m_playoutVolume;
}

// Without an audio feature the new value is dropped, not remembered: at 100, setting 40 with no
// session leaves getVolume() at 100. The lock covers only the store, so the feature is called
// without it.
void DevicesMonitorLinux::setVolume(const std::string&, bool isRecord, int volume) {
  auto feature = currentAudioFeature();
  if (!feature) return;
  {
    std::unique_lock<std::shared_mutex> guard(m_lock);
    (isRecord ? m_recordVolume : m_playoutVolume) = volume;
  }
  if (isRecord)
    feature->setRecordingVolume(volume);
  else
    feature->setPlayoutVolume(volume);
}

// Pushes the remembered volume again without changing it, for instance to a feature that has not
// received it yet. getVolume() takes the lock itself, so none may be held here.
void DevicesMonitorLinux::applyVolume(const std::string& deviceName, bool isRecord) {
  auto feature = currentAudioFeature();
  if (!feature) return;
  const int volume = getVolume(deviceName, isRecord);
  if (isRecord)
    feature->setRecordingVolume(volume);
  else
    feature->setPlayoutVolume(volume);
}

}  // namespace Devices
