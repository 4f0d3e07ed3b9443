// The dump writer against real files in a temporary folder: the layout of a
// recording and its rolled-over files, the names, the description field, rows
// at a stride, and writes that fail part of the way (a file-size limit).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "qrv_test/LogCapture.h"
#include "video_dump/DumpWriter.h"

namespace {

namespace fs = std::filesystem;
using tb::DumpWriter;
using tb::VideoProcessing::I420FrameBuffer;

// 29 Dec 2026 03:04:05 local time.
std::time_t fixedTime() {
  std::tm t{};
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026.
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 29;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  // A negative value lets mktime() work out whether daylight saving applies. As the writer formats
  // with localtime_r(), the stamp comes out the same in whichever time zone the test runs.
  t.tm_isdst = -1;
  return std::mktime(&t);
}
// Day, month, year, then the time, as in the writer's "%d%m%Y%H%M%S".
constexpr const char* kStamp = "29122026030405";

// A frame whose every byte says which plane and row it belongs to; padded
// rows carry 0xEE in the padding.
struct Frame {
  Frame(uint16_t w, uint16_t h, uint8_t seed, uint16_t pad = 0) {
    // Chroma sizes are rounded up: a width of 5 gives chroma rows of 3 bytes.
    const uint16_t cw = uint16_t((w + 1) / 2), ch = uint16_t((h + 1) / 2);
    fill(y, w, h, uint16_t(w + pad), seed);
    fill(u, cw, ch, uint16_t(cw + pad), uint8_t(seed + 80));
    fill(v, cw, ch, uint16_t(cw + pad), uint8_t(seed + 160));
    // The view points into this object's own vectors. A copied Frame would still point at the
    // vectors of the one it was copied from, so frames are used in place. Passing the view of a
    // temporary works because the temporary lives until the call's full expression ends.
    view.y = y.data();
    view.u = u.data();
    view.v = v.data();
    view.yStride = uint16_t(w + pad);
    view.uStride = view.vStride = uint16_t(cw + pad);
    view.width = w;
    view.height = h;
  }
  static void fill(std::vector<uint8_t>& plane, uint16_t w, uint16_t h, uint16_t stride, uint8_t seed) {
    // Everything starts as padding and the loop then overwrites the picture bytes, so whatever
    // lies beyond w in a row keeps 0xEE.
    plane.assign(size_t(stride) * h, 0xEE);
    for (size_t r = 0; r < h; ++r)
      for (size_t c = 0; c < w; ++c) plane[r * stride + c] = uint8_t(seed + r + c);
  }
  // What the file must hold for this frame: each plane's picture bytes,
  // Y w*h, U and V w*h/4 each.
  std::string packed() const {
    std::string out;
    auto add = [&](const std::vector<uint8_t>& p, size_t rowBytes, size_t stride, size_t total) {
      std::string plane;
      // Goes row by row until the plane holds `total` bytes. The last row may be shortened,
      // matching how the writer limits its final piece.
      for (size_t r = 0; plane.size() < total; ++r)
        plane.append(reinterpret_cast<const char*>(p.data() + r * stride), std::min(rowBytes, total - plane.size()));
      out += plane;
    };
    const size_t w = view.width, h = view.height;
    add(y, w, view.yStride, w * h);
    add(u, (w + 1) / 2, view.uStride, w * h / 4);
    add(v, (w + 1) / 2, view.vStride, w * h / 4);
    return out;
  }

  std::vector<uint8_t> y, u, v;
  I420FrameBuffer view;
};

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, so a missing file shows up as a wrong
  // size in the checks.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t le(const std::string& s, size_t at, int bytes) {
  uint32_t v = 0;
  // Starts from the highest byte, so 80 02 gives 0x02, then 0x0280, which is 640. The cast to
  // unsigned keeps bytes from 0x80 up from being sign-extended.
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | uint8_t(s[at + size_t(i)]);
  return v;
}

class DumpWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qrv-vdump-XXXXXX";
    // mkdtemp() replaces the X's in the array itself, which is why the pattern is a writable array
    // and not a pointer to a literal.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    writer.setClock(fixedTime);
    writer.setSettings(dir, "cam_");
  }
  void TearDown() override {
    // Closed before the folder goes, and also after a test that stopped early at a failed ASSERT.
    writer.close();
    fs::remove_all(dir);
  }
  std::string file(const std::string& name) const { return dir + "/" + name + ".vdump"; }

  std::string dir;
  DumpWriter writer;
};

