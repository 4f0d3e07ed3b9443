// bg_mask: the stand-in video-effects helper. It serves the client's frame
// exchange over the two segments of its channel and changes each frame by
// a simple, checkable rule:
//   0        the frame is left as it is
//   2 blur   the whole picture blurred (a box blur of each plane, twice, its
//            radius a fortieth of the picture's smaller side); no person is
//            told from the background
//   3 image  the picture at bg_url (PNG or JPEG) covers the whole frame
//   1, 4     the luma of the top half is inverted
//
// Command line: --shm_name=<channel> [--create]. With --create both
// segments are made afresh (owner-only); without it the existing ones are
// reused (a restart), or made when missing. Once it serves the channel it
// writes the line "ready". SIGTERM, or the end of the process that started
// it, ends it and removes the segments.
//
// Tests steer it with "bg_mask.script" beside the program, read at start,
// one word (and value) a line:
//   exit            exit at once, before anything else
//   never_ready     make the segments but never say ready nor answer
//   ready_when F    say ready only once the file F beside the program exists
//   abort_after N   abort after answering N frames
//   stop_answering  say ready but answer no frame
//   version X.Y.Z   announce that protocol version instead of 0.6.0
//   no_exchange     leave the exchange object out of its segment
//   record_args     append its arguments, one start a line, to bg_mask.args
#include <png.h>
#include <jpeglib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bgsep/common/ExchangeData.h"
#include "bgsep/common/Segment.h"

namespace {

std::atomic<bool> g_stop{false};
void onTerm(int) { g_stop = true; }

struct Script {
  bool exitAtOnce = false;
  bool neverReady = false;
  long abortAfter = -1;
  bool stopAnswering = false;
  uint32_t version = ipc::packVersion(0, 6, 0);
  bool noExchange = false;
  bool recordArgs = false;
  std::string readyWhen;
};

Script readScript(const std::filesystem::path& file) {
  Script s;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "exit") {
      s.exitAtOnce = true;
    } else if (word == "never_ready") {
      s.neverReady = true;
    } else if (word == "abort_after") {
      words >> s.abortAfter;
    } else if (word == "stop_answering") {
      s.stopAnswering = true;
    } else if (word == "version") {
      unsigned major = 0, minor = 0, build = 0;
      char dot = 0;
      words >> major >> dot >> minor >> dot >> build;
      s.version = ipc::packVersion(major, minor, build);
    } else if (word == "no_exchange") {
      s.noExchange = true;
    } else if (word == "record_args") {
      s.recordArgs = true;
    } else if (word == "ready_when") {
      words >> s.readyWhen;
    }
  }
  return s;
}

// RGB rows, 3 bytes a pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

bool readPng(const std::string& path, Picture& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  if (image.width == 0 || image.height == 0 || image.width > 8192 || image.height > 8192) {
    png_image_free(&image);
    return false;
  }
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) return false;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  return true;
}

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};
void jpegFail(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

bool readJpeg(const std::string& path, Picture& out) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  jpeg_decompress_struct info{};
  JpegError error{};
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = jpegFail;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_width > 8192 || info.output_height > 8192) longjmp(error.jump, 1);
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.rgb.data() + static_cast<size_t>(info.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return true;
}

bool readPicture(const std::string& path, Picture& out) { return readPng(path, out) || readJpeg(path, out); }

