// Whiteboard strokes: the presenter's pointer draws with the pen, each point
// timed until the viewer's picture of the board shows the stroke there,
// beside the same points sent over a plain Boost.Asio TCP relay on loopback
// to a receiver that draws them alike.
//
// Ours: A and B, two Release programs in real windows, each on a private X
// server of its own with a window manager, join the fixture meeting through
// the local service (its data-protocol server carries the board). A presents
// the whiteboard and picks the pen; the bench presses A's pointer on the
// board and moves it with XTest from point to point, and times each move
// until B's screen shows the presenter's colour at the point B's board view
// maps it to.
//
// Plain: with the programs ended, the same points go as two 32-bit numbers
// from the bench over loopback TCP to a relay thread, which forwards them to
// a receiver thread that draws each segment in the same colour into a window
// on B's server; timed the same way, at the point in that window.
//
// The board's strokes go out at the next 40 ms flush poll, which the plain
// road does not wait for. The wait is measured: the programs write their
// frame trace (QRV_FRAME_TRACE), where A stamps each point reaching its
// painter ("board-point") and each poll that finds the painter changed
// ("board-poll"). The pause between points is drawn at random, so that the
// poll's phase is not locked to the bench's own pace (with a fixed pause
// every point waited alike, whatever the road after the poll took).
// Reported: the medians (and spread), the ratio, the ratio without each
// point's measured wait, where our time went (pointer to painter, the wait,
// poll to B's screen), and the median time the relay took to forward a
// frame of the board.
//
//   whiteboard_stroke_bench [--points N] [--warmup N] [--keep] [--program PATH]
#include <fcntl.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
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
constexpr uint32_t kPen = 0x2773A7;  // the presenter's colour (session id 1)
constexpr int kTolerance = 40;       // a channel's distance from it, on a coded picture

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The steady clock in microseconds: the frame trace's clock.
int64_t nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

bool nearPen(unsigned long pixel) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((pixel >> shift) & 0xFF) - int((kPen >> shift) & 0xFF)) > kTolerance) return false;
  return true;
}

// Whether the screen shows the pen's colour within two pixels of (x, y).
bool penAt(Display* x, int px, int py) {
  XImage* image = XGetImage(x, DefaultRootWindow(x), px - 2, py - 2, 5, 5, AllPlanes, ZPixmap);
  if (!image) return false;
  bool found = false;
  for (int y = 0; y < 5 && !found; ++y)
    for (int x2 = 0; x2 < 5 && !found; ++x2) found = nearPen(XGetPixel(image, x2, y));
  XDestroyImage(image);
  return found;
}

// The stroke's points in the board's own pixels: rows 24 pixels apart, each
// walked in steps of 10, so that a new point never lies on the stroke drawn
// before it.
std::vector<std::pair<int, int>> strokePoints(int width, int height, int count) {
  std::vector<std::pair<int, int>> out;
  const int left = 40, right = width - 40;
  int y = 40, x = left, dx = 10;
  while (int(out.size()) < count && y < height - 40) {
    out.emplace_back(x, y);
    if (x + dx > right || x + dx < left) {
      y += 24;
      dx = -dx;
    } else {
      x += dx;
    }
  }
  return out;
}

// A timed point seen on B's screen: when it was sent and seen (us).
struct Span {
  int64_t sent = 0, seen = 0;
};

// Times each point: send(i) starts it, the pen's colour at shown(i) on B's
// screen ends it; unseen after three seconds it counts as lost. The pause
// before each is 50 to 90 ms, drawn at random (the same draws every run).
template <class Send, class Shown>
Samples timePoints(Display* viewer, size_t count, int warmup, Send send, Shown shown,
                   std::vector<Span>* spans = nullptr) {
  Samples out;
  std::mt19937 draw(7);
  std::uniform_int_distribution<int> pause(50000, 90000);
  for (size_t i = 0; i < count; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(pause(draw)));
    const auto [sx, sy] = shown(i);
    const auto t0 = Clock::now();
    const int64_t sent = nowUs();
    send(i);
    bool seen = false;
    while (!seen && msSince(t0) < 3000) seen = penAt(viewer, sx, sy);
    const double ms = msSince(t0);
    if (int(i) < warmup) continue;
    if (seen) {
      out.ms.push_back(ms);
      if (spans) spans->push_back({sent, nowUs()});
    } else {
      ++out.lost;
    }
  }
  return out;
}

