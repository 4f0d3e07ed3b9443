// Screen-sharing latency from a window on the presenter's desktop to the
// viewer's screen, beside GStreamer on the same window and the same grab.
//
// Ours: A and B, two Release programs in real windows on a private X server
// with a window manager, join the fixture meeting through the local service.
// A is driven through its control channel: Share, "choose apps", the bench's
// window ticked, Continue. The bench's window changes its colour (the stamp);
// an XShm grab of the middle of the window's picture on B's stage, polled
// without pause, times each change from the X server having drawn it to the
// new colour on B's stage.
//
// GStreamer, in the same run on the same window: ximagesrc of the window at
// the capture's 25 frames a second, vp8enc (then vp9enc) with deadline 1,
// RTP over loopback UDP (through a counting forwarder of the bench), a jitter
// buffer of 0, ximagesink; the same grab of the middle of its window.
//
// Reported: the medians (and spread) of the changes, the ratios ours /
// GStreamer (goal at most 1.0), the share the relay's forwarding takes of our
// median, the CPU of each road's processes over its changes (percent of one
// core), and the bytes each road sent a second.
//
// vp9enc keeps its defaults beside deadline 1, its lag of 25 frames included.
//
//   screen_share_latency_bench [--changes N] [--warmup N] [--keep] [--samples] [--program PATH]
//
// Runs everything on its own X server; pin the whole run with taskset (the
// programs it starts keep that affinity).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <rapidjson/document.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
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
#include "ui/gtk/XdoTool.h"

// Last: their macros must not meet the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include "WindowedPrograms.h"

namespace {

namespace fs = std::filesystem;
using namespace qrv_bench_children;
using uie::gtk::controlQuote;
using uie::gtk::xdotool;
using namespace std::chrono_literals;

constexpr const char* kMeeting = "meet.quorvane.test/hana.host";
constexpr const char* kStampTitle = "Latency stamp";
constexpr int kScreenWidth = 2560, kScreenHeight = 1440;
// The bench's window, and where the windows go: nothing covers it.
constexpr int kStampX = 1100, kStampY = 40, kStampWidth = 480, kStampHeight = 360;
constexpr int kBlock = 16;  // the side of the grabbed square
// Colours the stamp goes through, each far from the others in every channel
// pair (the picture is five bits a channel and lossy on GStreamer's road).
constexpr uint32_t kColours[] = {0xE02020, 0x20E020, 0x2020E0, 0xE0E020, 0x20E0E0, 0xE020E0};
constexpr int kTolerance = 48;
// --samples: each change's time goes to stderr with the wall-clock time it
// was seen, to be matched with the programs' logs.
bool g_samples = false;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// ---- Child processes ----

// CPU time (user and system, in clock ticks) of a process and everything
// below it.
long cpuTicks(pid_t root) {
  std::map<int, std::vector<int>> children;
  std::map<int, long> ticks;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = readFile(entry.path() / "stat");
    const size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string s; rest >> s;) f.push_back(s);
    if (f.size() < 13) continue;
    children[std::stoi(f[1])].push_back(std::stoi(name));
    ticks[std::stoi(name)] = std::stol(f[11]) + std::stol(f[12]);
  }
  long sum = 0;
  std::vector<int> tree{root};
  for (size_t i = 0; i < tree.size(); ++i) {
    sum += ticks[tree[i]];
    for (int c : children[tree[i]]) tree.push_back(c);
  }
  return sum;
}

