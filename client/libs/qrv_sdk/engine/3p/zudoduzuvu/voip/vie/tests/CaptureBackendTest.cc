// Our camera back end: the sample handler over the eight capture formats,
// the device lists (ours, the media engine's through scripted lists, and the
// merge), a scripted V4L2 node from enumeration to its buffer loop, and the
// synthetic cameras on an injected clock.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "api/make_ref_counted.h"
#include "api/video/i420_buffer.h"
#include "qrv_test/LogCapture.h"
#include "common_video/libyuv/include/webrtc_libyuv.h"
#include "voip/vie/CaptureFactory.h"
#include "voip/vie/DeviceInfo.h"
#include "voip/vie/MFCapture.h"
#include "voip/vie/VideoNodeIo.h"
#include "voip/vie/ViEEngine.h"
#include "voip/vie/VoIPException.h"
#include "voip/voe/WebRtcGuard.h"

namespace {

using gn::ViE::MFCaptureModule;
using webrtc::VideoType;

webrtc::VideoCaptureCapability capOf(int w, int h, int fps, VideoType type) {
  webrtc::VideoCaptureCapability c;
  c.width = w;
  c.height = h;
  c.maxFPS = fps;
  c.videoType = type;
  c.interlaced = false;
  return c;
}

// Keeps every frame handed to the module's sink.
class FrameSink : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
 public:
  // Runs on the thread that delivers the frame: the test's own for a direct onSample call, the
  // capture loop's for a started module. Hence the lock and the condition.
  void OnFrame(const webrtc::VideoFrame& frame) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    // The copy shares the reference-counted pixel buffer, so a kept frame can be read after the
    // callback has returned.
    m_frames.push_back(frame);
    m_changed.notify_all();
  }
  // Blocks without a time limit until count frames have come in, then returns all of them, which
  // can be more than count.
  std::vector<webrtc::VideoFrame> waitFor(size_t count) {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_changed.wait(guard, [&] { return m_frames.size() >= count; });
    return m_frames;
  }
  // Does not wait. It suits direct onSample calls, which have delivered their frame by the time
  // they return.
  std::vector<webrtc::VideoFrame> frames() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_frames;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<webrtc::VideoFrame> m_frames;
};

// A picture with the counter drawn into it, so that a test can tell frames apart by reading the
// number back with readSyntheticCounter.
rtc::scoped_refptr<webrtc::I420Buffer> picture(int w, int h, uint64_t counter) {
  auto p = webrtc::I420Buffer::Create(w, h);
  gn::ViE::drawSyntheticPicture(counter, p->MutableDataY(), p->StrideY(), p->MutableDataU(), p->StrideU(),
                                p->MutableDataV(), p->StrideV(), w, h);
  return p;
}

// Peak signal to noise ratio of the luma plane in dB: a mean squared error of 6.5 gives about 40,
// one of 65 about 30. Chroma is not looked at. Equal planes would divide by zero and count as 99.
double psnrY(const webrtc::I420BufferInterface& a, const webrtc::I420BufferInterface& b) {
  double sum = 0;
  for (int r = 0; r < a.height(); ++r)
    for (int c = 0; c < a.width(); ++c) {
      const double d = a.DataY()[r * a.StrideY() + c] - b.DataY()[r * b.StrideY() + c];
      sum += d * d;
    }
  const double mse = sum / (a.width() * a.height());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Compares row by row over the visible width, since the two buffers may have different strides and
// the bytes after a row mean nothing. The sizes are taken from the first picture; the caller has
// to know that they match.
bool samePlanes(const webrtc::I420BufferInterface& a, const webrtc::I420BufferInterface& b) {
  for (int r = 0; r < a.height(); ++r)
    if (std::memcmp(a.DataY() + r * a.StrideY(), b.DataY() + r * b.StrideY(), a.width())) return false;
  for (int r = 0; r < a.ChromaHeight(); ++r) {
    if (std::memcmp(a.DataU() + r * a.StrideU(), b.DataU() + r * b.StrideU(), a.ChromaWidth())) return false;
    if (std::memcmp(a.DataV() + r * a.StrideV(), b.DataV() + r * b.StrideV(), a.ChromaWidth())) return false;
  }
  return true;
}

// ---- the sample handler ----

TEST(SampleHandler, EveryFormatComesBackAsTheSamePicture) {
  struct Case {
    VideoType type;
    double minPsnr;  // 0: exact
  };
  // Lossy formats: RGB rounding, RGB565's 5 and 6 bits, JPEG at quality 90
  // (decoded as full-range YCbCr, so its levels differ slightly as well).
  const Case cases[] = {{VideoType::kI420, 0},    {VideoType::kNV12, 0},   {VideoType::kYUY2, 0},
                        {VideoType::kUYVY, 0},    {VideoType::kRGB24, 40}, {VideoType::kARGB, 40},
                        {VideoType::kRGB565, 30}, {VideoType::kMJPEG, 25}};
  const int w = 320;
  const int h = 240;
  // The counter mixes ones and zeros, so a lost or exchanged bit would show when it is read back
  // at the end of each case.
  const auto original = picture(w, h, 0x5A5A5);
  for (const Case& c : cases) {
    SCOPED_TRACE(webrtc::ConvertVideoType(c.type));
    // A new sink and module for each format, which is why exactly one frame can be expected below.
    FrameSink sink;
    auto module = rtc::make_ref_counted<MFCaptureModule>();
    module->RegisterCaptureDataCallback(&sink);
    const std::vector<uint8_t> sample = gn::ViE::encodeSyntheticSample(*original, c.type, false);
    ASSERT_FALSE(sample.empty());
    // The last argument is the capture time in microseconds and has to appear unchanged on the
    // frame. The false before it says that the rows run from top to bottom.
    EXPECT_EQ(module->onSample(sample.data(), sample.size(), capOf(w, h, 30, c.type), false, 1234), 0);
    const auto frames = sink.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].timestamp_us(), 1234);
    EXPECT_EQ(frames[0].rotation(), webrtc::kVideoRotation_0);
    // The frame's buffer need not be I420 itself, so it is converted before the planes are
    // compared.
    const auto back = frames[0].video_frame_buffer()->ToI420();
    ASSERT_EQ(back->width(), w);
    ASSERT_EQ(back->height(), h);
    if (c.minPsnr == 0)
      EXPECT_TRUE(samePlanes(*original, *back));
    else
      EXPECT_GE(psnrY(*original, *back), c.minPsnr);
    // Checked for the lossy formats too: the drawn counter has to survive RGB rounding and JPEG,
    // as other tests identify frames by it.
    EXPECT_EQ(gn::ViE::readSyntheticCounter(back->DataY(), back->StrideY(), w, h), 0x5A5A5);
  }
}

