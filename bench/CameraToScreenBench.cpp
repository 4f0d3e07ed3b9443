// Camera to screen: how long a camera picture takes from its capture at B to
// A's screen, and what carrying one video stream costs, beside GStreamer on
// the same frames.
//
// Ours: B joins the fixture meeting headless with audio and video
// (--media audio video); its synthetic camera shows the stamp pattern (each
// frame's capture time, monotonic ms modulo 2^15, in 4 x 4 black or white
// cells). A, with its main window under Xvfb, joins in the active-speaker
// view: B's picture is A's main tile (the 720p layer). The bench grabs the
// tile's picture with XShm once a millisecond and reads the stamp; each new
// stamp's first sighting minus the stamp is one frame's camera-to-screen
// time. Median of 100 frames (--frames), after a second of warm-up.
//
// The yardstick, in the same run: the bench draws the same stamp frames
// (1280x720 I420 at 30 frames a second, stamped with their due time) and
// pipes them live into gst-launch: rawvideoparse, our three layers (720p,
// 360p, 180p; vp8enc deadline 1 at our layers' bit rates), RTP over loopback
// UDP; a second gst-launch takes the 720p layer: rtpjitterbuffer latency 0,
// vp8dec, ximagesink. The encoders take the settings the media engine gives
// libvpx (Vp8encSettings.h); a frame an encoder is not ready for is dropped
// (a leaky one-frame queue), as the engine drops frames it cannot encode in
// time, so that a busy machine does not let the yardstick's latency grow
// without bound. The same grab reads the sink's window. Each side also
// reports how many different pictures a second it saw on the screen.
//
// CPU per stream, from /proc (user + system time of each process tree)
// over 30 s (--seconds): ours is A, B and the local service with B's video
// less the same meeting without video (B joined with audio only); the
// yardstick's is its two gst-launch processes plus the bench's own drawing
// and piping of the frames (the work B's camera does for ours). Both ratios
// are ours / GStreamer's; the goals are at most 1.6 for the time and 1.0 for
// the CPU. The bridge's share is the median time a forwarded video packet
// spent in the media bridge beside the camera-to-screen median, and the
// service's CPU beside ours.
//
// Where the time goes, stage by stage: both instances run with
// QRV_FRAME_TRACE, which makes them note when each picture (by its stamp)
// and each video packet (by its RTP time stamp) passes a stage; with the
// first sightings of the grab, the bench prints per stage the median and
// mean over the measured frames: the capture, the conversion to I420, the
// capture thread's hand-over, the encoder's queue and the encoding (the
// 720p layer), the pacer (until the frame's last packet leaves it), the
// send, the bridge with the loopback in both directions, the receive and
// jitter buffer (from the last packet to the decoding), the decoding, the
// renderer's hand-over (its tick and the conversion for the screen), the
// overlay's paint and its first sight in the grab. The yardstick's stages
// come from GStreamer's latency tracer (each element's time per buffer, and
// each pipeline's from its source to its sink), which both gst-launch
// processes run with; what neither pipeline covers (ximagesink's drawing
// until the grab sees it) is the rest of the total.
//
// Pin it as a whole (taskset -c 8,9 build/bench/bench/camera_to_screen_bench):
// the children inherit the cores. --keep keeps the homes, logs and the
// pipelines' output in the temporary folder it prints.
#include <fcntl.h>
#include <rapidjson/document.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
#include "voip/vie/MFCapture.h"
#include "voip/vie/Profile.h"
#include "Vp8encSettings.h"

// Last: Xlib's macros (Bool, None, Status) clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace qrv_bench_children;

constexpr const char* kMeeting = "meet.quorvane.test/hana.host";
constexpr int kWidth = 1280, kHeight = 720, kFps = 30;
constexpr int kStampModulo = 1 << 15;

int64_t monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t monotonicUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// ---- CPU from /proc ----

// The user and system ticks of one process (every thread it had), and its
// parent.
bool processTicks(int pid, int& parent, uint64_t& ticks) {
  const std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = close + 2; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += text[i];
    }
  }
  if (fields.size() < 13) return false;
  parent = std::atoi(fields[1].c_str());
  ticks = std::strtoull(fields[11].c_str(), nullptr, 10) + std::strtoull(fields[12].c_str(), nullptr, 10);
  return true;
}

// The ticks of each process of the trees below `roots`, by process id.
std::vector<std::pair<int, uint64_t>> treeTicks(const std::vector<pid_t>& roots) {
  std::vector<std::tuple<int, int, uint64_t>> all;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    int parent = 0;
    uint64_t ticks = 0;
    if (processTicks(std::stoi(name), parent, ticks)) all.emplace_back(std::stoi(name), parent, ticks);
  }
  std::vector<int> tree(roots.begin(), roots.end());
  for (size_t i = 0; i < tree.size(); ++i)
    for (const auto& [pid, parent, ticks] : all)
      if (parent == tree[i]) tree.push_back(pid);
  std::vector<std::pair<int, uint64_t>> out;
  for (const auto& [pid, parent, ticks] : all)
    if (std::find(tree.begin(), tree.end(), pid) != tree.end()) out.emplace_back(pid, ticks);
  return out;
}

