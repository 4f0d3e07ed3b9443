/*
 * Finds cameras behind V4L2 nodes, adds synthetic ones and captures from either kind into a sink.
 * MFDeviceInfo builds the device list once; startCapture then gives the chosen MFDevice a Reader,
 * whose own thread dequeues or draws frames and passes them through MFDevice::deliver to the
 * sink's onSample. The device's lock guards its sink, capability and reader, so a reader is joined
 * only after that lock is released. The synthetic camera list and clock are process-wide and share
 * a lock of their own. The drawing functions put a frame counter or a time into the picture, which
 * the matching read functions recover.
 */
#include "voip/vie/MFCapture.h"

#include <linux/videodev2.h>
#include <jpeglib.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/make_ref_counted.h"
#include "api/video/i420_buffer.h"
#include "common/FrameTrace.h"
#include "common/Logger.h"
#include "common_video/libyuv/include/webrtc_libyuv.h"
#include "rtc_base/time_utils.h"
#include "third_party/libyuv/include/libyuv.h"
#include "voip/vie/VideoNodeIo.h"
#include "voip/vie/ViEEngine.h"
#include "voip/vie/VoIPException.h"

#define LOG_MA1(...) QRV_LOG(::Log::MA1, __VA_ARGS__)

namespace gn {
namespace ViE {

namespace {

// ---- the process-wide helper ----

std::mutex& helperLock() {
  // A function-local static is built at the first call, whichever thread makes it, so the helper
  // can be used during static initialisation too.
  static std::mutex lock;
  return lock;
}
// Returns a reference to the pointer itself, so create() and destroy() assign through it. Hold
// helperLock() around each use, since the pointer is not atomic.
MFHelper*& helperInstance() {
  static MFHelper* helper = nullptr;
  return helper;
}
// The value a new MFHelper starts with. It outlives the instances, so a value set before create()
// reaches the helper made later.
std::atomic<bool>& helperComplete() {
  static std::atomic<bool> complete{true};
  return complete;
}

// ---- V4L2 formats ----

struct NodeFormat {
  uint32_t fourcc;
  webrtc::VideoType type;
};

// Both lookups below scan from the top, so order matters where a type appears more than once:
// kMJPEG maps back to V4L2_PIX_FMT_MJPEG because that entry stands before V4L2_PIX_FMT_JPEG.
// Moving entries changes the code startCapture asks the driver for.
constexpr NodeFormat kNodeFormats[] = {
    {V4L2_PIX_FMT_YUV420, webrtc::VideoType::kI420}, {V4L2_PIX_FMT_UYVY, webrtc::VideoType::kUYVY},
    {V4L2_PIX_FMT_YUYV, webrtc::VideoType::kYUY2},   {V4L2_PIX_FMT_NV12, webrtc::VideoType::kNV12},
    {V4L2_PIX_FMT_BGR24, webrtc::VideoType::kRGB24}, {V4L2_PIX_FMT_ARGB32, webrtc::VideoType::kARGB},
    {V4L2_PIX_FMT_XRGB32, webrtc::VideoType::kARGB}, {V4L2_PIX_FMT_BGR32, webrtc::VideoType::kARGB},
    {V4L2_PIX_FMT_RGB565, webrtc::VideoType::kRGB565}, {V4L2_PIX_FMT_MJPEG, webrtc::VideoType::kMJPEG},
    {V4L2_PIX_FMT_JPEG, webrtc::VideoType::kMJPEG},
};

webrtc::VideoType typeOfFourcc(uint32_t fourcc) {
  for (const NodeFormat& f : kNodeFormats)
    if (f.fourcc == fourcc) return f.type;
  return webrtc::VideoType::kUnknown;
}

uint32_t fourccOfType(webrtc::VideoType type) {
  for (const NodeFormat& f : kNodeFormats)
    if (f.type == type) return f.fourcc;
  // Zero stands for a type that has no entry in the table.
  return 0;
}

// The four characters of a code, or "UNKNOWN" when they are not printable.
std::string fourccName(uint32_t fourcc) {
  // The first character sits in the lowest byte: 0x56595559 gives 0x59, 0x55, 0x59, 0x56, which is
  // "YUYV". Codes shorter than four characters are padded with spaces, so "Y16 " becomes "Y16".
  std::string name;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>((fourcc >> (8 * i)) & 0xFF);
    if (c < 0x20 || c > 0x7E) return "UNKNOWN";
    name += c;
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Every field listed must be equal, the frame rate included. A request for 25 fps does not match
// an offered 30, so callers should pass back a capability exactly as the device listed it.
bool sameCapability(const webrtc::VideoCaptureCapability& a, const webrtc::VideoCaptureCapability& b) {
  return a.width == b.width && a.height == b.height && a.maxFPS == b.maxFPS && a.videoType == b.videoType &&
         a.interlaced == b.interlaced;
}

std::string errnoText(int error) { return std::strerror(error); }

void copyDeviceText(char* buffer, uint32_t size, const std::string& text) {
  // A null buffer is skipped, so getDeviceName can be asked for just one of its two texts. Text
  // longer than size is cut.
  if (!buffer) return;
  // No terminating zero: callers pass zeroed buffers one byte larger.
  std::memcpy(buffer, text.data(), std::min<size_t>(size, text.size()));
}

// ---- the V4L2 reader ----

struct MappedBuffer {
  // MAP_FAILED, not null, marks an entry without a mapping; the clean-up loops test for it before
  // they unmap.
  void* address = MAP_FAILED;
  size_t length = 0;
};

// What the reader needs to find rows in a mapped buffer. The height is already positive here, and
// bytesPerLine is the driver's row length in the first plane, padding included.
struct NodeLayout {
  webrtc::VideoType type;
  int width;
  int height;
  uint32_t bytesPerLine;
};

// The picture without row padding, in `out`; false when the layout is
// already packed (use the bytes as they are) or the sample is too short.
bool repack(const NodeLayout& layout, const uint8_t* data, size_t length, std::vector<uint8_t>& out) {
  const int w = layout.width;
  const int h = layout.height;
  const uint32_t stride = layout.bytesPerLine;
  // Compressed data has no rows to strip, and a stride of zero means the driver reported none.
  if (layout.type == webrtc::VideoType::kMJPEG || stride == 0) return false;
  struct Plane {
    size_t row;
    size_t stride;
    int rows;
  };
  std::vector<Plane> planes;
  // Chroma sizes round up, so an odd width or height keeps its last column or row: 5 pixels need 3
  // chroma samples.
  const size_t cw = static_cast<size_t>((w + 1) / 2);
  const int ch = (h + 1) / 2;
  switch (layout.type) {
    case webrtc::VideoType::kI420:
      planes = {{size_t(w), stride, h}, {cw, stride / 2, ch}, {cw, stride / 2, ch}};
      break;
    case webrtc::VideoType::kNV12:
      planes = {{size_t(w), stride, h}, {cw * 2, stride, ch}};
      break;
    // Packed formats have one plane; the buffer size of a picture one row high gives the bytes in
    // a row, for example 1280 for YUY2 at a width of 640.
    default: {
      const size_t row = webrtc::CalcBufferSize(layout.type, w, 1);
      planes = {{row, stride, h}};
    }
  }
  bool padded = false;
  size_t needed = 0;
  for (const Plane& p : planes) {
    // A stride shorter than the row contradicts the layout, and copying with it would make rows
    // overlap, so the sample is left alone.
    if (p.stride < p.row) return false;
    padded = padded || p.stride > p.row;
    needed += p.stride * static_cast<size_t>(p.rows);
  }
  if (!padded || length < needed) return false;
  out.clear();
  const uint8_t* source = data;
  for (const Plane& p : planes) {
    for (int r = 0; r < p.rows; ++r) out.insert(out.end(), source + p.stride * r, source + p.stride * r + p.row);
    source += p.stride * static_cast<size_t>(p.rows);
  }
  return true;
}

// Owns the open node and its mapped buffers from construction on. Its thread repeats one cycle:
// wait, dequeue a filled buffer, deliver it, queue it again. After a failed wait, dequeue or
// requeue the thread ends by itself, while the node and the mappings stay until stop().
class NodeReader : public MFDevice::Reader {
 public:
  NodeReader(MFDevice* device, std::shared_ptr<VideoNodeIo> io, int fd, std::vector<MappedBuffer> buffers,
             NodeLayout layout)
      : m_device(device), m_io(std::move(io)), m_fd(fd), m_buffers(std::move(buffers)), m_layout(layout) {
    // Started in the constructor's body, when every member is initialised, because run() uses them
    // at once.
    m_thread = std::thread([this] { run(); });
  }
  ~NodeReader() override { stop(); }

  // The order matters: the thread reads the mappings, so it is joined before they are removed, and
  // streaming ends before the node is closed. Setting m_fd to -1 makes a second call harmless,
  // which the destructor relies on after an explicit stop().
  void stop() override {
    if (m_thread.joinable()) {
      m_stop = true;
      m_thread.join();
    }
    if (m_fd < 0) return;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    m_io->ioctl(m_fd, VIDIOC_STREAMOFF, &type);
    for (MappedBuffer& b : m_buffers)
      if (b.address != MAP_FAILED) m_io->munmap(b.address, b.length);
    m_buffers.clear();
    m_io->close(m_fd);
    m_fd = -1;
  }

 private:
  void run() {
    std::vector<uint8_t> packed;
    while (!m_stop) {
      // The wait is bounded so that the loop gets back to m_stop even when the camera sends
      // nothing; stop() can therefore block for about one wait.
      const int ready = m_io->waitReadable(m_fd, 100);
      if (ready < 0) {
        LOG_FLT("[mf] Failed to wait for a captured frame: %s", errnoText(errno).c_str());
        return;
      }
      if (ready == 0) continue;
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      if (m_io->ioctl(m_fd, VIDIOC_DQBUF, &buffer) < 0) {
        // No filled buffer was there after all, so wait again instead of ending the capture.
        if (errno == EAGAIN) continue;
        LOG_FLT("[mf] Failed to take a captured frame: %s", errnoText(errno).c_str());
        return;
      }
      // The driver's index and byte count are checked against the mappings: an unknown index
      // delivers nothing, and the length never goes past the mapping. The buffer is still queued
      // again below.
      if (buffer.index < m_buffers.size()) {
        const MappedBuffer& mapped = m_buffers[buffer.index];
        const auto* data = static_cast<const uint8_t*>(mapped.address);
        const size_t used = std::min<size_t>(buffer.bytesused, mapped.length);
        if (repack(m_layout, data, used, packed))
          m_device->deliver(packed.data(), packed.size(), rtc::TimeMicros());
        else
          m_device->deliver(data, used, rtc::TimeMicros());
      }
      // From here on the driver may overwrite the buffer. It comes after deliver() because an
      // unpadded sample is passed on without a copy, so the sink must be done with the bytes when
      // onSample returns.
      if (m_io->ioctl(m_fd, VIDIOC_QBUF, &buffer) < 0) {
        LOG_FLT("[mf] Failed to return a capture buffer: %s", errnoText(errno).c_str());
        return;
      }
    }
  }

  // Not owned: the device owns this reader, and it stops the reader before it goes away itself.
  MFDevice* m_device;
  std::shared_ptr<VideoNodeIo> m_io;
  int m_fd;
  std::vector<MappedBuffer> m_buffers;
  NodeLayout m_layout;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// ---- synthetic cameras ----

class SteadyClock : public SyntheticClock {
 public:
  int64_t nowUs() override { return rtc::TimeMicros(); }
  // Returns true once the time is reached and false when cancelled. The flag is tested under the
  // mutex, and wake() takes the same mutex, so a caller that sets the flag before wake() can't
  // slip in between the test and the wait: either the test sees the flag or the wait gets the
  // notification. The loop also absorbs spurious wake-ups.
  bool waitUntil(int64_t timeUs, const std::atomic<bool>& cancelled) override {
    std::unique_lock<std::mutex> guard(m_mutex);
    for (;;) {
      if (cancelled) return false;
      const int64_t now = nowUs();
      if (now >= timeUs) return true;
      m_wake.wait_for(guard, std::chrono::microseconds(timeUs - now));
    }
  }
  void wake() override {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_wake.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
};

// All fields are used under the lock. environmentRead tells a list that is empty because nobody
// has looked yet from one that is empty on purpose.
struct SyntheticState {
  std::mutex lock;
  bool environmentRead = false;
  std::vector<SyntheticCamera> cameras;
  std::shared_ptr<SyntheticClock> clock;
};

SyntheticState& synthetic() {
  static SyntheticState s;
  return s;
}

webrtc::VideoCaptureCapability capabilityOf(int w, int h, int fps, webrtc::VideoType type) {
  webrtc::VideoCaptureCapability c;
  c.width = w;
  c.height = h;
  c.maxFPS = fps;
  c.videoType = type;
  c.interlaced = false;
  return c;
}

// An unset or empty variable gives no cameras. Otherwise the number is brought into 1 to 8: "3"
// gives three, "20" gives eight, and text that is not a number reads as 0 and gives one.
std::vector<SyntheticCamera> environmentCameras() {
  const char* value = std::getenv("QRV_SYNTHETIC_CAMERAS");
  if (!value || !*value) return {};
  int count = std::atoi(value);
  if (count <= 0) count = 1;
  count = std::min(count, 8);
  const char* pattern = std::getenv("QRV_SYNTHETIC_PATTERN");
  std::vector<SyntheticCamera> cameras;
  for (int i = 1; i <= count; ++i) {
    SyntheticCamera c;
    c.name = "Synthetic camera " + std::to_string(i);
    c.uniqueId = "synthetic:" + std::to_string(i);
    // Any number may come in here: drawSyntheticPicture replaces one it doesn't know with 0.
    c.pattern = pattern ? std::atoi(pattern) : 0;
    c.capabilities = {capabilityOf(1280, 720, 30, webrtc::VideoType::kI420),
                      capabilityOf(640, 480, 30, webrtc::VideoType::kYUY2),
                      capabilityOf(640, 360, 15, webrtc::VideoType::kNV12),
                      capabilityOf(1280, 720, 30, webrtc::VideoType::kMJPEG)};
    cameras.push_back(std::move(c));
  }
  return cameras;
}

// Creates the default clock on first use. A reader keeps the pointer it got at construction, so
// setSyntheticClock affects captures started afterwards and not a running one.
std::shared_ptr<SyntheticClock> syntheticClock() {
  std::lock_guard<std::mutex> guard(synthetic().lock);
  if (!synthetic().clock) synthetic().clock = std::make_shared<SteadyClock>();
  return synthetic().clock;
}

// The geometry shared by drawing and reading the counter: one bit takes 8 columns and 16 rows, so
// all 32 bits need a picture at least 256 pixels wide.
constexpr int kCounterBlock = 8;
constexpr int kCounterRows = 16;

std::vector<uint8_t> encodeJpeg(const webrtc::I420BufferInterface& picture) {
  const int w = picture.width();
  const int h = picture.height();
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  // RAW is R, G, B in memory, the order the JPEG library takes.
  libyuv::I420ToRAW(picture.DataY(), picture.StrideY(), picture.DataU(), picture.StrideU(), picture.DataV(),
                    picture.StrideV(), rgb.data(), w * 3, w, h);
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  // With a null pointer and a size of zero the library allocates the output itself and enlarges it
  // as needed. The pointer and size are final only after jpeg_finish_compress, so the copy is made
  // after that call, and the memory is released with free.
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = static_cast<JDIMENSION>(w);
  info.image_height = static_cast<JDIMENSION>(h);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the row.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = rgb.data() + static_cast<size_t>(info.next_scanline) * w * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> result(out, out + outSize);
  jpeg_destroy_compress(&info);
  std::free(out);
  return result;
}

// Draws, encodes and delivers frames on its own thread, paced by the shared synthetic clock. Since
// m_start is initialised from m_clock, m_clock has to stay declared before it.
class SyntheticReader : public MFDevice::Reader {
 public:
  SyntheticReader(MFDevice* device, webrtc::VideoCaptureCapability capability, bool bottomUp, int pattern)
      : m_device(device),
        m_capability(capability),
        m_bottomUp(bottomUp),
        m_pattern(pattern),
        m_clock(syntheticClock()),
        m_start(m_clock->nowUs()) {
    m_thread = std::thread([this] { run(); });
  }
  ~SyntheticReader() override { stop(); }
  void stop() override {
    if (!m_thread.joinable()) return;
    // The flag is set before wake(), so that the waiting thread finds it when it looks again; the
    // other way round it could go back to sleep until the next frame is due.
    m_stop = true;
    m_clock->wake();
    m_thread.join();
  }

 private:
  void run() {
    const int64_t fps = m_capability.maxFPS > 0 ? m_capability.maxFPS : 30;
    const int64_t start = m_start;
    const int w = m_capability.width;
    const int h = std::abs(m_capability.height);
    rtc::scoped_refptr<webrtc::I420Buffer> picture = webrtc::I420Buffer::Create(w, h);
    std::vector<uint8_t> sample;  // each frame's sample, in the same memory
    for (int64_t n = 0;; ++n) {
      // Computed from the frame number and not by adding an interval, so rounding doesn't build
      // up: at 30 fps frames 1, 2 and 3 are due 33333, 66666 and 100000 us after the start. A
      // thread that falls behind skips no frame; waits for times already past return at once until
      // it has caught up.
      const int64_t due = start + n * 1000000 / fps;
      if (!m_clock->waitUntil(due, m_stop)) return;
      // The stamp carries the due time in milliseconds and not the time of drawing, so a reader of
      // the stamp also measures the time spent drawing and encoding.
      if (m_pattern == kStampPattern)
        drawSyntheticStamp(static_cast<uint32_t>(due / 1000), picture->MutableDataY(), picture->StrideY(),
                           picture->MutableDataU(), picture->StrideU(), picture->MutableDataV(), picture->StrideV(),
                           w, h);
      else
        drawSyntheticPicture(static_cast<uint64_t>(n), picture->MutableDataY(), picture->StrideY(),
                             picture->MutableDataU(), picture->StrideU(), picture->MutableDataV(),
                             picture->StrideV(), w, h, m_pattern);
      encodeSyntheticSample(*picture, m_capability.videoType, m_bottomUp, sample);
      // The timestamp is the due time, so it is evenly spaced even when the thread runs late.
      m_device->deliver(sample.data(), sample.size(), due);
    }
  }

  MFDevice* m_device;
  webrtc::VideoCaptureCapability m_capability;
  bool m_bottomUp;
  int m_pattern;
  std::shared_ptr<SyntheticClock> m_clock;
  int64_t m_start;  // the capture's start on the clock: frame 0 is due then
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The silent camera's reader: nothing arrives.
class SilentReader : public MFDevice::Reader {
 public:
  void stop() override {}
};

// The formats whose rows may come bottom-up. startCapture's flipped flag and the row swap in
// encodeSyntheticSample both use this test, so they agree on which samples are upside down.
bool isRgb(webrtc::VideoType type) {
  return type == webrtc::VideoType::kRGB24 || type == webrtc::VideoType::kARGB || type == webrtc::VideoType::kRGB565;
}

}  // namespace

// ---- MFHelper ----

MFHelper::MFHelper() : m_complete(helperComplete()) {
  LOG_MA1("MFHelper::MFHelper(%p)", static_cast<void*>(this));
}
MFHelper::~MFHelper() { LOG_MA1("MFHelper::~MFHelper(%p)", static_cast<void*>(this)); }

// A second call without destroy() in between keeps the existing helper and logs a warning; calls
// are not counted, so a single destroy() ends it.
void MFHelper::create() {
  std::lock_guard<std::mutex> guard(helperLock());
  if (helperInstance()) {
    LOG_WRN("[mf] Can't create MFHelper: already created");
    return;
  }
  helperInstance() = new MFHelper();
}

void MFHelper::destroy() {
  std::lock_guard<std::mutex> guard(helperLock());
  if (!helperInstance()) {
    LOG_WRN("[mf] Can't destroy MFHelper: already destroyed");
    return;
  }
  delete helperInstance();
  helperInstance() = nullptr;
}

// The lock covers the lookup alone. The pointer may be null and is valid until destroy(), so
// callers must not keep it beyond that.
MFHelper* MFHelper::instance() {
  std::lock_guard<std::mutex> guard(helperLock());
  return helperInstance();
}

// Sets the starting value for later helpers and also updates the current one, if there is one.
void MFHelper::setCompleteForTesting(bool complete) {
  helperComplete() = complete;
  std::lock_guard<std::mutex> guard(helperLock());
  if (helperInstance()) helperInstance()->m_complete = complete;
}

// ---- synthetic cameras ----

void setSyntheticCameras(std::vector<SyntheticCamera> cameras) {
  std::lock_guard<std::mutex> guard(synthetic().lock);
  // Marks the environment as read, so that a list set here, even an empty one, isn't replaced by
  // the environment's cameras.
  synthetic().environmentRead = true;
  synthetic().cameras = std::move(cameras);
}

// Reads the environment at the first call and keeps the result. The caller gets a copy, so later
// changes to the list don't touch devices already made from it.
std::vector<SyntheticCamera> syntheticCameras() {
  std::lock_guard<std::mutex> guard(synthetic().lock);
  if (!synthetic().environmentRead) {
    synthetic().environmentRead = true;
    synthetic().cameras = environmentCameras();
  }
  return synthetic().cameras;
}

void resetSyntheticCamerasForTesting() {
  std::lock_guard<std::mutex> guard(synthetic().lock);
  // The next syntheticCameras() call reads the environment again. The clock stays as it is.
  synthetic().environmentRead = false;
  synthetic().cameras.clear();
}

void setSyntheticClock(std::shared_ptr<SyntheticClock> clock) {
  std::lock_guard<std::mutex> guard(synthetic().lock);
  // Null brings back the default: the next synthetic reader then creates a SteadyClock.
  synthetic().clock = std::move(clock);
}

void drawSyntheticPicture(uint64_t counter, uint8_t* y, int strideY, uint8_t* u, int strideU, uint8_t* v,
                          int strideV, int width, int height, int pattern) {
  // The chroma ranges of the patterns: each moves over 64 steps from its base.
  static constexpr uint8_t kBaseU[] = {96, 32, 176, 32};
  static constexpr uint8_t kBaseV[] = {96, 176, 32, 32};
  if (pattern < 0 || pattern > 3) pattern = 0;
  const int baseU = kBaseU[pattern];
  const int baseV = kBaseV[pattern];
  // The picture moves by 4 steps a frame and so repeats after 64 frames; only the counter drawn on
  // top tells those frames apart.
  const int shift = static_cast<int>(counter * 4 % 256);
  if (width <= 0 || height <= 0) return;
  // Every row is the same ramp (period 256) shifted by one step a row, and a
  // chroma row of U is the same all the way down while V is flat along a
  // row: each row is copied from a ramp made once, a cost the capture thread
  // pays at every frame.
  std::vector<uint8_t> ramp(static_cast<size_t>(width) + 256);
  // Values run from 32 to 223. A row starts at most 255 entries in, which is why the ramp is 256
  // longer than the width. For counter 10 the shift is 40, so row 0 starts with 32 + 30 = 62.
  for (size_t k = 0; k < ramp.size(); ++k) ramp[k] = static_cast<uint8_t>(32 + (k & 0xFF) * 3 / 4);
  for (int r = 0; r < height; ++r)
    std::memcpy(y + static_cast<ptrdiff_t>(r) * strideY, ramp.data() + ((r + shift) & 0xFF), static_cast<size_t>(width));
  const int chromaWidth = (width + 1) / 2;
  std::vector<uint8_t> rowU(static_cast<size_t>(chromaWidth));
  for (int c = 0; c < chromaWidth; ++c) rowU[c] = static_cast<uint8_t>(baseU + ((c * 2 + shift) & 0x3F));
  for (int r = 0; r < (height + 1) / 2; ++r) {
    // The chroma rows beside the counter, the first 8, are neutral, so the blocks stay plain black
    // or white when the picture is converted to RGB.
    const bool band = r * 2 < kCounterRows;
    uint8_t* rowOfU = u + static_cast<ptrdiff_t>(r) * strideU;
    if (band)
      std::memset(rowOfU, 128, static_cast<size_t>(chromaWidth));
    else
      std::memcpy(rowOfU, rowU.data(), static_cast<size_t>(chromaWidth));
    std::memset(v + static_cast<ptrdiff_t>(r) * strideV,
                band ? 128 : static_cast<uint8_t>(baseV + ((r * 2 + shift) & 0x3F)), static_cast<size_t>(chromaWidth));
  }
  // The counter: one block per bit, least significant first, along the top.
  const int bits = std::min(32, width / kCounterBlock);
  for (int b = 0; b < bits; ++b) {
    // Counter 5 makes blocks 0 and 2 white and the others black. This is drawn last because it
    // overwrites the ramp.
    const uint8_t value = (counter >> b) & 1 ? 235 : 16;
    for (int r = 0; r < std::min(kCounterRows, height); ++r)
      std::memset(y + r * strideY + b * kCounterBlock, value, kCounterBlock);
  }
}

// Fills the picture with 4 by 4 black or white cells, row by row from the top left: cells 0 to 14
// hold the low 15 bits of the time, and cell 15 makes the number of white cells even. For 7, cells
// 0, 1 and 2 are white and so is cell 15; for 5, cell 15 stays black. The time wraps at 32768 ms,
// so differences must be taken modulo that.
void drawSyntheticStamp(uint32_t ms, uint8_t* y, int strideY, uint8_t* u, int strideU, uint8_t* v, int strideV,
                        int width, int height) {
  bool cells[16];
  bool parity = false;
  for (int i = 0; i < 15; ++i) parity ^= cells[i] = (ms >> i) & 1;
  cells[15] = parity;
  // A row of cells at a time: the stamp is drawn at the capture's due time,
  // so what it costs is part of every frame's camera-to-screen time.
  for (int r = 0; r < height; ++r) {
    // The index of the first cell in this row of cells: at a height of 480, row 130 gives 1 * 4 =
    // 4.
    const int row = (r * 4 / height) * 4;
    int c = 0;
    // Rounding up keeps the cells gapless when the width isn't a multiple of 4: a width of 10 ends
    // them at 3, 5, 8 and 10.
    for (int cell = 0; cell < 4; ++cell) {
      // The first column of the next cell, as c * 4 / width places it.
      const int end = ((cell + 1) * width + 3) / 4;
      std::memset(y + r * strideY + c, cells[row + cell] ? 235 : 16, static_cast<size_t>(std::min(end, width) - c));
      c = std::min(end, width);
    }
  }
  for (int r = 0; r < (height + 1) / 2; ++r) {
    std::memset(u + r * strideU, 128, (width + 1) / 2);
    std::memset(v + r * strideV, 128, (width + 1) / 2);
  }
}

// Recovers the time from the luma plane alone, at any size from 16x16 up, so the picture may have
// been scaled on the way. Returns -1 for a smaller picture or a parity mismatch. One misread cell
// is detected, but two cancel out, and an all-black picture reads as 0.
int64_t readSyntheticStamp(const uint8_t* y, int strideY, int width, int height) {
  if (width < 16 || height < 16) return -1;
  int64_t ms = 0;
  bool parity = false;
  for (int i = 0; i < 16; ++i) {
    // The middle half of the cell, away from edges the scaling blurs.
    const int r0 = (i / 4) * height / 4 + height / 16, r1 = (i / 4 + 1) * height / 4 - height / 16;
    // At 640x480, cell 5 is averaged over rows 150 to 209 and columns 200 to 279.
    const int c0 = (i % 4) * width / 4 + width / 16, c1 = (i % 4 + 1) * width / 4 - width / 16;
    long sum = 0, count = 0;
    for (int r = r0; r < r1; ++r)
      for (int c = c0; c < c1; ++c, ++count) sum += y[r * strideY + c];
    const bool white = count && sum / count > 128;
    if (i < 15 && white) ms |= int64_t{1} << i;
    // At cell 15, parity holds the exclusive or of the 15 data bits, and the last cell has to
    // equal it.
    if (i == 15 ? white != parity : false) return -1;
    parity ^= white;
  }
  return ms;
}

// Works on an unscaled picture, since the block positions are fixed in pixels. A picture narrower
// than 256 gives just the low bits: at a width of 64 the result is the counter modulo 256. Returns
// -1 when no whole block fits or the rows are too few.
int64_t readSyntheticCounter(const uint8_t* y, int strideY, int width, int height) {
  const int bits = std::min(32, width / kCounterBlock);
  if (bits == 0 || height < kCounterRows) return -1;
  int64_t counter = 0;
  for (int b = 0; b < bits; ++b) {
    int sum = 0;
    // The inner 8 rows and 4 columns of the block, 32 samples, keep clear of the edges that
    // compression smears.
    for (int r = 4; r < 12; ++r)
      for (int c = 2; c < 6; ++c) sum += y[r * strideY + b * kCounterBlock + c];
    if (sum / 32 > 128) counter |= int64_t{1} << b;
  }
  return counter;
}

std::vector<uint8_t> encodeSyntheticSample(const webrtc::I420BufferInterface& p, webrtc::VideoType type,
                                           bool bottomUp) {
  std::vector<uint8_t> out;
  encodeSyntheticSample(p, type, bottomUp, out);
  return out;
}

void encodeSyntheticSample(const webrtc::I420BufferInterface& p, webrtc::VideoType type, bool bottomUp,
                           std::vector<uint8_t>& out) {
  const int w = p.width();
  const int h = p.height();
  // Handled first, because the size of a compressed sample is known only once it is encoded.
  if (type == webrtc::VideoType::kMJPEG) {
    out = encodeJpeg(p);
    return;
  }
  // The caller's vector is reused from frame to frame, so after the first one a sample of the same
  // size needs no allocation. Rows are written without padding; for I420 at 1280x720, U starts at
  // byte 921600 and V at 1152000.
  out.resize(webrtc::CalcBufferSize(type, w, h));
  uint8_t* d = out.data();
  const int cw = (w + 1) / 2;
  const int ch = (h + 1) / 2;
  switch (type) {
    case webrtc::VideoType::kI420:
      libyuv::I420Copy(p.DataY(), p.StrideY(), p.DataU(), p.StrideU(), p.DataV(), p.StrideV(), d, w,
                       d + w * h, cw, d + w * h + cw * ch, cw, w, h);
      break;
    case webrtc::VideoType::kNV12:
      libyuv::I420ToNV12(p.DataY(), p.StrideY(), p.DataU(), p.StrideU(), p.DataV(), p.StrideV(), d, w, d + w * h,
                         cw * 2, w, h);
      break;
    case webrtc::VideoType::kYUY2:
      libyuv::I420ToYUY2(p.DataY(), p.StrideY(), p.DataU(), p.StrideU(), p.DataV(), p.StrideV(), d, w * 2, w, h);
      break;
    case webrtc::VideoType::kUYVY:
      libyuv::I420ToUYVY(p.DataY(), p.StrideY(), p.DataU(), p.StrideU(), p.DataV(), p.StrideV(), d, w * 2, w, h);
      break;
    case webrtc::VideoType::kRGB24:
      libyuv::I420ToRGB24(p.DataY(), p.StrideY(), p.DataU(), p.StrideU(), p.DataV(), p.StrideV(), d, w * 3, w, h);
      break;
    case webrtc::VideoType::kARGB:
      libyuv::I420ToARGB(p.DataY(), p.StrideY(), p.DataU(), p.StrideU(), p.DataV(), p.StrideV(), d, w * 4, w, h);
      break;
    case webrtc::VideoType::kRGB565:
      libyuv::I420ToRGB565(p.DataY(), p.StrideY(), p.DataU(), p.StrideU(), p.DataV(), p.StrideV(), d, w * 2, w, h);
      break;
    default:
      // An empty sample tells the caller that the format can't be produced.
      out.clear();
      return;
  }
  if (bottomUp && isRgb(type)) {
    const size_t row = out.size() / static_cast<size_t>(h);
    std::vector<uint8_t> tmp(row);
    // Swaps rows from the outside in; with an odd height the middle row stays where it is.
    for (int r = 0; r < h / 2; ++r) {
      uint8_t* a = d + row * r;
      uint8_t* b = d + row * (h - 1 - r);
      std::memcpy(tmp.data(), a, row);
      std::memcpy(a, b, row);
      std::memcpy(b, tmp.data(), row);
    }
  }
}

// ---- MFDevice ----

MFDevice::MFDevice() { LOG_MA1("MFDevice::MFDevice(%p)", static_cast<void*>(this)); }

// Takes the reader out under the lock and stops it outside. Joining with the lock held would
// deadlock with a thread waiting for it in deliver(). Clearing the sink first means that a frame
// still on its way goes nowhere.
MFDevice::~MFDevice() {
  std::unique_ptr<Reader> reader;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_sink = nullptr;
    m_started = false;
    m_capability = {};
    reader = std::move(m_reader);
  }
  if (reader) reader->stop();
  LOG_MA1("MFDevice::~MFDevice(%p)", static_cast<void*>(this));
}

// Probes a node and returns null when it can't be opened or isn't a streaming camera. The node is
// open just for the probe; startCapture opens it again by path, so listing cameras doesn't keep
// them busy.
std::unique_ptr<MFDevice> MFDevice::createFromNode(const std::string& path) {
  std::shared_ptr<VideoNodeIo> io = VideoNodeIo::current();
  const int fd = io->open(path);
  if (fd < 0) {
    LOG_FLT("[mf] Failed to create a media source: %s (%s)", errnoText(errno).c_str(), path.c_str());
    return nullptr;
  }
  v4l2_capability cap{};
  if (io->ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) {
    LOG_FLT("[mf] Failed to create a media source: %s (%s)", errnoText(errno).c_str(), path.c_str());
    io->close(fd);
    return nullptr;
  }
  // capabilities covers the whole physical device, while device_caps covers this node. Without
  // this choice the metadata node of a webcam would pass as a second camera.
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  // Metadata and output nodes are not cameras.
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
    io->close(fd);
    return nullptr;
  }
  std::unique_ptr<MFDevice> device(new MFDevice());
  device->m_path = path;
  // The fields have a fixed size and the text may fill them, so the length is bounded by the size
  // of the field.
  const auto text = [](const uint8_t* bytes, size_t size) {
    return std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), size));
  };
  device->m_name = text(cap.card, sizeof cap.card);
  const std::string bus = text(cap.bus_info, sizeof cap.bus_info);
  // The bus position tells apart two cameras of the same model; the name serves when the driver
  // gives none.
  device->m_uniqueId = bus.empty() ? device->m_name : bus;