TEST(SampleHandler, BottomUpRgbKeepsItsTopLeftCornerTopLeft) {
  const int w = 64;
  const int h = 48;
  auto p = webrtc::I420Buffer::Create(w, h);
  webrtc::I420Buffer::SetBlack(p.get());
  // Only one corner is marked, so that a flip in either direction moves the marker to a place
  // checked below. Chroma stays neutral, which makes the square white on black in RGB.
  for (int r = 0; r < 8; ++r) std::memset(p->MutableDataY() + r * p->StrideY(), 235, 8);  // top-left marker
  const std::vector<uint8_t> sample = gn::ViE::encodeSyntheticSample(*p, VideoType::kRGB24, true);
  // The sample's first row is the picture's last one.
  EXPECT_LT(sample[0], 64);
  // The first pixel of the sample's last row: 47 rows of 64 pixels with 3 bytes each put it at
  // byte 9024. The sample has no padding between rows.
  EXPECT_GT(sample[(h - 1) * w * 3], 192);
  FrameSink sink;
  auto module = rtc::make_ref_counted<MFCaptureModule>();
  module->RegisterCaptureDataCallback(&sink);
  // The true tells the module that the rows run from bottom to top; it has to turn the picture
  // over before the sink gets it.
  ASSERT_EQ(module->onSample(sample.data(), sample.size(), capOf(w, h, 30, VideoType::kRGB24), true, 1), 0);
  const auto back = sink.frames().at(0).video_frame_buffer()->ToI420();
  EXPECT_GT(back->DataY()[0], 200);                            // top left: marker
  // Black here rules out a left-to-right mirror, and black at the bottom left rules out a picture
  // left upside down. The limits leave room for rounding in the RGB conversion.
  EXPECT_LT(back->DataY()[w - 1], 40);                         // top right: black
  EXPECT_LT(back->DataY()[(h - 1) * back->StrideY()], 40);     // bottom left: black
}

TEST(SampleHandler, ShortUncompressedSamplesAreDroppedAndMjpegOfAnyLengthTaken) {
  const int w = 64;
  const int h = 48;
  const auto p = picture(w, h, 7);
  FrameSink sink;
  auto module = rtc::make_ref_counted<MFCaptureModule>();
  module->RegisterCaptureDataCallback(&sink);
  for (VideoType type : {VideoType::kI420, VideoType::kYUY2, VideoType::kRGB24, VideoType::kARGB}) {
    const auto sample = gn::ViE::encodeSyntheticSample(*p, type, false);
    // The length must match exactly. A 64 x 48 YUY2 sample has 6144 bytes, so both 6143 and 6145
    // are refused, although the test's name speaks of short samples only.
    EXPECT_EQ(module->onSample(sample.data(), sample.size() - 1, capOf(w, h, 30, type), false, 1), -1);
    EXPECT_EQ(module->onSample(sample.data(), sample.size() + 1, capOf(w, h, 30, type), false, 1), -1);
  }
  EXPECT_TRUE(sink.frames().empty());
  auto jpeg = gn::ViE::encodeSyntheticSample(*p, VideoType::kMJPEG, false);
  jpeg.insert(jpeg.end(), 100, 0);  // trailing bytes after the picture
  // A compressed sample has no length that follows from its size, so the 100 extra bytes do not
  // count against it.
  EXPECT_EQ(module->onSample(jpeg.data(), jpeg.size(), capOf(w, h, 30, VideoType::kMJPEG), false, 1), 0);
  // Not a picture at all: logged and dropped, never a crash.
  qrv_test::ScopedCapture capture;
  // 0x42 throughout, so the JPEG start marker FF D8 is absent and decoding fails at once.
  const std::vector<uint8_t> garbage(500, 0x42);
  EXPECT_EQ(module->onSample(garbage.data(), garbage.size(), capOf(w, h, 30, VideoType::kMJPEG), false, 1), -1);
  // The one frame is the JPEG's from above; the garbage added none.
  EXPECT_EQ(sink.frames().size(), 1u);
}

// ---- a scripted V4L2 node ----

struct ScriptedFormat {
  uint32_t fourcc;
  std::vector<std::pair<uint32_t, uint32_t>> sizes;
  // Whole frames per second, offered alike for every size of the format; 30 is answered as an
  // interval of 1/30 second.
  std::vector<uint32_t> rates;
};

struct ScriptedNode {
  // What a node needs to count as a camera: video capture and streaming buffers. A test overrides
  // it to script a node of another kind.
  uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  std::string card;
  std::string bus;
  std::vector<ScriptedFormat> formats;
};

// Plays a V4L2 driver with two buffers. QBUF puts an index in the free queue, capture() fills the
// buffer at its front and moves it to the filled queue, and DQBUF hands it to the capture loop,
// which queues it again. The test and the loop are on different threads, so the queues are touched
// under the mutex. Nodes and padding are set before the node is opened.
class ScriptedNodeIo : public gn::ViE::VideoNodeIo {
 public:
  std::map<std::string, ScriptedNode> nodes;
  // Makes a row longer than its pixels, as real drivers may, so that a reader that ignores
  // bytesperline gets a skewed picture.
  uint32_t padding = 64;  // bytes at the end of every row