// Our time, point by point, from the frame trace: pointer to A's painter,
// the wait there for the poll, and the poll to B's screen (ms). A point
// without both stamps in its span is left out.
struct Road {
  std::vector<double> toPainter, wait, afterPoll, withoutWait;
};
Road splitByTrace(const fs::path& trace, const std::vector<Span>& spans) {
  std::vector<std::pair<int64_t, bool>> stamps;  // (us, a poll rather than a point)
  std::ifstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string stage;
    unsigned key = 0, a = 0, b = 0;
    long long us = 0;
    if (!(words >> stage >> key >> a >> b >> us)) continue;
    if (stage == "board-point" || stage == "board-poll") stamps.emplace_back(us, stage == "board-poll");
  }
  std::sort(stamps.begin(), stamps.end());
  Road road;
  for (const Span& s : spans) {
    auto it = std::lower_bound(stamps.begin(), stamps.end(), std::pair<int64_t, bool>{s.sent, false});
    while (it != stamps.end() && it->second) ++it;
    if (it == stamps.end() || it->first > s.seen) continue;
    const int64_t point = it->first;
    while (it != stamps.end() && !it->second) ++it;
    if (it == stamps.end() || it->first > s.seen) continue;
    const int64_t poll = it->first;
    road.toPainter.push_back((point - s.sent) / 1000.0);
    road.wait.push_back((poll - point) / 1000.0);
    road.afterPoll.push_back((s.seen - poll) / 1000.0);
    road.withoutWait.push_back((s.seen - s.sent - (poll - point)) / 1000.0);
  }
  return road;
}

// The plain road: the bench -> TCP -> a relay thread -> TCP -> a receiver
// thread drawing each segment into a window on B's server.
class PlainRoad {
 public:
  PlainRoad(const std::string& display, int width, int height)
      : relayIn_(io_, endpoint()), receiverIn_(io_, endpoint()), sender_(io_) {
    x_ = XOpenDisplay(display.c_str());
    if (!x_) return;
    window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 40, 40, width, height, 0, 0, 0xFFFFFF);
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = 40;
    hints.y = 40;
    XSetWMNormalHints(x_, window_, &hints);
    XMapRaised(x_, window_);
    XSync(x_, False);
    waitFor([&] {
      XWindowAttributes a;
      return XGetWindowAttributes(x_, window_, &a) && a.map_state == IsViewable;
    }, 10s);
    gc_ = XCreateGC(x_, window_, 0, nullptr);
    XSetForeground(x_, gc_, kPen);
    XSetLineAttributes(x_, gc_, 3, LineSolid, CapRound, JoinRound);
    receiver_ = std::thread([this] { receive(); });
    relay_ = std::thread([this] { relay(); });
    sender_.connect(relayIn_.local_endpoint());
    sender_.set_option(boost::asio::ip::tcp::no_delay(true));
  }
  ~PlainRoad() {
    boost::system::error_code ec;
    sender_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
    sender_.close(ec);
    if (relay_.joinable()) relay_.join();
    if (receiver_.joinable()) receiver_.join();
    if (x_) {
      if (gc_) XFreeGC(x_, gc_);
      if (window_) XDestroyWindow(x_, window_);
      XCloseDisplay(x_);
    }
  }
  bool ok() const { return x_ && window_; }
  // A point of the window on the root.
  std::pair<int, int> onRoot(std::pair<int, int> p) {
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(x_, window_, DefaultRootWindow(x_), p.first, p.second, &x, &y, &child);
    return {x, y};
  }
  void send(std::pair<int, int> point) {
    const int32_t data[2] = {point.first, point.second};
    boost::system::error_code ec;
    boost::asio::write(sender_, boost::asio::buffer(data, sizeof data), ec);
  }

 private:
  static boost::asio::ip::tcp::endpoint endpoint() {
    return {boost::asio::ip::address_v4::loopback(), 0};
  }
  void relay() {
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket in(io_), out(io_);
    relayIn_.accept(in, ec);
    if (ec) return;
    out.connect(receiverIn_.local_endpoint(), ec);
    if (ec) return;
    in.set_option(boost::asio::ip::tcp::no_delay(true), ec);
    out.set_option(boost::asio::ip::tcp::no_delay(true), ec);
    char buffer[4096];
    for (;;) {
      const size_t n = in.read_some(boost::asio::buffer(buffer), ec);
      if (ec) break;
      boost::asio::write(out, boost::asio::buffer(buffer, n), ec);
      if (ec) break;
    }
    out.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
  }
  void receive() {
    boost::system::error_code ec;
    boost::asio::ip::tcp::socket peer(io_);
    receiverIn_.accept(peer, ec);
    if (ec) return;
    std::optional<std::pair<int, int>> last;
    for (;;) {
      int32_t data[2];
      boost::asio::read(peer, boost::asio::buffer(data, sizeof data), ec);
      if (ec) return;
      const std::pair<int, int> p{data[0], data[1]};
      const auto from = last.value_or(p);
      XDrawLine(x_, window_, gc_, from.first, from.second, p.first, p.second);
      XFlush(x_);
      last = p;
    }
  }

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor relayIn_, receiverIn_;
  boost::asio::ip::tcp::socket sender_;
  Display* x_ = nullptr;
  Window window_ = 0;
  GC gc_ = nullptr;
  std::thread relay_, receiver_;
};

