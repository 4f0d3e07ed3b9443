// A presenter's screen, captured under Xvfb, reaches a viewer through the
// local data-protocol server, with the stream's cursor, data and properties.
#include <gtest/gtest.h>

#include <memory>
#include <string>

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
    RecordingAgent presenter("a:"), viewer("b:");
    Side a("SSEA"), b("SSEB");
    a.facade->setAgent(&presenter, 1);
    b.facade->setAgent(&viewer, 1);
    a.facade->OnStart(101, server, Endpoint(), "", "");
    b.facade->OnStart(202, server, Endpoint(), "", "");
    a.facade->onBroadcasterChanged(101, 0);
    b.facade->onBroadcasterChanged(101, 0);
    EXPECT_EQ(a.kind(), gn::SSE::Engine::kCapture);

    // Flat areas come through exactly, at the stream's colour depth (5 bits).
    const int cx = x + w / 2, cy = y + h / 2;
    EXPECT_TRUE(eventually([&] { return viewer.pixel(cx, cy) == 0xFF3060C8u; }))
        << std::hex << viewer.pixel(cx, cy);
    desktop.open({"title=Cover;colour=cc3300;x=" + std::to_string(x) + ";y=" + std::to_string(y) + ";w=200;h=150"});
    EXPECT_TRUE(eventually([&] { return viewer.pixel(cx, cy) == 0xFFC83000u; })) << std::hex << viewer.pixel(cx, cy);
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
    a.facade->stop();
    b.facade->stop();
    Side::closeBoth(a, b, watch);
  }
  capture->stop();
  GNDesktopCaptureThread::setGlobal(nullptr);
  GNDesktopCaptureThread::release(capture);
  gn::VoIPService::destroyInstance();
}