double msBetween(const std::vector<std::pair<int, uint64_t>>& before,
                 const std::vector<std::pair<int, uint64_t>>& after) {
  uint64_t used = 0;
  for (const auto& [pid, ticks] : after)
    for (const auto& [earlier, then] : before)
      if (earlier == pid && ticks >= then) used += ticks - then;
  return used * 1000.0 / sysconf(_SC_CLK_TCK);
}

// CPU milliseconds the trees below `roots` used over `seconds` (processes
// that ran the whole time), and in `partMs` those of the trees below `part`.
double cpuMsOver(const std::vector<pid_t>& roots, int seconds, const std::vector<pid_t>& part = {},
                 double* partMs = nullptr) {
  const auto before = treeTicks(roots), partBefore = treeTicks(part);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const auto after = treeTicks(roots), partAfter = treeTicks(part);
  if (partMs) *partMs = msBetween(partBefore, partAfter);
  return msBetween(before, after);
}

// ---- The screen ----

// XShm grabs of one rectangle of the root window, read as a stamp.
class StampReader {
 public:
  bool open(int x, int y, int width, int height) {
    display_ = XOpenDisplay(nullptr);
    if (!display_ || !XShmQueryExtension(display_)) return false;
    x_ = x;
    y_ = y;
    const int screen = DefaultScreen(display_);
    image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), ZPixmap,
                             nullptr, &shm_, width, height);
    if (!image_ || image_->bits_per_pixel != 32) return false;
    shm_.shmid = shmget(IPC_PRIVATE, image_->bytes_per_line * image_->height, IPC_CREAT | 0600);
    if (shm_.shmid < 0) return false;
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    if (!XShmAttach(display_, &shm_)) return false;
    attached_ = true;
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    luma_.resize(size_t(width) * height);
    return true;
  }
  ~StampReader() {
    if (attached_) XShmDetach(display_, &shm_);
    if (image_) {
      image_->data = nullptr;
      XDestroyImage(image_);
    }
    if (shm_.shmaddr) shmdt(shm_.shmaddr);
    if (display_) XCloseDisplay(display_);
  }

  // The stamp on the screen now, or -1.
  int64_t read() {
    if (!XShmGetImage(display_, DefaultRootWindow(display_), image_, x_, y_, AllPlanes)) return -1;
    const int w = image_->width, h = image_->height;
    for (int r = 0; r < h; ++r) {
      const auto* row = reinterpret_cast<const uint32_t*>(image_->data + size_t(r) * image_->bytes_per_line);
      for (int c = 0; c < w; ++c) {
        const uint32_t p = row[c];
        const int red = (p >> 16) & 0xFF, green = (p >> 8) & 0xFF, blue = p & 0xFF;
        luma_[size_t(r) * w + c] = static_cast<uint8_t>((66 * red + 129 * green + 25 * blue + 128) / 256 + 16);
      }
    }
    return gn::ViE::readSyntheticStamp(luma_.data(), w, w, h);
  }

  // Camera-to-screen times of `frames` new stamps, each at its first
  // sighting, after `warmup` of them; empty when no stamp shows within
  // `limit`.
  std::vector<double> measure(int frames, int warmup, std::chrono::seconds limit) {
    std::vector<double> out;
    Clock::time_point first{};
    int64_t last = -1;
    int seen = 0;
    const auto end = Clock::now() + limit;
    while (static_cast<int>(out.size()) < frames && Clock::now() < end) {
      // A grab a millisecond: grabbing without a pause kept one of the two
      // cores (the bench and the X server) from what is being measured.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const int64_t stamp = read();
      const int64_t now = monotonicMs();
      if (stamp < 0 || stamp == last) continue;
      last = stamp;
      const int64_t age = ((now % kStampModulo) - stamp + kStampModulo) % kStampModulo;
      if (age > 5000) continue;  // a misread: no frame is that late
      if (seen++ < warmup) continue;
      if (out.empty()) first = Clock::now();
      out.push_back(static_cast<double>(age));
      sightings.push_back({stamp, monotonicUs(), age});
    }
    const double span = std::chrono::duration<double>(Clock::now() - first).count();
    shownFps = out.size() > 1 && span > 0 ? (out.size() - 1) / span : 0;
    return out;
  }

  // The pictures a second that `measure` saw change on the screen.
  double shownFps = 0;
  // Each measured picture's first sighting: its stamp, the time in us and
  // its age in ms.
  struct Sighting {
    int64_t stamp, us, ageMs;
  };
  std::vector<Sighting> sightings;

 private:
  Display* display_ = nullptr;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool attached_ = false;
  int x_ = 0, y_ = 0;
  std::vector<uint8_t> luma_;
};

// The picture's rectangle inside an area that shows a 16:9 picture scaled to
// fit, aspect kept, centred (as the program's overlay and ximagesink do).
std::array<int, 4> fitted(int x, int y, int w, int h) {
  const double scale = std::min(double(w) / kWidth, double(h) / kHeight);
  const int pw = static_cast<int>(kWidth * scale), ph = static_cast<int>(kHeight * scale);
  return {x + (w - pw) / 2, y + (h - ph) / 2, pw, ph};
}