  for (uint32_t f = 0;; ++f) {
    v4l2_fmtdesc desc{};
    desc.index = f;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // The driver refuses the index after the last one, which is how this loop and the two inner
    // ones end.
    if (io->ioctl(fd, VIDIOC_ENUM_FMT, &desc) < 0) break;
    const webrtc::VideoType type = typeOfFourcc(desc.pixelformat);
    if (type == webrtc::VideoType::kUnknown) {
      LOG_WRN("[mf] Skipping unsupported media format: %s", fourccName(desc.pixelformat).c_str());
      continue;
    }
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (uint32_t s = 0;; ++s) {
      v4l2_frmsizeenum size{};
      size.index = s;
      size.pixel_format = desc.pixelformat;
      if (io->ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
      if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
        sizes.emplace_back(size.discrete.width, size.discrete.height);
      } else {
        // A range: its smallest and largest sizes.
        sizes.emplace_back(size.stepwise.min_width, size.stepwise.min_height);
        // A range is described by a single entry, so there is no next index to ask for.
        sizes.emplace_back(size.stepwise.max_width, size.stepwise.max_height);
        break;
      }
    }
    for (const auto& [width, height] : sizes) {
      std::vector<int32_t> rates;
      for (uint32_t i = 0;; ++i) {
        v4l2_frmivalenum interval{};
        interval.index = i;
        interval.pixel_format = desc.pixelformat;
        interval.width = width;
        interval.height = height;
        if (io->ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) < 0) break;
        // For a range, the shortest interval is the highest frame rate.
        const v4l2_fract fastest =
            interval.type == V4L2_FRMIVAL_TYPE_DISCRETE ? interval.discrete : interval.stepwise.min;
        // The interval is in seconds per frame, so the rate is its inverse, rounded down: 1/30
        // gives 30 and 1001/30000 gives 29. A zero numerator gives 0, meaning the rate is unknown.
        rates.push_back(fastest.numerator ? static_cast<int32_t>(fastest.denominator / fastest.numerator) : 0);
        if (interval.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
      }
      // Keeps a size on offer when the driver lists no intervals. startCapture sets no frame rate
      // for 0.
      if (rates.empty()) rates.push_back(0);
      for (int32_t fps : rates)
        device->m_capabilities.push_back(
            capabilityOf(static_cast<int>(width), static_cast<int>(height), fps, type));
    }
  }
  io->close(fd);
  return device;
}

std::unique_ptr<MFDevice> MFDevice::createSynthetic(const SyntheticCamera& camera) {
  std::unique_ptr<MFDevice> device(new MFDevice());
  device->m_name = camera.name;
  device->m_uniqueId = camera.uniqueId;
  device->m_capabilities = camera.capabilities;
  // A non-null m_synthetic is what sends startCapture to the synthetic readers instead of a node.
  device->m_synthetic = std::make_unique<SyntheticCamera>(camera);
  return device;
}

// Returns -1 only when capturing is already started. An unknown capability or a node that fails
// also returns 0 but leaves m_started false, so started() is what tells whether frames can come.
// The lock is held to the end; a new reader's first deliver() waits for it and finds the device
// fully set up.
int32_t MFDevice::startCapture(MFCaptureModule* sink, const webrtc::VideoCaptureCapability& capability) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_reader || m_started) {
    LOG_FLT("[mf] Capturing is already started: %s", "Success");
    return -1;
  }
  m_sink = sink;
  m_capability = capability;
  m_flipped = false;
  m_stopsIgnored = 0;
  const auto match = std::find_if(m_capabilities.begin(), m_capabilities.end(),
                                  [&](const auto& c) { return sameCapability(c, capability); });
  if (match == m_capabilities.end()) {
    LOG_WRN("[mf] Requested capture capability isn't offered by device(%s)", m_uniqueId.c_str());
    return 0;
  }
  if (m_synthetic) {
    m_flipped = m_synthetic->bottomUp && isRgb(capability.videoType);
    if (m_flipped) LOG_EVT("[mf] Selected capture capability means flipped(bottom-up) frames");
    if (m_synthetic->silent)
      m_reader = std::make_unique<SilentReader>();
    else
      m_reader = std::make_unique<SyntheticReader>(this, capability, m_synthetic->bottomUp, m_synthetic->pattern);
    m_started = true;
    return 0;
  }

  std::shared_ptr<VideoNodeIo> io = VideoNodeIo::current();
  const int fd = io->open(m_path);
  if (fd < 0) {
    LOG_FLT("[mf] Failed to created a source reader: %s", errnoText(errno).c_str());
    return 0;
  }
  std::vector<MappedBuffer> buffers;
  // Logs before cleaning up, because the clean-up calls may change errno. It unmaps what has been
  // mapped so far and closes the node, so it must not be used once a NodeReader owns them.
  const auto fail = [&](const char* what) {
    LOG_FLT("%s%s", what, errnoText(errno).c_str());
    for (MappedBuffer& b : buffers)
      if (b.address != MAP_FAILED) io->munmap(b.address, b.length);
    io->close(fd);
    return 0;
  };
  v4l2_format format{};
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.width = static_cast<uint32_t>(capability.width);
  format.fmt.pix.height = static_cast<uint32_t>(std::abs(capability.height));
  format.fmt.pix.pixelformat = fourccOfType(capability.videoType);
  format.fmt.pix.field = V4L2_FIELD_ANY;
  // The driver writes its answer back into format; the bytesperline read from it below is what
  // lets the reader remove row padding.
  if (io->ioctl(fd, VIDIOC_S_FMT, &format) < 0) return fail("[mf] Failed to set output format for source reader: ");
  if (capability.maxFPS > 0) {
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = 1;
    parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(capability.maxFPS);
    io->ioctl(fd, VIDIOC_S_PARM, &parm);  // a driver without rate control keeps its own
  }
  v4l2_requestbuffers request{};
  request.count = 4;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  // The driver may grant a different number of buffers and writes it into count, so the loop below
  // goes by that and not by 4.
  if (io->ioctl(fd, VIDIOC_REQBUFS, &request) < 0 || request.count == 0)
    return fail("[mf] Failed to start sample reading from media source: ");
  for (uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    if (io->ioctl(fd, VIDIOC_QUERYBUF, &buffer) < 0)
      return fail("[mf] Failed to start sample reading from media source: ");
    MappedBuffer mapped;
    mapped.length = buffer.length;
    mapped.address = io->mmap(buffer.length, fd, static_cast<off_t>(buffer.m.offset));
    if (mapped.address == MAP_FAILED) return fail("[mf] Failed to start sample reading from media source: ");
    // Recorded before the buffer is queued, so that a failure there still unmaps it.
    buffers.push_back(mapped);
    // All buffers are queued before streaming starts, so the driver has somewhere to put the first
    // frames.
    if (io->ioctl(fd, VIDIOC_QBUF, &buffer) < 0)
      return fail("[mf] Failed to start sample reading from media source: ");
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (io->ioctl(fd, VIDIOC_STREAMON, &type) < 0)
    return fail("[mf] Failed to start sample reading from media source: ");
  const NodeLayout layout{capability.videoType, capability.width, std::abs(capability.height),
                          format.fmt.pix.bytesperline};
  // The descriptor and the mappings now belong to the reader, which releases them in stop().
  m_reader = std::make_unique<NodeReader>(this, io, fd, std::move(buffers), layout);
  m_started = true;
  return 0;
}

