/*
 * Defines the FFmpeg functions the media engine calls as thin forwarders to libraries opened at
 * run time. The first call to a forwarder or to available() makes libraries() run load(), which
 * takes the names, opens both libraries and fills a table of function pointers. Every later call
 * reads that same table, and its `loaded` flag chooses between the real function and a fallback.
 * Other library names therefore have to be set before the first such call.
 */
#include "voip/ffmpeg/FfmpegLibraries.h"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
}

#include "common/Logger.h"

#define QRV_FFMPEG_STRING(x) #x
// Goes through QRV_FFMPEG_STRING so that `major` is expanded before it is made a string: a version
// macro defined as 60 gives "libavcodec.so.60", where a direct # would give the macro's name.
#define QRV_FFMPEG_SONAME(lib, major) "lib" lib ".so." QRV_FFMPEG_STRING(major)

namespace gn::ffmpeg {

namespace {

// Every function the media engine calls, with the library that defines it.
#define QRV_FFMPEG_FUNCTIONS(X)    \
  X(util, av_buffer_create)        \
  X(util, av_buffer_get_opaque)    \
  X(util, av_frame_alloc)          \
  X(util, av_frame_free)           \
  X(util, av_frame_unref)          \
  X(util, av_image_check_size)     \
  X(codec, av_packet_alloc)        \
  X(codec, av_packet_free)         \
  X(codec, avcodec_align_dimensions) \
  X(codec, avcodec_alloc_context3) \
  X(codec, avcodec_find_decoder)   \
  X(codec, avcodec_free_context)   \
  X(codec, avcodec_open2)          \
  X(codec, avcodec_receive_frame)  \
  X(codec, avcodec_send_packet)

// `loaded` is true only when every pointer below was found, so the forwarders need to test nothing
// else.
struct Libraries {
  bool loaded = false;
// The `::` picks FFmpeg's declared function over the member of the same name, so each pointer
// takes its type from the FFmpeg headers.
#define QRV_FFMPEG_POINTER(lib, name) decltype(&::name) name = nullptr;
  QRV_FFMPEG_FUNCTIONS(QRV_FFMPEG_POINTER)
#undef QRV_FFMPEG_POINTER
};

// The sonames of the versions the media engine was built against.
struct Names {
  std::mutex lock;
  bool used = false;
  std::string codec = QRV_FFMPEG_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR);
  std::string util = QRV_FFMPEG_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR);
};

Names& names() {
  static Names n;
  return n;
}

Libraries load() {
  std::string codecName, utilName;
  {
    Names& n = names();
    std::lock_guard<std::mutex> guard(n.lock);
    // Set before anything is opened: from here on setLibraryNames() changes nothing, even if
    // loading fails.
    n.used = true;
    codecName = n.codec;
    utilName = n.util;
  }
  Libraries libs;
  // Local: their symbols stay out of the program's global look-up scope.
  void* util = ::dlopen(utilName.c_str(), RTLD_NOW | RTLD_LOCAL);
  // Not tried when util failed, so dlerror() below still tells of that first failure. The message
  // is read before dlclose(), which could replace it.
  void* codec = util ? ::dlopen(codecName.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!codec) {
    LOG_WRN("[ffmpeg] H.264 decoding is unavailable: %s", ::dlerror());
    if (util) ::dlclose(util);
    return libs;
  }
  const char* missing = nullptr;
// `lib` is the word util or codec from the list and so names the local handle: X(util,
// av_frame_free) becomes ::dlsym(util, "av_frame_free"). `missing` keeps the first name not found.
#define QRV_FFMPEG_RESOLVE(lib, name)                                     \
  libs.name = reinterpret_cast<decltype(&::name)>(::dlsym(lib, #name)); \
  if (!libs.name && !missing) missing = #name;
  QRV_FFMPEG_FUNCTIONS(QRV_FFMPEG_RESOLVE)
#undef QRV_FFMPEG_RESOLVE
  if (missing) {
    LOG_WRN("[ffmpeg] H.264 decoding is unavailable: %s has no %s", codecName.c_str(), missing);
    ::dlclose(codec);
    ::dlclose(util);
    // A fresh table, since `libs` may hold pointers into the libraries just closed.
    return Libraries{};
  }
  // Kept loaded for the rest of the process: decoders may run until its end.
  libs.loaded = true;
  LOG_INF("[ffmpeg] loaded %s and %s", codecName.c_str(), utilName.c_str());
  return libs;
}

const Libraries& libraries() {
  // Initialised once, with concurrent first callers waiting for it; a failed load is remembered
  // too and not tried again.
  static const Libraries libs = load();
  return libs;
}

}  // namespace

bool available() { return libraries().loaded; }

void setLibraryNames(const std::string& codec, const std::string& util) {
  Names& n = names();
  std::lock_guard<std::mutex> guard(n.lock);
  if (n.used) return;
  n.codec = codec;
  n.util = util;
}

}  // namespace gn::ffmpeg