// A mapped child of the root window of the picture's size (ximagesink's
// window, which shows once the first picture is decoded).
std::optional<std::array<int, 4>> findSinkWindow() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return std::nullopt;
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::optional<std::array<int, 4>> out;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && !out; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width == kWidth &&
          a.height == kHeight)
        out = std::array<int, 4>{a.x, a.y, a.width, a.height};
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return out;
}

// ---- Stages ----

// One line of a frame trace: "<stage> <key> <a> <b> <us>".
struct TraceRecord {
  std::string stage;
  uint32_t key = 0, a = 0, b = 0;
  int64_t us = 0;
};

// The records of a trace within [fromUs, toUs].
std::vector<TraceRecord> readTrace(const fs::path& path, int64_t fromUs, int64_t toUs) {
  std::vector<TraceRecord> out;
  std::istringstream in(readFile(path));
  TraceRecord r;
  long long us = 0;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    if (fields >> r.stage >> r.key >> r.a >> r.b >> us && us >= fromUs && us <= toUs) {
      r.us = us;
      out.push_back(r);
    }
  }
  return out;
}

// A stage's per-frame times in ms.
struct StageRow {
  std::string label;
  std::vector<double> ms;
};

void printStages(const char* title, const std::vector<StageRow>& rows, const std::vector<double>& total) {
  std::printf("\n%s (per frame, ms)\n  %-44s %8s %8s %7s\n", title, "stage", "median", "mean", "frames");
  for (const auto& row : rows) {
    if (row.ms.empty()) {
      std::printf("  %-44s %8s %8s %7d\n", row.label.c_str(), "-", "-", 0);
      continue;
    }
    double sum = 0;
    for (double v : row.ms) sum += v;
    std::printf("  %-44s %8.1f %8.1f %7zu\n", row.label.c_str(), median(row.ms), sum / row.ms.size(), row.ms.size());
  }
  if (!total.empty()) {
    double sum = 0;
    for (double v : total) sum += v;
    std::printf("  %-44s %8.1f %8.1f %7zu\n", "camera to screen", median(total), sum / total.size(), total.size());
  }
}

