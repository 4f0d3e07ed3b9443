#include "ProgramDriver.h"

#include <cstdio>
#include <ctime>
#include <signal.h>
#include <spawn.h>
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "InstanceObjects.h"
#include "qrv_test/TiedChild.h"
#include "qrv_test/Tone.h"
#include "qrv_test/FaultLines.h"
#include "qrv_test/ProgramLog.h"
#include "ui/bridge/PageBridge.h"
#include "ui/engine/Image.h"
#include "ui/gtk/ControlClient.h"
#include "ui/gtk/XdoTool.h"

// Last: its macros (None, True, False) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace qrv_program {

using namespace std::chrono_literals;
using uie::gtk::xdotool;

// Tied to the test: the program ends with it, however the test ends.
pid_t spawnProgram(const std::string& program, std::vector<std::string> args, std::vector<std::string> env) {
  return qrv_test::spawnTied(program, args, env, [] { return true; });
}

std::string keptSnapshot(const std::string& name) { return (fs::current_path() / name).string(); }

std::string pageScriptFailure(const std::string& log) {
  static constexpr std::string_view kFailed = "page script failed";
  static constexpr std::string_view kClosed = " while its window closed";
  for (size_t at = log.find(kFailed); at != std::string::npos; at = log.find(kFailed, at + 1)) {
    const size_t end = std::min(log.find('\n', at), log.size());
    const std::string_view line(log.data() + at, end - at);
    if (line.size() < kClosed.size() || line.substr(line.size() - kClosed.size()) != kClosed)
      return log.substr(at, 400);
  }
  return std::string();
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  return std::move(text).str();
}

namespace {

std::optional<long long> stampOfLine(const std::string& log, size_t at, bool local) {
  if (at >= log.size()) return std::nullopt;
  const size_t start = at == 0 ? 0 : log.rfind('\n', at - 1);
  const size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
  std::tm day{};
  int millis = 0;
  if (std::sscanf(log.c_str() + from, "[%d-%d-%d %d:%d:%d.%d]", &day.tm_year, &day.tm_mon, &day.tm_mday, &day.tm_hour,
                  &day.tm_min, &day.tm_sec, &millis) != 7)
    return std::nullopt;
  day.tm_year -= 1900;
  day.tm_mon -= 1;
  day.tm_isdst = -1;
  return static_cast<long long>(local ? std::mktime(&day) : timegm(&day)) * 1000 + millis;
}

}  // namespace

std::optional<long long> logLineTime(const std::string& log, size_t at) { return stampOfLine(log, at, false); }

std::optional<long long> localLogLineTime(const std::string& log, size_t at) { return stampOfLine(log, at, true); }

// At most 16 colours: a window drawn blank. The count stops once it is
// past them. Most pixels are the colour of the one before them, which is
// not looked up again.
bool looksBlank(const uie::Image& image) {
  std::vector<uint32_t> colours;
  const uint8_t* px = image.pixels().data();
  const size_t size = image.pixels().size();
  uint32_t last = 0;
  for (size_t i = 0; i + 3 < size && colours.size() <= 16; i += 4) {
    const uint32_t c = uint32_t(px[i]) | uint32_t(px[i + 1]) << 8 | uint32_t(px[i + 2]) << 16;
    if (i > 0 && c == last) continue;
    last = c;
    if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
  }
  return colours.size() <= 16;
}

std::vector<uint8_t> fileBytes(const fs::path& path) {
  const std::string text = fileText(path);
  return {text.begin(), text.end()};
}

// ---- X input

namespace {
// A request about a window that has just gone (a dialog closing as it is
// looked at or clicked) fails with an X error, which by default ends the
// whole test program at once: the error is written out instead, and the
// call reports its failure to its caller.
int reportXError(Display* display, XErrorEvent* error) {
  char text[128] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "X error %s of request %u on 0x%lx: the call failed\n", text,
               static_cast<unsigned>(error->request_code), error->resourceid);
  return 0;
}
[[maybe_unused]] const bool kXErrorsReported = (XSetErrorHandler(reportXError), true);
}  // namespace

XUser::XUser() : display_(XOpenDisplay(nullptr)) {}

XUser::~XUser() {
  if (display_) XCloseDisplay(display_);
}

void XUser::click(unsigned long window, int x, int y, std::chrono::milliseconds hold) {
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  // A window gone is not clicked: the click would land at the screen's corner.
  if (!XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child)) return;
  XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(display_, 1, True, CurrentTime);
  if (hold.count() > 0) {
    XFlush(display_);
    std::this_thread::sleep_for(hold);
  }
  XTestFakeButtonEvent(display_, 1, False, CurrentTime);
  XFlush(display_);
}

bool XUser::showsAt(unsigned long window, int x, int y) {
  const ::Window root = DefaultRootWindow(display_);
  int rootX = 0, rootY = 0;
  ::Window top = 0;
  if (!XTranslateCoordinates(display_, window, root, x, y, &rootX, &rootY, &top)) return false;
  // The root's child under that point, the topmost one shown there.
  ::Window under = 0;
  if (!XTranslateCoordinates(display_, root, root, rootX, rootY, &rootX, &rootY, &under) || !under) return false;
  for (::Window w = window; w && w != root;) {
    if (w == under) return true;
    ::Window parentOf = 0, rootOf = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, w, &rootOf, &parentOf, &children, &count)) return false;
    if (children) XFree(children);
    w = parentOf;
  }
  return false;
}

namespace {

// A window's _NET_WM_WINDOW_TYPE, the part after the prefix ("TOOLTIP",
// "DIALOG", ...); empty without one.
std::string windowKind(Display* display, ::Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  std::string out;
  if (XGetWindowProperty(display, w, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), 0, 1, False, XA_ATOM,
                         &type, &format, &items, &left, &data) == Success && data && items == 1 && format == 32) {
    char* name = XGetAtomName(display, *reinterpret_cast<Atom*>(data));
    if (name) {
      out = name;
      XFree(name);
    }
  }
  if (data) XFree(data);
  const std::string prefix = "_NET_WM_WINDOW_TYPE_";
  return out.rfind(prefix, 0) == 0 ? out.substr(prefix.size()) : out;
}

}  // namespace

std::string XUser::topAt(unsigned long window, int x, int y) {
  const ::Window root = DefaultRootWindow(display_);
  int rootX = 0, rootY = 0;
  ::Window top = 0, under = 0;
  if (!XTranslateCoordinates(display_, window, root, x, y, &rootX, &rootY, &top) ||
      !XTranslateCoordinates(display_, root, root, rootX, rootY, &rootX, &rootY, &under) || !under)
    return "nothing";
  // A manager's frame holds the client, which carries the name and the kind.
  std::string text = "window " + std::to_string(under);
  std::vector<::Window> look{under};
  for (size_t i = 0; i < look.size() && i < 16; ++i) {
    char* name = nullptr;
    if (XFetchName(display_, look[i], &name) && name) {
      text += " \"" + std::string(name) + "\"";
      XFree(name);
    }
    if (const std::string kind = windowKind(display_, look[i]); !kind.empty()) text += " (" + kind + ")";
    ::Window parentOf = 0, rootOf = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, look[i], &rootOf, &parentOf, &children, &count) && children) {
      look.insert(look.end(), children, children + count);
      XFree(children);
    }
  }
  return text;
}

std::vector<std::string> XUser::tooltipsShown() {
  std::vector<std::string> out;
  ::Window rootOf = 0, parentOf = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, DefaultRootWindow(display_), &rootOf, &parentOf, &children, &count)) return out;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
    if (windowKind(display_, children[i]) != "TOOLTIP") continue;
    out.push_back(std::to_string(a.width) + "x" + std::to_string(a.height) + " at " + std::to_string(a.x) + "," +
                  std::to_string(a.y));
  }
  if (children) XFree(children);
  return out;
}

void XUser::key(unsigned long keysym) {
  const KeyCode code = XKeysymToKeycode(display_, keysym);
  XTestFakeKeyEvent(display_, code, True, CurrentTime);
  XTestFakeKeyEvent(display_, code, False, CurrentTime);
  XFlush(display_);
}

void XUser::resize(unsigned long window, unsigned width, unsigned height) {
  XResizeWindow(display_, window, width, height);
  XFlush(display_);
}

// ---- the window manager

WindowManager::~WindowManager() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  if (!folder_.empty()) fs::remove_all(folder_, ec);
}

std::string WindowManager::start() {
  char folder[] = "/tmp/qrv-wm-XXXXXX";
  if (!::mkdtemp(folder)) return "no folder for the window manager";
  folder_ = folder;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  pid_ = spawnProgram("/usr/bin/openbox",
                      {"openbox", "--sm-disable", "--startup", "touch " + (folder_ / "ready").string()}, env);
  if (pid_ <= 0) return "openbox does not start";
  // A loaded machine can take well over ten seconds to bring it up: it is
  // waited for while it runs (a minute at most).
  for (int i = 0; i < 1200 && !fs::exists(folder_ / "ready"); ++i) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return "openbox ended before it was ready";
    }
    std::this_thread::sleep_for(50ms);
  }
  return fs::exists(folder_ / "ready") ? "" : "the window manager did not start";
}

// ---- tones

double goertzel(const std::vector<int16_t>& samples, double hz, int rate) {
  return qrv_test::toneLevel(samples, hz, rate);
}

