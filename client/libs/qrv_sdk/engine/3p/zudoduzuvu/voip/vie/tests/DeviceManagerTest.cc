// The capture engine selection and the device manager over a scripted
// device information: capability numbers and their log lines, frame-rate
// adjustment, native capabilities, excluded cameras, and the engine
// fallback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/scoped_refptr.h"
#include "qrv_test/LogCapture.h"
#include "common_video/libyuv/include/webrtc_libyuv.h"
#include "modules/video_capture/video_capture.h"
#include "voip/vie/CaptureFactory.h"
#include "voip/vie/DeviceInfo.h"
#include "voip/vie/DeviceManager.h"
#include "voip/vie/ViEEngine.h"
#include "voip/vie/VoIPException.h"
#include "voip/voe/WebRtcGuard.h"

namespace {

using gn::ViE::CaptureFactory;
using gn::ViE::DevCapability;
using gn::ViE::Device;
using gn::ViE::DeviceManager;
using gn::ViE::PixelFormat;
using webrtc::VideoType;

// One scripted camera. The fields after the name and id let it fail in chosen ways: a count of -1
// makes counting its formats fail even when the list holds some, and unreadable makes its name
// unavailable while it still counts as a device.
struct Camera {
  std::string name;
  std::string uniqueId;
  std::vector<gn::ViE::DeviceInfo::Capability> capabilities;
  int32_t capabilityCount = -2;  // -2: the list's size
  bool unreadable = false;
};

gn::ViE::DeviceInfo::Capability cap(int32_t w, int32_t h, int32_t fps, VideoType type) {
  return {w, h, fps, static_cast<int32_t>(type), false};
}

// Answers from a list of cameras.
class ScriptedDeviceInfo : public gn::ViE::DeviceInfo {
 public:
  explicit ScriptedDeviceInfo(std::vector<Camera> cameras) : m_cameras(std::move(cameras)) {}

  uint32_t numberOfDevices() override { return static_cast<uint32_t>(m_cameras.size()); }
  // An unreadable camera answers -1 like a number past the end, but numberOfDevices still includes
  // it, so a caller meets a failing number inside the valid range.
  int32_t getDeviceName(uint32_t number, char* name, uint32_t nameLength, char* uniqueId, uint32_t uniqueIdLength,
                        char* productId, uint32_t productIdLength) override {
    if (number >= m_cameras.size() || m_cameras[number].unreadable) return -1;
    copy(name, nameLength, m_cameras[number].name);
    copy(uniqueId, uniqueIdLength, m_cameras[number].uniqueId);
    copy(productId, productIdLength, "product");
    return 0;
  }
  // Any capabilityCount other than -2 is handed back as it stands, so -1 in the script looks to
  // the caller just like an unknown id.
  int32_t numberOfCapabilities(const char* uniqueId) override {
    const Camera* c = find(uniqueId);
    if (!c) return -1;
    return c->capabilityCount == -2 ? static_cast<int32_t>(c->capabilities.size()) : c->capabilityCount;
  }
  // The index is checked against the list itself, not against capabilityCount, so a camera
  // scripted with a count of -1 still answers here for the formats it holds.
  int32_t getCapability(const char* uniqueId, uint32_t index, Capability& capability) override {
    const Camera* c = find(uniqueId);
    if (!c || index >= c->capabilities.size()) return -1;
    capability = c->capabilities[index];
    return 0;
  }
  bool isDirectShowDevice(const char*) override { return true; }