// Our stages from B's and A's traces and the grab's sightings.
std::vector<StageRow> ourStages(const fs::path& bTrace, const fs::path& aTrace,
                                const std::vector<StampReader::Sighting>& seen) {
  if (seen.empty()) return {};
  const int64_t from = seen.front().us - 3000000, to = seen.back().us + 1000000;
  const auto b = readTrace(bTrace, from, to), a = readTrace(aTrace, from, to);
  // Pictures by stage and stamp; B's RTP time stamp of each stamp (its
  // layers share it) and the time its highest layer was encoded, A's RTP
  // time stamp of each decoded one.
  std::map<std::string, std::map<uint32_t, int64_t>> byStamp;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> bRtp;  // stamp: layer, rtp
  std::map<uint32_t, uint32_t> aRtp;
  std::map<uint32_t, uint64_t> bytesBySsrc;
  std::map<uint32_t, std::pair<uint32_t, int64_t>> encoded;  // rtp: highest layer, when
  for (const auto& r : b) {
    if (r.stage == "encoded") {
      auto it = encoded.find(r.key);
      if (it == encoded.end() || r.a >= it->second.first) encoded[r.key] = {r.a, r.us};
    } else if (r.stage == "encode") {
      bRtp.emplace(r.key, std::make_pair(0u, r.a));
      byStamp["encode"].emplace(r.key, r.us);
    } else if (r.stage.rfind("paced", 0) == 0) {
      bytesBySsrc[r.a] += r.b;
    } else if (r.stage.rfind("sent", 0) != 0) {
      byStamp[r.stage].emplace(r.key, r.us);
    }
  }
  for (const auto& r : a) {
    if (r.stage == "decoded") {
      aRtp.emplace(r.key, r.a);
      byStamp["decoded"].emplace(r.key, r.us);
    } else if (r.stage == "handed" || r.stage == "painted") {
      byStamp[r.stage].emplace(r.key, r.us);
    }
  }
  // The 720p layer's SSRC at B: the one that carried the most.
  uint32_t ssrc = 0;
  uint64_t most = 0;
  for (const auto& [s, bytes] : bytesBySsrc)
    if (bytes > most) most = bytes, ssrc = s;
  // The packets' RTP time stamps are the encoder's plus an offset of the
  // stream's: the difference seen most often between a frame's last packet
  // and the picture encoded last before it.
  std::map<uint32_t, int> offsets;
  for (const auto& r : b) {
    if (r.a != ssrc || r.stage != "paced-last") continue;
    int64_t latest = -1;
    uint32_t ts = 0;
    for (const auto& [rtp, when] : encoded)
      if (when.second <= r.us && when.second > latest) latest = when.second, ts = rtp;
    if (latest >= 0) ++offsets[r.key - ts];
  }
  uint32_t offset = 0;
  int count = 0;
  for (const auto& [o, n] : offsets)
    if (n > count) count = n, offset = o;
  // A frame's last packet by the encoder's RTP time stamp (the latest one
  // seen), and the time A began decoding it.
  std::map<uint32_t, int64_t> paced, sent, received, decode;
  for (const auto& r : b) {
    if (r.a != ssrc) continue;
    if (r.stage.rfind("paced", 0) == 0) paced[r.key - offset] = std::max(paced[r.key - offset], r.us);
    if (r.stage.rfind("sent", 0) == 0) sent[r.key - offset] = std::max(sent[r.key - offset], r.us);
  }
  for (const auto& r : a) {
    if (r.stage.rfind("received", 0) == 0) received[r.key] = std::max(received[r.key], r.us);
    if (r.stage == "decode") decode.emplace(r.key, r.us);
  }
  // Each measured frame's times, -1 where a stage was not seen.
  const char* labels[] = {"capture (due to delivered)", "conversion to I420", "capture thread's hand-over",
                          "encoder's queue", "encode (720p layer)", "pacer (to the frame's last packet)",
                          "send (SRTP, socket)", "bridge and loopback", "receive and jitter buffer",
                          "decode", "renderer's hand-over (tick, conversion)", "overlay's paint",
                          "first sight in the grab"};
  std::vector<StageRow> rows;
  for (const char* l : labels) rows.push_back({l, {}});
  auto at = [&](const char* stage, uint32_t stamp) -> int64_t {
    auto s = byStamp.find(stage);
    if (s == byStamp.end()) return -1;
    auto it = s->second.find(stamp);
    return it == s->second.end() ? -1 : it->second;
  };
  auto in = [](const std::map<uint32_t, int64_t>& m, uint32_t key, bool known) -> int64_t {
    if (!known) return -1;
    auto it = m.find(key);
    return it == m.end() ? -1 : it->second;
  };
  for (const auto& sighting : seen) {
    const uint32_t stamp = static_cast<uint32_t>(sighting.stamp);
    const auto bIt = bRtp.find(stamp);
    const auto aIt = aRtp.find(stamp);
    const bool bKnown = bIt != bRtp.end(), aKnown = aIt != aRtp.end();
    const uint32_t bTs = bKnown ? bIt->second.second : 0, aTs = aKnown ? aIt->second : 0;
    const int64_t points[] = {sighting.us - sighting.ageMs * 1000,
                              at("captured", stamp),
                              at("converted", stamp),
                              at("to-encoder", stamp),
                              at("encode", stamp),
                              bKnown && encoded.count(bTs) ? encoded[bTs].second : -1,
                              in(paced, bTs, bKnown),
                              in(sent, bTs, bKnown),
                              in(received, aTs, aKnown),
                              in(decode, aTs, aKnown),
                              at("decoded", stamp),
                              at("handed", stamp),
                              at("painted", stamp),
                              sighting.us};
    for (size_t i = 0; i + 1 < std::size(points); ++i)
      if (points[i] >= 0 && points[i + 1] >= 0) rows[i].ms.push_back((points[i + 1] - points[i]) / 1000.0);
  }
  return rows;
}

// The receive stream's delays as the engine last reported them within the
// measurement (A's trace), as text.
std::string engineDelays(const fs::path& aTrace, int64_t fromUs, int64_t toUs) {
  std::string out;
  for (const auto& r : readTrace(aTrace, fromUs, toUs)) {
    char line[200];
    if (r.stage == "delays")
      std::snprintf(line, sizeof line, "jitter buffer %u ms, target %u ms, current %u ms", r.key, r.a, r.b);
    else if (r.stage == "delays-decode")
      std::snprintf(line, sizeof line, "; decode %u ms; the link's jitter %.2f ms, the playout delay's maximum %d ms",
                    r.key, static_cast<int>(r.a) / 1000.0, static_cast<int>(r.b));
    else
      continue;
    if (r.stage == "delays") out = line;
    else out += line;
  }
  return out.empty() ? "not reported" : out;
}

// GStreamer's latency tracer in a gst-launch's output: each element's time
// per buffer ("element-latency") by element, and each source-to-sink
// path's ("latency") by "source>sink", in ms.
std::map<std::string, std::vector<double>> gstLatencies(const fs::path& output) {
  std::map<std::string, std::vector<double>> out;
  std::istringstream in(readFile(output));
  auto field = [](const std::string& line, const char* name) {
    const std::string key = std::string(name) + "=(";
    size_t at = line.find(" " + key);
    if (at == std::string::npos) return std::string();
    at = line.find(')', at) + 1;
    return line.substr(at, line.find_first_of(",;", at) - at);
  };
  for (std::string line; std::getline(in, line);) {
    const double ms = std::strtod(field(line, "time").c_str(), nullptr) / 1e6;
    if (line.find(" element-latency, ") != std::string::npos)
      out[field(line, "element")].push_back(ms);
    else if (line.find(" latency, ") != std::string::npos)
      out[field(line, "src-element") + ">" + field(line, "sink-element")].push_back(ms);
  }
  return out;
}

