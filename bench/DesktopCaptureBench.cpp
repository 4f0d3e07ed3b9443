// A 1080p capture of the whole root (walk of the windows, grab, clip) beside
// a plain XShmGetImage loop of the same rectangle, on one private Xvfb with
// openbox and two windows, in one run. Rounds alternate between the sides so
// that a change of machine load touches both. The ratio is ours / plain: the
// goal is at most 1.5 with the desktop shared; one window shared is reported
// too, with the grab, map (window walk) and clip parts of each. Both sides
// hand over the same thing: an image in shared memory that the next grab
// overwrites (a capture's frame is valid until the next capture).
//
// --method picks the capture method (the engine's own choice otherwise is the
// composing one): GDI grabs the screen, DUP keeps a copy up to date from the
// server's damage reports, MAG composes the screen from the windows. Each is
// also timed with a 256x256 square changing before every frame, beside the
// plain loop doing the same; goals: DUP at most 0.2 idle and 1.0 changing,
// MAG and GDI at most 1.5.
//
//   desktop_capture_bench [--frames N] [--rounds R] [--method GDI|DUP|MAG]
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../client/libs/qrv_sdk/engine/capture/tests/X11TestDesktop.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#undef None
#undef Bool
#undef Status
#undef CursorShape

#include "capture/GNDesktopCapture.h"
#include "capture/X11CapturePlatform.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Parts {
  double total = 0, grab = 0, map = 0, clip = 0;
};

// Paints a 256x256 square of the window in the next of two colours (no
// round trip: the capture's own requests come after it).
struct Changer {
  Display* d = nullptr;
  Window window = 0;
  GC gc = nullptr;
  unsigned turn = 0;
  void operator()() {
    XSetForeground(d, gc, (turn++ & 1) ? 0x00FF00 : 0xFFFF00);
    XFillRectangle(d, window, gc, 20, 20, 256, 256);
    XFlush(d);
  }
};