  std::vector<std::string> listNodes() override {
    std::vector<std::string> out;
    for (const auto& n : nodes) out.push_back(n.first);
    return out;
  }
  int open(const std::string& path) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!nodes.count(path)) {
      errno = ENOENT;
      return -1;
    }
    // Descriptors count up from 101 and are not reused, so one that was closed cannot pass for a
    // newer one.
    m_open[++m_nextFd] = path;
    return m_nextFd;
  }
  int close(int fd) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_open.erase(fd);
    return 0;
  }
  int ioctl(int fd, unsigned long request, void* argument) override {
    std::unique_lock<std::mutex> guard(m_mutex);
    // at() throws for a descriptor that is not open, so a call after close does not go unnoticed.
    const ScriptedNode& node = nodes.at(m_open.at(fd));
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(argument);
        // The texts scripted here are shorter than the 32-byte fields, so strncpy also fills the
        // rest with zeros and the strings are terminated.
        std::strncpy(reinterpret_cast<char*>(cap->card), node.card.c_str(), sizeof cap->card);
        std::strncpy(reinterpret_cast<char*>(cap->bus_info), node.bus.c_str(), sizeof cap->bus_info);
        // The flag tells the reader that device_caps is filled in and describes this very node, as
        // V4L2 defines it.
        cap->capabilities = node.caps | V4L2_CAP_DEVICE_CAPS;
        cap->device_caps = node.caps;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(argument);
        // EINVAL for an index past the end is how V4L2 ends an enumeration; sizes and intervals
        // below end the same way.
        if (d->index >= node.formats.size()) return fail(EINVAL);
        d->pixelformat = node.formats[d->index].fourcc;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(argument);
        const ScriptedFormat* f = format(node, s->pixel_format);
        if (!f || s->index >= f->sizes.size()) return fail(EINVAL);
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete.width = f->sizes[s->index].first;
        s->discrete.height = f->sizes[s->index].second;
        return 0;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* i = static_cast<v4l2_frmivalenum*>(argument);
        const ScriptedFormat* f = format(node, i->pixel_format);
        if (!f || i->index >= f->rates.size()) return fail(EINVAL);
        i->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        // An interval is seconds per frame, so the rate goes into the denominator.
        i->discrete = {1, f->rates[i->index]};
        return 0;
      }
      case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(argument);
        // Takes any size as asked and answers the row length the reader has to use. At width 320 a
        // row is 640 bytes of pixels and 64 of padding, 704 in all, and 240 rows make 168960
        // bytes.
        m_width = f->fmt.pix.width;
        m_height = f->fmt.pix.height;
        f->fmt.pix.bytesperline = m_width * 2 + padding;  // YUYV
        f->fmt.pix.sizeimage = f->fmt.pix.bytesperline * m_height;
        return 0;
      }
      case VIDIOC_S_PARM:
        return 0;
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(argument);
        // Two buffers whatever number was asked for; V4L2 lets a driver change the count, and the
        // caller has to go by the answer.
        r->count = 2;
        m_buffers.assign(2, std::vector<uint8_t>((m_width * 2 + padding) * m_height));
        return 0;
      }
      case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(argument);
        b->length = static_cast<uint32_t>(m_buffers.at(b->index).size());
        // The offset is only a token that mmap() divides by 4096 to get the index back: buffer 1
        // is 4096, although the buffers are far larger than that.
        b->m.offset = b->index * 4096;
        return 0;
      }
      case VIDIOC_QBUF:
        m_free.push_back(static_cast<v4l2_buffer*>(argument)->index);
        return 0;
      case VIDIOC_STREAMON:
        streaming = true;
        return 0;
      case VIDIOC_STREAMOFF:
        streaming = false;
        ++streamOffs;
        return 0;
      case VIDIOC_DQBUF: {
        // An empty queue answers EAGAIN, as a node opened without blocking does.
        if (m_filled.empty()) return fail(EAGAIN);
        auto* b = static_cast<v4l2_buffer*>(argument);
        b->index = m_filled.front();
        // Counts the whole buffer with its padding, so bytesused is larger than the packed
        // picture.
        b->bytesused = static_cast<uint32_t>(m_buffers[b->index].size());
        m_filled.pop_front();
        return 0;
      }
      default:
        return fail(ENOTTY);
    }
  }
  void* mmap(size_t length, int, off_t offset) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto& b = m_buffers.at(static_cast<size_t>(offset / 4096));
    // A mapping has to cover exactly the length QUERYBUF gave.
    if (length != b.size()) return MAP_FAILED;
    ++mapped;
    // Hands out the vector's own memory, so what capture() writes is what the loop reads through
    // its mapping. The buffers must not be allocated anew while mapped.
    return b.data();
  }
  int munmap(void*, size_t) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Frees nothing, as the memory belongs to the vector; the count returns to 0 only if every
    // mapping was given back.
    --mapped;
    return 0;
  }
  int waitReadable(int, int timeoutMs) override {
    std::unique_lock<std::mutex> guard(m_mutex);
    // The wait releases the mutex, which lets capture() fill a buffer meanwhile. The result is 0
    // when the time ran out, like poll.
    m_ready.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !m_filled.empty(); });
    return m_filled.empty() ? 0 : 1;
  }

  // Writes a packed YUYV picture into a free buffer with padded rows.
  bool capture(const std::vector<uint8_t>& yuyv) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // No free buffer means that the loop has not queued one; the picture is refused and the test
    // sees false.
    if (m_free.empty()) return false;
    const uint32_t index = m_free.front();
    m_free.pop_front();
    auto& b = m_buffers[index];
    // Marks the padding with a value of its own, so that padding taken for pixels would break the
    // exact comparison later.
    std::fill(b.begin(), b.end(), 0xEE);
    const size_t row = m_width * 2;
    // The source rows are packed and the buffer's are padded: at width 320, row 1 is copied from
    // byte 640 to byte 704.
    for (uint32_t r = 0; r < m_height; ++r) std::memcpy(b.data() + r * (row + padding), yuyv.data() + r * row, row);
    m_filled.push_back(index);
    m_ready.notify_all();
    return true;
  }
  size_t openCount() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_open.size();
  }

  bool streaming = false;
  int streamOffs = 0;
  int mapped = 0;

 private:
  static int fail(int error) {
    errno = error;
    return -1;
  }
  static const ScriptedFormat* format(const ScriptedNode& node, uint32_t fourcc) {
    for (const auto& f : node.formats)
      if (f.fourcc == fourcc) return &f;
    return nullptr;
  }

  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::map<int, std::string> m_open;
  int m_nextFd = 100;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  std::vector<std::vector<uint8_t>> m_buffers;
  std::deque<uint32_t> m_free;
  std::deque<uint32_t> m_filled;
};

