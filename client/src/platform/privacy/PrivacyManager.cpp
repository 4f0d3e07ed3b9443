#include "platform/privacy/PrivacyManager.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <pulse/pulseaudio.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "adm/PulseEndpoints.h"
#include "registry/AppRegistry.h"
#include "common/Logger.h"
#include "i18n/Translate.h"

namespace {

// UI thread only, like the manager.
PrivacyManager::TestHooks& hooks() {
  static PrivacyManager::TestHooks h;
  return h;
}

std::function<void(const PrivacyManager::AccessBox&)>& boxShower() {
  static std::function<void(const PrivacyManager::AccessBox&)> shower;
  return shower;
}

// How long the sound server may take to accept or refuse the probe stream.
constexpr auto kMicrophoneProbeTimeout = std::chrono::seconds(3);

enum class MicrophoneProbe { allowed, denied };

using gn::VoE::runLoopUntil;

void logConnectFailure(int error) {
  // No sound server on this machine: a set-up, not a fault.
  if (error == PA_ERR_CONNECTIONREFUSED)
    LOG_INF("No sound server to check the microphone with (%s)", pa_strerror(error));
  else
    LOG_FLT("Failed to connect to the sound server (%s)", pa_strerror(error));
}

// Opens a short record stream on the server's default source and closes it.
// Only a refusal ("access denied", from the connection or the stream) denies.
MicrophoneProbe probeMicrophone() {
  if (hooks().denyMicrophone) return MicrophoneProbe::denied;
  const auto deadline = std::chrono::steady_clock::now() + kMicrophoneProbeTimeout;
  MicrophoneProbe answer = MicrophoneProbe::allowed;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) {
    LOG_FLT("Failed to create the sound server main loop");
    return answer;
  }
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Quorvane");
  pa_stream* stream = nullptr;
  if (!context) {
    LOG_FLT("Failed to create the sound server context");
  } else if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    logConnectFailure(pa_context_errno(context));
  } else {
    bool settled = runLoopUntil(loop, deadline, [&] {
      auto s = pa_context_get_state(context);
      return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!settled) {
      LOG_FLT("The sound server did not answer the microphone check");
    } else if (pa_context_get_state(context) != PA_CONTEXT_READY) {
      int error = pa_context_errno(context);
      if (error == PA_ERR_ACCESS)
        answer = MicrophoneProbe::denied;
      else
        logConnectFailure(error);
    } else {
      const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
      stream = pa_stream_new(context, "Microphone check", &spec, nullptr);
      if (!stream || pa_stream_connect_record(stream, nullptr, nullptr, PA_STREAM_NOFLAGS) < 0) {
        LOG_FLT("Failed to initialize recording client (%s)", pa_strerror(pa_context_errno(context)));
      } else {
        settled = runLoopUntil(loop, deadline, [&] {
          auto s = pa_stream_get_state(stream);
          return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
        });
        int error = pa_context_errno(context);
        if (!settled)
          LOG_FLT("The sound server did not open the recording stream in time");
        else if (pa_stream_get_state(stream) == PA_STREAM_READY)
          ;  // opened: allowed
        else if (error == PA_ERR_ACCESS)
          answer = MicrophoneProbe::denied;
        else if (error == PA_ERR_NOENTITY)
          LOG_INF("Failed to find the default recording device (%s)", pa_strerror(error));
        else
          LOG_FLT("Failed to initialize recording client (%s)", pa_strerror(error));
      }
    }
  }
  if (stream) {
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }
  if (context) {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_mainloop_free(loop);
  return answer;
}

// A camera answer that tells a machine without cameras from refused ones: only
// the latter is worth the box that asks the user to allow access.
enum class CameraProbe { accessible, noCamera, notOpened };

// The "videoN" nodes of the folder in numeric order.
std::vector<std::filesystem::path> videoNodes(const std::filesystem::path& folder) {
  std::vector<std::pair<unsigned long, std::filesystem::path>> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= 5 || name.compare(0, 5, "video") != 0) continue;
    if (!std::all_of(name.begin() + 5, name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    found.emplace_back(std::stoul(name.substr(5)), entry.path());
  }
  std::sort(found.begin(), found.end());
  std::vector<std::filesystem::path> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

// The synthetic test cameras the engine lists when QRV_SYNTHETIC_CAMERAS is
// set: no system refuses them.
bool syntheticCamerasOn() {
  const char* value = std::getenv("QRV_SYNTHETIC_CAMERAS");
  return value && *value;
}

CameraProbe probeCamera() {
  if (hooks().denyCamera) return CameraProbe::notOpened;
  if (syntheticCamerasOn()) return CameraProbe::accessible;
  const std::filesystem::path folder = hooks().videoFolder.empty() ? "/dev" : hooks().videoFolder;
  const auto nodes = videoNodes(folder);
  LOG_EVT("Enumerator found %d video device(s)", static_cast<int>(nodes.size()));
  bool anyFailed = false;
  for (size_t i = 0; i < nodes.size(); ++i) {
    const int fd = ::open(nodes[i].c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      LOG_FLT("Failed to activate video device# %d (%s)", static_cast<int>(i), std::strerror(errno));
      anyFailed = true;
      continue;
    }
    v4l2_capability caps{};
    const int rc = ::ioctl(fd, VIDIOC_QUERYCAP, &caps);
    const int error = errno;
    ::close(fd);
    if (rc < 0) {
      LOG_FLT("Failed to activate video device# %d (%s)", static_cast<int>(i), std::strerror(error));
      anyFailed = true;
      continue;
    }
    // A camera's second node carries metadata and no pictures: not a camera.
    const uint32_t kinds = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    if (!(kinds & (V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_VIDEO_CAPTURE_MPLANE))) continue;
    LOG_EVT("Successfully activated video device# %d", static_cast<int>(i));
    return CameraProbe::accessible;
  }
  return anyFailed ? CameraProbe::notOpened : CameraProbe::noCamera;
}

}  // namespace

void PrivacyManager::setTestHooks(TestHooks h) { hooks() = std::move(h); }

bool PrivacyManager::isMicrophoneAccessible() { return probeMicrophone() == MicrophoneProbe::allowed; }

bool PrivacyManager::isCameraAccessible() { return probeCamera() == CameraProbe::accessible; }

bool PrivacyManager::checkAccess(int32_t kind, bool prompt, const Callback& callback) {
  bool result = true;
  if (kind == kMicrophone) {
    result = isMicrophoneAccessible();
    if (!result && prompt) showAccessRefused(kMicrophone);
  } else if (kind == kCamera) {
    const CameraProbe probe = probeCamera();
    result = probe == CameraProbe::accessible;
    // No camera at all: asking the user to allow one would mislead.
    if (probe == CameraProbe::notOpened && prompt) showAccessRefused(kCamera);
  } else {
    return true;
  }
  if (callback) callback(result);
  return result;
}

void PrivacyManager::showAccessRefused(int32_t kind) {
  if (kind == kMicrophone)
    showAccessBox(I18n::translate("Enable Audio"),
                  I18n::translate("Please enable microphone access for Quorvane in Windows Settings under Privacy or "
                                  "your antivirus software, then restart the application."));
  else if (kind == kCamera)
    showAccessBox(I18n::translate("Enable Video"),
                  I18n::translate("Please enable camera access for Quorvane in Windows Settings under Privacy or "
                                  "your antivirus software, then restart the application."));
}

void PrivacyManager::showAccessBox(const std::string& title, const std::string& text) {
  AccessBox box{text, title, 4, [](const std::string& answer) {
                  if (answer != "restart_application") return;
                  if (hooks().restart)
                    hooks().restart();
                  else
                    Application::App::instance().close(true, true);
                }};
  if (hooks().showBox) {
    hooks().showBox(box);
    return;
  }
  if (boxShower()) boxShower()(box);
}

void PrivacyManager::setBoxShower(std::function<void(const AccessBox&)> shower) { boxShower() = std::move(shower); }
