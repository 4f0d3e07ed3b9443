// Remote control's latency: the director's pointer moves over the presenter's
// screen in its window, to the motion a window of the bench's receives on
// the presenter's screen, beside the same moves sent over a plain
// Boost.Asio TCP socket on loopback into a bare XTest injector.
//
// Ours: A and B, two Release programs in real windows, each on a private X
// server of its own with a window manager, join the fixture meeting through
// the local service. A presents its monitor; B watches it in its window; A
// lets B control its computer from the participants panel. The bench moves
// B's pointer (XTest on B's server) over the picture of its window on A's
// screen and times each move until that window on A's screen has a
// MotionNotify at the point the move maps to.
//
// Plain: with the programs ended, the same points (A's screen's own) go as
// two 32-bit numbers over a loopback TCP connection to a thread of the bench
// that reads them and moves A's pointer there with XTest; timed the same way.
//
// Reported: the medians (and spread) of both, and their ratio (goal at most
// 1.0).
//
//   remote_control_bench [--moves N] [--warmup N] [--keep] [--program PATH]
#include <fcntl.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcesses.h"
#include "ConferenceLegs.h"
#include "TwoProgramSound.h"
#include "qrv_test/PulseDaemon.h"
#include "localservice/LocalService.h"
#include "ui/gtk/ControlClient.h"

// Last: their macros must not meet the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "WindowedPrograms.h"

namespace {

namespace fs = std::filesystem;
using namespace qrv_bench_children;
using uie::gtk::controlQuote;
using namespace std::chrono_literals;

constexpr const char* kMeeting = "meet.quorvane.test/hana.host";
constexpr int kAWidth = 1440, kAHeight = 900;
constexpr int kBWidth = 1600, kBHeight = 1000;
// The bench's window on A's screen, beside A's main window.
constexpr int kTargetX = 900, kTargetY = 120, kTargetWidth = 420, kTargetHeight = 320;
// How far the motion may land from the point asked for: B's pointer moves in
// B's pixels, each about 1.1 of A's.
constexpr int kSlack = 3;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The bench's window on A's screen: it only listens for motion.
class Target {
 public:
  explicit Target(Display* x) : x_(x) {
    window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), kTargetX, kTargetY, kTargetWidth, kTargetHeight, 0, 0,
                                  0x336699);
    XStoreName(x_, window_, "Remote control target");
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | USSize | PSize;
    hints.x = kTargetX;
    hints.y = kTargetY;
    hints.width = kTargetWidth;
    hints.height = kTargetHeight;
    XSetWMNormalHints(x_, window_, &hints);
    XSelectInput(x_, window_, PointerMotionMask);
    XMapWindow(x_, window_);
    XSync(x_, False);
    waitFor([&] {
      XWindowAttributes a;
      return XGetWindowAttributes(x_, window_, &a) && a.map_state == IsViewable;
    }, 10s);
  }
  ~Target() {
    XDestroyWindow(x_, window_);
    XSync(x_, False);
  }
  // The window's origin on the root.
  std::pair<int, int> origin() {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(x_, window_, DefaultRootWindow(x_), 0, 0, &x, &y, &child);
    return {x, y};
  }
  void drop() {
    XSync(x_, False);
    XEvent e;
    while (XCheckWindowEvent(x_, window_, PointerMotionMask, &e)) {
    }
  }
  // Waits up to `limit` for a motion within kSlack of (rx, ry) on the root.
  bool motionAt(int rx, int ry, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
      XEvent e;
      while (XCheckWindowEvent(x_, window_, PointerMotionMask, &e))
        if (std::abs(e.xmotion.x_root - rx) <= kSlack && std::abs(e.xmotion.y_root - ry) <= kSlack) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{ConnectionNumber(x_), POLLIN, 0};
      ::poll(&p, 1, int(std::min<long>(left, 50)));
    }
  }

 private:
  Display* x_;
  Window window_ = 0;
};