// Sets up and clears the state these tests share across the process: the installed node seam, the
// synthetic cameras, their clock and the engine. What one test leaves there would otherwise change
// the device lists of the next.
class CaptureBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    io = std::make_shared<ScriptedNodeIo>();
    // Comes before a test makes a device list, since a list queries the nodes through the
    // installed seam.
    gn::ViE::VideoNodeIo::install(io);
    gn::ViE::setSyntheticCameras({});
  }
  void TearDown() override {
    // Null brings the real nodes back for tests outside this fixture.
    gn::ViE::VideoNodeIo::install(nullptr);
    gn::ViE::setSyntheticCameras({});
    gn::ViE::setSyntheticClock(nullptr);
    gn::ViE::Engine::destroy();
    gn::ViE::Engine::setFactory(nullptr);
  }
  static std::vector<std::string> lines(qrv_test::ScopedCapture& capture, uint32_t level) {
    std::vector<std::string> out;
    for (const auto& e : capture->entries())
      if (e.level == level) out.push_back(e.message);
    return out;
  }
  static std::vector<std::pair<std::string, std::string>> names(gn::ViE::DeviceInfo& info) {
    std::vector<std::pair<std::string, std::string>> out;
    for (uint32_t i = 0; i < info.numberOfDevices(); ++i) {
      // One byte more than the length passed on, and zeroed: a name that fills all 256 bytes comes
      // without a terminator and is still a proper string here.
      char name[257] = {};
      char id[1025] = {};
      EXPECT_EQ(info.getDeviceName(i, name, 256, id, 1024, nullptr, 0), 0);
      out.emplace_back(name, id);
    }
    return out;
  }

  std::shared_ptr<ScriptedNodeIo> io;
};

// Used both as the node's bus text and as the id under which the device lists and the module know
// the camera.
const char* kBus = "usb-0000:00:14.0-1";

ScriptedNode webcam() {
  ScriptedNode n;
  n.card = "Scripted Cam";
  n.bus = kBus;
  // Four formats, of which two are usable: YUYV with two sizes at two rates gives 4 capabilities
  // and MJPEG gives 1, together the 5 the tests expect. The other two have to be skipped with a
  // warning, one by its name and one as UNKNOWN.
  n.formats = {{V4L2_PIX_FMT_YUYV, {{320, 240}, {640, 480}}, {30, 15}},
               {v4l2_fourcc('Y', 'V', 'Y', 'U'), {{320, 240}}, {30}},
               {V4L2_PIX_FMT_MJPEG, {{1280, 720}}, {30}},
               {0x01020304, {{320, 240}}, {30}}};
  return n;
}