// The bench's window: one flat colour, the stamp.
class StampWindow {
 public:
  explicit StampWindow(Display* x) : x_(x) {
    window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), kStampX, kStampY, kStampWidth, kStampHeight, 0, 0, 0);
    XStoreName(x_, window_, kStampTitle);
    XChangeProperty(x_, window_, XInternAtom(x_, "_NET_WM_NAME", False), XInternAtom(x_, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(kStampTitle),
                    static_cast<int>(std::strlen(kStampTitle)));
    const long pid = ::getpid();
    XChangeProperty(x_, window_, XInternAtom(x_, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | USSize | PSize;
    hints.x = kStampX;
    hints.y = kStampY;
    hints.width = kStampWidth;
    hints.height = kStampHeight;
    XSetWMNormalHints(x_, window_, &hints);
    XMapWindow(x_, window_);
    XSync(x_, False);
    waitFor([&] {
      XWindowAttributes a;
      return XGetWindowAttributes(x_, window_, &a) && a.map_state == IsViewable;
    }, 10s);
    gc_ = XCreateGC(x_, window_, 0, nullptr);
  }
  ~StampWindow() {
    XFreeGC(x_, gc_);
    XDestroyWindow(x_, window_);
    XSync(x_, False);
  }
  // Answers once the server has drawn it.
  void paint(uint32_t colour) {
    XSetForeground(x_, gc_, colour);
    XFillRectangle(x_, window_, gc_, 0, 0, kStampWidth, kStampHeight);
    XSync(x_, False);
  }
  Window id() const { return window_; }

 private:
  Display* x_;
  Window window_ = 0;
  GC gc_ = nullptr;
};

// XShm grabs of rectangles of the root window.
class Grabber {
 public:
  explicit Grabber(Display* x) : x_(x) {}
  ~Grabber() { release(); }
  bool ok() const { return XShmQueryExtension(x_); }

  // The pixels (0xRRGGBB) of w x h at (x, y) on the root.
  const std::vector<uint32_t>& grab(int x, int y, int w, int h) {
    if (!image_ || image_->width != w || image_->height != h) {
      release();
      const int screen = DefaultScreen(x_);
      image_ = XShmCreateImage(x_, DefaultVisual(x_, screen), DefaultDepth(x_, screen), ZPixmap, nullptr, &shm_, w, h);
      shm_.shmid = shmget(IPC_PRIVATE, size_t(image_->bytes_per_line) * h, IPC_CREAT | 0600);
      shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
      shm_.readOnly = False;
      XShmAttach(x_, &shm_);
      XSync(x_, False);
      shmctl(shm_.shmid, IPC_RMID, nullptr);
    }
    pixels_.resize(size_t(w) * h);
    if (!XShmGetImage(x_, DefaultRootWindow(x_), image_, x, y, AllPlanes)) {
      std::fill(pixels_.begin(), pixels_.end(), 0);
      return pixels_;
    }
    for (int r = 0; r < h; ++r) {
      const auto* row = reinterpret_cast<const uint32_t*>(image_->data + size_t(r) * image_->bytes_per_line);
      for (int c = 0; c < w; ++c) pixels_[size_t(r) * w + c] = row[c] & 0xFFFFFF;
    }
    return pixels_;
  }

 private:
  void release() {
    if (!image_) return;
    XShmDetach(x_, &shm_);
    XDestroyImage(image_);
    shmdt(shm_.shmaddr);
    image_ = nullptr;
  }
  Display* x_;
  XShmSegmentInfo shm_{};
  XImage* image_ = nullptr;
  std::vector<uint32_t> pixels_;
};

bool near(uint32_t a, uint32_t b) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > kTolerance) return false;
  return true;
}

uint32_t meanColour(const std::vector<uint32_t>& pixels) {
  long sum[3] = {};
  for (uint32_t p : pixels) {
    sum[0] += (p >> 16) & 0xFF;
    sum[1] += (p >> 8) & 0xFF;
    sum[2] += p & 0xFF;
  }
  const long n = std::max<long>(1, long(pixels.size()));
  return uint32_t(sum[0] / n) << 16 | uint32_t(sum[1] / n) << 8 | uint32_t(sum[2] / n);
}

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