TEST_F(DumpWriterTest, RecordingsKeepOneSizePerFileAndRollOverToNumberedFiles) {
  struct Case {
    const char* label;
    std::string prefix;
    std::vector<std::pair<uint16_t, uint16_t>> sizes;
    // Per file of the recording: suffix, width, height, frames.
    std::vector<std::tuple<std::string, uint16_t, uint16_t, int>> files;
  };
  const Case cases[] = {
      {"one size", "cam_", {{640, 480}, {640, 480}, {640, 480}}, {{"", 640, 480, 3}}},
      {"two changes",
       "cam_",
       {{640, 480}, {1280, 720}, {1280, 720}, {640, 480}},
       {{"", 640, 480, 1}, {"_1", 1280, 720, 2}, {"_2", 640, 480, 1}}},
      {"empty prefix", "", {{16, 8}}, {{"", 16, 8, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The clock stands still, so a file left by the previous case would take this case's name and
    // push the recording to "-2".
    fs::remove_all(dir);
    fs::create_directory(dir);
    writer.setSettings(dir, c.prefix);
    writer.setDescription("front camera");
    ASSERT_TRUE(writer.open());
    std::vector<std::string> expected(c.files.size());
    size_t at = 0;
    uint8_t seed = 1;
    for (auto [w, h] : c.sizes) {
      // Moves to the next expected file exactly when the size changes. For the second case `at`
      // runs 0, 1, 1, 2.
      if (std::get<1>(c.files[at]) != w || std::get<2>(c.files[at]) != h) ++at;
      // A new seed for each frame makes swapped or repeated frames differ from the expected bytes.
      Frame frame(w, h, seed++);
      ASSERT_TRUE(writer.writeFrame(frame.view));
      expected[at] += frame.packed();
    }
    writer.close();
    const std::string base = (c.prefix.empty() ? std::string("bg_") : c.prefix) + kStamp;
    for (size_t i = 0; i < c.files.size(); ++i) {
      auto [suffix, w, h, frames] = c.files[i];
      const std::string bytes = readAll(file(base + suffix));
      // A 640x480 frame takes 307200 + 76800 + 76800 = 460800 bytes, so three of them with the
      // header make 1382540.
      ASSERT_EQ(bytes.size(), 140 + size_t(frames) * (size_t(w) * h * 3 / 2)) << suffix;
      EXPECT_EQ(le(bytes, 0, 4), 0xCC0Fu);
      EXPECT_EQ(le(bytes, 4, 2), w);
      EXPECT_EQ(le(bytes, 6, 2), h);
      // The length is given because the text holds zero bytes; without it the string would end
      // after the first one.
      EXPECT_EQ(bytes.substr(8, 4), std::string("\x02\0\0\0", 4));
      EXPECT_EQ(bytes.substr(12, 128), std::string("front camera") + std::string(116, '\0'));
      EXPECT_TRUE(bytes.substr(140) == expected[i]) << suffix;
      EXPECT_EQ(fs::status(file(base + suffix)).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    // Counts the folder's entries, so an extra file, such as a needless roll-over, fails the case
    // too.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), long(c.files.size()));
  }
}

TEST_F(DumpWriterTest, ARecordingOfTheSameSecondTakesTheNextFreeName) {
  Frame frame(4, 2, 7);
  ASSERT_TRUE(writer.open());
  ASSERT_TRUE(writer.writeFrame(frame.view));
  // open() without a close() before it: the writer ends the first recording itself and then finds
  // its name taken.
  ASSERT_TRUE(writer.open());
  EXPECT_EQ(writer.path(), file(std::string("cam_") + kStamp + "-2"));
  ASSERT_TRUE(writer.writeFrame(Frame(8, 2, 9).view));
  // Going back to the first size does not reopen an earlier file; the frame lands in "-2_1".
  ASSERT_TRUE(writer.writeFrame(frame.view));
  ASSERT_TRUE(writer.open());
  EXPECT_EQ(writer.path(), file(std::string("cam_") + kStamp + "-3"));
  writer.close();
  // The first recording is whole; the second rolled over under its own name.
  EXPECT_EQ(readAll(file(std::string("cam_") + kStamp)).size(), 140u + 12u);
  // A 4x2 frame is 8 + 2 + 2 = 12 bytes and an 8x2 frame is 16 + 4 + 4 = 24.
  EXPECT_EQ(readAll(file(std::string("cam_") + kStamp + "-2")).size(), 140u + 24u);
  EXPECT_EQ(readAll(file(std::string("cam_") + kStamp + "-2_1")).size(), 140u + 12u);
}

TEST_F(DumpWriterTest, DescriptionIsCopiedWithoutATerminatorAndALongOneIsIgnored) {
  writer.setDescription(std::string(128, 'a'));
  // 128 characters fill the field exactly; with 129 the whole text is ignored and not shortened,
  // so the a's stay.
  writer.setDescription(std::string(129, 'b'));
  EXPECT_EQ(writer.metadata(), std::string(128, 'a'));
  writer.setDescription("xyz");
  EXPECT_EQ(writer.metadata(), "xyz" + std::string(125, 'a'));
  ASSERT_TRUE(writer.open());
  ASSERT_TRUE(writer.writeFrame(Frame(2, 2, 1).view));
  writer.close();
  EXPECT_EQ(readAll(file(std::string("cam_") + kStamp)).substr(12, 128), "xyz" + std::string(125, 'a'));
}

TEST_F(DumpWriterTest, PaddedRowsAreWrittenWithoutTheirPadding) {
  // Pad 0 takes the writer's single write per plane, the others its row-by-row path.
  for (uint16_t pad : {0, 3, 32}) {
    SCOPED_TRACE(pad);
    fs::remove_all(dir);
    fs::create_directory(dir);
    Frame frame(6, 4, 40, pad);
    ASSERT_TRUE(writer.open());
    ASSERT_TRUE(writer.writeFrame(frame.view));
    writer.close();
    const std::string bytes = readAll(file(std::string("cam_") + kStamp));
    ASSERT_EQ(bytes.size(), 140u + 36u);
    EXPECT_TRUE(bytes.substr(140) == frame.packed());
    // With seed 40 the picture bytes reach at most 203 (V: 200 + 1 + 2), and the header holds no
    // 0xEE either. One found anywhere would have come from the padding.
    EXPECT_EQ(bytes.find('\xEE'), std::string::npos);
  }
}

TEST_F(DumpWriterTest, NoFileBeforeOpenOrAfterAFailedOne) {
  EXPECT_FALSE(writer.writeFrame(Frame(2, 2, 1).view));
  // A missing folder gives an error other than EEXIST, so open() gives up at the first name.
  writer.setSettings(dir + "/missing", "cam_");
  qrv_test::ScopedCapture log;
  EXPECT_FALSE(writer.open());
  EXPECT_FALSE(writer.writeFrame(Frame(2, 2, 1).view));
  EXPECT_TRUE(fs::is_empty(dir));
}

// The process may write no further than `limit` bytes into a file (an
// over-long write fails with EFBIG instead of a signal).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    // By default SIGXFSZ ends the process. It is ignored before the limit is lowered, and the
    // destructor lifts the limit before it restores the handler.
    m_handler = ::signal(SIGXFSZ, SIG_IGN);
    set(limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    ::signal(SIGXFSZ, m_handler);
  }
  void set(rlim_t limit) {
    rlimit l = m_saved;
    // The soft limit may not exceed the hard one, so RLIM_INFINITY here means as far as the
    // process is allowed.
    l.rlim_cur = std::min(limit, m_saved.rlim_max);
    ::setrlimit(RLIMIT_FSIZE, &l);
  }

 private:
  rlimit m_saved{};
  sighandler_t m_handler;
};

TEST_F(DumpWriterTest, AFrameOrHeaderNotWrittenWholeIsCutOffAndLaterFramesStayAligned) {
  struct Case {
    const char* label;
    rlim_t limit;
    const char* line;
  };
  // 16x16 frames: Y 256, U 64, V 64 bytes after the 140-byte header.
  const Case cases[] = {
      {"header", 100, "[VideoDump] Couldn't write file header"},
      {"Y plane", 140 + 384 + 100, "[VideoDump] Couldn't write buffer Y channel"},
      {"U plane", 140 + 384 + 256 + 10, "[VideoDump] Couldn't write buffer U channel"},
      {"V plane", 140 + 384 + 256 + 64 + 10, "[VideoDump] Couldn't write buffer V channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(dir);
    fs::create_directory(dir);
    Frame first(16, 16, 1), second(16, 16, 2), third(16, 16, 3);
    ASSERT_TRUE(writer.open());
    const std::string path = writer.path();
    std::string expected;
    {
      FileSizeLimit limit(c.limit);
      qrv_test::ScopedCapture log;
      const bool headerFails = c.limit < 140;
      // In the header case the first frame already fails: 100 of the 140 bytes fit and the file is
      // cut back to 0. In the others it fits and the second frame fails.
      EXPECT_EQ(writer.writeFrame(first.view), !headerFails);
      if (!headerFails) {
        expected = first.packed();
        EXPECT_FALSE(writer.writeFrame(second.view));
      }
      EXPECT_TRUE(log->contains(c.line));
      EXPECT_EQ(fs::file_size(path), headerFails ? 0u : 140u + 384u);
      limit.set(RLIM_INFINITY);
      // The same open file takes this frame. In the header case it also writes the header that
      // failed before, so the file holds the third frame alone.
      ASSERT_TRUE(writer.writeFrame(third.view));
      expected += third.packed();
    }
    writer.close();
    const std::string bytes = readAll(path);
    ASSERT_EQ(bytes.size(), 140 + expected.size());
    EXPECT_EQ(le(bytes, 0, 4), 0xCC0Fu);
    EXPECT_TRUE(bytes.substr(140) == expected);
  }
}

}  // namespace
