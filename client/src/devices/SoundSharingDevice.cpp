/*
 * Decides whether the computer's sound can be shared by asking two replaceable questions: does the
 * preference allow it, and which monitor source belongs to the default output. The default answer
 * to the second opens a short-lived PulseAudio connection and runs its loop on the calling thread
 * until the answers or a deadline arrive. Nothing is cached, so each check reflects the server at
 * that moment. prepareDevice() makes the same check and reports the result later through the
 * listeners.
 */
#include "devices/SoundSharingDevice.h"

#include <pulse/pulseaudio.h>

#include <chrono>

#include "adm/PulseEndpoints.h"
#include "registry/AppRegistry.h"
#include "application/MessageWindow.h"
#include "common/Logger.h"
#include "preferences/Preferences.h"

namespace Devices {

namespace {

// One budget for the connection and all three queries together, not for each.
constexpr std::chrono::milliseconds kServerTimeout{1000};

using gn::VoE::runLoopUntil;

// One answer of the server, written by its callback.
struct Answer {
  // Kept apart from text because the server can answer without a name: done with an empty text
  // means "none", not "still waiting".
  bool done = false;
  std::string text;
};

// Waits for an operation's answer and releases it; false without one.
bool await(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline, pa_operation* op, const Answer& answer) {
  // Accepts null so that a request that could not be made, or was skipped, reads as unanswered.
  if (!op) return false;
  const bool answered = runLoopUntil(loop, deadline, [&] { return answer.done; });
  // The callback writes into an Answer on the caller's stack; cancelling keeps a late reply from
  // reaching it.
  if (!answered) pa_operation_cancel(op);
  pa_operation_unref(op);
  return answered;
}

bool preferenceAllows() {
  const Controllers::Preferences* p = Application::App::getPreferences();
  // Missing preferences count as allowed.
  return !p || p->screen_sharing.sound_sharing;
}

std::function<std::shared_ptr<SoundSharingDevice>()>& maker() {
  static std::function<std::shared_ptr<SoundSharingDevice>()> m;
  return m;
}

}  // namespace

std::shared_ptr<SoundSharingDevice> SoundSharingDevice::create() {
  if (maker()) return maker()();
  return std::make_shared<SoundSharingDeviceLinux>();
}

void SoundSharingDevice::setMaker(std::function<std::shared_ptr<SoundSharingDevice>()> m) { maker() = std::move(m); }

// Each unset function gets its own default, so either can be replaced alone.
SoundSharingDeviceLinux::SoundSharingDeviceLinux(Environment environment) : env_(std::move(environment)) {
  if (!env_.allowed) env_.allowed = preferenceAllows;
  if (!env_.defaultMonitor) env_.defaultMonitor = askDefaultMonitor;
}

bool SoundSharingDeviceLinux::isSupported() const {
  // The preference is asked first, which spares the wait for the sound server when sharing is
  // turned off.
  if (!env_.allowed()) {
    LOG_INF("[SoundSharing] computer sound is not offered: turned off in the preferences");
    return false;
  }
  if (env_.defaultMonitor().empty()) {
    LOG_INF("[SoundSharing] computer sound is not offered: the sound server has no default output to take it from");
    return false;
  }
  return true;
}

bool SoundSharingDeviceLinux::isDeviceReady() { return !env_.defaultMonitor().empty(); }

void SoundSharingDeviceLinux::prepareDevice() {
  // The state is taken now and delivered as it was, even if the default output changes before the
  // UI thread runs the task.
  const State state = isDeviceReady() ? State::stopped : State::failed;
  LOG_INF("[SoundSharing] device %s", state == State::stopped ? "ready" : "not ready");
  // Told afterwards, as a device tells of a change: the caller is still
  // setting up what waits for the answer.
  std::weak_ptr<SoundSharingDevice> weak = weak_from_this();
  // The weak reference lets the device go away meanwhile; the report is then dropped.
  Application::runOnUIThread([weak, state] {
    if (auto self = weak.lock()) self->notify([state](SoundSharingDeviceListener* l) { l->onStateChanged(state); });
  });
}

// Follows a chain of three queries, each needing the previous name: the server gives sink "out",
// the sink gives source "out.monitor", and the last query confirms that source. Any missing link
// or timeout leaves the result empty.
std::string SoundSharingDeviceLinux::askDefaultMonitor() {
  const auto deadline = std::chrono::steady_clock::now() + kServerTimeout;
  std::string monitor;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return monitor;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Quorvane");
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
      runLoopUntil(loop, deadline,
               [&] {
                 auto s = pa_context_get_state(context);
                 // A failed connection ends the wait early as well, hence the second check for
                 // READY below.
                 return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
               }) &&
      pa_context_get_state(context) == PA_CONTEXT_READY) {
    // The default sink, then its monitor, then whether that source exists.
    Answer sink;
    pa_operation* op = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* data) {
          auto* a = static_cast<Answer*>(data);
          if (info && info->default_sink_name) a->text = info->default_sink_name;
          a->done = true;
        },
        &sink);
    Answer source;
    if (await(loop, deadline, op, sink) && !sink.text.empty()) {
      op = pa_context_get_sink_info_by_name(
          context, sink.text.c_str(),
          [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* a = static_cast<Answer*>(data);
            if (info && info->monitor_source_name) a->text = info->monitor_source_name;
            // PulseAudio calls this once per entry and once more with eol set, negative on an
            // error. Only that last call completes the answer.
            if (eol) a->done = true;
          },
          &source);
    } else {
      // await() has already released the operation; null makes the next await() return false
      // instead of using it again.
      op = nullptr;
    }
    Answer exists;
    if (await(loop, deadline, op, source) && !source.text.empty()) {
      op = pa_context_get_source_info_by_name(
          context, source.text.c_str(),
          [](pa_context*, const pa_source_info* info, int eol, void* data) {
            auto* a = static_cast<Answer*>(data);
            if (info && info->name) a->text = info->name;
            if (eol) a->done = true;
          },
          &exists);
      if (await(loop, deadline, op, exists)) monitor = exists.text;
    }
  }
  // The context uses the loop's API, so it is released before the loop is freed.
  if (context) {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_mainloop_free(loop);
  return monitor;
}

}  // namespace Devices