// The yardstick's stages beside ours: each a list of tracer entries whose
// medians add up; the drawing and first sight is the rest of the total.
std::vector<StageRow> gstStages(const fs::path& sender, const fs::path& receiver, const std::vector<double>& total) {
  auto s = gstLatencies(sender), r = gstLatencies(receiver);
  auto pick = [](std::map<std::string, std::vector<double>>& from, const char* name) {
    auto it = from.find(name);
    std::vector<double> v = it == from.end() ? std::vector<double>{} : it->second;
    // The first second is the pipelines' start.
    if (v.size() > size_t(kFps)) v.erase(v.begin(), v.begin() + kFps);
    return v;
  };
  std::vector<StageRow> rows = {
      {"conversion (rawvideoparse)", pick(s, "rawvideoparse0")},
      {"encoder's queue (720p queue)", pick(s, "queue0")},
      {"encode (720p vp8enc)", pick(s, "vp8enc0")},
      {"send (rtpvp8pay; udpsink's in the sender)", pick(s, "rtpvp8pay0")},
      {"sender pipeline, fdsrc to udpsink", pick(s, "fdsrc0>udpsink0")},
      {"receive and jitter buffer (rtpjitterbuffer)", pick(r, "rtpjitterbuffer0")},
      {"depayload (rtpvp8depay)", pick(r, "rtpvp8depay0")},
      {"decode (vp8dec)", pick(r, "vp8dec0")},
      {"hand-over (videoconvert)", pick(r, "videoconvert0")},
      {"receiver pipeline, udpsrc to ximagesink", pick(r, "udpsrc0>ximagesink0")}};
  if (!total.empty() && !rows[4].ms.empty() && !rows[9].ms.empty())
    rows.push_back({"the rest: pipe, UDP, drawing, first sight",
                    {median(total) - median(rows[4].ms) - median(rows[9].ms)}});
  return rows;
}

// ---- The program's control channel ----

std::string control(const fs::path& socket, const std::string& request) {
  return uie::gtk::controlRequest(socket.string(), request, 30);
}

// The result of a script in A's main window, parsed into `doc`; false when
// the program did not answer with one.
bool evalInMain(const fs::path& socket, const std::string& body, rapidjson::Document& doc) {
  doc.Parse(control(socket, R"({"cmd":"eval","window":"main","script":)" + uie::gtk::controlQuote(body) + "}").c_str());
  return doc.IsObject() && doc.HasMember("ok") && doc["ok"].IsTrue() && doc.HasMember("result");
}

// The X window of A's main window, 0 while there is none.
unsigned long mainWindow(const fs::path& socket) {
  rapidjson::Document doc;
  doc.Parse(control(socket, R"({"cmd":"windows"})").c_str());
  if (!doc.IsObject() || !doc.HasMember("result") || !doc["result"].IsArray()) return 0;
  for (const auto& w : doc["result"].GetArray())
    if (w.HasMember("id") && w["id"].IsString() && std::string(w["id"].GetString()) == "main" &&
        w.HasMember("handle") && w["handle"].IsNumber())
      return static_cast<unsigned long>(w["handle"].GetDouble());
  return 0;
}

// Moves a window to the screen's top left corner at that size; false
// without a display.
bool placeWindow(unsigned long window, int width, int height) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  XMoveResizeWindow(d, window, 0, 0, width, height);
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

// A point of a window on the root window.
std::array<int, 2> onScreen(unsigned long window, int x, int y) {
  Display* d = XOpenDisplay(nullptr);
  std::array<int, 2> out{x, y};
  if (!d) return out;
  ::Window child = 0;
  XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &out[0], &out[1], &child);
  XCloseDisplay(d);
  return out;
}

// ---- The yardstick ----

// Our three layers' target rates, as the engine's profile gives them.
int layerKbps(int layer) { return gn::ViE::Profile::forResolution(kWidth, kHeight, kFps, layer, false).maxBitrate; }

std::string encoder(int layer) {
  static const int widths[] = {1280, 640, 320}, heights[] = {720, 360, 180};
  return qrv_bench::vp8encSettings(layer, widths[layer], heights[layer]);
}

struct Yardstick {
  pid_t sender = -1, receiver = -1;
  int pipe = -1;
  std::thread feeder;
  std::atomic<bool> feeding{false};
  std::atomic<uint64_t> feederCpuNs{0};

