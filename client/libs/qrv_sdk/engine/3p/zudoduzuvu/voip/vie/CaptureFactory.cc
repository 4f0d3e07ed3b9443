/*
 * Keeps the process-wide choice of capture engine in one mutex-guarded state object and builds
 * device lists and capture modules. initialise settles the choice from the environment and from
 * whether the Media Foundation helper comes up complete; the createDeviceInfo overloads go through
 * makeDeviceInfo, which maps a kind to one of the makers in DeviceInfo.cc unless a maker was set.
 * Capture modules depend on their arguments alone, not on this state. The mutex is not recursive,
 * so code that holds it must not call another entry that locks.
 */
#include "voip/vie/CaptureFactory.h"

#include <cstdlib>
#include <mutex>

#include "common/Logger.h"
#include "modules/video_capture/video_capture.h"
#include "modules/video_capture/video_capture_factory.h"
#include "voip/vie/DeviceInfo.h"
#include "voip/vie/MFCapture.h"
#include "voip/vie/VoIPException.h"
#include "voip/voe/WebRtcGuard.h"

namespace gn {
namespace ViE {

namespace {

struct FactoryState {
  std::mutex lock;
  int32_t engine = CaptureFactory::kMixed;
  bool forced = false;
  bool initialised = false;
  bool backendStarted = false;
  bool backendAvailable = true;
  CaptureFactory::DeviceInfoMaker maker;
};

FactoryState& state() {
  // Built on first use; the language makes that construction thread-safe, so callers need no
  // set-up before taking the lock.
  static FactoryState s;
  return s;
}

std::shared_ptr<DeviceInfo> makeDeviceInfo(int32_t kind, bool backendStarted) {
  CaptureFactory::DeviceInfoMaker maker;
  {
    std::lock_guard<std::mutex> guard(state().lock);
    // Copied so that the maker runs unlocked: one that calls back into CaptureFactory would
    // otherwise deadlock.
    maker = state().maker;
  }
  if (maker) return maker(kind, backendStarted);
  switch (kind) {
    case CaptureFactory::kBackend: return makeMFDeviceInfo();
    case CaptureFactory::kMixed: return makeMixDeviceInfo(backendStarted);
    default: return makeDeviceInfoProxy();
  }
}

}  // namespace

void CaptureFactory::initialise() {
  FactoryState& s = state();
  std::unique_lock<std::mutex> guard(s.lock);
  if (s.initialised) return;
  if (const char* value = std::getenv("ZV_VIE_CAPTURE_ENGINE")) {
    const std::string engine(value);
    if (engine == "dshow") {
      LOG_EVT("Forcing capture engine to DirectShow");
      s.engine = kWebRtc;
      s.forced = true;
      s.initialised = true;
      return;
    }
    // Unlike "dshow", which returns early, this goes on to the start below, because engine 0 needs
    // the back end running.
    if (engine == "mf") {
      LOG_EVT("Forcing capture engine to MediaFoundation");
      s.engine = kBackend;
      s.forced = true;
    } else {
      LOG_WRN("Unknown engine in ZV_VIE_CAPTURE_ENGINE: [%s]", value);
    }
  }
  if ((s.engine == kBackend || s.engine == kMixed) && !s.backendStarted) {
    MFHelper::create();
    MFHelper* helper = MFHelper::instance();
    if (!s.backendAvailable || !helper || !helper->isComplete()) {
      LOG_EVT("Media Foundation isn't supported, returning to DirectShow");
    } else {
      LOG_EVT("Media Foundation is supported");
      s.backendStarted = true;
    }
    // A failed start overrides even a forced "mf": engine becomes 1 while forced stays true, so
    // nextCaptureEngine still returns false.
    if (!s.backendStarted) s.engine = kWebRtc;
  }
  s.initialised = true;
}

void CaptureFactory::shutdown() {
  FactoryState& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.initialised) return;
  // Tests for the helper rather than for backendStarted, since a failed start can leave an
  // incomplete helper that must go too. engine and forced keep their values.
  if (MFHelper::instance()) MFHelper::destroy();
  s.backendStarted = false;
  s.initialised = false;
}

int32_t CaptureFactory::getCaptureEngine() {
  std::lock_guard<std::mutex> guard(state().lock);
  return state().engine;
}

// Stores the number only: it starts or stops nothing and checks neither the range nor forced.
void CaptureFactory::setCaptureEngine(int32_t engine) {
  std::lock_guard<std::mutex> guard(state().lock);
  state().engine = engine;
}

// Only proposes an engine; the state changes when the caller passes the result to
// setCaptureEngine. When this returns false, the argument is left untouched.
bool CaptureFactory::nextCaptureEngine(int32_t& engine) {
  std::lock_guard<std::mutex> guard(state().lock);
  if (state().forced) return false;
  engine = state().engine != kBackend ? kBackend : kWebRtc;
  return true;
}

std::shared_ptr<DeviceInfo> CaptureFactory::createDeviceInfo() {
  int32_t engine;
  bool started;
  {
    // One lock for both values, so that they belong together; it is released before makeDeviceInfo
    // takes the same mutex.
    std::lock_guard<std::mutex> guard(state().lock);
    engine = state().engine;
    started = state().backendStarted;
  }
  if (engine == kBackend && started) return makeDeviceInfo(kBackend, started);
  if (engine == kWebRtc) return makeDeviceInfo(kWebRtc, started);
  // Engine 0 without a started back end ends here too: kind 2 with started false makes the default
  // merge hold the media engine's cameras alone.
  return makeDeviceInfo(kMixed, started);
}

std::shared_ptr<DeviceInfo> CaptureFactory::createDeviceInfo(int32_t engine) {
  const bool started = isBackendStarted();
  if (engine == kBackend) return makeDeviceInfo(kBackend, started);
  if (engine == kMixed) return makeDeviceInfo(kMixed, started);
  return makeDeviceInfo(kWebRtc, started);
}

rtc::scoped_refptr<webrtc::VideoCaptureModule> CaptureFactory::createCaptureModule(bool directShowDevice,
                                                                                   const std::string& uniqueId) {
  if (directShowDevice) return createWebRTCCaptureModule(uniqueId);
  try {
    // A VoIPException becomes a logged null result; other exception types pass through to the
    // caller.
    return MFCaptureModule::create(uniqueId);
  } catch (const VoIPException& e) {
    LOG_FLT("%s", e.what());
    return nullptr;
  }
}

rtc::scoped_refptr<webrtc::VideoCaptureModule> CaptureFactory::createWebRTCCaptureModule(const std::string& uniqueId) {
  return webrtc::VideoCaptureFactory::Create(uniqueId.c_str());
}

bool CaptureFactory::isForced() {
  std::lock_guard<std::mutex> guard(state().lock);
  return state().forced;
}

bool CaptureFactory::isInitialised() {
  std::lock_guard<std::mutex> guard(state().lock);
  return state().initialised;
}

bool CaptureFactory::isBackendStarted() {
  std::lock_guard<std::mutex> guard(state().lock);
  return state().backendStarted;
}

void CaptureFactory::setBackendAvailable(bool available) {
  std::lock_guard<std::mutex> guard(state().lock);
  state().backendAvailable = available;
}

void CaptureFactory::setDeviceInfoMaker(DeviceInfoMaker maker) {
  std::lock_guard<std::mutex> guard(state().lock);
  state().maker = std::move(maker);
}

void CaptureFactory::resetState() {
  if (MFHelper::instance()) MFHelper::destroy();
  std::lock_guard<std::mutex> guard(state().lock);
  FactoryState& s = state();
  s.engine = kMixed;
  s.forced = false;
  s.initialised = false;
  s.backendStarted = false;
  s.backendAvailable = true;
  s.maker = nullptr;
}

}  // namespace ViE
}  // namespace gn
