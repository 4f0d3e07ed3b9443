/*
 * Builds analytics events and passes them to a dispatcher that works on its own worker. `start`
 * creates the dispatcher, and until then events are logged as undeliverable and dropped. App
 * events are sent directly and counted in `pendingSends_`, which `waitForComplete` watches; the
 * meeting, login and purchase events are queued and not counted. A "session_gen" event may first
 * open a new session, whose id goes into the dispatcher's context. Clock, random source, versions
 * and preferences come through replaceable functions.
 */
#include "analytics/AnalyticsController.h"

#include <openssl/rand.h>

#include <algorithm>
#include <ctime>
#include <iterator>

#include "analytics/Analytics.h"
#include "apigate/CPUInfo.h"
#include "meeting/MeetingTypes.h"
#include "registry/AppRegistry.h"
#include "application/MessageWindow.h"
#include "async/WaitForWithTimeoutTask.h"
#include "common/Logger.h"
#include "common/VersionText.h"
#include "platform/PlatformLinux.h"
#include "preferences/Preferences.h"

namespace Controllers {

namespace {

using tb::Analytics::Dispatcher;
using tb::Analytics::Event;

// Reads the local wall clock as if it were UTC: two hours east of UTC the result is 7200 above
// `time()`. It is fit for differences between two local times, not as a real timestamp, and it
// jumps when the local offset changes.
int64_t localSecondsNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return static_cast<int64_t>(::timegm(&local));
}

}  // namespace

// Bytes 6 and 8 are partly overwritten with the version and variant bits of a random UUID: 0xff
// becomes 0x4f in byte 6 and 0xbf in byte 8. Dashes before bytes 4, 6, 8 and 10 give the
// 8-4-4-4-12 form, 36 characters in lower case.
std::string uuidV4Text(const uint8_t (&bytes)[16]) {
  uint8_t b[16];
  std::copy(std::begin(bytes), std::end(bytes), b);
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += hex[b[i] >> 4];
    out += hex[b[i] & 0x0f];
  }
  return out;
}

AnalyticsController::AnalyticsController() : dispatchPeriod_(Dispatcher::kDefaultPeriod) {
  neighbours_.meetingState = [] { return Application::App::getMeetingState(); };
  neighbours_.preferences = []() -> const Preferences* { return Application::App::getPreferences(); };
  neighbours_.appVersion = [] { return Application::App::instance().getVersion(); };
  neighbours_.osVersion = [] { return PlatformLinux::instance().getOSVersion(); };
  neighbours_.localNow = localSecondsNow;
  // `RAND_bytes` returns 1 on success; any other result has to count as failure, because the
  // buffer then holds no usable random bytes.
  neighbours_.random = [](uint8_t* bytes, size_t count) { return RAND_bytes(bytes, static_cast<int>(count)) == 1; };
}

AnalyticsController::~AnalyticsController() {
  // The dispatcher's timer lives on the worker's loop: it goes first.
  dispatcher_.reset();
}

// Functions left empty in `n` keep their present value, so a caller can replace the clock alone.
void AnalyticsController::setNeighbours(Neighbours n) {
  if (n.meetingState) neighbours_.meetingState = std::move(n.meetingState);
  if (n.preferences) neighbours_.preferences = std::move(n.preferences);
  if (n.appVersion) neighbours_.appVersion = std::move(n.appVersion);
  if (n.osVersion) neighbours_.osVersion = std::move(n.osVersion);
  if (n.localNow) neighbours_.localNow = std::move(n.localNow);
  if (n.random) neighbours_.random = std::move(n.random);
}

void AnalyticsController::start() {
  LOG_DBG("[analytics] AnalyticsController::start");
  // The worker is started first because the dispatcher receives it in `init`. An old dispatcher is
  // destroyed before the new one is constructed, so the two never exist together.
  worker_.start();
  dispatcher_.reset();
  dispatcher_ = std::make_unique<Dispatcher>(dispatchPeriod_);
  dispatcher_->init(&worker_, providers_);
}

void AnalyticsController::stop() {
  LOG_DBG("[analytics] AnalyticsController::stop");
  // The order matters: the worker is told to stop and joined before the dispatcher is destroyed,
  // so nothing runs on the worker while the dispatcher goes away. The polling after that ends when
  // `poll` returns false, or after 100 rounds at the latest.
  worker_.stop(false);
  worker_.join();
  dispatcher_.reset();
  // The worker has ended: the closing steps of the requests cancelled above
  // run here, so that no request outlives the controller half-closed.
  for (int i = 0; i < 100 && worker_.poll(true); ++i) {
  }
}