// Where the stamp shows in a rectangle of the screen: the bounding box of
// the pixels of that colour, once there are enough of them.
std::optional<Rect> findColour(Grabber& grabber, const Rect& area, uint32_t colour, std::chrono::seconds limit) {
  std::optional<Rect> found;
  waitFor([&] {
    const auto& px = grabber.grab(area.x, area.y, area.w, area.h);
    int left = area.w, top = area.h, right = -1, bottom = -1, n = 0;
    for (int r = 0; r < area.h; ++r)
      for (int c = 0; c < area.w; ++c)
        if (near(px[size_t(r) * area.w + c], colour)) {
          ++n;
          left = std::min(left, c);
          right = std::max(right, c);
          top = std::min(top, r);
          bottom = std::max(bottom, r);
        }
    if (n < 4 * kBlock * kBlock) return false;
    found = Rect{area.x + left, area.y + top, right - left + 1, bottom - top + 1};
    return true;
  }, limit, 100ms);
  return found;
}

// Changes the stamp `count` times (after `warmup` untimed ones) and times
// each until the middle of `shown` has the new colour; a change that has
// not shown within five seconds counts as lost.
struct Timing {
  std::vector<double> ms;
  int lost = 0;
  double seconds = 0;
};
Timing timeChanges(StampWindow& stamp, Grabber& grabber, const Rect& shown, int count, int warmup, size_t& colour) {
  Timing out;
  const int bx = shown.x + shown.w / 2 - kBlock / 2, by = shown.y + shown.h / 2 - kBlock / 2;
  uint32_t seed = 12345;
  const auto begin = Clock::now();
  for (int i = 0; i < count + warmup; ++i) {
    // A pause of 200 to 450 ms, so that changes fall on every phase of the
    // capture's period.
    seed = seed * 1103515245u + 12345u;
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + (seed >> 16) % 250));
    colour = (colour + 1) % std::size(kColours);
    const uint32_t target = kColours[colour];
    stamp.paint(target);
    const auto t0 = Clock::now();
    bool seen = false;
    uint32_t last = 0;
    while (msSince(t0) < 5000) {
      last = meanColour(grabber.grab(bx, by, kBlock, kBlock));
      if (near(last, target)) {
        seen = true;
        break;
      }
    }
    const double ms = msSince(t0);
    if (!seen) std::fprintf(stderr, "  change %d to %06x not seen; the middle shows %06x\n", i, target, last);
    if (g_samples) {
      timespec ts{};
      clock_gettime(CLOCK_REALTIME, &ts);
      std::fprintf(stderr, "  change %d to %06x: %.1f ms (seen at %lld.%03ld)\n", i, target, ms,
                   static_cast<long long>(ts.tv_sec), ts.tv_nsec / 1000000);
    }
    if (i < warmup) continue;
    if (seen)
      out.ms.push_back(ms);
    else
      ++out.lost;
  }
  out.seconds = msSince(begin) / 1000;
  return out;
}

// An element's rectangle on the root window, through its page's window.
std::optional<Rect> elementOnScreen(Display* x, Control& control, Window window, const std::string& selector) {
  auto r = control.eval("const e = document.querySelector(" + controlQuote(selector) +
                        "); if (!e) return null; const b = e.getBoundingClientRect();"
                        "return [Math.round(b.left), Math.round(b.top), Math.floor(b.width), Math.floor(b.height)];");
  if (!r || !r->IsArray() || r->Size() != 4) return std::nullopt;
  int rx = 0, ry = 0;
  Window child = 0;
  XTranslateCoordinates(x, window, DefaultRootWindow(x), (*r)[0].GetInt(), (*r)[1].GetInt(), &rx, &ry, &child);
  Rect out{rx, ry, (*r)[2].GetInt(), (*r)[3].GetInt()};
  if (out.w < 2 * kBlock || out.h < 2 * kBlock) return std::nullopt;
  return out;
}

// ---- The local service's state ----