TEST_F(CaptureBackend, ScriptedNodeListsItsFormatsAndFeedsTheHandler) {
  io->nodes["/dev/video0"] = webcam();
  ScriptedNode metadata;
  // A second node with the same card and bus that carries metadata instead of video. It must not
  // add a second camera to the list.
  metadata.caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
  metadata.card = "Scripted Cam";
  metadata.bus = kBus;
  io->nodes["/dev/video1"] = metadata;

  qrv_test::ScopedCapture capture;
  gn::ViE::MFDeviceInfo info;
  // Nothing has been asked of the list yet, so these warnings come from its construction: the
  // formats are read once, there.
  EXPECT_EQ(lines(capture, Log::WRN), (std::vector<std::string>{"[mf] Skipping unsupported media format: YVYU",
                                                                "[mf] Skipping unsupported media format: UNKNOWN"}));
  EXPECT_TRUE(lines(capture, Log::FLT).empty());
  ASSERT_EQ(names(info), (std::vector<std::pair<std::string, std::string>>{{"Scripted Cam", kBus}}));
  ASSERT_EQ(info.numberOfCapabilities(kBus), 5);
  // The order counts, because getCapability goes by index: formats as the node lists them, then
  // sizes, then rates.
  const std::vector<std::vector<int32_t>> want = {{320, 240, 30, int32_t(VideoType::kYUY2)},
                                                  {320, 240, 15, int32_t(VideoType::kYUY2)},
                                                  {640, 480, 30, int32_t(VideoType::kYUY2)},
                                                  {640, 480, 15, int32_t(VideoType::kYUY2)},
                                                  {1280, 720, 30, int32_t(VideoType::kMJPEG)}};
  for (uint32_t i = 0; i < want.size(); ++i) {
    gn::ViE::DeviceInfo::Capability c;
    ASSERT_EQ(info.getCapability(kBus, i, c), 0);
    EXPECT_EQ((std::vector<int32_t>{c.width, c.height, c.maxFPS, c.videoType}), want[i]);
  }
  gn::ViE::DeviceInfo::Capability c;
  // Five capabilities have indexes 0 to 4, so 5 is the first one refused.
  EXPECT_EQ(info.getCapability(kBus, 5, c), -1);
  EXPECT_EQ(info.getCapability("other", 0, c), -1);
  EXPECT_EQ(info.numberOfCapabilities("other"), 0);
  EXPECT_FALSE(info.isDirectShowDevice(kBus));

  // The buffer loop: padded rows reach the handler repacked.
  FrameSink sink;
  // Opened by the bus id, not by the node's path.
  auto module = MFCaptureModule::create(kBus);
  module->RegisterCaptureDataCallback(&sink);
  EXPECT_STREQ(module->CurrentDeviceName(), "Scripted Cam");
  EXPECT_EQ(module->StartCapture(capOf(320, 240, 30, VideoType::kYUY2)), 0);
  EXPECT_TRUE(module->CaptureStarted());
  // A second start while capture runs is refused and leaves the running one as it is.
  EXPECT_EQ(module->StartCapture(capOf(320, 240, 30, VideoType::kYUY2)), -1);
  EXPECT_TRUE(io->streaming);
  for (uint64_t n = 1; n <= 3; ++n) {
    const auto p = picture(320, 240, n);
    // There are only two buffers, so the third picture finds a free one only because the loop
    // queued the first again after use. The first relies on StartCapture having queued its buffers
    // before it returned.
    ASSERT_TRUE(io->capture(gn::ViE::encodeSyntheticSample(*p, VideoType::kYUY2, false)));
    // The sink keeps the earlier frames, so the n-th picture has arrived when n are there, and it
    // is the last of them.
    const auto frames = sink.waitFor(n);
    const auto back = frames.back().video_frame_buffer()->ToI420();
    // YUYV of this picture converts without loss, so the planes must be equal to the byte; a row
    // read with its padding would fail here.
    EXPECT_TRUE(samePlanes(*p, *back));
  }
  webrtc::VideoCaptureCapability settings;
  EXPECT_EQ(module->CaptureSettings(settings), 0);
  EXPECT_EQ(settings.width, 320);
  EXPECT_EQ(module->StopCapture(), 0);
  EXPECT_FALSE(module->CaptureStarted());
  // Stopping has to undo the whole start: the stream is switched off once, both mappings are
  // returned and the descriptors are closed, those from listing the formats included.
  EXPECT_EQ(io->streamOffs, 1);
  EXPECT_EQ(io->mapped, 0);
  EXPECT_EQ(io->openCount(), 0u);
  // A capability the node does not offer: nothing starts, the answer is 0.
  EXPECT_EQ(module->StartCapture(capOf(320, 240, 60, VideoType::kYUY2)), 0);
  EXPECT_FALSE(io->streaming);
  module->StopCapture();
}

TEST_F(CaptureBackend, UnknownCameraCannotBeOpened) {
  qrv_test::ScopedCapture capture;
  // Here the refusal is an exception; the capture factory answers the same unknown id with a null
  // module, as its test below shows.
  EXPECT_THROW(MFCaptureModule::create("nothing"), gn::VoIPException);
  EXPECT_EQ(lines(capture, Log::FLT), (std::vector<std::string>{"[mf] Failed to find device(nothing)"}));
}

// A fixed list standing for either engine.
class ListedCameras : public gn::ViE::DeviceInfo {
 public:
  ListedCameras(std::vector<std::pair<std::string, std::string>> cameras, bool directShow)
      : m_cameras(std::move(cameras)), m_directShow(directShow) {}
  uint32_t numberOfDevices() override { return static_cast<uint32_t>(m_cameras.size()); }
  int32_t getDeviceName(uint32_t n, char* name, uint32_t nameLength, char* id, uint32_t idLength, char*,
                        uint32_t) override {
    if (n >= m_cameras.size()) return -1;
    std::strncpy(name, m_cameras[n].first.c_str(), nameLength);
    std::strncpy(id, m_cameras[n].second.c_str(), idLength);
    return 0;
  }
  int32_t numberOfCapabilities(const char*) override { return 1; }
  int32_t getCapability(const char*, uint32_t index, Capability& c) override {
    if (index != 0) return -1;
    // The rate tells where a capability came from: 15 for a list made as DirectShow, while the
    // scripted webcam's first is 30.
    c = {640, 480, m_directShow ? 15 : 30, int32_t(VideoType::kI420), false};
    return 0;
  }
  bool isDirectShowDevice(const char*) override { return m_directShow; }

 private:
  std::vector<std::pair<std::string, std::string>> m_cameras;
  bool m_directShow;
};