std::string AnalyticsController::keyName(int kind) const {
  // Attribute names are taken from the first provider. Without a dispatcher or a provider the name
  // is an empty string.
  if (!dispatcher_ || providers_.empty()) return {};
  return dispatcher_->keyName(providers_.begin()->first, kind);
}

Event AnalyticsController::makeEvent(const std::string& category, const std::string& action,
                                     const std::string& label, const std::string& value) {
  const Preferences* prefs = neighbours_.preferences();
  Event event;
  event.attributes[keyName(tb::Analytics::Category)] = category;
  event.attributes[keyName(tb::Analytics::Action)] = action;
  event.attributes[keyName(tb::Analytics::Label)] = label;
  event.attributes[keyName(tb::Analytics::Value)] = value;
  event.attributes[keyName(tb::Analytics::Client)] = "desktop";
  // Preferences may be null; the attribute is then still present, with an empty value.
  event.attributes[keyName(tb::Analytics::SubscriptionId)] = prefs ? prefs->identity.subscription_id : std::string();
  event.attributes[keyName(tb::Analytics::Service)] = "qrv";
  return event;
}

void AnalyticsController::deliverEvent(const Event& event, bool queued, Completion completion) {
  if (!dispatcher_) {
    if (queued) {
      LOG_FLT("[analytics] Couldn't post event - no dispatcher");
    } else {
      LOG_FLT("[analytics] Couldn't send event - no dispatcher");
    }
    return;
  }
  tb::Analytics::Handlers handlers = tb::Analytics::handlersFor(std::move(completion));
  if (queued) {
    dispatcher_->post(Dispatcher::Qrv, event, handlers);
  } else {
    dispatcher_->send(Dispatcher::Qrv, event, handlers);
  }
}

void AnalyticsController::postAppEvent(const std::string& action, const std::string& label,
                                       const std::string& value) {
  LOG_DBG("[analytics] postAppEvent %s/%s label \"%s\"", "app_initiation", action.c_str(), label.c_str());
  // A session event takes its own path, which decides whether anything is sent at all; its label
  // is not passed on.
  if (action == "session_gen") {
    onSessionGen(value);
    return;
  }
  Event event = makeEvent("app_initiation", action, label, value);
  deliverEvent(event, false, makeSendCompletion());
}

void AnalyticsController::postEnterMeetingEvent(const std::string& action, const std::string& label) {
  LOG_DBG("[analytics] postAppEvent %s/%s label \"%s\"", "enter_meeting", action.c_str(), label.c_str());
  deliverEvent(makeEvent("enter_meeting", action, label, ""), true, {});
}

void AnalyticsController::postPostMeetingPopupEvent(const std::string& action, const std::string& label,
                                                    const std::string& value) {
  LOG_DBG("[analytics] postAppEvent %s/%s label \"%s\"", "post_meeting_popup", action.c_str(), label.c_str());
  deliverEvent(makeEvent("post_meeting_popup", action, label, value), true, {});
}

void AnalyticsController::postInMeetingEvent(const std::string& action, const std::string& label) {
  LOG_DBG("[analytics] postAppEvent %s/%s label \"%s\"", "in_meeting", action.c_str(), label.c_str());
  deliverEvent(makeEvent("in_meeting", action, label, ""), true, {});
}

void AnalyticsController::postLoginEvent(const std::string& action, const std::string& label) {
  LOG_DBG("[analytics] postAppEvent %s/%s label \"%s\"", "login", action.c_str(), label.c_str());
  deliverEvent(makeEvent("login", action, label, ""), true, {});
}

void AnalyticsController::postPurchaseEvent(const std::string& action, const std::string& label) {
  LOG_DBG("[analytics] postAppEvent %s/%s label \"%s\"", "purchase", action.c_str(), label.c_str());
  deliverEvent(makeEvent("purchase", action, label, ""), true, {});
}

void AnalyticsController::postMeetingTeamchatEvent(const std::string& action) {
  LOG_DBG("[analytics] postAppEvent %s/%s label \"%s\"", "meeting_teamchat", action.c_str(), "");
  deliverEvent(makeEvent("meeting_teamchat", action, "", ""), true, {});
}

// The send is counted here, before it is handed over, so a completion cannot come ahead of its own
// count. `weak_from_this` needs the controller to be held by a `shared_ptr`; otherwise `lock`
// gives null and the count would never go down.
AnalyticsController::Completion AnalyticsController::makeSendCompletion() {
  ++pendingSends_;
  // Weak: the completion waits inside the dispatcher, which the controller owns.
  std::weak_ptr<AnalyticsController> weak = weak_from_this();
  return [weak](bool) {
    if (auto self = weak.lock()) self->onSendCompleted();
  };
}