// The relay's screen stream: bytes from the presenter so far and the median
// forwarding time of a frame (us).
struct RelayState {
  double bytes = 0;
  double frameMedianUs = 0;
  int frames = 0;
  std::vector<int> streams;  // their ids
};
RelayState relayState(const Testing::LocalService& service) {
  rapidjson::Document d;
  d.Parse(service.admin("GET", "/_admin/dp/state").body.c_str());
  RelayState out;
  if (!d.IsObject() || !d.HasMember("streams") || !d["streams"].IsArray()) return out;
  for (const auto& s : d["streams"].GetArray()) {
    if (!s.HasMember("screen")) continue;
    if (s.HasMember("id") && s["id"].IsInt()) out.streams.push_back(s["id"].GetInt());
    const auto& screen = s["screen"];
    if (screen.HasMember("bytes_in")) out.bytes += screen["bytes_in"].GetDouble();
    const auto& f = screen["frame_forwarding"];
    if (f.HasMember("median_us") && f["count"].GetInt() > out.frames) {
      out.frames = f["count"].GetInt();
      out.frameMedianUs = f["median_us"].GetDouble();
    }
  }
  return out;
}

// ---- A UDP forwarder that counts what passes ----

class CountingForwarder {
 public:
  CountingForwarder() {
    in_ = bound(inPort_);
    out_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int ignored = 0;
    const int probe = bound(ignored);
    outPort_ = ignored;
    ::close(probe);
    thread_ = std::thread([this] { run(); });
  }
  ~CountingForwarder() {
    running_ = false;
    thread_.join();
    ::close(in_);
    ::close(out_);
  }
  int inPort() const { return inPort_; }
  int outPort() const { return outPort_; }
  double bytes() const { return double(bytes_.load()); }