TEST_F(CaptureBackend, MergedListPrefersOurEntryAndLeavesExcludedNamesOut) {
  gn::ViE::Engine::setFactory([](const std::vector<std::string>&) { return std::make_shared<gn::ViE::Engine>(); });
  // The names to leave out go to the engine, so it has to exist before the lists are made. The
  // factory above supplies a plain engine for that.
  gn::ViE::Engine::create({"Virtual Cam"});
  io->nodes["/dev/video0"] = webcam();
  // Has the same formats as the webcam, so only its name can be the reason it is missing from the
  // list.
  ScriptedNode virtualCam = webcam();
  virtualCam.card = "Virtual Cam";
  virtualCam.bus = "platform:v4l2loopback-000";
  io->nodes["/dev/video2"] = virtualCam;
  auto ours = gn::ViE::makeMFDeviceInfo();
  EXPECT_EQ(names(*ours), (std::vector<std::pair<std::string, std::string>>{{"Scripted Cam", kBus}}));
  // Three cases for the merge: a camera our list has too, one only this list has, and one with an
  // excluded name.
  auto engine = std::make_shared<ListedCameras>(
      std::vector<std::pair<std::string, std::string>>{
          {"Scripted Cam", kBus}, {"Other Cam", "usb-2"}, {"Virtual Cam", "platform:v4l2loopback-000"}},
      true);
  auto mixed = gn::ViE::makeMixDeviceInfo(ours, engine);
  EXPECT_EQ(names(*mixed),
            (std::vector<std::pair<std::string, std::string>>{{"Scripted Cam", kBus}, {"Other Cam", "usb-2"}}));
  // The other list says true for any id, so false shows that our entry was kept for the camera
  // both have.
  EXPECT_FALSE(mixed->isDirectShowDevice(kBus));
  EXPECT_TRUE(mixed->isDirectShowDevice("usb-2"));
  // An excluded camera is unknown to the merge: the question does not reach the list that would
  // say true.
  EXPECT_FALSE(mixed->isDirectShowDevice("platform:v4l2loopback-000"));
  EXPECT_EQ(mixed->numberOfCapabilities(kBus), 5);  // ours, not the twin's one
  gn::ViE::DeviceInfo::Capability c;
  ASSERT_EQ(mixed->getCapability("usb-2", 0, c), 0);
  EXPECT_EQ(c.maxFPS, 15);
  EXPECT_EQ(mixed->numberOfCapabilities("nothing"), 0);
  EXPECT_EQ(mixed->getCapability("nothing", 0, c), -1);

  // Without our back end the merge is the media engine's list minus
  // excluded and repeated names.
  auto twice = std::make_shared<ListedCameras>(
      std::vector<std::pair<std::string, std::string>>{{"Other Cam", "usb-2"}, {"Other Cam", "usb-3"}}, true);
  // Repeats are judged by name, not by id: of the two the first stays, with usb-2, and usb-3 is
  // dropped.
  EXPECT_EQ(names(*gn::ViE::makeMixDeviceInfo(nullptr, twice)),
            (std::vector<std::pair<std::string, std::string>>{{"Other Cam", "usb-2"}}));

  // A short buffer: a cut copy, nothing written past it.
  for (gn::ViE::DeviceInfo* info : {ours.get(), mixed.get()}) {
    char name[8];
    char id[8];
    // The fill makes every byte written visible. With lengths 4 and 3 the copies are "Scri" and
    // "usb", and the x after them shows that no terminator is added either.
    std::memset(name, 'x', sizeof name);
    std::memset(id, 'x', sizeof id);
    ASSERT_EQ(info->getDeviceName(0, name, 4, id, 3, nullptr, 0), 0);
    EXPECT_EQ(std::string(name, 8), "Scrixxxx");
    EXPECT_EQ(std::string(id, 8), "usbxxxxx");
  }
  // The index is refused before the buffers are touched, so null ones do no harm here.
  EXPECT_EQ(ours->getDeviceName(1, nullptr, 0, nullptr, 0, nullptr, 0), -1);
}

TEST_F(CaptureBackend, NoVideoNodesMeansEmptyListsWithoutErrorLines) {
  qrv_test::ScopedCapture capture;
  auto ours = gn::ViE::makeMFDeviceInfo();
  EXPECT_EQ(ours->numberOfDevices(), 0u);
  EXPECT_EQ(gn::ViE::makeMixDeviceInfo(ours, nullptr)->numberOfDevices(), 0u);
  // The comma installs the system's nodes first and then lets the shell look for real ones. On a
  // machine with a camera the block is skipped, as its lists would not be empty.
  if (gn::ViE::VideoNodeIo::install(nullptr), std::system("ls /dev/video* >/dev/null 2>&1") != 0) {
    // The real machine has no nodes either: the system seam and the media
    // engine's list are empty too.
    EXPECT_EQ(gn::ViE::makeMFDeviceInfo()->numberOfDevices(), 0u);
    auto engine = gn::ViE::makeDeviceInfoProxy();
    EXPECT_EQ(engine ? engine->numberOfDevices() : 0u, 0u);
    EXPECT_EQ(gn::ViE::makeMixDeviceInfo(true)->numberOfDevices(), 0u);
  }
  // A machine without cameras is an ordinary state, so it must not log a warning or a failure.
  EXPECT_TRUE(lines(capture, Log::FLT).empty());
  EXPECT_TRUE(lines(capture, Log::WRN).empty());
}

// ---- synthetic cameras ----

class ManualSyntheticClock : public gn::ViE::SyntheticClock {
 public:
  int64_t nowUs() override {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_now;
  }
  bool waitUntil(int64_t timeUs, const std::atomic<bool>& cancelled) override {
    std::unique_lock<std::mutex> guard(m_mutex);
    // Time moves only through advanceTo, so a waiting camera stays put until the test moves the
    // clock or the capture is cancelled. A cancelled wait answers false even if the time has come.
    m_changed.wait(guard, [&] { return cancelled || m_now >= timeUs; });
    return !cancelled;
  }
  void wake() override {
    // The flag is set without this mutex. Taking it before notifying keeps the wake-up from
    // falling between a waiter's check of the flag and its sleep, where it would be lost.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_changed.notify_all();
  }
  void advanceTo(int64_t timeUs) {
    std::lock_guard<std::mutex> guard(m_mutex);
    // One jump can pass many frame times; the waits for all of them then return at once.
    m_now = timeUs;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int64_t m_now = 0;
};

TEST_F(CaptureBackend, SyntheticCameraPacesItsFramesOnTheClock) {
  auto clock = std::make_shared<ManualSyntheticClock>();
  gn::ViE::setSyntheticClock(clock);
  gn::ViE::SyntheticCamera camera{"Pattern", "synthetic:pattern", {capOf(320, 240, 15, VideoType::kNV12)}};
  gn::ViE::SyntheticCamera silent{"Silent", "synthetic:silent", {capOf(320, 240, 15, VideoType::kI420)}};
  // Starts like any camera and counts as started, yet gives no frames.
  silent.silent = true;
  gn::ViE::setSyntheticCameras({camera, silent});
  io->nodes["/dev/video0"] = webcam();
  // Real nodes come first, then the synthetic cameras in the order they were set.
  EXPECT_EQ(names(*gn::ViE::makeMFDeviceInfo()),
            (std::vector<std::pair<std::string, std::string>>{
                {"Scripted Cam", kBus}, {"Pattern", "synthetic:pattern"}, {"Silent", "synthetic:silent"}}));

  FrameSink sink;
  FrameSink silentSink;
  auto module = MFCaptureModule::create("synthetic:pattern");
  auto quiet = MFCaptureModule::create("synthetic:silent");
  module->RegisterCaptureDataCallback(&sink);
  quiet->RegisterCaptureDataCallback(&silentSink);
  ASSERT_EQ(module->StartCapture(capOf(320, 240, 15, VideoType::kNV12)), 0);
  ASSERT_EQ(quiet->StartCapture(capOf(320, 240, 15, VideoType::kI420)), 0);
  EXPECT_TRUE(quiet->CaptureStarted());
  // The clock stood at 0 when capture started, so the first frame is due at 0 and this single step
  // makes a full second of frames due.
  clock->advanceTo(1000000);
  // At 15 frames a second, frames 0 to 15 are due at k/15 s, which is 16 with both ends; the next
  // would be due at about 1067 ms and stays out.
  const auto frames = sink.waitFor(16);  // 0 ms ... 1000 ms
  module->StopCapture();
  quiet->StopCapture();
  ASSERT_EQ(frames.size(), 16u);
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto p = frames[i].video_frame_buffer()->ToI420();
    // The counter starts at 0 and rises by one for each frame, so a skipped or repeated frame
    // shows up here.
    EXPECT_EQ(gn::ViE::readSyntheticCounter(p->DataY(), p->StrideY(), p->width(), p->height()),
              static_cast<int64_t>(i));
    if (i == 0) continue;
    // A frame lasts 66.67 ms. Cut to whole milliseconds the times are 0, 66, 133 and 200, so the
    // steps are 66 or 67.
    const int64_t ms = frames[i].timestamp_us() / 1000 - frames[i - 1].timestamp_us() / 1000;
    EXPECT_TRUE(ms == 66 || ms == 67) << ms;
  }
  // Exactly one second: due times come from the frame's number, as adding 66666 microseconds 15
  // times would end at 999990.
  EXPECT_EQ(frames.back().timestamp_us(), 1000000);
  EXPECT_TRUE(silentSink.frames().empty());
}