// The functions the media engine links against. Without the libraries each
// gives what FFmpeg gives when it has no H.264 decoder or memory; a codec
// context is still made (zeroed, freed by avcodec_free_context), because the
// engine fills one in before it looks for the decoder.
using gn::ffmpeg::libraries;

extern "C" {

// Without the libraries `free` is not called, so `data` stays the caller's to release.
AVBufferRef* av_buffer_create(uint8_t* data, size_t size, void (*free)(void* opaque, uint8_t* data), void* opaque,
                              int flags) {
  const auto& l = libraries();
  return l.loaded ? l.av_buffer_create(data, size, free, opaque, flags) : nullptr;
}

void* av_buffer_get_opaque(const AVBufferRef* buf) {
  const auto& l = libraries();
  return l.loaded ? l.av_buffer_get_opaque(buf) : nullptr;
}

AVFrame* av_frame_alloc(void) {
  const auto& l = libraries();
  return l.loaded ? l.av_frame_alloc() : nullptr;
}

// Without the libraries av_frame_alloc() gave out no frame, so there is only the pointer to clear.
void av_frame_free(AVFrame** frame) {
  const auto& l = libraries();
  if (l.loaded) l.av_frame_free(frame);
  else if (frame) *frame = nullptr;
}

void av_frame_unref(AVFrame* frame) {
  const auto& l = libraries();
  if (l.loaded) l.av_frame_unref(frame);
}

// AVERROR() negates the errno value, so the fallback reads as a failed check for every size.
int av_image_check_size(unsigned int w, unsigned int h, int log_offset, void* log_ctx) {
  const auto& l = libraries();
  return l.loaded ? l.av_image_check_size(w, h, log_offset, log_ctx) : AVERROR(ENOSYS);
}

AVPacket* av_packet_alloc(void) {
  const auto& l = libraries();
  return l.loaded ? l.av_packet_alloc() : nullptr;
}

void av_packet_free(AVPacket** pkt) {
  const auto& l = libraries();
  if (l.loaded) l.av_packet_free(pkt);
  else if (pkt) *pkt = nullptr;
}

// Without the libraries the sizes stay as given: 1920 x 1080 remains 1920 x 1080.
void avcodec_align_dimensions(AVCodecContext* s, int* width, int* height) {
  const auto& l = libraries();
  if (l.loaded) l.avcodec_align_dimensions(s, width, height);
}

AVCodecContext* avcodec_alloc_context3(const AVCodec* codec) {
  const auto& l = libraries();
  if (l.loaded) return l.avcodec_alloc_context3(codec);
  // Must come from the C heap, as the fallback in avcodec_free_context() hands it to std::free().
  return static_cast<AVCodecContext*>(std::calloc(1, sizeof(AVCodecContext)));
}

const AVCodec* avcodec_find_decoder(enum AVCodecID id) {
  const auto& l = libraries();
  return l.loaded ? l.avcodec_find_decoder(id) : nullptr;
}

// `loaded` does not change once load() has run, so a context always goes back to the side that
// allocated it.
void avcodec_free_context(AVCodecContext** avctx) {
  const auto& l = libraries();
  if (l.loaded) {
    l.avcodec_free_context(avctx);
    return;
  }
  if (!avctx) return;
  std::free(*avctx);
  *avctx = nullptr;
}

int avcodec_open2(AVCodecContext* avctx, const AVCodec* codec, AVDictionary** options) {
  const auto& l = libraries();
  return l.loaded ? l.avcodec_open2(avctx, codec, options) : AVERROR(ENOSYS);
}

// The fallback is neither AVERROR(EAGAIN) nor AVERROR_EOF, so a loop that drains frames sees an
// error, not a request for more input or the end of the stream.
int avcodec_receive_frame(AVCodecContext* avctx, AVFrame* frame) {
  const auto& l = libraries();
  return l.loaded ? l.avcodec_receive_frame(avctx, frame) : AVERROR(ENOSYS);
}

int avcodec_send_packet(AVCodecContext* avctx, const AVPacket* avpkt) {
  const auto& l = libraries();
  return l.loaded ? l.avcodec_send_packet(avctx, avpkt) : AVERROR(ENOSYS);
}

}  // extern "C"