// The points the moves go to on A's screen: a walk over the bench's window,
// every step a few pixels from the last.
std::vector<std::pair<int, int>> walk(int ox, int oy, int count) {
  std::vector<std::pair<int, int>> out;
  uint32_t seed = 2024;
  int x = kTargetWidth / 2, y = kTargetHeight / 2;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    x = std::clamp(x + int((seed >> 16) % 41) - 20, 40, kTargetWidth - 40);
    seed = seed * 1103515245u + 12345u;
    y = std::clamp(y + int((seed >> 16) % 41) - 20, 40, kTargetHeight - 40);
    out.emplace_back(ox + x, oy + y);
  }
  return out;
}

// Times each point: send(point) starts it, the motion at that point on A's
// screen ends it; a move unseen after two seconds counts as lost.
template <class Send>
Samples timeMoves(Target& target, const std::vector<std::pair<int, int>>& points, int warmup, Send send) {
  Samples out;
  for (size_t i = 0; i < points.size(); ++i) {
    std::this_thread::sleep_for(60ms);
    target.drop();
    const auto t0 = Clock::now();
    if (!send(points[i])) {
      ++out.lost;
      continue;
    }
    const bool seen = target.motionAt(points[i].first, points[i].second, 2000ms);
    const double ms = msSince(t0);
    if (int(i) < warmup) continue;
    if (seen)
      out.ms.push_back(ms);
    else
      ++out.lost;
  }
  return out;
}