uint8_t clamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Full-range BT.601 of the picture, scaled to the frame by nearest pixel.
void drawPicture(const Picture& pic, uint8_t* frame, int w, int h) {
  int cw = (w + 1) / 2, ch = (h + 1) / 2;
  uint8_t* y = frame;
  uint8_t* u = frame + static_cast<size_t>(w) * h;
  uint8_t* v = u + static_cast<size_t>(cw) * ch;
  auto at = [&](int x, int yy) {
    int px = std::min(pic.width - 1, x * pic.width / w), py = std::min(pic.height - 1, yy * pic.height / h);
    return pic.rgb.data() + (static_cast<size_t>(py) * pic.width + px) * 3;
  };
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < w; ++c) {
      const uint8_t* p = at(c, r);
      y[static_cast<size_t>(r) * w + c] = clamp((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
    }
  for (int r = 0; r < ch; ++r)
    for (int c = 0; c < cw; ++c) {
      const uint8_t* p = at(std::min(w - 1, c * 2), std::min(h - 1, r * 2));
      u[static_cast<size_t>(r) * cw + c] = clamp(((-43 * p[0] - 85 * p[1] + 128 * p[2] + 128) >> 8) + 128);
      v[static_cast<size_t>(r) * cw + c] = clamp(((128 * p[0] - 107 * p[1] - 21 * p[2] + 128) >> 8) + 128);
    }
}

struct Effect {
  int kind = 0;
  std::string url;
  Picture picture;
  bool pictureOk = false;
};

// One box blur of radius r along a row of n samples, the samples past
// either end taken as the end's own (so a flat plane stays flat); `line` is
// scratch room for n samples.
void boxRow(uint8_t* p, int n, int r, std::vector<uint8_t>& line) {
  line.assign(p, p + n);
  const uint8_t* in = line.data();
  const int width = 2 * r + 1, last = n - 1;
  int sum = 0;
  for (int i = -r; i <= r; ++i) sum += in[std::clamp(i, 0, last)];
  for (int i = 0; i < n; ++i) {
    p[i] = static_cast<uint8_t>((sum + width / 2) / width);
    sum += in[std::min(i + r + 1, last)] - in[std::max(i - r, 0)];
  }
}

// The same blur down every column of a plane of w by h samples, a row at a
// time with a running sum for each column: the plane is read in the order
// it lies in memory, which a column at a time would not (a frame must be
// answered within the client's budget, on a busy machine too).
void boxColumns(uint8_t* plane, int w, int h, int r, std::vector<uint8_t>& copy, std::vector<int>& sums) {
  copy.assign(plane, plane + static_cast<size_t>(w) * h);
  const uint8_t* in = copy.data();
  const auto row = [&](int y) { return in + static_cast<size_t>(std::clamp(y, 0, h - 1)) * w; };
  const int width = 2 * r + 1;
  sums.assign(static_cast<size_t>(w), 0);
  int* sum = sums.data();
  for (int y = -r; y <= r; ++y) {
    const uint8_t* src = row(y);
    for (int x = 0; x < w; ++x) sum[x] += src[x];
  }
  for (int y = 0; y < h; ++y) {
    uint8_t* out = plane + static_cast<size_t>(y) * w;
    const uint8_t* enter = row(y + r + 1);
    const uint8_t* leave = row(y - r);
    for (int x = 0; x < w; ++x) {
      out[x] = static_cast<uint8_t>((sum[x] + width / 2) / width);
      sum[x] += enter[x] - leave[x];
    }
  }
}

// A plane of w by h samples, blurred along its rows, then its columns,
// twice (close to a Gaussian).
void blurPlane(uint8_t* plane, int w, int h, int r) {
  if (w <= 0 || h <= 0 || r <= 0) return;
  std::vector<uint8_t> line, copy;
  std::vector<int> sums;
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y < h; ++y) boxRow(plane + static_cast<size_t>(y) * w, w, r, line);
    boxColumns(plane, w, h, r, copy, sums);
  }
}

void blurFrame(uint8_t* frame, int w, int h) {
  const int r = std::max(1, std::min(w, h) / 40);
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  blurPlane(frame, w, h, r);
  uint8_t* u = frame + static_cast<size_t>(w) * h;
  blurPlane(u, cw, ch, std::max(1, r / 2));
  blurPlane(u + static_cast<size_t>(cw) * ch, cw, ch, std::max(1, r / 2));
}

void apply(const Effect& effect, uint8_t* frame, int w, int h) {
  switch (effect.kind) {
    case 2:
      blurFrame(frame, w, h);
      break;
    case 3:
      if (effect.pictureOk) drawPicture(effect.picture, frame, w, h);
      break;
    case 1:
    case 4:
      for (size_t i = 0; i < static_cast<size_t>(w) * (h / 2); ++i) frame[i] = static_cast<uint8_t>(255 - frame[i]);
      break;
    default:
      break;
  }
}