namespace {

// A tone played into `sink` while `monitor` is recorded, for at most
// `seconds` (the tone lasts half a second longer, so that it fills the
// recording's end however long the path takes): the last 1.5 s heard are
// weighed each quarter of a second, and it stops once `enough` holds for
// them. What they held.
ToneHeard playWhileListening(const std::string& sink, double hz, const std::string& monitor, double otherHz,
                             const std::function<bool(const ToneHeard&)>& enough, double seconds) {
  constexpr int kRate = 48000;
  constexpr size_t kWindow = kRate * 3 / 2, kStep = kRate / 4;
  const size_t most = static_cast<size_t>(seconds * kRate) / kStep * kStep;
  const int64_t played = static_cast<int64_t>(most + kRate / 2);
  const pa_sample_spec format{PA_SAMPLE_S16LE, kRate, 1};
  ToneHeard heard;
  int error = 0;
  // Small fragments, so that each quarter of a second is read as it comes.
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = kRate / 50 * sizeof(int16_t);
  pa_simple* recorder =
      pa_simple_new(nullptr, "tone test", PA_STREAM_RECORD, monitor.c_str(), "ear", &format, nullptr, &attr, &error);
  if (!recorder) {
    ADD_FAILURE() << "recording " << monitor << ": " << pa_strerror(error);
    return heard;
  }
  std::atomic<bool> done{false};
  std::thread player([&] {
    int e = 0;
    pa_simple* out =
        pa_simple_new(nullptr, "tone test", PA_STREAM_PLAYBACK, sink.c_str(), "mouth", &format, nullptr, nullptr, &e);
    if (!out) {
      ADD_FAILURE() << "playing into " << sink << ": " << pa_strerror(e);
      return;
    }
    std::vector<int16_t> chunk(kRate / 50);
    for (int64_t n = 0; !done && n < played;) {
      for (int16_t& x : chunk) x = static_cast<int16_t>(8000 * std::sin(2 * M_PI * hz * static_cast<double>(n++) / kRate));
      pa_simple_write(out, chunk.data(), chunk.size() * sizeof(int16_t), &e);
    }
    // Once the recording has ended, what waits in the server's buffer is
    // dropped with the stream.
    if (!done) pa_simple_drain(out, &e);
    pa_simple_free(out);
  });
  std::vector<int16_t> all;
  all.reserve(most);
  std::vector<int16_t> chunk(kStep);
  bool read = true;
  while (all.size() < most) {
    if (pa_simple_read(recorder, chunk.data(), chunk.size() * sizeof(int16_t), &error) != 0) {
      read = false;
      break;
    }
    all.insert(all.end(), chunk.begin(), chunk.end());
    if (all.size() < kWindow) continue;
    const std::vector<int16_t> last(all.end() - kWindow, all.end());
    heard.atTone = goertzel(last, hz, kRate);
    heard.atOther = goertzel(last, otherHz, kRate);
    if (enough(heard)) break;
  }
  done = true;
  player.join();
  pa_simple_free(recorder);
  if (!read) ADD_FAILURE() << "reading " << monitor << ": " << pa_strerror(error);
  return heard;
}

}  // namespace

ToneHeard playAndListen(const std::string& sink, double hz, const std::string& monitor, double otherHz) {
  return playWhileListening(sink, hz, monitor, otherHz, [](const ToneHeard&) { return false; }, 2.5);
}

ToneHeard listenUntil(const std::string& sink, double hz, const std::string& monitor, double otherHz,
                      const std::function<bool(const ToneHeard&)>& enough) {
  return playWhileListening(sink, hz, monitor, otherHz, enough, 12);
}

ToneHeard listenUntilHeard(const std::string& sink, double hz, const std::string& monitor, double otherHz) {
  return listenUntil(sink, hz, monitor, otherHz,
                     [](const ToneHeard& h) { return h.atTone > 100 * h.atOther && h.atTone > 1000.0; });
}

// ---- speech

struct MonitorRecording::State {
  pa_simple* recorder = nullptr;
  std::atomic<bool> stop{false};
  std::vector<int16_t> heard;
  std::thread reader;
  bool failed = false;
  std::string error;
};

MonitorRecording::MonitorRecording(const std::string& monitor) : state_(std::make_unique<State>()) {
  const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
  int error = 0;
  // Small fragments: what the server holds back is lost at take().
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.fragsize = kRate / 50 * sizeof(int16_t);
  state_->recorder =
      pa_simple_new(nullptr, "speech test", PA_STREAM_RECORD, monitor.c_str(), "ear", &spec, nullptr, &attr, &error);
  if (!state_->recorder) {
    state_->failed = true;
    state_->error = "recording " + monitor + ": " + pa_strerror(error);
    return;
  }
  state_->reader = std::thread([state = state_.get()] {
    std::vector<int16_t> chunk(kRate / 50);
    while (!state->stop) {
      int e = 0;
      if (pa_simple_read(state->recorder, chunk.data(), chunk.size() * sizeof(int16_t), &e) != 0) {
        state->failed = true;
        state->error = std::string("reading the monitor: ") + pa_strerror(e);
        return;
      }
      state->heard.insert(state->heard.end(), chunk.begin(), chunk.end());
    }
  });
}

MonitorRecording::~MonitorRecording() { take(); }

std::vector<int16_t> MonitorRecording::take() {
  state_->stop = true;
  if (state_->reader.joinable()) state_->reader.join();
  if (state_->recorder) {
    pa_simple_free(state_->recorder);
    state_->recorder = nullptr;
  }
  if (state_->failed) {
    ADD_FAILURE() << state_->error;
    state_->failed = false;
    return {};
  }
  return std::move(state_->heard);
}

std::optional<Sound> readWav(const std::string& bytes) {
  auto le = [&](size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v |= uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
  };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) return std::nullopt;
  int channels = 0, rate = 0;
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const size_t size = le(at + 4, 4), body = at + 8;
    if (id == "fmt " && size >= 16 && body + 16 <= bytes.size()) {
      if (le(body, 2) != 1 || le(body + 14, 2) != 16) return std::nullopt;
      channels = static_cast<int>(le(body + 2, 2));
      rate = static_cast<int>(le(body + 4, 4));
    } else if (id == "data" && channels > 0) {
      Sound sound;
      sound.rate = rate;
      const size_t frames = std::min(size, bytes.size() - body) / (2 * static_cast<size_t>(channels));
      for (size_t i = 0; i < frames; ++i)
        sound.samples.push_back(static_cast<int16_t>(le(body + 2 * channels * i, 2)));
      return sound;
    }
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

namespace {

// The loudness of each 10 ms frame in decibels, no lower than 50 dB under
// the loudest.
std::vector<double> loudness(const std::vector<int16_t>& samples, int rate) {
  const size_t frame = static_cast<size_t>(rate / 100);
  std::vector<double> out;
  for (size_t at = 0; frame && at + frame <= samples.size(); at += frame) {
    double power = 0;
    for (size_t i = at; i < at + frame; ++i) power += double(samples[i]) * samples[i];
    out.push_back(10 * std::log10(power / static_cast<double>(frame) + 1));
  }
  const double peak = out.empty() ? 0 : *std::max_element(out.begin(), out.end());
  for (double& l : out) l = std::max(l, peak - 50);
  return out;
}

}  // namespace

SoundMatch findInSound(const std::vector<int16_t>& heard, int heardRate, const Sound& sound) {
  SoundMatch match;
  std::vector<double> ear = loudness(heard, heardRate);
  const std::vector<double> source = loudness(sound.samples, sound.rate);
  // The sounding stretch: from the first frame within 30 dB of the loudest
  // to the last, the loudest above a quiet monitor's hiss (-50 dBFS).
  const double peak = ear.empty() ? 0 : *std::max_element(ear.begin(), ear.end());
  if (peak < 40) return match;
  auto loud = [&](double l) { return l > peak - 30; };
  const auto first = std::find_if(ear.begin(), ear.end(), loud);
  const auto last = std::find_if(ear.rbegin(), ear.rend(), loud).base();
  ear = std::vector<double>(first, last);
  match.seconds = static_cast<double>(ear.size()) / 100;
  if (ear.size() < 20 || ear.size() > source.size()) return match;
  const double n = static_cast<double>(ear.size());
  double earMean = 0, earSpread = 0;
  for (double l : ear) earMean += l / n;
  for (double l : ear) earSpread += (l - earMean) * (l - earMean);
  for (size_t lag = 0; lag + ear.size() <= source.size(); ++lag) {
    double mean = 0, spread = 0, together = 0;
    for (size_t i = 0; i < ear.size(); ++i) mean += source[lag + i] / n;
    for (size_t i = 0; i < ear.size(); ++i) {
      spread += (source[lag + i] - mean) * (source[lag + i] - mean);
      together += (source[lag + i] - mean) * (ear[i] - earMean);
    }
    const double r = spread > 0 && earSpread > 0 ? together / std::sqrt(spread * earSpread) : 0;
    if (r > match.correlation) {
      match.correlation = r;
      match.at = static_cast<double>(lag) / 100;
    }
  }
  return match;
}

// ---- screen regions

