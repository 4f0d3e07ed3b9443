// The dump of a program without a display: each started stream's latest
// picture as a PNG file, replaced whole, at most twice a second.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include <glib.h>

#include "OneStreamRig.h"
#include "libglintor/WhiteBoardPainter.h"
#include "streams/IStreamsController.h"
#include "streams/SharingStreams.h"
#include "streams/Stream.h"
#include "streams/StreamDump.h"
#include "qrv_test/UiLoop.h"

namespace {

namespace fs = std::filesystem;

// Checks the dump by reading its PNG files back and comparing single pixels. A registry double
// raises the started and stopped signals and remembers which destination the dump registers for
// each stream number. The first test feeds such a destination directly under a clock moved by
// hand. The second connects a real whiteboard stream to the registry and lets the GLib main loop
// run, so that pictures come from the dump's own ticks.
struct Png {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // Packs the pixel as 0xRRGGBB. The coordinates are not checked, so they must lie inside the
  // picture.
  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
};

// Returns false for a file that cannot be opened, fails to decode or is not 8-bit RGB, so a
// successful read also proves the format.
bool readPng(const std::string& path, Png& out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  bool ok = true;
  // With no error handler given, libpng reports a failure by jumping back here with a nonzero
  // value. That path sets `ok` and falls through to the same cleanup.
  if (setjmp(png_jmpbuf(png))) {
    ok = false;
  } else {
    png_init_io(png, f);
    png_read_info(png, info);
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    // Tested before any row is read: the buffer has three bytes a pixel, and rows of another
    // format could overrun it.
    ok = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8;
    if (ok) {
      out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
      for (int y = 0; y < out.height; ++y) png_read_row(png, &out.rgb[static_cast<size_t>(y) * out.width * 3], nullptr);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ok;
}

class Registry : public Streams::IStreamsController {
 public:
  // One destination per number: a second registration would replace the first.
  void registerStream(int32_t n, Streams::RenderDestination* d) override { attached[n] = d; }
  void unregisterStream(int32_t n, Streams::RenderDestination*) override { attached.erase(n); }
  void startPeerStreams() override {}
  void stopAllStreams() override {}
  std::shared_ptr<Streams::Stream> getStream(int32_t) override { return {}; }
  std::map<int32_t, Streams::RenderDestination*> attached;
};

class StreamDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder. The
    // folder is only named here, not created, so the dump has to make it.
    folder = fs::temp_directory_path() / ("qrv-stream-dump-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    Streams::setClock([this] { return nowMs * 1000000; });
  }
  void TearDown() override {
    // The clock captures this fixture and must not be called after it is gone.
    Streams::setClock(nullptr);
    fs::remove_all(folder);
  }
  fs::path folder;
  int64_t nowMs = 10000;
};

// A 4x3 picture, rows 24 bytes apart, blue-green-red-alpha; pixel (x, y) is
// red 10x, green 20y, blue 7.
std::vector<uint8_t> picture(uint8_t shift = 0) {
  // Each row has 16 bytes of pixels and 8 of padding. The 0xEE filling would show up in the file
  // if the padding were read as pixels.
  std::vector<uint8_t> p(24 * 3, 0xEE);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      uint8_t* px = &p[y * 24 + x * 4];
      px[0] = 7;
      px[1] = static_cast<uint8_t>(20 * y + shift);
      px[2] = static_cast<uint8_t>(10 * x);
      // Alpha is 0 throughout, yet the file must show the colours: it has to be ignored, not
      // blended.
      px[3] = 0;
    }
  return p;
}

TEST_F(StreamDumpTest, StartedStreamsGetAFileWithTheirLatestPictureTwiceASecondAtMost) {
  Registry registry;
  auto dump = std::make_unique<Streams::StreamDump>(registry, folder.string());
  registry.streamStarted(300);
  // A repeated start must leave the stream with its one destination.
  registry.streamStarted(300);
  ASSERT_EQ(registry.attached.count(300), 1u);
  auto* destination = static_cast<Streams::PngDumpDestination*>(registry.attached[300]);
  EXPECT_EQ(destination->path(), (folder / "300.png").string());

  auto p = picture();
  destination->renderFrame(4, 3, p.data(), static_cast<uint32_t>(p.size()), 24);
  Png png;
  ASSERT_TRUE(readPng((folder / "300.png").string(), png));
  ASSERT_EQ(png.width, 4);
  ASSERT_EQ(png.height, 3);
  EXPECT_EQ(png.at(0, 0), 0x000007u);
  // At (3, 2) red is 30 = 0x1E, green 40 = 0x28 and blue 7. The source is blue first and the file
  // red first, so this catches swapped channels.
  EXPECT_EQ(png.at(3, 2), 0x1E2807u);
  // The temporary file must be gone once the picture is in place.
  EXPECT_FALSE(fs::exists(folder / "300.png.tmp"));

  auto q = picture(1);
  // 400 ms after the first file the picture is skipped; 101 ms later, at 501 ms, it is written.
  // The shift makes green 41 = 0x29, so the second file can be told from the first.
  nowMs += 400;
  destination->renderFrame(4, 3, q.data(), static_cast<uint32_t>(q.size()), 24);
  EXPECT_EQ(destination->writes(), 1) << "within half a second of the last file";
  nowMs += 101;
  destination->renderFrame(4, 3, q.data(), static_cast<uint32_t>(q.size()), 24);
  EXPECT_EQ(destination->writes(), 2);
  ASSERT_TRUE(readPng((folder / "300.png").string(), png));
  EXPECT_EQ(png.at(3, 2), 0x1E2907u);

  // Nothing to write leaves the last file whole.
  nowMs += 1000;
  // Sent a second later, so only the empty size can keep this from being written.
  destination->renderFrame(0, 0, q.data(), 0, 0);
  EXPECT_EQ(destination->writes(), 2);

  registry.streamStopped(300);
  EXPECT_TRUE(registry.attached.empty());
  // A stream still running when the dump is destroyed, to show that the destructor unregisters it.
  registry.streamStarted(400);
  dump.reset();
  EXPECT_TRUE(registry.attached.empty()) << "the dump lets its destinations go";
}

// The whiteboard is drawn only when a tick looks at the painter: the dump
// ticks it while it runs, so its strokes reach the file, in their colour.
TEST_F(StreamDumpTest, TheWhiteboardIsTickedWhileItRuns) {
  class BoardRegistry : public Registry {
   public:
    void registerStream(int32_t n, Streams::RenderDestination* d) override {
      // Recorded first and then attached; unregisterStream undoes the two in reverse, so the board
      // lets the destination go before the record is dropped.
      Registry::registerStream(n, d);
      if (n == 500) board->addDestination(d);
    }
    void unregisterStream(int32_t n, Streams::RenderDestination* d) override {
      if (n == 500) board->removeDestination(d);
      Registry::unregisterStream(n, d);
    }
    std::shared_ptr<Streams::Stream> getStream(int32_t n) override { return n == 500 ? board : nullptr; }
    qrv_test::NoStreamEvents events;
    std::shared_ptr<Streams::WhiteboardStream> board = std::make_shared<Streams::WhiteboardStream>(500, &events);
  };
  BoardRegistry registry;
  RefObj::Ptr painter = RefObj::Ptr::adopt(new WhiteBoard::LocalPainter(1, 42, 64, 48, 0));
  auto* p = painter.as<WhiteBoard::Painter>();
  p->setColour(0x2773A7);
  Streams::SharingSources sources;
  sources.whiteboardPainter = [&painter] { return painter; };
  Streams::setSharingSources(sources);
  ASSERT_TRUE(registry.board->start());

  auto dump = std::make_unique<Streams::StreamDump>(registry, folder.string());
  registry.streamStarted(500);
  // A level stroke from x 4 to 60 at y 24, so (32, 24) lies on it and (32, 4) well away. It is
  // finished before the loop runs, so ticks from the loop find it complete.
  p->startItem(4, 24);
  p->moveItem(60, 24);
  p->finishItem();
  const fs::path file = folder / "500.png";
  Png png;
  // Ticks need a running main loop. If no file appears within the limit, the read below fails the
  // test.
  qrv_test::blockLoopUntil(nullptr, [&] { return fs::exists(file); }, std::chrono::seconds(10));
  ASSERT_TRUE(readPng(file.string(), png));
  EXPECT_EQ(png.width, 64);
  EXPECT_EQ(png.at(32, 24), 0x2773A7u);
  EXPECT_EQ(png.at(32, 4), 0x000000u) << "the board is clear away from the stroke";

  // Stopped: no more ticks.
  registry.streamStopped(500);
  fs::remove(file);
  // The clock moves past the half-second limit and a new stroke is drawn, so neither the limit nor
  // an unchanged board can explain a missing file.
  nowMs += 1000;
  p->startItem(4, 10);
  p->moveItem(60, 10);
  p->finishItem();
  // FALSE makes each turn return at once when nothing is pending, so the test does not hang when
  // the ticks have stopped.
  for (int i = 0; i < 5; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(fs::exists(file));
  // The dump goes first, while the registry and the painter it draws from still exist.
  dump.reset();
  Streams::setSharingSources({});
}

}  // namespace