  bool start(const fs::path& root) {
    const int port720 = 47000 + getpid() % 1000 * 4;
    const std::string host = "host=127.0.0.1";
    // Each element's and each pipeline's time per buffer, for the stages.
    const auto env = environment({"GST_TRACERS=latency(flags=pipeline+element)", "GST_DEBUG=GST_TRACER:7",
                                  "GST_DEBUG_NO_COLOR=1"},
                                 true);
    receiver = spawn({"gst-launch-1.0", "-q", "udpsrc", "address=127.0.0.1", "port=" + std::to_string(port720),
                      "caps=application/x-rtp,media=(string)video,clock-rate=(int)90000,encoding-name=(string)VP8,"
                      "payload=(int)96",
                      "!", "rtpjitterbuffer", "latency=0", "!", "rtpvp8depay", "!", "vp8dec", "!", "videoconvert",
                      "!", "ximagesink", "sync=false"},
                     env, root / "gst-receiver.txt");
    int fds[2];
    if (::pipe(fds) != 0) return false;
    const std::string layers =
        "rawvideoparse format=i420 width=" + std::to_string(kWidth) + " height=" + std::to_string(kHeight) +
        " framerate=" + std::to_string(kFps) + "/1 ! tee name=t "
        "t. ! queue max-size-buffers=1 leaky=downstream ! " + encoder(0) +
        " ! rtpvp8pay mtu=1200 picture-id-mode=15-bit ! udpsink " + host + " port=" + std::to_string(port720) +
        " sync=false async=false "
        "t. ! queue max-size-buffers=1 leaky=downstream ! videoscale method=bilinear ! "
        "video/x-raw,width=640,height=360 ! tee name=s "
        "s. ! queue max-size-buffers=1 leaky=downstream ! " + encoder(1) + " ! rtpvp8pay mtu=1200 picture-id-mode=15-bit ! udpsink " + host +
        " port=" + std::to_string(port720 + 2) + " sync=false async=false "
        "s. ! queue max-size-buffers=1 leaky=downstream ! videoscale method=bilinear ! "
        "video/x-raw,width=320,height=180 ! " +
        encoder(2) + " ! rtpvp8pay mtu=1200 picture-id-mode=15-bit ! udpsink " + host +
        " port=" + std::to_string(port720 + 3) + " sync=false async=false";
    std::vector<std::string> args{"gst-launch-1.0", "-q", "fdsrc", "fd=0", "blocksize=" +
                                  std::to_string(kWidth * kHeight * 3 / 2), "!"};
    std::istringstream words(layers);
    for (std::string w; words >> w;) args.push_back(w);
    sender = spawn(args, env, root / "gst-sender.txt", fds[0]);
    ::close(fds[0]);
    pipe = fds[1];
    feeding = true;
    feeder = std::thread([this] { feed(); });
    return sender > 0 && receiver > 0;
  }

  // The stamp frames at 30 a second, each stamped with its due time, as
  // the synthetic camera stamps its own.
  void feed() {
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 3 / 2);
    uint8_t* y = frame.data();
    uint8_t* u = y + kWidth * kHeight;
    uint8_t* v = u + kWidth * kHeight / 4;
    const auto start = Clock::now();
    for (int64_t n = 0; feeding; ++n) {
      const auto due = start + std::chrono::microseconds(n * 1000000 / kFps);
      std::this_thread::sleep_until(due);
      timespec a{}, b{};
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
      const int64_t dueMs = std::chrono::duration_cast<std::chrono::milliseconds>(due.time_since_epoch()).count();
      gn::ViE::drawSyntheticStamp(static_cast<uint32_t>(dueMs % kStampModulo), y, kWidth, u, kWidth / 2, v,
                                  kWidth / 2, kWidth, kHeight);
      size_t written = 0;
      while (written < frame.size()) {
        const ssize_t w = ::write(pipe, frame.data() + written, frame.size() - written);
        if (w <= 0) {
          feeding = false;
          break;
        }
        written += static_cast<size_t>(w);
      }
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
      feederCpuNs += uint64_t((b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec));
    }
  }

  void stopAll() {
    feeding = false;
    if (pipe >= 0) ::close(pipe);
    pipe = -1;
    if (feeder.joinable()) feeder.join();
    stop(sender);
    stop(receiver);
  }
};

// ---- Ours ----

// A home for one instance of the program: preferences with its devices and
// the active-speaker view.
std::vector<std::string> clientHome(const fs::path& home, const std::string& mic, const std::string& speakers,
                                    const fs::path& urls, std::vector<std::string> extra, bool display) {
  std::vector<std::string> env = programHome(home, mic, speakers, urls, ", \"viewer\": {\"mode\": \"AS\"}");
  env.insert(env.end(), extra.begin(), extra.end());
  return environment(env, display);
}

pid_t startB(const fs::path& root, const fs::path& urls, bool video) {
  const fs::path home = root / (video ? "b-video" : "b-audio");
  const auto env = clientHome(home, "BIn-Mic", "BOut", urls,
                              {"QRV_SYNTHETIC_CAMERAS=1", "QRV_SYNTHETIC_PATTERN=" + std::to_string(gn::ViE::kStampPattern),
                               "QRV_FRAME_TRACE=" + (home / "trace.txt").string()},
                              false);
  std::vector<std::string> args{QRV_PROGRAM, "--join", kMeeting, "-n", "Bench B", "--media", "audio"};
  if (video) args.push_back("video");
  return spawn(args, env, home / "output.txt");
}

// Legs of the fixture meeting's conference present with audio; `video` counts
// those whose media list a sent video.
int legs(const Testing::LocalService& service, bool video) {
  return presentLegs(service.admin("GET", "/_admin/conference/state").body, [&](const rapidjson::Value& leg) {
    if (!leg["media"].IsString()) return false;
    const std::string media = leg["media"].GetString();
    return video ? media.find("video:p") != std::string::npos : media.rfind("audio", 0) == 0;
  });
}