std::optional<ScreenRegion> ScreenRegion::grab(unsigned long window, int x, int y, int w, int h) {
  Display* d = XOpenDisplay(nullptr);
  if (!d || w <= 0 || h <= 0) {
    if (d) XCloseDisplay(d);
    return std::nullopt;
  }
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  // A rectangle reaching past the screen is an X error, and so is a window
  // that has gone.
  if (!XTranslateCoordinates(d, window, DefaultRootWindow(d), x, y, &rootX, &rootY, &child) || rootX < 0 ||
      rootY < 0 || rootX + w > DisplayWidth(d, DefaultScreen(d)) || rootY + h > DisplayHeight(d, DefaultScreen(d))) {
    XCloseDisplay(d);
    return std::nullopt;
  }
  XImage* image = XGetImage(d, DefaultRootWindow(d), rootX, rootY, w, h, AllPlanes, ZPixmap);
  std::optional<ScreenRegion> out;
  if (image) {
    out.emplace();
    out->width = w;
    out->height = h;
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) {
        const unsigned long p = XGetPixel(image, c, r);
        out->pixels.push_back({int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)});
      }
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return out;
}

size_t ScreenRegion::colours() const {
  std::set<int> seen;
  // A run of one colour is counted at its first pixel.
  int last = -1;
  for (const auto& p : pixels) {
    const int c = p[0] << 16 | p[1] << 8 | p[2];
    if (c != last) seen.insert(c);
    last = c;
  }
  return seen.size();
}

double ScreenRegion::mean(int channel) const {
  double sum = 0;
  for (const auto& p : pixels) sum += p[channel];
  return pixels.empty() ? 0 : sum / pixels.size();
}

double ScreenRegion::changedFrom(const ScreenRegion& other) const {
  if (other.pixels.size() != pixels.size() || pixels.empty()) return 1;
  size_t changed = 0;
  for (size_t i = 0; i < pixels.size(); ++i) changed += pixels[i] != other.pixels[i];
  return double(changed) / pixels.size();
}

bool ScreenRegion::save(const std::string& pngPath) const {
  std::vector<uint8_t> bgra;
  bgra.reserve(pixels.size() * 4);
  for (const auto& p : pixels) bgra.insert(bgra.end(), {uint8_t(p[2]), uint8_t(p[1]), uint8_t(p[0]), 0xFF});
  const std::shared_ptr<uie::Image> image = uie::Image::fromPixels(width, height, std::move(bgra));
  std::vector<uint8_t> png;
  if (!image || !image->save(uie::Image::Encoding::Png, png)) return false;
  std::ofstream out(pngPath, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return static_cast<bool>(out);
}

std::optional<Rect> overlapOf(const Rect& a, const Rect& b) {
  const int x = std::max(a[0], b[0]), y = std::max(a[1], b[1]);
  const int right = std::min(a[0] + a[2], b[0] + b[2]), bottom = std::min(a[1] + a[3], b[1] + b[3]);
  if (right <= x || bottom <= y) return std::nullopt;
  return Rect{x, y, right - x, bottom - y};
}

// ---- the program

void ProgramDriver::SetUp() {
  if (run_->setUp) return;
  run_->setUp = true;
  freshRun_ = true;
  // The program starts the voice engine, which wants a sound server: a
  // private one with one speaker and its microphone.
  if (soundServer()) {
    pulse_ = std::make_unique<qrv_test::PulseDaemon>(soundDevices(), 0);
    ASSERT_EQ(pulse_->error(), "");
  }
  char pattern[] = "/tmp/qrv-ui-XXXXXX";
  root_ = ::mkdtemp(pattern);
  fs::create_directories(root_ / "run");
  fs::permissions(root_ / "run", fs::perms::owner_all);
  socket_ = (root_ / "control.sock").string();
  // What GTK and WebKit keep until the process ends is theirs, not ours
  // (cmake/lsan.supp, which the program also carries as its default). The
  // blocks are matched by the library that allocated them alone, so the
  // symbolizer stays off: it reads and sorts the symbols and line tables of
  // the program and every library it loaded first (some 0.4 s of processor
  // time at each exit of the program, which the window tests start about
  // ninety times). So the programs' sanitizer reports name their frames by
  // module and offset (`addr2line -Cfie <program> <offset>...` names them);
  // what is checked stays the same.
#ifdef QRV_LSAN_SUPPRESSIONS
  const std::string leakOptions = "LSAN_OPTIONS=suppressions=" QRV_LSAN_SUPPRESSIONS ":symbolize=0";
#else
  const std::string leakOptions = "LSAN_OPTIONS=symbolize=0";
#endif
  env_ = {"HOME=" + root_.string(), "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
          "XDG_DATA_HOME=" + (root_ / "data").string(), "QRV_UI_CONTROL=" + socket_,
          leakOptions};
  if (!soundServer()) {
    // No sound server at all: none at the address given, and none started
    // on demand.
    const fs::path config = root_ / "pulse-client.conf";
    std::ofstream(config) << "autospawn = no\n";
    env_.push_back("PULSE_SERVER=unix:" + (root_ / "no-sound-server").string());
    env_.push_back("PULSE_CLIENTCONFIG=" + config.string());
  }
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("HOME=", 0) && entry.rfind("XDG_", 0) && entry.rfind("QRV_", 0) &&
        entry.rfind("LSAN_OPTIONS=", 0) && (soundServer() || entry.rfind("PULSE_", 0)))
      env_.push_back(entry);
  }
  if (usesLocalService()) {
    if (offersEffectsAddon()) service.addArguments({"--addon-helper", QRV_BG_MASK});
    if (offersInstaller()) service.addArguments({"--update-root", updateRoot().string()});
    if (const fs::path fixtures = serviceFixtures(); !fixtures.empty())
      service.addArguments({"--fixtures", fixtures.string()});
    ASSERT_NO_THROW(service.start());
    env_.push_back("QRV_SERVICE_URLS=" + service.urlsFile().string());
  } else {
    // No configuration server to ask: no update checks, which would only
    // log their failure.
    fs::create_directories(root_ / "data" / "QRV");
    std::ofstream(root_ / "data" / "QRV" / "QRV.json") << R"({"update": {"check_on_start": false, "check_timeout": 0}})";
  }
}

void ProgramDriver::TearDown() {
  if (!chapter_) run_->release();
}

void ProgramRun::release() {
  for (pid_t* p : {&pid, &second}) {
    if (*p > 0) {
      ::kill(*p, SIGKILL);
      ::waitpid(*p, nullptr, 0);
    }
    *p = -1;
  }
  if (!secondHome.empty()) qrv_ipc_test::removeInstanceObjects(secondHome / "run");
  if (!root.empty()) {
    qrv_ipc_test::removeInstanceObjects(root / "run");
    // The program's web processes may still write below its home folder for
    // a moment after the program itself is gone.
    std::error_code error;
    for (int attempt = 0; attempt < 50; ++attempt) {
      fs::remove_all(root, error);
      if (!error) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(error) << root << ": " << error.message();
  }
  pulse.reset();
  if (service.running()) {
    EXPECT_EQ(service.stop(), 0);
  }
  setUp = false;
}

void ProgramDriver::beginSuiteRun() { suiteRun_ = std::make_shared<ProgramRun>(); }

void ProgramDriver::endSuiteRun() {
  if (suiteRun_) suiteRun_->release();
  suiteRun_.reset();
}

bool ProgramDriver::programRuns() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
  pid_ = -1;
  return false;
}

void ProgramDriver::start() {
  if (output_.empty()) {
    pid_ = spawnProgram(program_, {program_}, env_);
  } else {
    const std::string file = output_.string();
    pid_ = qrv_test::spawnTied(program_, {program_}, env_, [&file] {
      const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      return fd >= 0 && ::dup2(fd, STDOUT_FILENO) >= 0 && ::dup2(fd, STDERR_FILENO) >= 0;
    });
  }
  ASSERT_GT(pid_, 0);
}

