// 720p I420 frames converted and drawn into a window on a private Xvfb: our
// peer video stream (libyuv I420ToARGB) and native overlay (a drawing area
// painted with cairo), at 1:1 and into a 640x360 slot, beside GStreamer
// reading the same raw file (filesrc ! rawvideoparse ! videoconvert
// [! videoscale] ! ximagesink) on the same Xvfb. Each frame is drawn and the
// X server has taken it before the next one goes. The figure is processor
// time per frame, the X server's included; GStreamer's start is taken out by
// the difference of two runs of different lengths, and each side's figure is
// the median of its rounds (GStreamer's start varies a lot from run to run).
// The X server's part of each figure is shown beside it. The goal: ours /
// GStreamer at most 1.0.
//
//   video_render_bench [--frames N1,N2] [--rounds R]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
// The header's test-window helper is not used here.
#define QRV_CAPTURE_TEST_WINDOWS ""
#include "../client/libs/qrv_sdk/engine/capture/tests/X11TestDesktop.h"
#undef None
#undef Bool
#undef Status

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../client/src/streams/tests/OneStreamRig.h"
#include "streams/VideoStreamBehavior.h"
#include "ui/gtk/VideoOverlay.h"
#include "qrv_test/UiLoop.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;

Streams::video_ucc_factory factory;

long ticksPerSecond() { return sysconf(_SC_CLK_TCK); }

// User plus system time of a process in seconds, from /proc.
double processSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  size_t pos = close + 2;
  while (pos < text.size()) {
    size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    fields.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  // utime and stime are fields 14 and 15; the list starts at field 3.
  if (fields.size() < 13) return 0;
  return (std::stod(fields[11]) + std::stod(fields[12])) / ticksPerSecond();
}

double selfSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

// A private Xvfb; its display name once it runs.
struct Xvfb {
  pid_t pid = -1;
  std::string display;
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = capture_test::spawnWithDisplay({"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen", "0",
                            "1920x1080x24"},
                           "", -1, -1, {fds[0]});
    close(fds[1]);
    char c;
    while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') display += c;
    close(fds[0]);
    if (!display.empty()) display = ":" + display;
  }
  ~Xvfb() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// The raw file: frames of a moving test pattern.
void writeFrames(const std::filesystem::path& file, int count) {
  std::ofstream out(file, std::ios::binary);
  std::vector<uint8_t> frame(kFrameBytes);
  for (int i = 0; i < count; ++i) {
    uint8_t* y = frame.data();
    for (int r = 0; r < kHeight; ++r)
      for (int c = 0; c < kWidth; ++c) y[r * kWidth + c] = static_cast<uint8_t>(16 + ((c + r + i * 8) & 0xFF) * 219 / 255);
    uint8_t* u = y + kWidth * kHeight;
    uint8_t* v = u + kWidth * kHeight / 4;
    for (int r = 0; r < kHeight / 2; ++r)
      for (int c = 0; c < kWidth / 2; ++c) {
        u[r * kWidth / 2 + c] = static_cast<uint8_t>(64 + ((c + i * 4) & 127));
        v[r * kWidth / 2 + c] = static_cast<uint8_t>(64 + ((r + i * 4) & 127));
      }
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
  }
}

int draws = 0;
gboolean countDraw(GtkWidget*, cairo_t*, gpointer) {
  ++draws;
  return FALSE;
}

// Seconds of processor time, all and the X server's part.
struct Used {
  double all = 0, server = 0;
  Used operator-(const Used& o) const { return {all - o.all, server - o.server}; }
};

// Ours: processor time (ours and the X server's) for `frames` frames drawn
// at width x height.
Used runOurs(const uint8_t* file, int frames, int width, int height, pid_t xvfb) {
  qrv_test::OneStreamRig rig;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_container_add(GTK_CONTAINER(overlay), gtk_drawing_area_new());
  gtk_widget_show_all(window);
  auto place = std::make_unique<uie::gtk::VideoOverlay>(GTK_OVERLAY(overlay), 3);
  place->place(0, 0, width, height);
  g_signal_connect_after(place->area(), "draw", G_CALLBACK(countDraw), nullptr);
  GdkDisplay* display = gdk_display_get_default();
  qrv_test::drainLoop();

  const double self0 = selfSeconds(), x0 = processSeconds(xvfb);
  for (int i = 0; i < frames; ++i) {
    const int before = draws;
    rig.feature->deliver(3, qrv_test::i420Frame(file + static_cast<size_t>(i) * kFrameBytes, kWidth, kHeight));
    while (draws == before) g_main_context_iteration(nullptr, TRUE);
    gdk_display_sync(display);
  }
  const double server = processSeconds(xvfb) - x0;
  const Used used{selfSeconds() - self0 + server, server};
  place.reset();
  gtk_widget_destroy(window);
  qrv_test::drainLoop();
  return used;
}