std::shared_ptr<ipc::SharedSegment> openOrCreate(const std::string& name, bool create,
                                                 const std::vector<ipc::SharedSegment::ObjectEntry>& objects) {
  if (!create) {
    try {
      return ipc::SharedSegment::open(name, true);
    } catch (const ipc::SegmentError&) {
    }
  }
  return ipc::SharedSegment::create(name, objects);
}

}  // namespace

int main(int argc, char** argv) {
  std::string channel;
  bool create = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--shm_name=", 0) == 0) channel = arg.substr(11);
    if (arg == "--create") create = true;
  }
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  Script script = readScript(self.parent_path() / "bg_mask.script");
  if (script.recordArgs) {
    std::ofstream out(self.parent_path() / "bg_mask.args", std::ios::app);
    for (int i = 1; i < argc; ++i) out << (i > 1 ? " " : "") << argv[i];
    out << "\n";
  }
  if (script.exitAtOnce) return 3;
  if (channel.empty()) {
    std::cerr << "bg_mask: --shm_name= is missing" << std::endl;
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = onTerm;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  std::shared_ptr<ipc::SharedSegment> info, exchangeSegment;
  try {
    info = openOrCreate(ipc::infoSegmentName(channel), create, {{ipc::kVersionObject, sizeof(ipc::IPCInformation)}});
    exchangeSegment = openOrCreate(ipc::exchangeSegmentName(channel), create,
                                   {{script.noExchange ? "ipc.other" : ipc::kExchangeObject, sizeof(ipc::ExchangeBuffer)}});
  } catch (const ipc::SegmentError& e) {
    std::cerr << "bg_mask: " << e.what() << std::endl;
    return 1;
  }
  auto* version = info->find<ipc::IPCInformation>(ipc::kVersionObject);
  if (version) version->version = script.version;
  auto* ex = exchangeSegment->find<ipc::ExchangeBuffer>(ipc::kExchangeObject);

  if (!script.readyWhen.empty())
    while (!g_stop && !std::filesystem::exists(self.parent_path() / script.readyWhen))
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (!script.neverReady) std::cout << "ready" << std::endl;

  // A client that ends without stopping it (killed, crashed) leaves it to
  // another parent: it stops then rather than holding the channel.
  const pid_t parent = ::getppid();
  auto lastParentLook = std::chrono::steady_clock::now();
  Effect effect;
  long answered = 0;
  while (!g_stop) {
    if (const auto now = std::chrono::steady_clock::now(); now - lastParentLook > std::chrono::milliseconds(100)) {
      lastParentLook = now;
      if (::getppid() != parent) break;
    }
    if (!ex || script.neverReady || script.stopAnswering || ipc::loadFlag(ex->frame_filled) == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      continue;
    }
    ipc::storeFlag(ex->frame_filled, 0);
    if (ipc::loadFlag(ex->effect_changed) != 0) {
      ipc::storeFlag(ex->effect_changed, 0);
      effect.kind = ex->effect;
      std::string url(ex->bg_url, strnlen(ex->bg_url, sizeof(ex->bg_url)));
      if (effect.kind == 3 && url != effect.url) effect.pictureOk = readPicture(url, effect.picture);
      effect.url = url;
    }
    int w = ex->original_width, h = ex->original_height;
    if (w > 0 && h > 0 && ipc::i420Size(w, h) <= ipc::FrameArea::kSize) apply(effect, ex->frame.data, w, h);
    ipc::storeFlag(ex->result_filled, 1);
    if (script.abortAfter >= 0 && ++answered >= script.abortAfter) std::abort();
  }
  ipc::SharedSegment::remove(ipc::infoSegmentName(channel));
  ipc::SharedSegment::remove(ipc::exchangeSegmentName(channel));
  return 0;
}