void AnalyticsController::onSendCompleted() {
  std::weak_ptr<AnalyticsController> weak = weak_from_this();
  // The count is lowered on the UI thread, whichever thread the completion came from. The
  // controller may be gone by the time this runs, hence the second `lock`, and the check for > 0
  // keeps the count from going negative.
  Application::runOnUIThread([weak] {
    auto self = weak.lock();
    if (self && self->pendingSends_ > 0) --self->pendingSends_;
  });
}

void AnalyticsController::onSessionGen(const std::string& value) {
  const int64_t now = neighbours_.localNow();
  // The clock gives seconds and the limit is in milliseconds: checks 40 seconds apart compare
  // 40000 with `kSessionGapMs`. The first check is always due.
  const bool due = !lastSessionCheck_ || (now - *lastSessionCheck_) * 1000 >= kSessionGapMs;
  // Stored before the early return, so the gap runs from the last check, not from the last
  // session. A check that is not due, or that falls in a running meeting, starts the gap again.
  lastSessionCheck_ = now;
  if (!due || neighbours_.meetingState() == Meeting::kMeetingRunning) return;

  uint8_t bytes[16];
  // On failure the previous session id stays in place and no event is sent.
  if (!neighbours_.random(bytes, sizeof bytes)) {
    LOG_FLT("[analytics] Couldn't start a session: the random generator failed");
    return;
  }
  sessionId_ = uuidV4Text(bytes);

  const Preferences* prefs = neighbours_.preferences();
  const CPUInfo& cpu = CPUInfo::get();
  Event event;
  event.attributes[keyName(tb::Analytics::Category)] = "app_initiation";
  event.attributes[keyName(tb::Analytics::Action)] = "session_gen";
  event.attributes[keyName(tb::Analytics::Value)] = value;
  event.attributes[keyName(tb::Analytics::OsPlatform)] = "linux";
  event.attributes[keyName(tb::Analytics::OsVersion)] = Version::toString(neighbours_.osVersion());
  event.attributes[keyName(tb::Analytics::AppVersion)] = Version::toString(neighbours_.appVersion());
  event.attributes[keyName(tb::Analytics::Processor)] = cpu.vendor + " " + cpu.brand;
  event.attributes[keyName(tb::Analytics::DeviceId)] = prefs ? prefs->personal_number.guid : std::string();

  tb::Analytics::Attributes context;
  context[keyName(tb::Analytics::SessionId)] = sessionId_;
  context[keyName(tb::Analytics::ShortMessage)] = std::string("qrv") + " desktop event";
  if (dispatcher_) {
    // The context is set before the event is delivered, so the dispatcher already holds the new
    // session id when the event reaches it.
    dispatcher_->setContext(context);
  } else {
    LOG_FLT("[analytics] Couldn't set context - no dispatcher");
  }
  deliverEvent(event, false, makeSendCompletion());
}

void AnalyticsController::waitForComplete(std::function<void(bool)> callable) {
  LOG_EVT("[analytics] Wait for complete");
  // With nothing pending the callable runs at once, inside this call; otherwise it runs later from
  // `endWait`.
  if (pendingSends_ == 0) {
    callable(false);
    return;
  }
  waiters_.push_back(std::move(callable));
  // Only the first waiter starts a timed wait and later ones join it: three calls during one wait
  // make one task, and `endWait` then calls all three.
  if (waiters_.size() != 1) return;
  std::weak_ptr<AnalyticsController> weak = weak_from_this();
  async::waitForWithTimeout(
      [weak] {
        // A destroyed controller also ends the wait, so the task does not go on until its timeout
        // for an object that is gone.
        auto self = weak.lock();
        return !self || self->pendingSends_ == 0;
      },
      [weak](bool met) {
        if (auto self = weak.lock()) self->endWait(met);
      },
      kWaitForCompleteMs);
}

void AnalyticsController::endWait(bool met) {
  LOG_EVT("[analytics] Completed. Success=%s", met ? "yes" : "no");
  std::vector<std::function<void(bool)>> waiters;
  // The list is emptied before the callables run. One that calls `waitForComplete` again then
  // starts a new wait and does not change the list being walked.
  waiters.swap(waiters_);
  for (auto& callable : waiters) callable(false);
}

}  // namespace Controllers