Parts engineRound(GNDesktopCapture& engine, int frames, Changer* changer = nullptr) {
  Parts p;
  CaptureFrame* frame = engine.captureFrame();
  if (!frame) {
    std::fprintf(stderr, "capture failed\n");
    std::exit(1);
  }
  const uint64_t g0 = frame->grabMicros, m0 = frame->mapMicros, c0 = frame->clipMicros;
  const auto start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    if (changer) (*changer)();
    frame = engine.captureFrame();
  }
  p.total = msSince(start) / frames;
  p.grab = static_cast<double>(frame->grabMicros - g0) / frames / 1000.0;
  p.map = static_cast<double>(frame->mapMicros - m0) / frames / 1000.0;
  p.clip = static_cast<double>(frame->clipMicros - c0) / frames / 1000.0;
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 200, rounds = 5;
  std::string method = "GDI";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--method") == 0) method = argv[i + 1];
  }
  if (method != "GDI" && method != "DUP" && method != "MAG") {
    std::fprintf(stderr, "--method: GDI, DUP or MAG\n");
    return 2;
  }
  setenv("ZV_GNCAPTURE_METHOD", method.c_str(), 1);
  capture_test::TestDesktop desktop;
  if (!desktop.ready()) {
    std::fprintf(stderr, "Xvfb or openbox did not start\n");
    return 1;
  }
  auto& red = desktop.open({"title=Red;colour=ff0000;x=100;y=100;w=600;h=400"});
  desktop.open({"title=Blue;colour=0000ff;x=400;y=300;w=600;h=400"});

  auto* engine = new GNDesktopCapture(std::make_shared<X11CapturePlatform>(desktop.display()));
  capture_test::waitUntil([&] {
    engine->refresh();
    std::lock_guard<std::mutex> guard(engine->lock());
    return engine->items().windows.size() == 2;
  });
  SILConfig& config = engine->mainConfig();
  uint32_t redId = 0;
  {
    std::lock_guard<std::mutex> guard(engine->lock());
    for (SharedItem* w : engine->items().windows)
      if (w->title == "Red") redId = w->id;
  }

  // The plain loop: one shared-memory image of the root, grabbed again and
  // again on a connection of its own.
  Display* d = XOpenDisplay(desktop.display().c_str());
  XShmSegmentInfo shm{};
  XImage* image = XShmCreateImage(d, DefaultVisual(d, 0), static_cast<unsigned>(DefaultDepth(d, 0)), ZPixmap, nullptr,
                                  &shm, 1920, 1080);
  shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * image->height, IPC_CREAT | 0600);
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  XShmAttach(d, &shm);
  XSync(d, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);

  Changer changer{d, red.windows[0], XCreateGC(d, red.windows[0], 0, nullptr)};
  Parts shared, oneWindow, changing;
  double plain = 0, plainChanging = 0;
  for (int r = 0; r < rounds; ++r) {
    {
      std::lock_guard<std::mutex> guard(config.ownerLock());
      config.setDesktopShared(true);
      config.setShareNewItems(true);
      for (auto& [id, entry] : config.states) entry.state = kStateShared;
    }
    const Parts a = engineRound(*engine, frames);
    const Parts ch = engineRound(*engine, frames, &changer);
    {
      std::lock_guard<std::mutex> guard(config.ownerLock());
      config.setDesktopShared(false);
      for (auto& [id, entry] : config.states) entry.state = id == redId ? kStateShared : kStateNotShared;
    }
    const Parts b = engineRound(*engine, frames);
    const auto start = Clock::now();
    for (int i = 0; i < frames; ++i) XShmGetImage(d, DefaultRootWindow(d), image, 0, 0, AllPlanes);
    const double c = msSince(start) / frames;
    const auto startChanging = Clock::now();
    for (int i = 0; i < frames; ++i) {
      changer();
      XShmGetImage(d, DefaultRootWindow(d), image, 0, 0, AllPlanes);
    }
    const double pc = msSince(startChanging) / frames;
    changing.total += ch.total / rounds;
    changing.grab += ch.grab / rounds;
    changing.map += ch.map / rounds;
    changing.clip += ch.clip / rounds;
    plainChanging += pc / rounds;
    shared.total += a.total / rounds;
    shared.grab += a.grab / rounds;
    shared.map += a.map / rounds;
    shared.clip += a.clip / rounds;
    oneWindow.total += b.total / rounds;
    oneWindow.grab += b.grab / rounds;
    oneWindow.map += b.map / rounds;
    oneWindow.clip += b.clip / rounds;
    plain += c / rounds;
  }
  const double idleGoal = method == "DUP" ? 0.2 : 1.5, changingGoal = method == "DUP" ? 1.0 : 1.5;
  std::printf("1920x1080 root, method %s, %d frames x %d rounds, per frame:\n", method.c_str(), frames, rounds);
  std::printf("  plain XShmGetImage           : %7.3f ms\n", plain);
  std::printf("  plain, square changing       : %7.3f ms\n", plainChanging);
  std::printf("  capture, desktop shared      : %7.3f ms (grab %.3f, map %.3f, clip %.3f)  ratio %.2f (goal <= %.1f)\n",
              shared.total, shared.grab, shared.map, shared.clip, shared.total / plain, idleGoal);
  std::printf("  capture, square changing     : %7.3f ms (grab %.3f, map %.3f, clip %.3f)  ratio %.2f (goal <= %.1f)\n",
              changing.total, changing.grab, changing.map, changing.clip, changing.total / plainChanging,
              changingGoal);
  std::printf("  capture, one window shared   : %7.3f ms (grab %.3f, map %.3f, clip %.3f)  ratio %.2f\n",
              oneWindow.total, oneWindow.grab, oneWindow.map, oneWindow.clip, oneWindow.total / plain);

  XFreeGC(d, changer.gc);
  XShmDetach(d, &shm);
  XSync(d, False);
  image->data = nullptr;
  XDestroyImage(image);
  shmdt(shm.shmaddr);
  XCloseDisplay(d);
  engine->release();
  return 0;
}