 private:
  static int bound(int& port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    port = ntohs(a.sin_port);
    return fd;
  }
  void run() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(uint16_t(outPort_));
    char packet[65536];
    while (running_) {
      pollfd p{in_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(in_, packet, sizeof packet, 0);
      if (n <= 0) continue;
      bytes_ += n;
      ::sendto(out_, packet, size_t(n), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  }
  int in_ = -1, out_ = -1, inPort_ = 0, outPort_ = 0;
  std::atomic<bool> running_{true};
  std::atomic<long> bytes_{0};
  std::thread thread_;
};

// The top-level window gst-launch's sink opened, found by its class.
Window findByClass(Display* x, Window under, const char* name) {
  XClassHint hint{};
  if (XGetClassHint(x, under, &hint)) {
    const bool match = (hint.res_name && std::strstr(hint.res_name, name)) ||
                       (hint.res_class && std::strstr(hint.res_class, name));
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (match) return under;
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  if (XQueryTree(x, under, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n && !found; ++i) found = findByClass(x, children[i], name);
    if (children) XFree(children);
  }
  return found;
}

struct Road {
  std::string label;
  Timing timing;
  double cpuPercent = 0;
  double kbits = 0;
  std::string failure;
};

// One GStreamer road on the stamp window: the sender, the forwarder, the
// receiver; its window placed beside the stamp.
Road gstreamerRoad(const std::string& codec, Desktop& desktop, StampWindow& stamp, Grabber& grabber, int changes,
                   int warmup, size_t& colour, const fs::path& root) {
  Road road;
  road.label = "GStreamer " + codec + " (deadline 1, jitter 0)";
  CountingForwarder forwarder;
  const std::string upper = codec == "vp8" ? "VP8" : "VP9";
  const auto env = x11Environment({});
  pid_t receiver = spawn({"gst-launch-1.0", "-q", "udpsrc", "port=" + std::to_string(forwarder.outPort()),
                          "caps=application/x-rtp,media=(string)video,clock-rate=(int)90000,encoding-name=(string)" +
                              upper + ",payload=(int)96",
                          "!", "rtpjitterbuffer", "latency=0", "!", "rtp" + codec + "depay", "!", codec + "dec", "!",
                          "videoconvert", "!", "ximagesink"},
                         env, root / ("gst-" + codec + "-receiver.txt"));
  pid_t sender = spawn({"gst-launch-1.0", "-q", "ximagesrc", "xid=" + std::to_string(stamp.id()), "use-damage=false",
                        "show-pointer=false", "!", "video/x-raw,framerate=25/1", "!", "videoconvert", "!",
                        codec + "enc", "deadline=1", "!", "rtp" + codec + "pay", "pt=96", "!", "udpsink",
                        "host=127.0.0.1", "port=" + std::to_string(forwarder.inPort())},
                       env, root / ("gst-" + codec + "-sender.txt"));
  Window sink = 0;
  waitFor([&] {
    sink = findByClass(desktop.x(), DefaultRootWindow(desktop.x()), "gst-launch");
    return sink != 0 || exited(sender) || exited(receiver);
  }, 60s, 200ms);
  if (!sink) {
    road.failure = "no GStreamer window (" + readFile(root / ("gst-" + codec + "-sender.txt")) +
                   readFile(root / ("gst-" + codec + "-receiver.txt")) + ")";
  } else {
    place(sink, kStampX + kStampWidth + 80, kStampY, kStampWidth, kStampHeight);
    std::this_thread::sleep_for(500ms);
    XWindowAttributes a{};
    XGetWindowAttributes(desktop.x(), sink, &a);
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(desktop.x(), sink, DefaultRootWindow(desktop.x()), 0, 0, &rx, &ry, &child);
    const Rect area{rx, ry, a.width, a.height};
    stamp.paint(kColours[colour]);
    if (const auto shown = findColour(grabber, area, kColours[colour], 30s)) {
      const long before = cpuTicks(sender) + cpuTicks(receiver);
      const double bytes = forwarder.bytes();
      road.timing = timeChanges(stamp, grabber, *shown, changes, warmup, colour);
      const long ticks = cpuTicks(sender) + cpuTicks(receiver) - before;
      road.cpuPercent = 100.0 * double(ticks) / double(sysconf(_SC_CLK_TCK)) / road.timing.seconds;
      road.kbits = (forwarder.bytes() - bytes) * 8 / 1000 / road.timing.seconds;
    } else {
      road.failure = "the stamp never showed in GStreamer's window";
    }
  }
  stop(sender);
  stop(receiver);
  return road;
}

// One program in a real window, joined from its command line.
pid_t startClient(const fs::path& home, const std::string& name, const std::string& mic, const std::string& speakers,
                  const fs::path& urls, const fs::path& control, const std::string& program) {
  auto overrides = programHome(home, mic, speakers, urls);
  overrides.push_back("QRV_UI_CONTROL=" + control.string());
  const auto env = x11Environment(overrides);
  return spawn({program, "--join", kMeeting, "-n", name, "--media", "audio"}, env, home / "output.txt");
}

void report(const Road& road) {
  if (!road.failure.empty()) {
    std::printf("  %-40s failed: %s\n", road.label.c_str(), road.failure.c_str());
    return;
  }
  const auto& ms = road.timing.ms;
  if (ms.empty()) {
    std::printf("  %-40s no change came through (%d lost)\n", road.label.c_str(), road.timing.lost);
    return;
  }
  std::printf("  %-40s median %6.1f ms  (min %.1f, max %.1f, %zu changes, %d lost)  CPU %5.1f%%  %7.1f kbit/s\n",
              road.label.c_str(), median(ms), *std::min_element(ms.begin(), ms.end()),
              *std::max_element(ms.begin(), ms.end()), ms.size(), road.timing.lost, road.cpuPercent, road.kbits);
}

}  // namespace

int main(int argc, char** argv) {
  int changes = 30;
  int warmup = 3;
  bool keep = false;
  std::string program = QRV_PROGRAM;
  for (int i = 1; i < argc; ++i) {
    keep = keep || std::strcmp(argv[i], "--keep") == 0;
    g_samples = g_samples || std::strcmp(argv[i], "--samples") == 0;
    if (i + 1 >= argc) continue;
    if (std::strcmp(argv[i], "--changes") == 0) changes = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--warmup") == 0) warmup = std::max(0, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--program") == 0) program = argv[i + 1];
  }
  char pattern[] = "/tmp/qrv-ssl-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  int status = 1;
  std::vector<Road> roads;
  RelayState relayBefore, relayAfter;
  {
    qrv_test::PulseDaemon pulse(qrv_bench::twoProgramSinks(), 0);
    if (!pulse.error().empty()) {
      std::fprintf(stderr, "no sound server: %s\n", pulse.error().c_str());
      return 1;
    }
    Desktop desktop;
    if (!desktop.start(root, std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24")) {
      std::fprintf(stderr, "no X server with a window manager (outputs in %s)\n", root.c_str());
      return 1;
    }
    Grabber grabber(desktop.x());
    if (!grabber.ok()) {
      std::fprintf(stderr, "the X server has no MIT-SHM\n");
      return 1;
    }
    StampWindow stamp(desktop.x());
    size_t colour = 0;
    stamp.paint(kColours[colour]);
    std::printf("Screen sharing: %d changes of a %dx%d window's colour after %d untimed, from the X server having "
                "drawn it to the viewer's screen\n",
                changes, kStampWidth, kStampHeight, warmup);

    Testing::LocalServiceOptions options;
    Testing::LocalService service(options);
    service.useStateDir(root / "service");
    pid_t a = -1, b = -1;
    Road ours;
    ours.label = "Quorvane A -> relay -> B";
    do {
      try {
        service.start();
      } catch (const std::exception& e) {
        ours.failure = std::string("the local service did not start: ") + e.what();
        break;
      }
      a = startClient(root / "a", "Bench A", "AIn-Mic", "AOut", service.urlsFile(), root / "a.sock", program);
      b = startClient(root / "b", "Bench B", "BIn-Mic", "BOut", service.urlsFile(), root / "b.sock", program);
      Control ca, cb;
      if (!ca.connect(root / "a.sock", a) || !cb.connect(root / "b.sock", b)) {
        ours.failure = "no control channel";
        break;
      }
      if (!waitFor([&] { return legsInMeeting(service) >= 2 || exited(a) || exited(b); }, 120s) ||
          !ca.waitTrue("document.documentElement.dataset.meetingAttendees === '2'") ||
          !cb.waitTrue("document.documentElement.dataset.meetingAttendees === '2'")) {
        ours.failure = "the two programs did not meet";
        break;
      }
      const Window wa = ca.mainWindow(), wb = cb.mainWindow();
      if (!wa || !wb) {
        ours.failure = "no main windows";
        break;
      }
      place(wa, 0, 0, 1024, 720);
      place(wb, kStampX, kStampY + kStampHeight + 80, 1280, 800);

      // Share the stamp's window.
      const std::string row = "[...document.querySelectorAll('#si2s-apps .app-row')].find((r) => "
                              "r.querySelector('.app-title')?.textContent === " + controlQuote(kStampTitle) + ")";
      if (!ca.waitTrue("document.getElementById('tool-share') && !document.getElementById('tool-share').disabled") ||
          !ca.click("#tool-share") || !ca.waitTrue("document.documentElement.dataset.meetingSi2s === 'start:main'") ||
          !ca.click("#si2s-choose-apps") || !ca.waitTrue(row + " !== undefined") ||
          !ca.isTrue("(() => { const i = " + row + ".querySelector('input'); if (!i.checked) i.click(); return true; })()") ||
          !ca.waitTrue(row + ".querySelector('input').checked && !document.getElementById('si2s-continue').disabled")) {
        ours.failure = "the selection did not offer the stamp's window";
        break;
      }
      ca.isTrue("(() => { const i = document.querySelector('input[data-action=\"si2s-auto\"]'); "
                "if (i && i.checked) i.click(); return true; })()");
      if (!ca.click("#si2s-continue") ||
          !ca.waitTrue("document.documentElement.dataset.meetingSharing === 'presenting-screen'")) {
        ours.failure = "A did not present";
        break;
      }
      if (!cb.waitTrue("document.querySelector('#screen-slot .screen-view') !== null")) {
        ours.failure = "B shows no shared screen";
        break;
      }
      std::optional<Rect> stage;
      waitFor([&] { return (stage = elementOnScreen(desktop.x(), cb, wb, "#screen-slot .screen-view")).has_value(); },
              30s, 200ms);
      std::optional<Rect> shown;
      if (stage) shown = findColour(grabber, *stage, kColours[colour], 60s);
      if (!shown) {
        ours.failure = "the stamp never showed on B's stage";
        break;
      }
      relayBefore = relayState(service);
      const long before = cpuTicks(a) + cpuTicks(b);
      ours.timing = timeChanges(stamp, grabber, *shown, changes, warmup, colour);
      const long ticks = cpuTicks(a) + cpuTicks(b) - before;
      relayAfter = relayState(service);
      ours.cpuPercent = 100.0 * double(ticks) / double(sysconf(_SC_CLK_TCK)) / ours.timing.seconds;
      ours.kbits = (relayAfter.bytes - relayBefore.bytes) * 8 / 1000 / ours.timing.seconds;
      std::printf("  (B's stage %dx%d at %d,%d; the stamp shows there as %dx%d)\n", stage->w, stage->h, stage->x,
                  stage->y, shown->w, shown->h);
      if (keep) {
        cb.call(R"({"cmd":"snapshot","window":"main","mode":"screen","path":)" + controlQuote((root / "b-screen.png").string()) + "}");
        ca.call(R"({"cmd":"snapshot","window":"main","mode":"screen","path":)" + controlQuote((root / "a-screen.png").string()) + "}");
      }
      ca.click("#share-stop");
      ca.waitTrue("document.documentElement.dataset.meetingSharing === 'none'", 20s);
    } while (false);
    stop(a);
    stop(b);
    service.stop();
    if (!ours.failure.empty())
      ours.failure += "; logs in " + (root / "a" / ".qrv" / "QRV.log").string() + " and " +
                      (root / "b" / ".qrv" / "QRV.log").string();
    roads.push_back(ours);
    for (const char* codec : {"vp8", "vp9"})
      roads.push_back(gstreamerRoad(codec, desktop, stamp, grabber, changes, warmup, colour, root));
  }

  std::printf("\n");
  for (const Road& road : roads) report(road);
  const Road& ours = roads[0];
  if (ours.failure.empty() && !ours.timing.ms.empty()) {
    status = 0;
    const double m = median(ours.timing.ms);
    for (size_t i = 1; i < roads.size(); ++i)
      if (roads[i].failure.empty() && !roads[i].timing.ms.empty())
        std::printf("\nRatio Quorvane / %s: %.2f (goal: at most 1.0)", roads[i].label.c_str(),
                    m / median(roads[i].timing.ms));
    std::printf("\nRelay: median %.1f us forwarding a frame (%d frames), %.2f%% of our median\n",
                relayAfter.frameMedianUs, relayAfter.frames, relayAfter.frameMedianUs / 10.0 / m);
    if (relayAfter.streams != relayBefore.streams)
      std::printf("The presenter's stream started again during the changes: the relay's figures and our kbit/s "
                  "cover only the streams still there at the end\n");
    std::printf("CPU: percent of one core over the timed changes, both programs (ours) or sender and receiver "
                "(GStreamer); kbit/s: the presenter's stream into the relay, the RTP into the forwarder\n");
  }
  removeOrKeep(root, status == 0 && !keep);
  return status;
}