// A stamp camera's frames show their capture time on the clock.
TEST_F(CaptureBackend, StampCameraShowsEachFramesCaptureTime) {
  auto clock = std::make_shared<ManualSyntheticClock>();
  gn::ViE::setSyntheticClock(clock);
  gn::ViE::SyntheticCamera camera{"Stamp", "synthetic:stamp", {capOf(320, 180, 15, VideoType::kI420)}};
  camera.pattern = gn::ViE::kStampPattern;
  gn::ViE::setSyntheticCameras({camera});
  FrameSink sink;
  auto module = MFCaptureModule::create("synthetic:stamp");
  module->RegisterCaptureDataCallback(&sink);
  ASSERT_EQ(module->StartCapture(capOf(320, 180, 15, VideoType::kI420)), 0);
  clock->advanceTo(1000000);
  const auto frames = sink.waitFor(16);
  module->StopCapture();
  ASSERT_EQ(frames.size(), 16u);
  for (const auto& f : frames) {
    const auto p = f.video_frame_buffer()->ToI420();
    // The stamp holds the time in milliseconds modulo 32768, so it starts again from 0 about every
    // 33 seconds.
    EXPECT_EQ(gn::ViE::readSyntheticStamp(p->DataY(), p->StrideY(), p->width(), p->height()),
              (f.timestamp_us() / 1000) % 32768);
  }
}

TEST_F(CaptureBackend, EnvironmentListsSyntheticCameras) {
  ::setenv("QRV_SYNTHETIC_CAMERAS", "2", 1);
  // Forgets the cameras kept so far, so that the variable set above is read afresh.
  gn::ViE::resetSyntheticCamerasForTesting();
  const auto listed = names(*gn::ViE::makeMFDeviceInfo());
  ::unsetenv("QRV_SYNTHETIC_CAMERAS");
  EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{{"Synthetic camera 1", "synthetic:1"},
                                                                      {"Synthetic camera 2", "synthetic:2"}}));
  // Read once: unsetting it later changes nothing.
  EXPECT_EQ(gn::ViE::makeMFDeviceInfo()->numberOfDevices(), 2u);
  // After this reset the variable, now unset, is read again and the list is empty, which also
  // leaves nothing behind for later tests.
  gn::ViE::resetSyntheticCamerasForTesting();
  EXPECT_EQ(gn::ViE::makeMFDeviceInfo()->numberOfDevices(), 0u);
}

// Each pattern keeps its chroma in its own range below the counter band, so
// two instances' pictures tell apart by colour; the counter reads the same.
TEST(SyntheticPicture, EachPatternHasItsOwnColoursAndKeepsTheCounter) {
  struct Case {
    int pattern;
    int lowU, lowV;  // the chroma ranges are [low, low + 64)
  };
  // Pattern 1, for example, keeps U in 32 to 95 and V in 176 to 239. Numbers without a pattern of
  // their own, here 9 and -1, look like pattern 0.
  const Case cases[] = {{0, 96, 96}, {1, 32, 176}, {2, 176, 32}, {3, 32, 32}, {9, 96, 96}, {-1, 96, 96}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto p = webrtc::I420Buffer::Create(320, 180);
    gn::ViE::drawSyntheticPicture(77, p->MutableDataY(), p->StrideY(), p->MutableDataU(), p->StrideU(),
                                  p->MutableDataV(), p->StrideV(), 320, 180, c.pattern);
    int outside = 0;
    // Skips the first 8 chroma rows, which are 16 luma rows, where the counter band lies.
    for (int r = 8; r < p->ChromaHeight(); ++r)
      for (int col = 0; col < p->ChromaWidth(); ++col) {
        const int u = p->DataU()[r * p->StrideU() + col];
        const int v = p->DataV()[r * p->StrideV() + col];
        // Adds 1 for a sample with U or V out of range, so a single check covers the whole picture
        // and a failure tells how many there were.
        outside += u < c.lowU || u >= c.lowU + 64 || v < c.lowV || v >= c.lowV + 64;
      }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(gn::ViE::readSyntheticCounter(p->DataY(), p->StrideY(), 320, 180), 77);
  }
}