 private:
  static void copy(char* out, uint32_t length, const std::string& text) {
    std::strncpy(out, text.c_str(), length);
  }
  // The unique id must match exactly, with no shortening to a device id. The pointer goes into
  // m_cameras, which is not changed after construction, so it stays valid as long as this object.
  const Camera* find(const char* uniqueId) const {
    for (const auto& c : m_cameras)
      if (c.uniqueId == uniqueId) return &c;
    return nullptr;
  }
  std::vector<Camera> m_cameras;
};

// A fresh capture factory for each test, our back end available, and the
// given device information for every kind (null: it cannot be made).
class DeviceManagerTest : public ::testing::Test {
 protected:
  // The selection state is shared by the whole process and initialise reads the environment, so
  // both are cleared before a test can make its first call.
  void SetUp() override {
    ::unsetenv("ZV_VIE_CAPTURE_ENGINE");
    CaptureFactory::resetState();
  }
  // Runs after failed tests too, so a forced engine, a scripted maker or an engine with excluded
  // names does not reach the next test.
  void TearDown() override {
    CaptureFactory::resetState();
    ::unsetenv("ZV_VIE_CAPTURE_ENGINE");
    gn::ViE::Engine::destroy();
    gn::ViE::Engine::setFactory(nullptr);
  }
  // Installs the device information to be handed out from now on. The closure holds the shared
  // pointer, so each request gets the same object, and it notes the requested kind in kinds. Call
  // it again after CaptureFactory::resetState, which drops the maker.
  void script(std::vector<Camera> cameras) {
    auto info = std::make_shared<ScriptedDeviceInfo>(std::move(cameras));
    CaptureFactory::setDeviceInfoMaker([info](int32_t kind, bool) {
      kinds.push_back(kind);
      return info;
    });
  }
  // Keeps the order of logging, so back() on the result is the latest message of that level. On an
  // empty result back() is undefined.
  static std::vector<std::string> messages(qrv_test::ScopedCapture& capture, uint32_t level) {
    std::vector<std::string> out;
    for (const auto& e : capture->entries())
      if (e.level == level) out.push_back(e.message);
    return out;
  }
  // Static so that the maker's closure can reach it without holding the fixture. Nothing empties
  // it between tests; a test that reads it must clear it first.
  static inline std::vector<int32_t> kinds;
};

const std::string kCamPath = "\\\\?\\usb#vid_046d&pid_0825#1#{e5323777-f976-4f5b-9b55-b94699c46e44}\\global";

// Two numberings meet here: the index in the device's own list, used by getDeviceCapability, and
// the manager's number, used by getCapability. Numbers run from the largest size down, then from
// the highest rate down, and equal formats share one.
TEST_F(DeviceManagerTest, CapabilityNumbersAndTheirLogLines) {
  script({{"Cam A",
           kCamPath,
           {cap(1280, 720, 30, VideoType::kI420), cap(1280, 720, 30, VideoType::kI420),
            cap(640, 480, 30, VideoType::kI420), cap(480, 640, 30, VideoType::kI420),
            cap(640, 480, 5, VideoType::kI420), cap(320, 240, 0, VideoType::kI420),
            cap(640, 480, 15, VideoType::kYUY2), cap(640, 480, 30, VideoType::kNV12)}}});
  CaptureFactory::initialise();
  // Must come before the manager: the mapping lines are logged while it is constructed, and they
  // are collected below before any query is made.
  qrv_test::ScopedCapture capture;
  DeviceManager manager;
  const Device camera(kCamPath, "Cam A");
  EXPECT_EQ(camera.deviceId, "usb#vid_046d&pid_0825#1");

  // In [7:2] the 7 is the index in the device's list and the 2 is the manager's number. NV12 at 30
  // fps stands seventh in the list but comes before YUY2 at 15 fps, which gets 3. Indexes 3 and 4
  // are left out, while a rate of 0 is kept and sorted by its size.
  const std::vector<std::string> mapping = {
      "Capabilities mapping for device(Cam A):",
      " - [0:0] ((w=1280, h=720, fps=30, fmt=I420, rot=0)) -> ((w=1280, h=720, fps=30, fmt=I420, rot=0))",
      " - [1:0] ((w=1280, h=720, fps=30, fmt=I420, rot=0)) -> ((w=1280, h=720, fps=30, fmt=I420, rot=0))",
      " - [2:1] ((w=640, h=480, fps=30, fmt=I420, rot=0)) -> ((w=640, h=480, fps=30, fmt=I420, rot=0))",
      " - [7:2] ((w=640, h=480, fps=30, fmt=NV12, rot=0)) -> ((w=640, h=480, fps=30, fmt=NV12, rot=0))",
      " - [6:3] ((w=640, h=480, fps=15, fmt=YUY2, rot=0)) -> ((w=640, h=480, fps=15, fmt=YUY2, rot=0))",
      " - [5:4] ((w=320, h=240, fps=0, fmt=I420, rot=0)) -> ((w=320, h=240, fps=0, fmt=I420, rot=0))",
  };
  // Other event lines may be logged as well, so only the heading and the rows are compared, in
  // their order.
  std::vector<std::string> logged;
  for (const auto& m : messages(capture, Log::EVT))
    if (m.rfind("Capabilities mapping", 0) == 0 || m.rfind(" - [", 0) == 0) logged.push_back(m);
  EXPECT_EQ(logged, mapping);

  // The duplicate counts twice; 5 fps and the portrait size (which met the
  // landscape one second) have no number.
  EXPECT_EQ(manager.getNumberOfDevices(), 1u);
  // The count is of mapped rows, not of distinct numbers: six rows carry the numbers 0 to 4. A
  // loop up to this count therefore meets a number that getCapability refuses, as 5 is below.
  EXPECT_EQ(manager.getNumberOfCapabilities(camera), 6u);
  const std::pair<uint32_t, DevCapability> numbers[] = {
      {0, {1280, 720, 30, PixelFormat::I420}}, {1, {640, 480, 30, PixelFormat::I420}},
      {2, {640, 480, 30, PixelFormat::NV12}},  {3, {640, 480, 15, PixelFormat::YUY2}},
      {4, {320, 240, 0, PixelFormat::I420}},
  };
  for (const auto& [number, format] : numbers) {
    DevCapability got;
    EXPECT_TRUE(manager.getCapability(number, camera, got)) << number;
    EXPECT_EQ(got, format) << number;
  }
  DevCapability got;
  EXPECT_FALSE(manager.getCapability(5, camera, got));
  // Index 3 is the portrait format, which has no number of its own but can still be read by its
  // place in the device's list.
  EXPECT_TRUE(manager.getDeviceCapability(3, camera, got));
  EXPECT_EQ(got, (DevCapability{480, 640, 30, PixelFormat::I420}));
  // The list has indexes 0 to 7, so 8 is the first that the device information refuses.
  EXPECT_FALSE(manager.getDeviceCapability(8, camera, got));
  EXPECT_EQ(messages(capture, Log::FLT).back(), "[ViE] Failed to get capability number=8 for device Cam A");

  // Another device: nothing mapped.
  EXPECT_EQ(manager.getNumberOfCapabilities(Device("other", "Cam A")), 0u);
  EXPECT_FALSE(manager.getCapability(0, Device("other", "Cam A"), got));
}

TEST_F(DeviceManagerTest, DevicesByNumberAndIdentity) {
  // Three ways to answer: a good camera, one that cannot be read, and one whose formats cannot be
  // counted although its list has an entry.
  script({{"Cam A", "\\\\?\\usb#a#{x}", {cap(640, 480, 30, VideoType::kMJPEG)}},
          {"Broken", "broken", {}, -2, true},
          {"Cam B", "\\\\?\\usb#b#{x}", {cap(640, 480, 30, VideoType::kMJPEG)}, -1}});
  CaptureFactory::initialise();
  qrv_test::ScopedCapture capture;
  DeviceManager manager;
  EXPECT_EQ(manager.getNumberOfDevices(), 3u);
  Device device;
  EXPECT_TRUE(manager.getDevice(0, device));
  EXPECT_EQ(device.name, "Cam A");
  EXPECT_EQ(device.uniqueId, "\\\\?\\usb#a#{x}");
  EXPECT_EQ(device.deviceId, "usb#a");
  // A number in range that cannot be read gives false and a log line. Only a number at or past the
  // count, 3 here, throws.
  EXPECT_FALSE(manager.getDevice(1, device));
  EXPECT_TRUE(capture->contains("[ViE] Failed to get device's info for number=1"));
  try {
    manager.getDevice(3, device);
    // Reached only if nothing was thrown. An exception of another type is not caught here and
    // fails the test as well.
    ADD_FAILURE() << "number 3 accepted";
  } catch (const gn::VoIPException& e) {
    EXPECT_STREQ(e.what(), "ViE device number is out of range");
  }

  // Found by identity: another unique id with the same device id and name.
  Device same;
  // The fields are set by hand. The ending {y} differs from the scripted {x}, but both unique ids
  // shorten to usb#b.
  same.uniqueId = "\\\\?\\usb#b#{y}";
  same.name = "Cam B";
  same.deviceId = "usb#b";
  Device found;
  // Cam B stands behind the unreadable camera, so a device that fails to answer must not end the
  // search.
  EXPECT_TRUE(manager.findDevice(same, found));
  // The result carries the listed camera's own unique id, not the one asked with. The scripted
  // information knows only the listed one, so later queries have to use found.
  EXPECT_EQ(found.uniqueId, "\\\\?\\usb#b#{x}");
  EXPECT_TRUE(manager.hasDevice(same));
  same.name = "Renamed";
  EXPECT_FALSE(manager.hasDevice(same));

  // A camera whose formats cannot be counted has none.
  EXPECT_EQ(manager.getNumberOfCapabilities(found), 0u);
  // The scripted list holds exactly this format, but the failed count keeps it from being mapped,
  // so even an exact match finds nothing.
  EXPECT_EQ(manager.getNativeCapability(found, {640, 480, 30, PixelFormat::MJPEG}, true), std::nullopt);
  EXPECT_EQ(messages(capture, Log::FLT).back(), "[ViE] Failed to get native capability for device [Cam B]");
  EXPECT_EQ(manager.getNativeCapability(Device("unknown", "X"), {640, 480}, false), std::nullopt);
}

// Exclusion is by name and applies to each way of reaching a camera: by number, by identity and
// through its capabilities.
TEST_F(DeviceManagerTest, ExcludedCamerasAreNotListed) {
  // The factory is set before create is called. It ignores its argument, yet the names are
  // excluded afterwards, so they do not depend on the factory passing them on.
  gn::ViE::Engine::setFactory([](const std::vector<std::string>&) { return std::make_shared<gn::ViE::Engine>(); });
  gn::ViE::Engine::create({"Virtual Cam", "cam"});
  script({{"Virtual Cam", "v", {cap(640, 480, 30, VideoType::kI420)}},
          {"Virtual Cam 2", "v2", {cap(640, 480, 30, VideoType::kI420)}},
          {"Cam", "c", {cap(640, 480, 30, VideoType::kI420)}}});
  CaptureFactory::initialise();
  DeviceManager manager;
  Device device;
  EXPECT_FALSE(manager.getDevice(0, device));
  // The output is filled even though the call returns false, so a caller must go by the return
  // value and not by the contents of device.
  EXPECT_EQ(device.name, "Virtual Cam");  // read, then refused
  EXPECT_TRUE(manager.getDevice(1, device));  // only whole names count
  EXPECT_TRUE(manager.getDevice(2, device));  // and letter case counts
  EXPECT_FALSE(manager.hasDevice(Device("v", "Virtual Cam")));
  // The script gives this camera one format; the 0 comes from the exclusion alone.
  EXPECT_EQ(manager.getNumberOfCapabilities(Device("v", "Virtual Cam")), 0u);
  EXPECT_EQ(manager.getNumberOfCapabilities(Device("v2", "Virtual Cam 2")), 1u);
  EXPECT_TRUE(gn::ViE::Engine::instance()->isDeviceExcluded("cam"));
  EXPECT_FALSE(gn::ViE::Engine::instance()->isDeviceExcluded("Cam"));
}

// Raises a request below 30 fps to a faster format of exactly the same size. The result is the
// camera's own format, so the pixel format may change: 1280x720 I420 at 15 becomes MJPEG at 60. A
// request already at 30 comes back untouched, even in YUY2, which this camera lacks.
TEST_F(DeviceManagerTest, FrameRateAdjustment) {
  const Device camera("c", "Cam");
  script({{"Cam",
           "c",
           {cap(640, 480, 24, VideoType::kI420), cap(640, 480, 30, VideoType::kI420),
            cap(1280, 720, 60, VideoType::kMJPEG)}}});
  CaptureFactory::initialise();
  DeviceManager manager;
  struct Case {
    DevCapability requested;
    DevCapability result;
  };
  const Case cases[] = {
      {{640, 480, 15, PixelFormat::I420}, {640, 480, 30, PixelFormat::I420}},
      {{640, 480, 30, PixelFormat::YUY2}, {640, 480, 30, PixelFormat::YUY2}},  // already at 30
      {{640, 480, 25, PixelFormat::Unknown}, {640, 480, 30, PixelFormat::I420}},
      {{1280, 720, 15, PixelFormat::I420}, {1280, 720, 60, PixelFormat::MJPEG}},
      {{800, 600, 15, PixelFormat::I420}, {800, 600, 15, PixelFormat::I420}},  // no such size
  };
  for (const auto& c : cases)
    EXPECT_EQ(manager.adjustFrameRate(camera, c.requested), c.result) << c.requested.toString();
  // An unknown device has no formats to choose from, so the request itself comes back and not an
  // empty capability.
  EXPECT_EQ(manager.adjustFrameRate(Device("x", "X"), {640, 480, 15}), (DevCapability{640, 480, 15}));
}

// With exactOnly the size and pixel format must both match. Without it the exact match is passed
// over: first comes another pixel format no larger than wanted, then a smaller size in the wanted
// format. The wanted rate of 0 does not matter; the results carry the camera's 30.
TEST_F(DeviceManagerTest, NativeCapability) {
  const Device camera("c", "Cam");
  script({{"Cam",
           "c",
           {cap(1280, 720, 30, VideoType::kMJPEG), cap(1280, 720, 30, VideoType::kI420),
            cap(640, 480, 30, VideoType::kYUY2), cap(640, 480, 30, VideoType::kI420),
            cap(320, 240, 30, VideoType::kI420)}}});
  CaptureFactory::initialise();
  DeviceManager manager;
  struct Case {
    const char* label;
    DevCapability wanted;
    bool exactOnly;
    std::optional<DevCapability> result;
  };
  // For 640x480 MJPEG both YUY2 and I420 fit. The script lists YUY2 first, but the manager's order
  // puts I420 first at equal size and rate, so I420 wins. For 400x300 I420 no other pixel format
  // is small enough, so the search falls to 320x240 in I420 itself.
  const Case cases[] = {
      {"exact", {640, 480, 0, PixelFormat::I420}, true, DevCapability{640, 480, 30, PixelFormat::I420}},
      {"exact only, none", {800, 600, 0, PixelFormat::I420}, true, std::nullopt},
      {"another format no larger first", {640, 480, 0, PixelFormat::I420}, false,
       DevCapability{640, 480, 30, PixelFormat::YUY2}},
      {"in capability order", {640, 480, 0, PixelFormat::MJPEG}, false,
       DevCapability{640, 480, 30, PixelFormat::I420}},
      {"never the exact one, even so", {1280, 720, 0, PixelFormat::I420}, false,
       DevCapability{1280, 720, 30, PixelFormat::MJPEG}},
      {"another format of the same size", {320, 240, 0, PixelFormat::YUY2}, false,
       DevCapability{320, 240, 30, PixelFormat::I420}},
      {"smaller in the wanted format", {400, 300, 0, PixelFormat::I420}, false,
       DevCapability{320, 240, 30, PixelFormat::I420}},
      {"nothing fits", {160, 120, 0, PixelFormat::I420}, false, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(manager.getNativeCapability(camera, c.wanted, c.exactOnly), c.result) << c.label;
}

TEST_F(DeviceManagerTest, CaptureEngineSelection) {
  struct Case {
    const char* label;
    const char* value;  // null: unset
    bool backend;
    int32_t engine;
    bool forced;
    bool started;
    std::vector<std::string> lines;  // EVT and WRN, in order
  };
  // Forced records that the variable named a known engine, not that this engine is in use: mf
  // without the back end ends on engine 1 and is still forced. Names are matched with letter case,
  // so DShow gives a warning and then selects as if unset. With dshow the back end stays stopped
  // although available.
  const Case cases[] = {
      {"unset", nullptr, true, 2, false, true, {"Media Foundation is supported"}},
      {"unset without our back end", nullptr, false, 1, false, false,
       {"Media Foundation isn't supported, returning to DirectShow"}},
      {"dshow", "dshow", true, 1, true, false, {"Forcing capture engine to DirectShow"}},
      {"mf", "mf", true, 0, true, true, {"Forcing capture engine to MediaFoundation", "Media Foundation is supported"}},
      {"mf without our back end", "mf", false, 1, true, false,
       {"Forcing capture engine to MediaFoundation", "Media Foundation isn't supported, returning to DirectShow"}},
      {"unknown", "DShow", true, 2, false, true,
       {"Unknown engine in ZV_VIE_CAPTURE_ENGINE: [DShow]", "Media Foundation is supported"}},
  };
  for (const auto& c : cases) {
    // The reset lets initialise run again and makes the back end available, so the case's own
    // availability must be set after it.
    CaptureFactory::resetState();
    CaptureFactory::setBackendAvailable(c.backend);
    if (c.value)
      ::setenv("ZV_VIE_CAPTURE_ENGINE", c.value, 1);
    else
      ::unsetenv("ZV_VIE_CAPTURE_ENGINE");
    qrv_test::ScopedCapture capture;
    CaptureFactory::initialise();
    // If the second call repeated the selection, its messages would be logged twice and the
    // comparison of lines below would fail.
    CaptureFactory::initialise();  // once only
    EXPECT_EQ(CaptureFactory::getCaptureEngine(), c.engine) << c.label;
    EXPECT_EQ(CaptureFactory::isForced(), c.forced) << c.label;
    EXPECT_EQ(CaptureFactory::isBackendStarted(), c.started) << c.label;
    EXPECT_TRUE(CaptureFactory::isInitialised()) << c.label;
    std::vector<std::string> lines;
    // Filtered by source file, so events logged elsewhere do not disturb the exact comparison.
    for (const auto& e : capture->entries())
      if ((e.level == Log::EVT || e.level == Log::WRN) && e.file.find("CaptureFactory") != std::string::npos)
        lines.push_back(e.message);
    EXPECT_EQ(lines, c.lines) << c.label;
    int32_t next = -1;
    // A forced engine has no next one; this is what keeps the device manager from falling back.
    EXPECT_EQ(CaptureFactory::nextCaptureEngine(next), !c.forced) << c.label;
  }

  // The next engine of each, while not forced.
  CaptureFactory::resetState();
  // Engine 2 is only a starting point: from it the way leads to 0, and then 0 and 1 lead to each
  // other.
  const int32_t nexts[][2] = {{2, 0}, {0, 1}, {1, 0}};
  for (const auto& [from, to] : nexts) {
    CaptureFactory::setCaptureEngine(from);
    int32_t next = -1;
    EXPECT_TRUE(CaptureFactory::nextCaptureEngine(next));
    EXPECT_EQ(next, to) << from;
  }

  // Shutdown stops our back end; initialising again starts it.
  CaptureFactory::resetState();
  // The variable still holds DShow from the last case, which selects as if unset, so the back end
  // is started.
  CaptureFactory::initialise();
  CaptureFactory::shutdown();
  EXPECT_FALSE(CaptureFactory::isBackendStarted());
  EXPECT_FALSE(CaptureFactory::isInitialised());
  CaptureFactory::initialise();
  EXPECT_TRUE(CaptureFactory::isBackendStarted());
}

// The kind passed to the maker shows which device information was asked for. Comparing the whole
// list also proves that the maker is called just once per request.
TEST_F(DeviceManagerTest, DeviceInformationOfEachEngine) {
  script({});
  struct Case {
    int32_t engine;
    bool started;
    int32_t kind;
  };
  // Engine 0 needs its back end running: when it is not started, kind 2 is asked for instead. The
  // other engines do not depend on it.
  const Case current[] = {{0, true, 0}, {0, false, 2}, {1, true, 1}, {2, true, 2}, {2, false, 2}};
  for (const auto& c : current) {
    CaptureFactory::resetState();
    CaptureFactory::setBackendAvailable(c.started);
    CaptureFactory::initialise();
    // The reset above dropped the maker, and the engine has to be set after initialise, which
    // makes its own choice.
    script({});
    CaptureFactory::setCaptureEngine(c.engine);
    kinds.clear();
    CaptureFactory::createDeviceInfo();
    EXPECT_EQ(kinds, std::vector<int32_t>{c.kind}) << c.engine << " " << c.started;
  }
  // A number given outright is not redirected: the last case above left the back end stopped, yet
  // 0 still asks for kind 0. The unknown 5 becomes 1.
  const int32_t given[][2] = {{0, 0}, {1, 1}, {2, 2}, {5, 1}};
  for (const auto& [engine, kind] : given) {
    kinds.clear();
    CaptureFactory::createDeviceInfo(engine);
    EXPECT_EQ(kinds, std::vector<int32_t>{kind}) << engine;
  }

  // The real ones on this machine, which has no cameras: our back end lists
  // none yet, and nothing opens an unknown device.
  CaptureFactory::resetState();
  CaptureFactory::initialise();
  auto ours = CaptureFactory::createDeviceInfo(0);
  // Asserted and not just expected, because the next line dereferences it.
  ASSERT_TRUE(ours);
  EXPECT_EQ(ours->numberOfDevices(), 0u);
  ASSERT_TRUE(CaptureFactory::createDeviceInfo(2));
  EXPECT_FALSE(CaptureFactory::createWebRTCCaptureModule("/dev/no-such-camera"));
  EXPECT_FALSE(CaptureFactory::createCaptureModule(false, "/dev/no-such-camera"));
  DeviceManager manager;
  EXPECT_FALSE(manager.createCaptureModule(Device("/dev/no-such-camera", "None")));
}

// The selection starts at engine 2, whose device information cannot be made, and moves on to 0
// while the manager is being constructed.
TEST_F(DeviceManagerTest, FallbackToTheNextEngine) {
  gn::ViE::Engine::setFactory([](const std::vector<std::string>&) { return std::make_shared<gn::ViE::Engine>(); });
  gn::ViE::Engine::create({});
  auto info = std::make_shared<ScriptedDeviceInfo>(std::vector<Camera>{{"Cam", "c", {}}});
  // Only our back end's device information can be made.
  CaptureFactory::setDeviceInfoMaker([info](int32_t kind, bool) -> std::shared_ptr<gn::ViE::DeviceInfo> {
    return kind == 0 ? info : nullptr;
  });
  // Starts the back end as well. Without that, engine 0 would ask for kind 2, get null, and the
  // fallback would fail.
  CaptureFactory::initialise();
  qrv_test::ScopedCapture capture;
  DeviceManager manager;
  // The switch is kept in the factory and not just in this manager, so whatever uses the current
  // engine afterwards gets 0.
  EXPECT_EQ(CaptureFactory::getCaptureEngine(), 0);
  EXPECT_EQ(manager.getNumberOfDevices(), 1u);
  EXPECT_TRUE(capture->contains("Failed to create device info, checking the next engine..."));
  EXPECT_TRUE(capture->contains("Successfully swicthed to next capture engine"));
  EXPECT_TRUE(capture->contains("Capture engine failback: src=2, dst=0, success=1"));
  EXPECT_FALSE(capture->contains("Failed to create ViE device info"));

  // A rescan makes the device information anew.
  manager.reset();
  EXPECT_TRUE(capture->contains("Resetting device manager..."));
}

// A manager without device information can still be constructed and queried: it reports failure
// through results and log lines and does not throw.
TEST_F(DeviceManagerTest, WithoutDeviceInformation) {
  gn::ViE::Engine::setFactory([](const std::vector<std::string>&) { return std::make_shared<gn::ViE::Engine>(); });
  gn::ViE::Engine::create({});
  CaptureFactory::setDeviceInfoMaker([](int32_t, bool) { return nullptr; });

  // Not forced: the next engine is tried and fails too.
  CaptureFactory::initialise();
  {
    qrv_test::ScopedCapture capture;
    DeviceManager manager;
    EXPECT_TRUE(capture->contains("Failed to create device info, checking the next engine..."));
    EXPECT_TRUE(capture->contains("Failback to next capture engine is failed"));
    EXPECT_TRUE(capture->contains("Capture engine failback: src=2, dst=0, success=0"));
    // The final failure is logged only after the fallback has failed too; with a successful
    // fallback this line does not appear.
    EXPECT_EQ(messages(capture, Log::FLT).back(), "Failed to create ViE device info");
    EXPECT_FALSE(capture->contains("Resetting device manager..."));

    // Every query says so and answers nothing.
    const Device camera("c", "Cam");
    Device device;
    DevCapability format;
    EXPECT_EQ(manager.getNumberOfDevices(), 0u);
    // No number is in range when there are 0 devices, but this returns false and does not throw
    // the out-of-range exception: missing device information is dealt with first.
    EXPECT_FALSE(manager.getDevice(0, device));
    EXPECT_EQ(manager.getNumberOfCapabilities(camera), 0u);
    EXPECT_FALSE(manager.getCapability(0, camera, format));
    EXPECT_EQ(manager.getNativeCapability(camera, format, false), std::nullopt);
    EXPECT_FALSE(manager.createCaptureModule(camera));
    for (const char* line : {"[ViE] Failed to get number of devices: device info isn't initialized",
                             "[ViE] Failed to get device's info for number=0: device info isn't initialized",
                             "[ViE] Failed to get device's number of capabilities: device info isn't initialized",
                             "[ViE] Failed to get device capability: device info isn't initialized",
                             "[ViE] Failed to get device's native capability: device info isn't initialized"})
      EXPECT_TRUE(capture->contains(line)) << line;
  }

  // Forced by the environment: no other engine is tried.
  CaptureFactory::resetState();
  // Needed again because the reset dropped the maker. The variable is set before initialise, which
  // is where it is read.
  CaptureFactory::setDeviceInfoMaker([](int32_t, bool) { return nullptr; });
  ::setenv("ZV_VIE_CAPTURE_ENGINE", "dshow", 1);
  CaptureFactory::initialise();
  qrv_test::ScopedCapture capture;
  DeviceManager manager;
  EXPECT_FALSE(capture->contains("Failed to create device info, checking the next engine..."));
  // Still the forced engine: the failure did not move the selection on.
  EXPECT_EQ(CaptureFactory::getCaptureEngine(), 1);
  std::vector<std::string> lines;
  for (const auto& e : capture->entries())
    if (e.file.find("DeviceManager") != std::string::npos) lines.push_back(e.message);
  // Stops the test here if nothing was logged, since back() on an empty vector is undefined.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Failed to create ViE device info");
}

}  // namespace