// The source types the video bridge's slots carry to A's leg (3 720p, 9
// 360p, 12 180p), as text.
std::string carriedLayers(const Testing::LocalService& service) {
  rapidjson::Document doc;
  doc.Parse(service.admin("GET", "/_admin/bridge/video/legs").body.c_str());
  std::string out;
  if (!doc.IsObject() || !doc.HasMember("legs")) return "?";
  for (const auto& leg : doc["legs"].GetArray())
    for (const auto& slot : leg["slots"].GetArray())
      if (slot["carries"].IsInt()) {
        const int t = slot["carries"].GetInt();
        out += (out.empty() ? "" : ", ") + std::string(t == 3 ? "720p" : t == 9 ? "360p" : t == 12 ? "180p" : "?");
      }
  return out.empty() ? "none" : out;
}

void report(const char* label, const std::vector<double>& ms, double fps) {
  if (ms.empty()) {
    std::printf("  %-40s no stamp was read\n", label);
    return;
  }
  std::printf("  %-40s median %6.1f ms  (min %.0f, max %.0f, %zu frames, %.1f shown a second)\n", label,
              median(ms), *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
              ms.size(), fps);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 100;
  int seconds = 30;
  bool keep = false;
  for (int i = 1; i < argc; ++i) keep = keep || std::strcmp(argv[i], "--keep") == 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1, std::atoi(argv[i + 1]));
  }
  // Without a display the bench runs itself again under Xvfb.
  if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY")) {
    std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"), const_cast<char*>("-s"),
                               const_cast<char*>("-screen 0 1280x1024x24 +extension MIT-SHM")};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("xvfb-run", args.data());
    std::perror("xvfb-run");
    return 1;
  }
  cpu_set_t cores;
  CPU_ZERO(&cores);
  sched_getaffinity(0, sizeof cores, &cores);
  std::printf("Camera to screen: %d frames of 1280x720 stamps at %d fps; CPU over %d s; on %d cores\n", frames,
              kFps, seconds, CPU_COUNT(&cores));
  std::printf("Layers' target rates: 720p %d, 360p %d, 180p %d kbit/s\n", layerKbps(0), layerKbps(1), layerKbps(2));

  char pattern[] = "/tmp/qrv-c2s-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  int status = 1;

  // The yardstick first, while nothing else runs.
  std::vector<double> yardstick;
  std::vector<StageRow> yardstickStages, ourStageRows;
  std::string delays;
  double yardstickCpuMs = 0, feederCpuMs = 0, yardstickFps = 0, ourFps = 0;
  {
    Yardstick gst;
    if (gst.start(root)) {
      std::optional<std::array<int, 4>> window;
      waitFor([&] { return (window = findSinkWindow()).has_value() || exited(gst.receiver); },
              std::chrono::seconds(90));
      StampReader reader;
      if (window && reader.open((*window)[0], (*window)[1], (*window)[2], (*window)[3])) {
        yardstick = reader.measure(frames, kFps, std::chrono::seconds(60));
        yardstickFps = reader.shownFps;
        yardstickStages = gstStages(root / "gst-sender.txt", root / "gst-receiver.txt", yardstick);
        const uint64_t feederBefore = gst.feederCpuNs;
        yardstickCpuMs = cpuMsOver({gst.sender, gst.receiver}, seconds);
        feederCpuMs = (gst.feederCpuNs - feederBefore) / 1e6;
      } else {
        std::fprintf(stderr, "GStreamer's window did not show within 90 s; its output: %s%s\n",
                     readFile(root / "gst-sender.txt").c_str(), readFile(root / "gst-receiver.txt").c_str());
      }
    }
    gst.stopAll();
  }

  qrv_test::PulseDaemon pulse(qrv_bench::twoProgramSinks(), 0);
  if (!pulse.error().empty()) {
    std::fprintf(stderr, "no sound server: %s\n", pulse.error().c_str());
    return 1;
  }
  Testing::LocalServiceOptions options;
  options.keepState = false;
  Testing::LocalService service(options);
  std::vector<double> ours;
  double withoutVideoMs = 0, withVideoMs = 0, serviceWithout = 0, serviceWith = 0, bridgeUs = 0;
  int forwarded = 0;
  std::string layers;
  pid_t a = -1, b = -1;
  const fs::path socket = root / "a-control";
  do {
    try {
      service.start();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "the local service did not start: %s\n", e.what());
      break;
    }
    const auto envA = clientHome(root / "a", "AIn-Mic", "AOut", service.urlsFile(),
                                 {"QRV_UI_CONTROL=" + socket.string(),
                                  "QRV_FRAME_TRACE=" + (root / "a" / "trace.txt").string()},
                                 true);
    a = spawn({QRV_PROGRAM, "--join", kMeeting, "-n", "Bench A", "--media", "audio"}, envA, root / "a" / "output.txt");
    b = startB(root, service.urlsFile(), false);
    // A's lobby, when it shows, continues with computer audio.
    rapidjson::Document doc;
    const bool joined = waitFor(
        [&] {
          evalInMain(socket, "document.getElementById('lobby-primary')?.click(); return 0;", doc);
          return legs(service, false) >= 2 || exited(a) || exited(b);
        },
        std::chrono::seconds(120));
    if (!joined || legs(service, false) < 2) {
      std::fprintf(stderr, "A and B did not join with audio; logs in %s\n", root.c_str());
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    withoutVideoMs = cpuMsOver({a, b, service.pid()}, seconds, {service.pid()}, &serviceWithout);
    stop(b);
    b = startB(root, service.urlsFile(), true);
    // A's main window as large as the screen allows, B's picture in its main tile.
    const unsigned long window = mainWindow(socket);
    if (!window || !placeWindow(window, 1280, 1000)) {
      std::fprintf(stderr, "A's main window did not show; logs in %s\n", root.c_str());
      break;
    }
    std::optional<std::array<int, 4>> tile;
    waitFor(
        [&] {
          if (exited(a) || exited(b)) return true;
          if (!evalInMain(socket,
                          "if (innerWidth !== 1280) return null;"
                          "const e = document.querySelector('.video-stage .tile.slot-video[data-role=\"main\"] "
                          ".tile-video');"
                          "if (!e) return null; const r = e.getBoundingClientRect();"
                          "return [Math.round(r.left), Math.round(r.top), Math.floor(r.width), Math.floor(r.height)];",
                          doc) ||
              !doc["result"].IsArray())
            return false;
          const auto& r = doc["result"];
          const auto at = onScreen(window, r[0].GetInt(), r[1].GetInt());
          tile = fitted(at[0], at[1], r[2].GetInt(), r[3].GetInt());
          return true;
        },
        std::chrono::seconds(120));
    StampReader reader;
    if (!tile || !reader.open((*tile)[0], (*tile)[1], (*tile)[2], (*tile)[3])) {
      std::fprintf(stderr, "B's picture did not show in A's main tile; logs in %s\n", root.c_str());
      break;
    }
    std::printf("A's main tile shows B's picture at %dx%d\n", (*tile)[2], (*tile)[3]);
    service.admin("DELETE", "/_admin/bridge/video/times");
    ours = reader.measure(frames, kFps, std::chrono::seconds(120));
    ourFps = reader.shownFps;
    ourStageRows = ourStages(root / "b-video" / "trace.txt", root / "a" / "trace.txt", reader.sightings);
    if (!reader.sightings.empty())
      delays = engineDelays(root / "a" / "trace.txt", reader.sightings.front().us - 3000000,
                            reader.sightings.back().us + 1000000);
    layers = carriedLayers(service);
    rapidjson::Document times;
    times.Parse(service.admin("GET", "/_admin/bridge/video/times").body.c_str());
    forwarded = times.IsObject() && times.HasMember("count") ? times["count"].GetInt() : 0;
    bridgeUs = forwarded > 0 ? times["median_us"].GetDouble() : 0;
    withVideoMs = cpuMsOver({a, b, service.pid()}, seconds, {service.pid()}, &serviceWith);
    status = 0;
  } while (false);
  stop(a);
  stop(b);
  service.stop();

  std::printf("\nCamera to screen:\n");
  report("GStreamer (3 x vp8enc, RTP/UDP, vp8dec)", yardstick, yardstickFps);
  report("Quorvane B -> bridge -> A's main tile", ours, ourFps);
  std::printf("  layers A's slots carried: %s\n", layers.c_str());
  printStages("Where the time goes: GStreamer", yardstickStages, {});
  printStages("Where the time goes: Quorvane", ourStageRows, ours);
  std::printf("  the receive stream's delays last reported: %s\n", delays.c_str());
  const double ourStream = (withVideoMs - withoutVideoMs) / seconds;
  const double theirStream = (yardstickCpuMs + feederCpuMs) / seconds;
  std::printf("\nCPU per stream (ms of CPU per second):\n");
  std::printf("  GStreamer: %.1f (sender and receiver %.1f, frames drawn and piped %.1f)\n", theirStream,
              yardstickCpuMs / seconds, feederCpuMs / seconds);
  std::printf("  Quorvane:  %.1f (A, B and the service %.1f with video, %.1f without; the service %.1f and %.1f)\n",
              ourStream, withVideoMs / seconds, withoutVideoMs / seconds, serviceWith / seconds,
              serviceWithout / seconds);
  if (!ours.empty() && !yardstick.empty()) {
    const double m = median(ours);
    std::printf("\nRatio camera to screen, Quorvane / GStreamer: %.2f (goal: at most 1.6)\n", m / median(yardstick));
    if (theirStream > 0)
      std::printf("Ratio CPU per stream, Quorvane / GStreamer: %.2f (goal: at most 1.0)\n", ourStream / theirStream);
    std::printf("Media bridge: median %.1f us per forwarded video packet over %d packets, %.2f%% of the camera-to-"
                "screen median; its process %.1f of the %.1f ms/s the stream costs\n",
                bridgeUs, forwarded, m > 0 ? bridgeUs / 10.0 / m : 0.0, (serviceWith - serviceWithout) / seconds,
                ourStream);
  }
  if (status == 0 && (ours.empty() || yardstick.empty())) status = 1;
  removeOrKeep(root, status == 0 && !keep);
  return status;
}