int ProgramDriver::runAgain(std::vector<std::string> args) {
  args.insert(args.begin(), program_);
  const pid_t pid = spawnProgram(program_, std::move(args), env_);
  if (pid <= 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void ProgramDriver::installWithTestCatalogues() {
  const fs::path bin = root_ / "bin";
  fs::create_directories(bin / "locale");
  std::error_code ec;
  fs::create_hard_link(QRV_PROGRAM, bin / "Quorvane", ec);
  if (ec) fs::copy_file(QRV_PROGRAM, bin / "Quorvane");
  for (const auto& entry : fs::directory_iterator(fs::path(QRV_PROGRAM).parent_path() / "locale"))
    fs::copy_file(entry.path(), bin / "locale" / entry.path().filename());
  for (const auto& entry : fs::directory_iterator(QRV_TEST_CATALOGS))
    fs::copy_file(entry.path(), bin / "locale" / entry.path().filename(), fs::copy_options::overwrite_existing);
  program_ = (bin / "Quorvane").string();
}

int ProgramDriver::stop() {
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<int> ProgramDriver::ended(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

std::string ProgramDriver::log() const { return qrv_test::programLog(root_ / ".qrv"); }

std::string ProgramDriver::preferencesBytes() const { return fileText(root_ / "data" / "QRV" / "QRV.json"); }

std::string ProgramDriver::control(const std::string& request) { return uie::gtk::controlRequest(socket_, request); }

std::optional<uie::Value> ProgramDriver::eval(const std::string& body) {
  const std::string r = control(R"({"cmd":"eval","window":"main","script":)" + uie::bridge::jsonQuote(body) + "}");
  lastReply_ = r;
  std::optional<uie::Value> v = uie::parseJson(r);
  if (!v || !v->getOr("ok").boolValue()) return std::nullopt;
  return v->getOr("result");
}

std::optional<uie::Value> ProgramDriver::evalIn(const std::string& window, const std::string& body,
                                                const std::string& socket) {
  const std::string r = uie::gtk::controlRequest(socket.empty() ? socket_ : socket,
                                                 R"({"cmd":"eval","window":)" + uie::bridge::jsonQuote(window) +
                                                     R"(,"script":)" + uie::bridge::jsonQuote(body) + "}");
  lastReply_ = r;
  std::optional<uie::Value> v = uie::parseJson(r);
  if (!v || !v->getOr("ok").boolValue()) return std::nullopt;
  return v->getOr("result");
}

unsigned long ProgramDriver::windowHandleIn(const std::string& window, const std::string& socket) {
  std::optional<uie::Value> list =
      uie::parseJson(uie::gtk::controlRequest(socket.empty() ? socket_ : socket, R"({"cmd":"windows"})"));
  if (!list) return 0;
  const uie::Value windows = list->getOr("result");
  for (const char* key : {"id", "url"})
    for (size_t i = 0; i < windows.length(); ++i) {
      const uie::Value& w = windows.at(i);
      if (w.getOr(key).toUtf8() == window) return static_cast<unsigned long>(w.getOr("handle").floatReading().value_or(0));
    }
  return 0;
}

void ProgramDriver::clickIn(const std::string& window, const std::string& selector, const std::string& socket) {
  std::optional<uie::Value> at = evalIn(window,
      "const frame = () => new Promise((r) => requestAnimationFrame(() => r()));"
      "let at = null, last = '';"
      "const end = performance.now() + 8000;"
      "for (let i = 0; i < 60 || (at === null && performance.now() < end); ++i) {"
      "  const el = document.querySelector('" + selector + "');"
      "  if (el !== null) {"
      "    const r = el.getBoundingClientRect();"
      "    at = [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];"
      "    const top = document.elementFromPoint(at[0], at[1]);"
      "    if (at.join() === last && top !== null && (el.contains(top) || top.contains(el))) break;"
      "    last = at.join();"
      "  }"
      "  await frame();"
      "}"
      "return at;", socket);
  ASSERT_TRUE(at && !at->isNull()) << selector << " is not in " << window << ": " << lastReply_;
  const unsigned long handle = windowHandleIn(window, socket);
  ASSERT_NE(handle, 0u) << window;
  // Above the main window, which may have been raised since it opened; the
  // click waits until the window manager has put it there, or it would land
  // on the window still in front.
  XUser user;
  ASSERT_TRUE(user);
  const int x = at->at(0).intReading().value_or(0), y = at->at(1).intReading().value_or(0);
  bool shown = false;
  for (int i = 0; i < 100 && !shown; ++i) {
    if (i % 20 == 0) xdotool({"windowraise", std::to_string(handle)});
    shown = user.showsAt(handle, x, y);
    if (!shown) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(shown) << window << " stays behind another window at " << x << "," << y << ": "
                     << user.topAt(handle, x, y);
  user.click(handle, x, y);
}

void ProgramDriver::clickInUntil(const std::string& window, const std::string& selector,
                                 const std::string& condition) {
  const std::string settled = "(" + condition + ") || document.querySelector('" + selector + "') === null";
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_NO_FATAL_FAILURE(clickIn(window, selector));
    for (int i = 0; i < 100; ++i) {
      std::optional<uie::Value> done = evalIn(window, "return Boolean(" + settled + ");");
      if (done && done->boolValue()) return;
      std::this_thread::sleep_for(50ms);
    }
  }
}

bool ProgramDriver::mainPageComplete() {
  std::optional<uie::Value> ready;
  for (int i = 0; i < 600 && !(ready && ready->toUtf8() == "complete"); ++i) {
    std::this_thread::sleep_for(100ms);
    ready = eval("return document.readyState;");
  }
  return ready && ready->toUtf8() == "complete";
}

unsigned long ProgramDriver::windowHandle(const std::string& id) {
  std::optional<uie::Value> list = uie::parseJson(control(R"({"cmd":"windows"})"));
  if (!list) return 0;
  const uie::Value windows = list->getOr("result");
  for (size_t i = 0; i < windows.length(); ++i) {
    const uie::Value& w = windows.at(i);
    if (w.getOr("id").toUtf8() == id) return static_cast<unsigned long>(w.getOr("handle").floatReading().value_or(0));
  }
  return 0;
}

bool ProgramDriver::askToClose(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

std::string ProgramDriver::pageState() {
  std::optional<uie::Value> v = eval("const a = document.activeElement;"
                                     "return JSON.stringify(document.documentElement.dataset) + ' focus: ' +"
                                     "  (a ? a.tagName + '#' + a.id + '.' + a.className : 'none');");
  return v ? v->toUtf8() : lastReply_;
}

std::optional<uie::Value> ProgramDriver::waitFor(const std::string& condition, int steps) {
  return eval("for (let i = 0; i < " + std::to_string(steps) + "; ++i) {"
              "  if (" + condition + ") return true;"
              "  await new Promise((r) => setTimeout(r, 50));"
              "}"
              "return false;");
}

bool ProgramDriver::waitForTrue(const std::string& condition) {
  std::optional<uie::Value> v = waitFor(condition);
  return v && v->boolValue();
}

void ProgramDriver::open(const std::string& page) {
  start();
  ASSERT_TRUE(mainPageComplete()) << control(R"({"cmd":"windows"})");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === '" + page + "'")) << lastReply_;
  window = windowHandle("main");
  ASSERT_NE(window, 0u);
  ASSERT_NO_FATAL_FAILURE(resizeTo(800, 600));
}

void ProgramDriver::resizeTo(int width, int height) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  ASSERT_TRUE(xdotool({"windowsize", std::to_string(window), w, h}));
  ASSERT_TRUE(waitForTrue("innerWidth === " + w + " && innerHeight === " + h)) << lastReply_;
}

void ProgramDriver::activate(unsigned long window) {
  xdotool({"windowactivate", "--sync", std::to_string(window)});
  xdotool({"windowraise", std::to_string(window)});
}

namespace {

std::string rectScript(const std::string& selector) {
  return "const e = document.querySelector(" + uie::bridge::jsonQuote(selector) + ");"
         "if (!e) return null; const b = e.getBoundingClientRect();"
         "return [Math.round(b.left), Math.round(b.top), Math.round(b.width), Math.round(b.height)];";
}

std::optional<Rect> rectFrom(const std::optional<uie::Value>& r) {
  if (!r || !r->isArray() || r->length() != 4) return std::nullopt;
  Rect out{};
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<int>(r->at(i).intReading().value_or(0));
  if (out[2] <= 0 || out[3] <= 0) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Rect> ProgramDriver::rectOf(const std::string& selector) { return rectFrom(eval(rectScript(selector))); }

std::optional<Rect> ProgramDriver::rectIn(const std::string& window, const std::string& selector) {
  return rectFrom(evalIn(window, rectScript(selector)));
}

std::string ProgramDriver::avatarFixtureLoaded(const std::string& img) {
  return "(() => { const i = document.querySelector(" + uie::bridge::jsonQuote(img) + ");"
         "  return Boolean(i && i.complete && i.naturalWidth === 32 && i.dataset.loaded === 'true'); })()";
}

bool ProgramDriver::screenShowsAvatarFixture(const std::string& img, std::string* seen) {
  *seen = "no picture's rectangle";
  for (int attempt = 0; attempt < 20; ++attempt, std::this_thread::sleep_for(std::chrono::milliseconds(100))) {
    const std::optional<Rect> at = rectOf(img);
    if (!at || (*at)[2] < 8 || (*at)[3] < 8) continue;
    // The middle of the round picture, clear of its edge.
    const auto there = ScreenRegion::grab(window, (*at)[0] + (*at)[2] / 4, (*at)[1] + (*at)[3] / 4, (*at)[2] / 2,
                                          (*at)[3] / 2);
    if (!there) continue;
    *seen = "red " + std::to_string(there->mean(0)) + ", green " + std::to_string(there->mean(1)) + ", blue " +
            std::to_string(there->mean(2)) + ", " + std::to_string(there->colours()) + " colours";
    if (there->mean(0) < 50 && there->mean(1) > 110 && there->mean(2) > 110 && there->colours() > 12) return true;
  }
  return false;
}

std::string ProgramDriver::screenShowsPage(const Rect& rect, const std::vector<Rect>& leaveOut) {
  return screenShowsPageIn("main", rect, leaveOut);
}

std::string ProgramDriver::screenShowsPageIn(const std::string& windowId, const Rect& rect,
                                             const std::vector<Rect>& leaveOut) {
  // The page settles (two frames) and the native side follows it.
  if (!evalIn(windowId, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 0;"))
    return "the page does not answer";
  const unsigned long handle = windowId == "main" ? window : windowHandle(windowId);
  if (!handle) return "no window " + windowId;
  const std::optional<ScreenRegion> screen = ScreenRegion::grab(handle, rect[0], rect[1], rect[2], rect[3]);
  const std::string path = (root_ / "page-compare.png").string();
  if (control(R"({"cmd":"snapshot","window":)" + uie::bridge::jsonQuote(windowId) + R"(,"path":)" +
              uie::bridge::jsonQuote(path) + "}") != R"({"ok":true,"result":null})")
    return "no page snapshot";
  const std::vector<uint8_t> bytes = fileBytes(path);
  std::shared_ptr<uie::Image> page = uie::Image::decode(bytes);
  if (!screen || !page) return "no screen grab";
  size_t compared = 0, differing = 0;
  for (int y = 0; y < rect[3]; ++y)
    for (int x = 0; x < rect[2]; ++x) {
      const int px = rect[0] + x, py = rect[1] + y;
      if (px < 0 || py < 0 || px >= int(page->width()) || py >= int(page->height())) continue;
      bool out = false;
      for (const Rect& r : leaveOut)
        out = out || (px >= r[0] && px < r[0] + r[2] && py >= r[1] && py < r[1] + r[3]);
      if (out) continue;
      const uint8_t* p = &page->pixels()[(static_cast<size_t>(py) * page->width() + px) * 4];
      const auto& s = screen->pixels[static_cast<size_t>(y) * rect[2] + x];
      // The picture's bytes are blue, green, red, alpha; the grab's red, green, blue.
      const int d = std::max({std::abs(s[0] - p[2]), std::abs(s[1] - p[1]), std::abs(s[2] - p[0])});
      ++compared;
      differing += d > 24;
    }
  if (compared == 0) return "nothing to compare";
  if (differing * 100 > compared * 2)
    return std::to_string(differing) + " of " + std::to_string(compared) + " pixels differ from the page";
  return "";
}

std::string ProgramDriver::focused() {
  std::optional<uie::Value> id = eval("return document.activeElement?.id || document.activeElement?.dataset?.sso || "
                                      "document.activeElement?.dataset?.action || '';");
  return id ? id->toUtf8() : std::string("?");
}

void ProgramDriver::key(const std::string& name) { ASSERT_TRUE(xdotool({"key", "--clearmodifiers", name})); }

void ProgramDriver::type(const std::string& text) { ASSERT_TRUE(xdotool({"type", "--delay", "20", "--", text})); }

namespace {

// The mapped window of that title, searched from the root down (a window
// manager puts the program's window into a frame of its own), with its
// size; id 0 for none.
struct TopLevel {
  unsigned long id = 0;
  int width = 0, height = 0;
};

TopLevel namedBelow(Display* d, ::Window parent, const std::string& title, int depth) {
  ::Window root = 0, up = 0, *children = nullptr;
  unsigned int count = 0;
  TopLevel found;
  if (!XQueryTree(d, parent, &root, &up, &children, &count)) return found;
  const Atom name = XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  for (unsigned int i = 0; i < count && !found.id; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    Atom type = 0;
    int format = 0;
    unsigned long length = 0, after = 0;
    unsigned char* text = nullptr;
    std::string named;
    if (XGetWindowProperty(d, children[i], name, 0, 1024, False, utf8, &type, &format, &length, &after, &text) ==
            Success && text) {
      named.assign(reinterpret_cast<const char*>(text), length);
      XFree(text);
    }
    if (named == title) found = {children[i], a.width, a.height};
    else if (depth > 0) found = namedBelow(d, children[i], title, depth - 1);
  }
  if (children) XFree(children);
  return found;
}

TopLevel topLevelNamed(const std::string& title) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return {};
  const TopLevel found = namedBelow(d, DefaultRootWindow(d), title, 2);
  XCloseDisplay(d);
  return found;
}

// The window's picture once it is drawn (more than a few colours) and
// stands still (the same in two grabs a tenth of a second apart), within
// ten seconds; nothing when it does not.
std::optional<ScreenRegion> stillPicture(const TopLevel& w) {
  std::optional<ScreenRegion> last;
  for (int i = 0; i < 100; ++i) {
    std::optional<ScreenRegion> now = ScreenRegion::grab(w.id, 0, 0, w.width, w.height);
    if (now && last && now->colours() > 16 && now->changedFrom(*last) == 0) return now;
    last = std::move(now);
    std::this_thread::sleep_for(100ms);
  }
  return std::nullopt;
}

// Presses the keys (X keysyms) in order and holds them down until the
// condition holds (polled every tenth of a second, at most `polls` times),
// then releases them in reverse, as a person's hand does; meanwhile none of
// them repeats. Whether the condition came to hold.
bool holdKeysUntil(const std::vector<unsigned long>& keysyms, const std::function<bool()>& condition, int polls) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  std::vector<unsigned int> codes;
  for (unsigned long k : keysyms) codes.push_back(XKeysymToKeycode(d, k));
  auto repeat = [d, &codes](int mode) {
    for (unsigned int code : codes) {
      XKeyboardControl control{};
      control.key = static_cast<int>(code);
      control.auto_repeat_mode = mode;
      XChangeKeyboardControl(d, KBKey | KBAutoRepeatMode, &control);
    }
  };
  repeat(AutoRepeatModeOff);
  for (unsigned int code : codes) XTestFakeKeyEvent(d, code, True, CurrentTime);
  XSync(d, False);
  bool held = false;
  for (int i = 0; i < polls && !(held = condition()); ++i) std::this_thread::sleep_for(100ms);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
  repeat(AutoRepeatModeDefault);
  XSync(d, False);
  XCloseDisplay(d);
  return held;
}

}  // namespace

namespace {

// Releases every key the X server still holds down. xdotool sends a key to
// the focused window it is given through XTest, and looks the window up
// again for the release: a dialog that closed on the press has gone by
// then, xdotool ends on the X error, and the key stays down, repeating into
// whatever window has the focus next (a window behind a file dialog opened
// it again and again).
void releaseKeysLeftDown() {
  Display* x = XOpenDisplay(nullptr);
  if (!x) return;
  char keys[32] = {};
  XQueryKeymap(x, keys);
  for (int code = 8; code < 256; ++code)
    if (keys[code / 8] & (1 << (code % 8))) XTestFakeKeyEvent(x, static_cast<unsigned>(code), False, CurrentTime);
  XSync(x, False);
  XCloseDisplay(x);
}

// Enter to the dialog of that title itself, never to what stands behind it.
void enterInDialog(const std::string& title) {
  xdotool({"search", "--name", title, "key", "--window", "%1", "Return"});
  releaseKeysLeftDown();
}

}  // namespace

void ProgramDriver::chooseInFileDialog(const std::filesystem::path& file, const std::string& title) {
  // A loaded machine can take well over ten seconds to map a file dialog.
  TopLevel dialog;
  for (int i = 0; i < 300 && !dialog.id; ++i) {
    std::this_thread::sleep_for(100ms);
    dialog = topLevelNamed(title);
  }
  ASSERT_TRUE(dialog.id) << "no file dialog";
  bool open = true;
  // A key event that reaches the dialog before the field it is meant for is
  // on the screen goes to a field the toolkit has not made yet: it is lost,
  // and the toolkit writes a warning on the program's terminal for it. Ctrl+L
  // moves the focus to the location field, which the dialog makes only as it
  // next draws: the keys of Ctrl+L are held down until the field is drawn
  // (the dialog's picture changed), as a person's are for a moment, for their
  // release goes to the field. Before that the keys wait until the dialog is
  // drawn and stands still. On a loaded machine a key can still be lost, or
  // Enter can take a completion: the path is typed again while the dialog
  // stays open.
  for (int attempt = 0; attempt < 3 && open; ++attempt) {
    xdotool({"windowfocus", "--sync", std::to_string(dialog.id)});
    const std::optional<ScreenRegion> still = stillPicture(dialog);
    // The last Enter of the attempt before may close the dialog only now.
    if (!still && attempt > 0 && !xdotool({"search", "--name", title})) {
      open = false;
      break;
    }
    ASSERT_TRUE(still) << "the file dialog is not drawn, or never stands still";
    if (title == "Open File") {
      bool field = false;
      // Ctrl+L itself can be lost: pressed again when nothing changed.
      for (int press = 0; press < 3 && !field; ++press)
        field = holdKeysUntil({XK_Control_L, XK_l}, [&] {
          const std::optional<ScreenRegion> now = ScreenRegion::grab(dialog.id, 0, 0, dialog.width, dialog.height);
          return now && now->changedFrom(*still) > 0;
        }, 30);
      ASSERT_TRUE(field) << "Ctrl+L shows no location field";
    }
    key("ctrl+a");
    type(file.string());
    // Enter goes to the dialog's own window: one sent to whatever has the
    // focus could reach the window behind a dialog already gone, and press
    // the button that opened it once more.
    enterInDialog(title);
    // The dialog takes Enter only once it has looked the typed path up (its
    // Open button is greyed until then), and a key pressed before is lost:
    // Enter is pressed again while the dialog stays open, sent to the
    // dialog's own window, so that none can reach the window behind it once
    // the dialog has gone.
    for (int i = 0; i < 50 && open; ++i) {
      std::this_thread::sleep_for(100ms);
      open = xdotool({"search", "--name", title});
      if (open && i % 3 == 2) enterInDialog(title);
    }
  }
  ASSERT_FALSE(open) << "the file dialog took no path";
  // The keys go to the main window again.
  xdotool({"windowfocus", "--sync", std::to_string(window)});
}

std::string ProgramDriver::tooltipStaysAway() {
  XUser user;
  for (int i = 0; i < 40; ++i, std::this_thread::sleep_for(100ms / 2))
    if (const auto shown = user.tooltipsShown(); !shown.empty()) return "a tooltip of " + shown.front();
  return "";
}

void ProgramDriver::acceptSaveDialog() {
  const std::string title = "Save File";
  bool open = false;
  for (int i = 0; i < 300 && !open; ++i) {
    std::this_thread::sleep_for(100ms);
    open = xdotool({"search", "--name", title});
  }
  ASSERT_TRUE(open) << "no file dialog";
  // As above: Enter is lost until the dialog is ready, so it is pressed
  // again, with the dialog focused, while the dialog stays open.
  for (int i = 0; i < 150 && open; ++i) {
    if (i % 10 == 0) {
      xdotool({"search", "--name", title, "windowfocus", "--sync"});
      key("Return");
      releaseKeysLeftDown();
    }
    std::this_thread::sleep_for(100ms);
    open = xdotool({"search", "--name", title});
  }
  ASSERT_FALSE(open) << "the save dialog took no Enter";
  xdotool({"windowfocus", "--sync", std::to_string(window)});
}

void ProgramDriver::clickOn(const std::string& selector, std::chrono::milliseconds hold) {
  std::optional<uie::Value> at = eval(
      // The page counts the button releases it is handed (see below).
      "if (window.qrvReleases === undefined) {"
      "  window.qrvReleases = 0;"
      "  addEventListener('mouseup', (e) => {"
      "    ++window.qrvReleases;"
      // Whether the release came to the element the click was meant for
      // (as it stood at the look, or drawn anew since), else what took it.
      "    const t = e.target, meant = [window.qrvClickMeant, document.querySelector(window.qrvClickSelector)];"
      "    const hit = (m) => m && (m.contains(t) || t.contains(m) || [...(m.labels ?? [])].some((l) => l.contains(t)));"
      "    const n = t.closest('button, a, label, input, [data-action]') ?? t;"
      "    window.qrvReleasedOn = !meant[0] || meant.some(hit) ? '' :"
      "      n.tagName + (n.id ? '#' + n.id : '') + (n.dataset?.action ? '[' + n.dataset.action + ']' : '');"
      "  }, true);"
      "}"
      "window.qrvClickSelector = '" + selector + "';"
      "window.qrvClickMeant = null;"
      "const find = () => document.querySelector('" + selector + "');"
      "const frame = () => new Promise((r) => requestAnimationFrame(() => r()));"
      "const hits = (el, top) => top !== null && (el.contains(top) || top.contains(el) ||"
      "  [...(el.labels ?? [])].some((l) => l.contains(top)));"
      "let at = null, last = '';"
      // Sixty frames for the element to settle; on a loaded machine a page
      // may take longer to show it at all, so an element not yet there is
      // waited for up to eight seconds.
      "const end = performance.now() + 8000;"
      "for (let i = 0; i < 60 || (at === null && performance.now() < end); ++i) {"
      // A list may draw its rows anew meanwhile: the element is looked up each frame.
      "  const el = find();"
      "  if (el !== null) {"
      "    window.qrvClickMeant = el;"
      "    const r = el.getBoundingClientRect();"
      "    at = [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];"
      "    if (at.join() === last && hits(el, document.elementFromPoint(at[0], at[1]))) break;"
      "    last = at.join();"
      "  }"
      "  await frame();"
      "}"
      "return at === null ? null : [...at, window.qrvReleases, innerWidth, innerHeight];");
  ASSERT_TRUE(at && !at->isNull()) << selector << " is not on the page: " << lastReply_;
  XUser user;
  ASSERT_TRUE(user);
  const int x = at->at(0).intReading().value_or(0), y = at->at(1).intReading().value_or(0);
  user.click(window, x, y, hold);
  // The page is handed mouse and key events in queues of their own: a key
  // sent next could overtake the click on a busy machine and land where the
  // focus was before it. The click is taken once the page saw the button
  // go up (five seconds at most: a click may be lost, and the caller waits
  // for what it does).
  const std::string before = std::to_string(at->at(2).intReading().value_or(0));
  std::optional<uie::Value> taken = eval(
      "if (window.qrvReleases === undefined || window.qrvReleases > " + before + ") return true;"
      "return await new Promise((r) => {"
      "  addEventListener('mouseup', () => r(true), {capture: true, once: true});"
      "  setTimeout(() => r(window.qrvReleases > " + before + "), 5000);"
      "});");
  if (taken && taken->boolValue()) {
    // A click taken by another element than the one meant: the page moved
    // under the pointer between the look and the click. Said on stderr with
    // where the element stands now, as the caller then fails on what the
    // click did instead.
    std::optional<uie::Value> landed = eval(
        "const el = window.qrvClickMeant, r = el?.getBoundingClientRect();"
        "return !window.qrvReleasedOn ? '' : window.qrvReleasedOn + (el?.isConnected ?"
        "  ', the element now at ' + Math.round(r.left + r.width / 2) + ',' + Math.round(r.top + r.height / 2) :"
        "  ', the element no longer on the page');");
    if (landed && !landed->toUtf8().empty())
      std::fprintf(stderr, "[driver] the click on %s at %d,%d landed on %s\n", selector.c_str(), x, y,
                   landed->toUtf8().c_str());
  }
  if (!taken || !taken->boolValue()) {
    // What stood over the point, for the report: another window, or the
    // program's own (a native video area, a menu); or the point lay past
    // the page's edge, where the element was cut off.
    std::string tips;
    for (const std::string& tip : user.tooltipsShown()) tips += " " + tip;
    const int width = at->at(3).intReading().value_or(0), height = at->at(4).intReading().value_or(0);
    const std::string outside = x < 0 || y < 0 || x >= width || y >= height
                                    ? " past the page's " + std::to_string(width) + "x" + std::to_string(height)
                                    : "";
    std::fprintf(stderr, "[driver] the page did not take the click on %s at %d,%d%s (topmost there: %s; tooltips:%s)\n",
                 selector.c_str(), x, y, outside.c_str(), user.topAt(window, x, y).c_str(),
                 tips.empty() ? " none" : tips.c_str());
  }
}

void ProgramDriver::clickUntil(const std::string& selector, const std::string& condition) {
  const std::string settled = "(" + condition + ") || document.querySelector('" + selector + "') === null";
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_NO_FATAL_FAILURE(clickOn(selector));
    std::optional<uie::Value> done = waitFor(settled, 100);
    if (done && done->boolValue()) return;
  }
}

void ProgramDriver::openScreen(const std::string& screen) {
  const std::string shown = "document.documentElement.dataset.screen === '" + screen + "'";
  ASSERT_NO_FATAL_FAILURE(clickUntil("#sidebar [data-screen=\"" + screen + "\"]", shown));
  ASSERT_TRUE(waitForTrue(shown)) << screen << ": " << pageState();
}

void ProgramDriver::expectNoMessagesScreen() {
  std::optional<uie::Value> entries =
      eval("return [...document.querySelectorAll('#sidebar [data-screen]')].map((b) => b.dataset.screen).join();");
  ASSERT_TRUE(entries) << lastReply_;
  EXPECT_EQ(entries->toUtf8(), "home,contacts,phone");
  EXPECT_EQ(control(R"({"cmd":"native","name":"goToScreen","args":["messages"]})"), R"({"ok":true,"result":null})");
  EXPECT_EQ(control(R"({"cmd":"native","name":"screenState"})").rfind(R"({"ok":true,"result":["home",)", 0), 0u);
}

std::string ProgramDriver::readClipboard() {
  std::string out;
  FILE* pipe = ::popen("xclip -selection clipboard -o 2>/dev/null", "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

void ProgramDriver::snapshot(const std::string& name) {
  const std::string path = keptSnapshot(name + ".png");
  // The faces loaded and two frames, so that the last change is drawn with its text.
  ASSERT_TRUE(eval("await document.fonts.ready;"
                   "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 0;"));
  // Nothing reaches past the window, nothing scrolls but the lists that
  // are made to: a row scrolled out of its list is not past the window. A
  // layout that follows a resize a few frames late is waited for (two
  // seconds at most) before the window is taken.
  std::optional<uie::Value> fits = eval(
      "const check = () => {"
      // What shows of an element: cut, top and bottom, by the lists that
      // scroll around it; null when it is scrolled out of sight.
      "const shown = (e) => {"
      "  const r = e.getBoundingClientRect();"
      "  let top = r.top, bottom = r.bottom;"
      "  for (let p = e.parentElement; p; p = p.parentElement) {"
      "    if (!/auto|scroll/.test(getComputedStyle(p).overflowY)) continue;"
      "    const a = p.getBoundingClientRect();"
      "    top = Math.max(top, a.top);"
      "    bottom = Math.min(bottom, a.bottom);"
      "    if (bottom <= top + 0.5) return null;"
      "  }"
      "  return {left: r.left, right: r.right, width: r.width, bottom};"
      "};"
      "const out = [...document.querySelectorAll('body *')].filter((e) => {"
      "  const r = shown(e);"
      "  return r && r.width > 0 && (r.left < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5);"
      "}).map((e) => e.tagName + '#' + e.id + '.' + e.className);"
      "const v = document.getElementById('view');"
      "return [out.join(' '), v.scrollHeight <= v.clientHeight && v.scrollWidth <= v.clientWidth,"
      "        document.scrollingElement.scrollWidth <= innerWidth];"
      "};"
      "const end = performance.now() + 2000;"
      "let seen = check();"
      "while ((seen[0] !== '' || !seen[1] || !seen[2]) && performance.now() < end) {"
      "  await new Promise((r) => requestAnimationFrame(r));"
      "  seen = check();"
      "}"
      "return seen;");
  ASSERT_TRUE(fits) << lastReply_;
  ASSERT_EQ(control(R"({"cmd":"snapshot","window":"main","path":)" + uie::bridge::jsonQuote(path) + "}"),
            R"({"ok":true,"result":null})") << name;
  const std::vector<uint8_t> bytes = fileBytes(path);
  std::shared_ptr<uie::Image> image = uie::Image::decode(bytes);
  ASSERT_TRUE(image) << name;
  EXPECT_FALSE(looksBlank(*image)) << name << ": a blank window";
  EXPECT_EQ(fits->at(0).toUtf8(), "") << name << ": outside the window";
  EXPECT_TRUE(fits->at(1).boolValue()) << name << ": the view scrolls";
  EXPECT_TRUE(fits->at(2).boolValue()) << name << ": the page scrolls";
}

void ProgramDriver::check(const std::string& name) {
  snapshot(name);
  std::optional<uie::Value> inside = eval(
      "const out = [];"
      "for (const box of document.querySelectorAll('#meeting-toolbar, #meeting-panel:not([hidden]),"
      "    #meeting-overlay:not([hidden]) .lobby-card')) {"
      "  const b = box.getBoundingClientRect();"
      // A menu opens out of its bar, over the stage.
      "  for (const e of box.querySelectorAll('*')) {"
      "    if (e.closest('[role=\"menu\"]')) continue;"
      "    const r = e.getBoundingClientRect();"
      "    if (r.width > 0 && (r.left < b.left - 0.5 || r.right > b.right + 0.5 ||"
      "        r.top < b.top - 0.5 || r.bottom > b.bottom + 0.5)) out.push(e.tagName + '.' + e.className);"
      "  }"
      "}"
      // A card over the stage fits the window whole.
      "for (const c of document.querySelectorAll('#meeting-overlay:not([hidden]) .lobby-card')) {"
      "  const r = c.getBoundingClientRect();"
      "  if (r.top < -0.5 || r.bottom > innerHeight + 0.5 || r.left < -0.5 || r.right > innerWidth + 0.5)"
      "    out.push('card ' + c.dataset.panel);"
      "}"
      // A box fits the window whole, and nothing in it is wider than it.
      "for (const d of document.querySelectorAll('#modal-layer:not([hidden]) .modal-dialog')) {"
      "  const b = d.getBoundingClientRect();"
      "  if (b.top < -0.5 || b.bottom > innerHeight + 0.5 || b.left < -0.5 || b.right > innerWidth + 0.5)"
      "    out.push('box ' + (d.dataset.box || ''));"
      "  for (const e of d.querySelectorAll('*')) {"
      "    const r = e.getBoundingClientRect();"
      "    if (r.width > 0 && (r.left < b.left - 0.5 || r.right > b.right + 0.5)) out.push(e.tagName + '.' + e.className);"
      "  }"
      "  for (const e of d.querySelectorAll('.modal-page, .manage-list'))"
      "    if (e.scrollWidth > e.clientWidth + 1) out.push('wide ' + e.className);"
      "}"
      "for (const e of document.querySelectorAll('.row-name, .row-detail, .segment, .tile-name, .tool-label, .lobby-name')) {"
      "  if (e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).textOverflow !== 'ellipsis')"
      "    out.push('cut ' + e.className);"
      "}"
      "return out.join(' ');");
  ASSERT_TRUE(inside) << lastReply_;
  EXPECT_EQ(inside->toUtf8(), "") << name << ": an element leaves its bar or panel";
}

void ProgramDriver::joinWithComputerAudio() {
  clickOn("#lobby-primary");
  // Computer audio shows the camera card first; its Join goes on.
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingLobby === 'choose-video-options' &&"
                          "document.querySelector('#lobby-primary[data-action=\"lobby-join\"]:not([disabled])') !== null"))
      << lastReply_ << log();
  clickOn("#lobby-primary");
}

void ProgramDriver::expectErrorUnder(const std::string& errorId, const std::string& anchorSelector,
                                     const std::string& text) {
  std::optional<uie::Value> e = eval(
      "const line = document.getElementById('" + errorId + "');"
      "const anchor = document.querySelector('" + anchorSelector + "');"
      "const a = anchor.getBoundingClientRect(), r = line.getBoundingClientRect();"
      "return [line.textContent, !line.hidden && r.height > 0, r.left >= 0 && r.right <= innerWidth &&"
      "        r.top >= 0 && r.bottom <= innerHeight, r.top >= a.bottom - 0.5 && r.top - a.bottom <= 16 &&"
      "        Math.abs(r.left - a.left) <= 16,"
      "        JSON.stringify({line: [r.left, r.top, r.right, r.bottom], anchor: [a.left, a.top, a.right, a.bottom],"
      "                        window: [innerWidth, innerHeight]})];");
  ASSERT_TRUE(e) << lastReply_;
  const std::string where = e->at(4).toUtf8();
  EXPECT_EQ(e->at(0).toUtf8(), text) << errorId;
  EXPECT_TRUE(e->at(1).boolValue()) << errorId << " is hidden";
  EXPECT_TRUE(e->at(2).boolValue()) << errorId << " is outside the window: " << where;
  EXPECT_TRUE(e->at(3).boolValue()) << errorId << " is not next to " << anchorSelector << ": " << where;
}

// ---- a meeting of two

void MeetingDriver::writeAudioPreferences(const fs::path& dataHome, const std::string& who) {
  fs::create_directories(dataHome / "QRV");
  std::ofstream(dataHome / "QRV" / "QRV.json")
      << "{\"audio\": {\"mic\": \"Mouth_" << who << "-Mic\", \"speakers\": \"Ear_" << who
      << "\", \"krisp_enabled\": false, \"auto_adjust_level\": false}}\n";
}

void MeetingDriver::startSecond(const std::string& meeting, const std::vector<std::string>& extraEnv) {
  secondHome_ = root_ / "second";
  fs::create_directories(secondHome_ / "run");
  fs::permissions(secondHome_ / "run", fs::perms::owner_all);
  writeAudioPreferences(secondHome_ / "data", "B");
  std::vector<std::string> env{"HOME=" + secondHome_.string(), "XDG_RUNTIME_DIR=" + (secondHome_ / "run").string(),
                               "XDG_DATA_HOME=" + (secondHome_ / "data").string(), "QRV_MULTIPLE_INSTANCES=1"};
  env.insert(env.end(), extraEnv.begin(), extraEnv.end());
  if (secondWindowed_) {
    secondSocket_ = (root_ / "second-control.sock").string();
    env.push_back("QRV_UI_CONTROL=" + secondSocket_);
  }
  // A display of B's own, when given, stands for A's.
  const bool ownDisplay = std::any_of(extraEnv.begin(), extraEnv.end(),
                                      [](const std::string& e) { return e.rfind("DISPLAY=", 0) == 0; });
  for (const std::string& e : env_)
    if (e.rfind("HOME=", 0) && e.rfind("XDG_", 0) && e.rfind("QRV_UI_CONTROL=", 0) &&
        ((secondWindowed_ && !ownDisplay) || e.rfind("DISPLAY=", 0)))
      env.push_back(e);
  std::vector<std::string> args{QRV_PROGRAM};
  if (!meeting.empty()) {
    args.insert(args.end(), {"--join", meeting, "-n", "Second Tester", "--media"});
    args.insert(args.end(), secondMedia_.begin(), secondMedia_.end());
  }
  second_ = spawnProgram(QRV_PROGRAM, std::move(args), std::move(env));
  ASSERT_GT(second_, 0);
}

std::optional<uie::Value> MeetingDriver::evalSecond(const std::string& body) {
  const std::string r = uie::gtk::controlRequest(
      secondSocket_, R"({"cmd":"eval","window":"main","script":)" + uie::bridge::jsonQuote(body) + "}");
  lastReply_ = r;
  std::optional<uie::Value> v = uie::parseJson(r);
  if (!v || !v->getOr("ok").boolValue()) return std::nullopt;
  return v->getOr("result");
}

bool MeetingDriver::waitForSecondTrue(const std::string& condition) {
  std::optional<uie::Value> v = evalSecond("for (let i = 0; i < 400; ++i) {"
                                           "  if (" + condition + ") return true;"
                                           "  await new Promise((r) => setTimeout(r, 50));"
                                           "}"
                                           "return false;");
  return v && v->boolValue();
}

unsigned long MeetingDriver::secondWindow() {
  std::optional<uie::Value> list = uie::parseJson(uie::gtk::controlRequest(secondSocket_, R"({"cmd":"windows"})"));
  if (!list) return 0;
  const uie::Value windows = list->getOr("result");
  for (size_t i = 0; i < windows.length(); ++i)
    if (windows.at(i).getOr("id").toUtf8() == "main")
      return static_cast<unsigned long>(windows.at(i).getOr("handle").floatReading().value_or(0));
  return 0;
}

int MeetingDriver::endSecond(int signal) {
  ::kill(second_, signal);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 1200 && !(ended = ::waitpid(second_, &status, WNOHANG) == second_); ++i)
    std::this_thread::sleep_for(50ms);
  if (!ended) {
    ::kill(second_, SIGKILL);
    ::waitpid(second_, &status, 0);
  }
  second_ = -1;
  if (!ended) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string MeetingDriver::secondLog() const { return qrv_test::programLog(secondHome_ / ".qrv"); }

std::pair<ToneHeard, ToneHeard> MeetingDriver::listenBothWays() {
  ToneHeard atA;
  std::thread towardsA([&] { atA = listenUntilHeard("b_in", 1000, "a_out.monitor", 700); });
  const ToneHeard atB = listenUntilHeard("a_in", 700, "b_out.monitor", 1000);
  towardsA.join();
  return {atA, atB};
}

size_t MeetingDriver::count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool ProgramDriver::trueIn(const std::string& windowId, const std::string& condition) {
  for (int i = 0; i < 200; ++i) {
    std::optional<uie::Value> v = evalIn(windowId, "return Boolean(" + condition + ");");
    if (v && v->boolValue()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void ProgramDriver::snapshotWindow(const std::string& windowId, const std::string& scroller, unsigned long handle,
                                   int width, int height, const std::string& name, bool mayScroll) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  ASSERT_TRUE(xdotool({"windowsize", std::to_string(handle), w, h}));
  ASSERT_TRUE(trueIn(windowId, "innerWidth === " + w + " && innerHeight === " + h)) << lastReply_;
  ASSERT_TRUE(evalIn(windowId, "await document.fonts.ready;"
                               "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));"
                               "return 0;"));
  const std::string path = keptSnapshot(windowId + "-" + name + "-" + w + "x" + h + ".png");
  ASSERT_EQ(control(R"({"cmd":"snapshot","window":)" + uie::bridge::jsonQuote(windowId) + R"(,"path":)" +
                    uie::bridge::jsonQuote(path) + "}"),
            R"({"ok":true,"result":null})");
  std::shared_ptr<uie::Image> image = uie::Image::decode(fileBytes(path));
  ASSERT_TRUE(image);
  EXPECT_FALSE(looksBlank(*image)) << path << ": a blank window";
  std::optional<uie::Value> fits = evalIn(windowId,
      "const p = document.getElementById('" + scroller + "');"
      "const out = [...document.querySelectorAll('body *')].filter((e) => {"
      "  const r = e.getBoundingClientRect();"
      "  const below = r.bottom > innerHeight + 0.5 && !p.contains(e);"
      "  return r.width > 0 && (r.left < -0.5 || r.right > innerWidth + 0.5 || below);"
      "}).map((e) => e.tagName + '#' + e.id + '.' + e.className);"
      "const clipped = [...p.querySelectorAll('*')].filter((e) => e.scrollWidth > e.clientWidth + 1 &&"
      "  getComputedStyle(e).overflowX !== 'visible' && e.tagName !== 'SELECT').map((e) => (e.id || e.className) +"
      "  ':' + e.scrollWidth + '/' + e.clientWidth + '/' + getComputedStyle(e).overflowX);"
      "return [out.join(' '), (p.scrollHeight <= p.clientHeight || " + std::string(mayScroll ? "true" : "false") +
      ") && p.scrollWidth <= p.clientWidth, clipped.join(' ')];");
  ASSERT_TRUE(fits) << lastReply_;
  EXPECT_EQ(fits->at(0).toUtf8(), "") << path << ": outside the window";
  EXPECT_TRUE(fits->at(1).boolValue()) << path << ": it scrolls";
  EXPECT_EQ(fits->at(2).toUtf8(), "") << path << ": clipped";
}

bool ProgramDriver::keyboardKeys(const std::vector<unsigned long>& keysyms) {
  Display* x = XOpenDisplay(nullptr);
  if (!x) return false;
  XDevice* keyboard = nullptr;
  int count = 0;
  XDeviceInfo* devices = XListInputDevices(x, &count);
  for (int i = 0; devices && i < count && !keyboard; ++i)
    if (devices[i].name && std::string(devices[i].name) == "Xvfb keyboard") keyboard = XOpenDevice(x, devices[i].id);
  if (devices) XFreeDeviceList(devices);
  if (keyboard) {
    auto send = [&](unsigned long keysym, bool press) {
      XTestFakeDeviceKeyEvent(x, keyboard, XKeysymToKeycode(x, keysym), press, nullptr, 0, CurrentTime);
    };
    for (unsigned long k : keysyms) send(k, true);
    for (auto it = keysyms.rbegin(); it != keysyms.rend(); ++it) send(*it, false);
    XSync(x, False);
    XCloseDevice(x, keyboard);
  }
  XCloseDisplay(x);
  return keyboard != nullptr;
}

std::string MeetingDriver::faultLines(const std::string& log,
                                      std::initializer_list<const qrv_test::ExpectedFaults*> also) {
  std::vector<const qrv_test::ExpectedFaults*> lists{&qrv_test::kSignInFaults, &qrv_test::kGuestChatFaults,
                                                     &qrv_test::kMeetingPeerFaults, &qrv_test::kNoMeetingSessionFaults};
  lists.insert(lists.end(), also.begin(), also.end());
  return qrv_test::unexpectedFaultLines(log, lists);
}

bool MeetingDriver::waitForSecondLog(const std::string& text, size_t times) const {
  for (int i = 0; i < 600; ++i) {
    if (count(secondLog(), text) >= times) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

size_t MeetingDriver::mutesSeenBySecond(int sid, bool muted) const {
  const std::string prefix = "RT_MESSAGE: NOTIFY-MUTE, ";
  const std::string tail = std::string(muted ? "True" : "False") + ", " + std::to_string(sid) + ",";
  std::istringstream lines(secondLog());
  size_t n = 0;
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(prefix);
    if (at == std::string::npos) continue;
    std::string tokens = line.substr(at + prefix.size());
    // Skip the three policies.
    for (int i = 0; i < 3 && tokens.find(", ") != std::string::npos; ++i) tokens = tokens.substr(tokens.find(", ") + 2);
    if (tokens.rfind(tail, 0) == 0) ++n;
  }
  return n;
}

bool MeetingDriver::waitForMutesSeenBySecond(int sid, bool muted, size_t times) const {
  for (int i = 0; i < 600; ++i) {
    if (mutesSeenBySecond(sid, muted) >= times) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::optional<MeetingDriver::Leg> MeetingDriver::leg(const std::string& name) {
  std::optional<uie::Value> state = uie::parseJson(service.admin("GET", "/_admin/conference/state").body);
  if (!state) return std::nullopt;
  const uie::Value conferences = state->getOr("conferences");
  for (size_t c = 0; c < conferences.length(); ++c) {
    const uie::Value legs = conferences.at(c).getOr("legs");
    for (size_t i = 0; i < legs.length(); ++i) {
      const uie::Value& l = legs.at(i);
      if (l.getOr("name").toUtf8() == name)
        return Leg{static_cast<int>(l.getOr("sid").intReading().value_or(0)), l.getOr("muted").boolValue(),
                   l.getOr("ended").boolValue()};
    }
  }
  return std::nullopt;
}

std::optional<MeetingDriver::Leg> MeetingDriver::waitForLeg(const std::string& name) {
  std::optional<Leg> found;
  for (int i = 0; i < 100 && !found; ++i, std::this_thread::sleep_for(100ms)) found = leg(name);
  return found;
}

std::string MeetingDriver::rowMuted(const std::string& name) {
  std::optional<uie::Value> v = eval(
      "const row = [...document.querySelectorAll('#meeting-panel .attendee-row')]"
      "  .find((r) => r.querySelector('.row-name')?.textContent === " + uie::bridge::jsonQuote(name) + ");"
      "return row ? String(row.querySelector('.row-state')?.classList.contains('muted')) : 'no row';");
  return v ? v->toUtf8() : "?";
}

void MeetingDriver::signInAs(const std::string& email, const std::string& password, const std::string& name) {
  ASSERT_NO_FATAL_FAILURE(clickUntil("[data-action=\"login\"]", "document.activeElement?.id === 'login-email'"));
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'login-email'")) << pageState();
  type(email);
  key("Tab");
  type(password);
  key("Return");
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.homePage === 'home' &&"
                          "document.getElementById('account-name')?.textContent === " + uie::bridge::jsonQuote(name)))
      << lastReply_;
}

void MeetingDriver::signInAsDemo() {
  signInAs(Testing::LocalService::kDemoEmail, Testing::LocalService::kDemoPassword, "Dana Demo");
}

void MeetingDriver::sendJoinForm(const std::string& meeting) {
  clickOn("[data-action=\"join\"]");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'join-meeting-id'")) << lastReply_;
  // Signed in, the form starts with the account's name.
  EXPECT_TRUE(waitForTrue("document.getElementById('join-name').value === 'Dana Demo'")) << lastReply_;
  type(meeting);
  ASSERT_TRUE(waitForTrue("document.getElementById('join-meeting-id').value === '" + meeting + "'")) << lastReply_;
  clickOn("#join-name");
  ASSERT_TRUE(waitForTrue("document.activeElement?.id === 'join-name'")) << lastReply_;
  key("ctrl+a");
  type("Dana Demo");
  ASSERT_TRUE(waitForTrue("document.getElementById('join-name').value === 'Dana Demo'")) << lastReply_;
  key("Return");
}

void MeetingDriver::joinAsDemoWithComputerAudio(const std::string& meeting) {
  writeAudioPreferences(root_ / "data", "A");
  ASSERT_NO_FATAL_FAILURE(open("home"));
  ASSERT_NO_FATAL_FAILURE(signInAndJoin(meeting, ""));
  ASSERT_NO_FATAL_FAILURE(joinWithComputerAudio());
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.documentElement.dataset.meetingAudio === 'unmuted'")) << lastReply_ << log();
}

void MeetingDriver::signInAndJoin(const std::string& meeting, const std::string& snapshotName) {
  ASSERT_NO_FATAL_FAILURE(signInAsDemo());
  if (!snapshotName.empty()) snapshot(snapshotName);
  ASSERT_NO_FATAL_FAILURE(sendJoinForm(meeting));
  ASSERT_TRUE(waitForTrue("document.documentElement.dataset.meetingState === 'in-meeting' &&"
                          "document.getElementById('lobby-primary') !== null")) << lastReply_ << log();
}

}  // namespace qrv_program