// The stamp reads back at the capture size and scaled down to 320 x 180,
// and a picture whose parity cell is wrong reads as no stamp.
TEST(SyntheticPicture, TheStampKeepsItsTimeAtASmallSize) {
  // The values include both ends of the range, 0 and 32767, and one past it: 32768 + 77 has to
  // read as 77.
  for (uint32_t ms : {0u, 1u, 12345u, 32767u, 32768u + 77u}) {
    SCOPED_TRACE(ms);
    auto p = webrtc::I420Buffer::Create(1280, 720);
    gn::ViE::drawSyntheticStamp(ms, p->MutableDataY(), p->StrideY(), p->MutableDataU(), p->StrideU(),
                                p->MutableDataV(), p->StrideV(), 1280, 720);
    EXPECT_EQ(gn::ViE::readSyntheticStamp(p->DataY(), p->StrideY(), 1280, 720), ms % 32768);
    auto small = webrtc::I420Buffer::Create(320, 180);
    // A quarter of the size each way, which blurs the edges between cells; the stamp has to be
    // readable from their insides.
    small->ScaleFrom(*p);
    EXPECT_EQ(gn::ViE::readSyntheticStamp(small->DataY(), small->StrideY(), 320, 180), ms % 32768);
    // The parity cell (bottom right) inverted.
    for (int r = 135; r < 180; ++r)
      for (int c = 240; c < 320; ++c) small->MutableDataY()[r * small->StrideY() + c] ^= 0xFF;
    // Only columns 240 to 319 of rows 135 to 179 were changed, so the cells that hold the time are
    // intact and the -1 comes from the parity check alone.
    EXPECT_EQ(gn::ViE::readSyntheticStamp(small->DataY(), small->StrideY(), 320, 180), -1);
  }
}

TEST_F(CaptureBackend, EnvironmentPatternReachesTheCameras) {
  ::setenv("QRV_SYNTHETIC_CAMERAS", "1", 1);
  ::setenv("QRV_SYNTHETIC_PATTERN", "2", 1);
  gn::ViE::resetSyntheticCamerasForTesting();
  // Taken while both variables are still set, since they are read no later than here.
  const auto cameras = gn::ViE::syntheticCameras();
  ::unsetenv("QRV_SYNTHETIC_PATTERN");
  ::unsetenv("QRV_SYNTHETIC_CAMERAS");
  gn::ViE::resetSyntheticCamerasForTesting();
  // Checked after the variables and the cameras are cleared, so a failure that ends the test
  // leaves no environment behind.
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0].pattern, 2);
}

TEST_F(CaptureBackend, FactoryOpensOurCamerasWithOurModuleAndFallsBackWithoutTheHelper) {
  using gn::ViE::CaptureFactory;
  ::unsetenv("ZV_VIE_CAPTURE_ENGINE");
  // The factory's state is static; without the reset an earlier test's choice of engine would
  // hold, whatever the environment says now.
  CaptureFactory::resetState();
  gn::ViE::setSyntheticCameras({{"Pattern", "synthetic:pattern", {capOf(64, 48, 30, VideoType::kI420)}}});
  CaptureFactory::initialise();
  EXPECT_TRUE(CaptureFactory::isBackendStarted());
  // Starting the back end also makes the helper; shutdown() below has to remove it again.
  ASSERT_TRUE(gn::ViE::MFHelper::instance());
  auto info = CaptureFactory::createDeviceInfo();
  ASSERT_EQ(info->numberOfDevices(), 1u);
  EXPECT_FALSE(info->isDirectShowDevice("synthetic:pattern"));
  auto module = CaptureFactory::createCaptureModule(false, "synthetic:pattern");
  ASSERT_TRUE(module);
  EXPECT_STREQ(module->CurrentDeviceName(), "Pattern");
  // An id that no camera has gives a null module and lets no exception out.
  EXPECT_FALSE(CaptureFactory::createCaptureModule(false, "nothing"));
  CaptureFactory::shutdown();
  EXPECT_FALSE(gn::ViE::MFHelper::instance());

  // A helper that is not complete: the media engine's capture only.
  CaptureFactory::resetState();
  gn::ViE::MFHelper::setCompleteForTesting(false);
  CaptureFactory::initialise();
  // Set back as soon as initialise has looked at it, so that a failing check further down cannot
  // leave later tests with an incomplete helper.
  gn::ViE::MFHelper::setCompleteForTesting(true);
  EXPECT_FALSE(CaptureFactory::isBackendStarted());
  EXPECT_EQ(CaptureFactory::getCaptureEngine(), CaptureFactory::kWebRtc);
  CaptureFactory::resetState();
}

TEST(MFHelper, CreatedOnceAndDestroyedOnce) {
  qrv_test::ScopedCapture capture;
  gn::ViE::MFHelper::create();
  gn::ViE::MFHelper* first = gn::ViE::MFHelper::instance();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isComplete());
  gn::ViE::MFHelper::create();
  // The second create keeps the first helper, so pointers already handed out remain valid.
  EXPECT_EQ(gn::ViE::MFHelper::instance(), first);
  gn::ViE::MFHelper::destroy();
  // Destroying it again only logs a warning; the instance stays null.
  gn::ViE::MFHelper::destroy();
  EXPECT_EQ(gn::ViE::MFHelper::instance(), nullptr);
  std::vector<std::string> warnings;
  for (const auto& e : capture->entries())
    if (e.level == Log::WRN) warnings.push_back(e.message);
  // One warning for each repeated call, in call order, and none for the first create and destroy.
  EXPECT_EQ(warnings, (std::vector<std::string>{"[mf] Can't create MFHelper: already created",
                                                "[mf] Can't destroy MFHelper: already destroyed"}));
}

}  // namespace