int32_t MFDevice::stopCapture() {
  std::unique_ptr<Reader> reader;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    // A synthetic camera can be set to ignore its first stops: with stopsIgnored at 2, two calls
    // return 0 while frames keep coming, and the third ends the capture. The count starts again
    // with each startCapture.
    if (m_started && m_synthetic && m_stopsIgnored < m_synthetic->stopsIgnored) {
      ++m_stopsIgnored;
      return 0;
    }
    m_sink = nullptr;
    m_started = false;
    m_capability = {};
    reader = std::move(m_reader);
  }
  // The reader's thread takes the device's lock to deliver: end it outside.
  if (reader) reader->stop();
  return 0;
}

bool MFDevice::started() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_started;
}

webrtc::VideoCaptureCapability MFDevice::capability() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_capability;
}

// Runs on the reader's thread and holds the lock during onSample, so once stopCapture has cleared
// the sink no further sample reaches it. The sink must therefore not call back into startCapture,
// stopCapture, started() or capability() from onSample: the mutex isn't recursive, and the call
// would never return.
void MFDevice::deliver(const uint8_t* data, size_t length, int64_t timestampUs) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_sink) m_sink->onSample(data, length, m_capability, m_flipped, timestampUs);
}

// ---- MFDeviceInfo ----

MFDeviceInfo::MFDeviceInfo() {
  LOG_MA1("MFDeviceInfo::MFDeviceInfo(%p)", static_cast<void*>(this));
  std::shared_ptr<Engine> engine = Engine::instance();
  // Drops nodes that gave no device and devices the engine excludes by name; without an engine
  // nothing is excluded.
  const auto keep = [&](std::unique_ptr<MFDevice> device) {
    if (!device) return;
    if (engine && engine->isDeviceExcluded(device->name())) return;
    m_devices.push_back(std::move(device));
  };
  // The list is a snapshot with nodes first and synthetic cameras after them. A camera plugged in
  // later needs a new MFDeviceInfo.
  for (const std::string& path : VideoNodeIo::current()->listNodes()) keep(MFDevice::createFromNode(path));
  for (const SyntheticCamera& camera : syntheticCameras()) keep(MFDevice::createSynthetic(camera));
}