// The median time the relay took to forward a frame of the board (us), and
// how many frames that covers.
std::pair<double, int> relayFrameMedian(const Testing::LocalService& service) {
  rapidjson::Document d;
  d.Parse(service.admin("GET", "/_admin/dp/state").body.c_str());
  std::pair<double, int> out{0, 0};
  if (!d.IsObject() || !d.HasMember("streams") || !d["streams"].IsArray()) return out;
  for (const auto& s : d["streams"].GetArray()) {
    if (!s.HasMember("screen")) continue;
    const auto& f = s["screen"]["frame_forwarding"];
    if (f.HasMember("median_us") && f["count"].GetInt() > out.second)
      out = {f["median_us"].GetDouble(), f["count"].GetInt()};
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const WindowedBenchArguments args = windowedBenchArguments(argc, argv, "--points", QRV_PROGRAM);
  char pattern[] = "/tmp/qrv-wsb-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  std::string failure;
  Samples ours, plain;
  std::vector<Span> spans;
  const fs::path trace = root / "trace.txt";
  std::pair<double, int> relay{0, 0};
  std::vector<std::pair<int, int>> points;
  int boardWidth = 0, boardHeight = 0;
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
    std::printf("Whiteboard strokes: %d points after %d untimed, from the presenter's pointer to the viewer's "
                "screen\n",
                args.count, args.warmup);

    Testing::LocalServiceOptions options;
    Testing::LocalService service(options);
    service.useStateDir(root / "service");
    // The programs' frame trace, with the stamps of points and polls.
    ::setenv("QRV_FRAME_TRACE", trace.c_str(), 1);
    do {
      failure = programs.join(service, kMeeting, args.program);
      if (!failure.empty()) break;
      const Window wa = programs.windowA, wb = programs.windowB;
      place(wa, 0, 0, 1280, 800, da.display());
      place(wb, 0, 0, kBWidth - 40, kBHeight - 60, db.display());

      // A presents the whiteboard, whose board opens in a window of its own,
      // and picks the pen there.
      if (!programs.present("whiteboard", "presenting-whiteboard")) {
        failure = "A did not present the whiteboard";
        break;
      }
      Window wboard = 0;
      waitFor([&] { return (wboard = ca.windowHandle("whiteboard")) != 0; }, 30s, 100ms);
      if (!wboard || !ca.waitTrue("document.getElementById('board-pen') !== null", 90s, "whiteboard")) {
        failure = "A's whiteboard window did not open";
        break;
      }
      place(wboard, 0, 0, 1280, 800, da.display());
      // The board opens with the pen picked.
      if (!ca.waitTrue("document.documentElement.dataset.meetingWhiteboardTool === 'pen'", 90s, "whiteboard")) {
        failure = "A did not pick the pen";
        break;
      }
      if (!cb.waitTrue("document.documentElement.dataset.meetingSharing === 'watching-whiteboard' && "
                       "document.getElementById('board-view') !== null")) {
        failure = "B shows no whiteboard";
        break;
      }
      std::optional<std::array<int, 4>> boardA, boardB;
      waitFor([&] { return (boardA = elementOnRoot(da.x(), ca, wboard, "#board-view", "whiteboard")).has_value(); }, 30s,
              200ms);
      waitFor([&] { return (boardB = elementOnRoot(db.x(), cb, wb, "#board-view")).has_value(); }, 30s, 200ms);
      if (!boardA || !boardB) {
        failure = "a board view has no size";
        break;
      }
      const auto [ax, ay, aw, ah] = *boardA;
      const auto [bx, by, bw, bh] = *boardB;
      boardWidth = aw;
      boardHeight = ah;
      points = strokePoints(aw, ah, args.count + args.warmup + 1);
      // B shows A's board fitted whole, centred.
      const double scale = std::min(double(bw) / aw, double(bh) / ah);
      const double ox = bx + (bw - aw * scale) / 2, oy = by + (bh - ah * scale) / 2;
      std::printf("  (A's board %dx%d shows in B's view at %d,%d as %.0fx%.0f)\n", aw, ah, bx, by, aw * scale,
                  ah * scale);
      // The pen goes down at the first point; each point after it is timed.
      XTestFakeMotionEvent(da.x(), -1, ax + points[0].first, ay + points[0].second, CurrentTime);
      XTestFakeButtonEvent(da.x(), 1, True, CurrentTime);
      XSync(da.x(), False);
      std::this_thread::sleep_for(200ms);
      ours = timePoints(
          db.x(), points.size() - 1, args.warmup,
          [&](size_t i) {
            XTestFakeMotionEvent(da.x(), -1, ax + points[i + 1].first, ay + points[i + 1].second, CurrentTime);
            XFlush(da.x());
          },
          [&](size_t i) {
            return std::pair{int(std::lround(ox + points[i + 1].first * scale)),
                             int(std::lround(oy + points[i + 1].second * scale))};
          },
          &spans);
      XTestFakeButtonEvent(da.x(), 1, False, CurrentTime);
      XSync(da.x(), False);
      relay = relayFrameMedian(service);
      if (args.keep) {
        cb.call(R"({"cmd":"snapshot","window":"main","mode":"screen","path":)" +
                controlQuote((root / "b-screen.png").string()) + "}");
      }
    } while (false);
    programs.stopPrograms(failure);
    service.stop();
    ::unsetenv("QRV_FRAME_TRACE");

    if (!points.empty()) {
      PlainRoad road(db.display(), boardWidth, boardHeight);
      if (road.ok()) {
        road.send(points[0]);
        plain = timePoints(
            db.x(), points.size() - 1, args.warmup, [&](size_t i) { road.send(points[i + 1]); },
            [&](size_t i) { return road.onRoot(points[i + 1]); });
      }
    }
  }

  std::printf("\n");
  if (!failure.empty()) std::printf("  Quorvane A -> data-protocol server -> B failed: %s\n", failure.c_str());
  else reportSamples("Quorvane A -> data-protocol server -> B", ours, "points");
  reportSamples("TCP relay on loopback -> X drawing", plain, "points");
  const Road road = splitByTrace(trace, spans);
  const bool done = failure.empty() && !ours.ms.empty() && !plain.ms.empty() && !road.wait.empty();
  if (failure.empty() && road.wait.empty()) std::printf("  no stamps of points and polls in %s\n", trace.c_str());
  if (done) {
    const double m = median(ours.ms), p = median(plain.ms);
    std::printf("\nOur road, median of %zu points: pointer to A's painter %.2f ms, wait for the 40 ms poll %.2f ms "
                "(min %.2f, max %.2f), poll to B's screen %.2f ms\n",
                road.wait.size(), median(road.toPainter), median(road.wait),
                *std::min_element(road.wait.begin(), road.wait.end()),
                *std::max_element(road.wait.begin(), road.wait.end()), median(road.afterPoll));
    std::printf("Ratio Quorvane / plain relay: %.2f; without each point's measured wait for the poll "
                "(median %.2f ms): %.2f (goal: at most 1.0)\n",
                m / p, median(road.withoutWait), median(road.withoutWait) / p);
    if (relay.second > 0)
      std::printf("Data-protocol server: median %.1f us forwarding a frame of the board (%d frames), %.2f%% of our "
                  "median\n",
                  relay.first, relay.second, relay.first / 10.0 / m);
    else
      std::printf("Data-protocol server: forwarded no frame of the board (the programs' peer-to-peer link carried "
                  "it): no share of our median\n");
  }
  removeOrKeep(root, done && !args.keep);
  return done ? 0 : 1;
}