// The plain road: a loopback TCP connection into a thread that moves A's
// pointer with XTest to each point it reads.
class PlainInjector {
 public:
  explicit PlainInjector(const std::string& display)
      : acceptor_(io_, boost::asio::ip::tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0)),
        client_(io_) {
    x_ = XOpenDisplay(display.c_str());
    thread_ = std::thread([this] { serve(); });
    client_.connect(acceptor_.local_endpoint());
    client_.set_option(boost::asio::ip::tcp::no_delay(true));
  }
  ~PlainInjector() {
    boost::system::error_code ec;
    client_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    client_.close(ec);
    thread_.join();
    if (x_) XCloseDisplay(x_);
  }
  bool ok() const { return x_ != nullptr; }
  bool send(std::pair<int, int> point) {
    const int32_t data[2] = {point.first, point.second};
    boost::system::error_code ec;
    boost::asio::write(client_, boost::asio::buffer(data, sizeof data), ec);
    return !ec;
  }

 private:
  void serve() {
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket peer(io_);
    acceptor_.accept(peer, ec);
    if (ec) return;
    peer.set_option(boost::asio::ip::tcp::no_delay(true), ec);
    for (;;) {
      int32_t data[2];
      boost::asio::read(peer, boost::asio::buffer(data, sizeof data), ec);
      if (ec) return;
      XTestFakeMotionEvent(x_, -1, data[0], data[1], CurrentTime);
      XFlush(x_);
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::ip::tcp::socket client_;
  Display* x_ = nullptr;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  const WindowedBenchArguments args = windowedBenchArguments(argc, argv, "--moves", QRV_PROGRAM);
  char pattern[] = "/tmp/qrv-rcb-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  std::string failure;
  Samples ours, plain;
  {
    qrv_test::PulseDaemon pulse(qrv_bench::twoProgramSinks(), 0);
    if (!pulse.error().empty()) {
      std::fprintf(stderr, "no sound server: %s\n", pulse.error().c_str());
      return 1;
    }
    TwoWindowedPrograms programs;
    if (!programs.startDesktops(root, std::to_string(kAWidth) + "x" + std::to_string(kAHeight) + "x24",
                                std::to_string(kBWidth) + "x" + std::to_string(kBHeight) + "x24")) {
      std::fprintf(stderr, "no X servers with a window manager (outputs in %s)\n", root.c_str());
      return 1;
    }
    Desktop &da = programs.a, &db = programs.b;
    Control &ca = programs.controlA, &cb = programs.controlB;
    Target target(da.x());
    const auto [tx, ty] = target.origin();
    const std::vector<std::pair<int, int>> points = walk(tx, ty, args.count + args.warmup);
    std::printf("Remote control: %d pointer moves after %d untimed, from the director's X server to a window on "
                "the presenter's screen\n",
                args.count, args.warmup);

    Testing::LocalServiceOptions options;
    Testing::LocalService service(options);
    service.useStateDir(root / "service");
    do {
      failure = programs.join(service, kMeeting, args.program);
      if (!failure.empty()) break;
      const Window wb = programs.windowB;
      place(programs.windowA, 0, 0, 860, 640, da.display());
      place(wb, 0, 0, kBWidth - 40, kBHeight - 60, db.display());

      if (!programs.present("monitor", "presenting-screen")) {
        failure = "A did not present its monitor";
        break;
      }
      const std::string view = ".screen-view[data-src=\"300\"]";
      if (!cb.waitTrue("document.documentElement.dataset.meetingSharing === 'watching-screen' && "
                       "document.querySelector(" + controlQuote(view) + ") !== null")) {
        failure = "B shows no shared screen";
        break;
      }
      // A lets B control its computer.
      const std::string allow = "#meeting-panel [data-action=\"attendee-allow-control\"]";
      const std::string yes = "#modal-layer:not([hidden]) button[data-answer=\"yes\"]";
      if (!ca.click("#tool-participants") ||
          !ca.waitTrue("document.querySelector(" + controlQuote(allow) + ") !== null") || !ca.click(allow) ||
          !ca.waitTrue("document.querySelector(" + controlQuote(yes) + ") !== null") ||
          !ca.click(yes) ||
          !ca.waitTrue("document.querySelector('#meeting-panel [data-action=\"attendee-stop-control\"]') !== null")) {
        failure = "A did not give B control";
        break;
      }
      // Where A's screen lies in B's view: fitted whole, centred.
      std::optional<std::array<int, 4>> r;
      waitFor([&] { return (r = elementOnRoot(db.x(), cb, wb, view)).has_value(); }, 30s, 200ms);
      if (!r) {
        failure = "B's view has no size";
        break;
      }
      const auto [vx, vy, vw, vh] = *r;
      const double scale = std::min(double(vw) / kAWidth, double(vh) / kAHeight);
      const double ox = vx + (vw - kAWidth * scale) / 2, oy = vy + (vh - kAHeight * scale) / 2;
      // B's pixel whose centre maps nearest to A's point.
      const auto onB = [&](std::pair<int, int> p) {
        return std::pair{int(std::lround(ox + (p.first + 0.5) * scale - 0.5)),
                         int(std::lround(oy + (p.second + 0.5) * scale - 0.5))};
      };
      // B's window takes the pointer once it is in it.
      XTestFakeMotionEvent(db.x(), -1, onB(points[0]).first, onB(points[0]).second, CurrentTime);
      XSync(db.x(), False);
      std::printf("  (A's screen %dx%d shows in B's view at %d,%d as %.0fx%.0f)\n", kAWidth, kAHeight, vx, vy,
                  kAWidth * scale, kAHeight * scale);
      ours = timeMoves(target, points, args.warmup, [&](std::pair<int, int> p) {
        const auto [bx, by] = onB(p);
        XTestFakeMotionEvent(db.x(), -1, bx, by, CurrentTime);
        XFlush(db.x());
        return true;
      });
    } while (false);
    programs.stopPrograms(failure);
    service.stop();

    PlainInjector injector(da.display());
    if (injector.ok())
      plain = timeMoves(target, points, args.warmup, [&](std::pair<int, int> p) { return injector.send(p); });
  }

  std::printf("\n");
  if (!failure.empty()) std::printf("  Quorvane B -> relay -> A failed: %s\n", failure.c_str());
  else reportSamples("Quorvane B -> relay -> A", ours, "moves");
  reportSamples("TCP on loopback -> XTest injector", plain, "moves");
  const bool done = failure.empty() && !ours.ms.empty() && !plain.ms.empty();
  if (done)
    std::printf("\nRatio Quorvane / TCP and XTest: %.2f (goal: at most 1.0)\n", median(ours.ms) / median(plain.ms));
  removeOrKeep(root, done && !args.keep);
  return done ? 0 : 1;
}