MFDeviceInfo::~MFDeviceInfo() {
  m_devices.clear();
  LOG_MA1("MFDeviceInfo::~MFDeviceInfo(%p)", static_cast<void*>(this));
}

uint32_t MFDeviceInfo::numberOfDevices() { return static_cast<uint32_t>(m_devices.size()); }

// Numbers run from 0 to numberOfDevices() - 1, and others give -1. The last two parameters are
// ignored.
int32_t MFDeviceInfo::getDeviceName(uint32_t number, char* name, uint32_t nameLength, char* uniqueId,
                                    uint32_t uniqueIdLength, char*, uint32_t) {
  if (number >= m_devices.size()) return -1;
  copyDeviceText(name, nameLength, m_devices[number]->name());
  copyDeviceText(uniqueId, uniqueIdLength, m_devices[number]->uniqueId());
  return 0;
}

// The device stays owned by this object, so the pointer is valid as long as the object lives. If
// two devices share an id, the first in the list is found.
MFDevice* MFDeviceInfo::find(const std::string& uniqueId) {
  for (auto& device : m_devices)
    if (device->uniqueId() == uniqueId) return device.get();
  return nullptr;
}

// An unknown id gives 0, the same as a device without capabilities; a null id is looked up as an
// empty one.
int32_t MFDeviceInfo::numberOfCapabilities(const char* uniqueId) {
  MFDevice* device = find(uniqueId ? uniqueId : "");
  return device ? static_cast<int32_t>(device->capabilities().size()) : 0;
}

int32_t MFDeviceInfo::getCapability(const char* uniqueId, uint32_t index, Capability& capability) {
  MFDevice* device = find(uniqueId ? uniqueId : "");
  // Indexes the same list that numberOfCapabilities counts; the output is untouched when -1 is
  // returned.
  if (!device || index >= device->capabilities().size()) return -1;
  const webrtc::VideoCaptureCapability& c = device->capabilities()[index];
  capability = {c.width, c.height, c.maxFPS, static_cast<int32_t>(c.videoType), c.interlaced};
  return 0;
}

}  // namespace ViE
}  // namespace gn