Used runGStreamer(const std::string& file, int frames, bool scaled, const std::string& display, pid_t xvfb) {
  std::vector<std::string> args = {"gst-launch-1.0", "-q", "filesrc", "location=" + file,
                                   "num-buffers=" + std::to_string(frames), "blocksize=" + std::to_string(kFrameBytes),
                                   "!", "rawvideoparse", "width=" + std::to_string(kWidth),
                                   "height=" + std::to_string(kHeight), "format=i420", "framerate=30/1", "!",
                                   "videoconvert"};
  if (scaled) {
    for (const char* a : {"!", "videoscale", "!", "video/x-raw,width=640,height=360"}) args.emplace_back(a);
  }
  for (const char* a : {"!", "ximagesink", "sync=false"}) args.emplace_back(a);
  const double x0 = processSeconds(xvfb);
  const int quiet = open("/dev/null", O_WRONLY);
  const pid_t pid = capture_test::spawnWithDisplay(args, display, -1, quiet);
  close(quiet);
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "GStreamer failed\n");
    std::exit(1);
  }
  const double child = u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
  const double server = processSeconds(xvfb) - x0;
  return {child + server, server};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int small = 50, large = 300, rounds = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--frames")) std::sscanf(argv[i + 1], "%d,%d", &small, &large);
    if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  if (large <= small || small < 1) {
    std::fprintf(stderr, "--frames N1,N2 needs 0 < N1 < N2\n");
    return 2;
  }
  Xvfb x;
  if (x.display.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  setenv("DISPLAY", x.display.c_str(), 1);
  gtk_init(nullptr, nullptr);

  const auto dir = std::filesystem::temp_directory_path() / ("video_render_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "frames.i420";
  writeFrames(file, large);
  const int fd = open(file.c_str(), O_RDONLY);
  const size_t bytes = static_cast<size_t>(large) * kFrameBytes;
  auto* data = static_cast<const uint8_t*>(mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0));

  std::printf("1280 x 720 I420, %d and %d frames, median of %d rounds; ms of processor time per frame (X server "
              "included)\n",
              small, large, rounds);
  std::printf("%-14s %10s %10s %10s %10s %8s\n", "drawn", "ours", "(X server)", "GStreamer", "(X server)", "ratio");
  std::fflush(stdout);
  struct Case {
    const char* name;
    int width, height;
    bool scaled;
  };
  for (const Case& c : {Case{"1:1", kWidth, kHeight, false}, Case{"640x360 slot", 640, 360, true}}) {
    std::vector<double> ours, oursServer, theirs, theirsServer;
    const double perFrame = 1000.0 / (large - small);
    for (int r = 0; r < rounds; ++r) {
      const Used o = runOurs(data, large, c.width, c.height, x.pid) - runOurs(data, small, c.width, c.height, x.pid);
      const Used t = runGStreamer(file, large, c.scaled, x.display, x.pid) -
                     runGStreamer(file, small, c.scaled, x.display, x.pid);
      ours.push_back(o.all * perFrame);
      oursServer.push_back(o.server * perFrame);
      theirs.push_back(t.all * perFrame);
      theirsServer.push_back(t.server * perFrame);
    }
    const double o = median(ours), t = median(theirs);
    std::printf("%-14s %10.3f %10.3f %10.3f %10.3f %8.2f\n", c.name, o, median(oursServer), t, median(theirsServer),
                t > 0 ? o / t : 0.0);
  }
  munmap(const_cast<uint8_t*>(data), bytes);
  close(fd);
  std::filesystem::remove_all(dir);
  return 0;
}
