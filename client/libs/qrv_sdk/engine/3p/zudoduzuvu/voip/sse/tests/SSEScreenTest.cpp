// A presenter's screen, captured under Xvfb, reaches a viewer in another
// process through the local data-protocol server, with the stream's cursor,
// data and properties.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SSETestSupport.h"
#include "capture/DesktopCaptureThread.h"
#include "capture/X11CapturePlatform.h"
#include "capture/tests/X11TestDesktop.h"
#include "common/SOM.h"
#include "libnode/GNStream.h"
#include "libnode/SessionMgr.h"
#include "localservice/LocalService.h"
#include "voip/src/VoIPService.h"
#include "voip/sse/SSEStreams.h"

// Last: its macros would clash with the names above.
#include <X11/Xutil.h>

using namespace sse_test;
using capture_test::TestDesktop;
using Endpoint = gn::ScreenSharingEngine::Endpoint;

namespace {

// The viewer's process (SSETestViewer.cpp): what it prints, read on a thread
// of its own. Closing its input stops it.
class RemoteViewer {
 public:
  RemoteViewer(const std::vector<std::string>& args, const std::string& display) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    m_pid = capture_test::spawnWithDisplay(args, display, in[0], out[1], {in[1], out[0]});
    close(in[0]);
    close(out[1]);
    m_input = in[1];
    m_reader = std::thread([this, fd = out[0]] {
      FILE* from = fdopen(fd, "r");
      char buffer[512];
      while (from && std::fgets(buffer, sizeof buffer, from)) {
        std::string text(buffer);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        std::lock_guard<std::mutex> guard(m_lock);
        if (text.rfind("pixel ", 0) == 0)
          m_pixel = static_cast<uint32_t>(std::strtoul(text.c_str() + 6, nullptr, 16));
        else if (text.rfind("line ", 0) == 0)
          m_lines.push_back(text.substr(5));
      }
      if (from) std::fclose(from);
    });
  }
  ~RemoteViewer() { stop(); }
  // Ends the process; its exit status (-1 when it did not start or was
  // killed).
  int stop() {
    if (m_input >= 0) close(m_input);
    m_input = -1;
    if (m_reader.joinable()) m_reader.join();
    if (m_pid > 0) {
      int status = 0;
      waitpid(m_pid, &status, 0);
      m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      m_pid = -1;
    }
    return m_status;
  }
  bool has(const std::string& line) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& l : m_lines)
      if (l == line) return true;
    return false;
  }
  uint32_t pixel() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_pixel;
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
  }

 private:
  pid_t m_pid = -1;
  int m_input = -1;
  int m_status = -1;
  std::thread m_reader;
  std::mutex m_lock;
  std::vector<std::string> m_lines;
  uint32_t m_pixel = 0;
};

}  // namespace

TEST(SharedScreen, AWindowOfKnownPixelsReachesTheViewerWithCursorDataAndProperties) {
  Utils::SOM::instance().createAll();
  TestDesktop desktop({"640x480x24"});
  ASSERT_TRUE(desktop.ready()) << "Xvfb or openbox did not start";
  auto& shared = desktop.open({"title=Shared;colour=3366cc;x=100;y=100;w=200;h=150"});
  // The window manager may still move the window after it is mapped: its
  // place is read once the server shows its colour there.
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(eventually([&] {
    if (!desktop.rect(shared.windows[0], x, y, w, h)) return false;
    XImage* image = XGetImage(desktop.x(), desktop.root(), x + w / 2, y + h / 2, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFul;
    XDestroyImage(image);
    return pixel == 0x3366CCul;
  })) << "the shared window is not shown where it says it is";
  GNDesktopCaptureThread* capture =
      GNDesktopCaptureThread::create(nullptr, 40, std::make_shared<X11CapturePlatform>(desktop.display()));
  GNDesktopCaptureThread::setGlobal(capture);
  capture->start();

  Testing::LocalService service{Testing::LocalServiceOptions{}};
  ASSERT_NO_THROW(service.start());
  const Endpoint server(boost::asio::ip::make_address(service.dpServerAddress()), service.dpServerPort());
  {
    SessionWatch watch;
    RecordingAgent presenter("a:");
    Side a("SSEA");
    a.facade->setAgent(&presenter, 1);
    a.facade->OnStart(101, server, Endpoint(), "", "");
    a.facade->onBroadcasterChanged(101, 0);
    EXPECT_EQ(a.kind(), gn::SSE::Engine::kCapture);
    // The viewer, session 202 of conference 1, watches the window's middle.
    const int cx = x + w / 2, cy = y + h / 2;
    RemoteViewer viewer({QRV_SSE_TEST_VIEWER, service.dpServerAddress(), std::to_string(service.dpServerPort()), "202",
                         "101", "1", std::to_string(cx), std::to_string(cy)},
                        desktop.display());

    // Flat areas come through exactly, at the stream's colour depth (5 bits).
    EXPECT_TRUE(eventually([&] { return viewer.pixel() == 0xFF3060C8u; })) << std::hex << viewer.pixel();
    desktop.open({"title=Cover;colour=cc3300;x=" + std::to_string(x) + ";y=" + std::to_string(y) + ";w=200;h=150"});
    EXPECT_TRUE(eventually([&] { return viewer.pixel() == 0xFFC83000u; })) << std::hex << viewer.pixel();
    EXPECT_TRUE(presenter.has("started 101"));
    EXPECT_TRUE(viewer.has("started 202"));

    // 20 cursor bytes are two records; tag 1 is taken off application data;
    // a property keeps its id.
    const uint8_t cursors[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    a.run([&] { a.engine().currentStream()->netStream()->sendLatest(cursors, sizeof cursors); });
    const uint8_t tagged[] = {1, 0, 0, 0, 'h', 'i'};
    a.facade->sendData(tagged, sizeof tagged, 0);
    EXPECT_TRUE(a.facade->setProperty(5, "xyz", 3));
    a.facade->sendData("to b", 4, 202);
    EXPECT_TRUE(eventually([&] {
      return viewer.has("cursor 2") && viewer.has("data 0 hi") && viewer.has("property 5 xyz") &&
             viewer.has("data 101 to b");
    })) << ::testing::PrintToString(viewer.lines());
    EXPECT_EQ(viewer.stop(), 0) << "the viewer's process ends cleanly";
    a.facade->stop();
    a.facade.reset();
    EXPECT_TRUE(eventually([&] {
      a.run([] {});
      DP::SessionMgr::instance().releaseAll();
      return watch.allGone();
    }));
  }
  capture->stop();
  GNDesktopCaptureThread::setGlobal(nullptr);
  GNDesktopCaptureThread::release(capture);
  gn::VoIPService::destroyInstance();
}
