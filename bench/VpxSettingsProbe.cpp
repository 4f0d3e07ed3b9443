// A preload library for video_stream_bench: prints every libvpx encoder and
// decoder set up in the process and its children (configuration, controls,
// first deadline) and, when one is destroyed, how many pictures it decoded,
// so both sides' settings can be compared line by line:
//   VPX_PROBE_LOG=/tmp/vpx.log LD_PRELOAD=build/bench/bench/libvpx_settings_probe.so \
//     build/bench/bench/video_stream_bench --frames 60 --rounds 1
// The lines are appended to the file VPX_PROBE_LOG names (the bench reads
// GStreamer's output itself), else they go to stderr. Each line starts with
// the process id, ours or GStreamer's.
// Per-frame controls are printed for the first 200 calls only.
#include <dlfcn.h>
#include <unistd.h>
#include <vpx/vp8.h>
#include <vpx/vp8cx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Stands in front of libvpx by defining functions with the same names, which the preloaded library
// offers to the dynamic linker first. Each wrapper looks up the real function once through next(),
// logs what it was given, and forwards the arguments unchanged, returning the real result. This
// mutex guards the log lines and the decode counts; it is released before the real call, so codecs
// on several threads do not wait for each other's work. Decodes are tied to a codec by its context
// address, from the first decode until destroy.
std::mutex g_mutex;

// Opened once, on first use, and kept open until the process ends. Append mode lets the bench and
// its children write to one file without overwriting each other; an unset variable or a failed
// open falls back to stderr.
FILE* out() {
  static FILE* file = [] {
    const char* path = std::getenv("VPX_PROBE_LOG");
    FILE* f = path ? std::fopen(path, "a") : nullptr;
    return f ? f : stderr;
  }();
  return file;
}

// The next definition of a libvpx function: the library loaded with the
// program, or the one a plug-in loaded privately (GStreamer).
template <typename F>
F next(const char* name) {
  // RTLD_NEXT searches the objects loaded after this one, which skips the wrapper itself, but it
  // misses a library a plug-in loaded with local scope.
  void* f = dlsym(RTLD_NEXT, name);
  if (!f) {
    // RTLD_NOLOAD yields a handle only if the library is already in memory, so a plug-in's copy is
    // preferred to loading one. The handle is never closed, which keeps the returned pointer
    // valid.
    void* library = dlopen("libvpx.so.7", RTLD_NOW | RTLD_NOLOAD);
    if (!library) library = dlopen("libvpx.so.7", RTLD_NOW);
    if (library) f = dlsym(library, name);
  }
  // A wrapper without its real function has nothing to forward to, so the process ends here with
  // the name printed.
  if (!f) {
    std::fprintf(stderr, "vpx_settings_probe: no %s\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(f);
}

// Call with g_mutex held. The three buffer figures are total, initial and optimal size, so a
// buffer of 1000 ms with 500 initial and 600 optimal prints as 1000/500/600.
void printConfig(const char* what, const void* context, const vpx_codec_enc_cfg_t& c) {
  std::fprintf(out(),
               "[vpx %d] %s ctx=%p %ux%u threads=%u error_resilient=%u lag=%u end_usage=%d target=%u kbit/s "
               "drop_threshold=%u q=%u..%u undershoot=%u overshoot=%u buffer=%u/%u/%u ms kf_mode=%d kf_max=%u "
               "resize=%u\n",
               static_cast<int>(getpid()), what, context, c.g_w, c.g_h, c.g_threads, c.g_error_resilient,
               c.g_lag_in_frames, static_cast<int>(c.rc_end_usage), c.rc_target_bitrate, c.rc_dropframe_thresh,
               c.rc_min_quantizer, c.rc_max_quantizer, c.rc_undershoot_pct, c.rc_overshoot_pct, c.rc_buf_sz,
               c.rc_buf_initial_sz, c.rc_buf_optimal_sz, static_cast<int>(c.kf_mode), c.kf_max_dist,
               c.rc_resize_allowed);
}

struct Counts {
  // Null marks a free slot.
  const void* context = nullptr;
  long decodes = 0;
};
Counts g_counts[64];

// Call with g_mutex held. The full search for an existing entry comes first, since a slot freed
// earlier in the table would otherwise be claimed by a context that already has a later one. With
// all 64 slots taken, a further context shares the last one and their counts run together.
Counts& countsOf(const void* context) {
  for (Counts& c : g_counts)
    if (c.context == context) return c;
  for (Counts& c : g_counts)
    if (!c.context) {
      c.context = context;
      return c;
    }
  return g_counts[63];
}

}  // namespace

extern "C" {

vpx_codec_err_t vpx_codec_enc_init_ver(vpx_codec_ctx_t* ctx, vpx_codec_iface_t* iface, const vpx_codec_enc_cfg_t* cfg,
                                       vpx_codec_flags_t flags, int ver) {
  static auto real = next<decltype(&vpx_codec_enc_init_ver)>("vpx_codec_enc_init_ver");
  // Printed before the real call, so a configuration that libvpx rejects shows up too.
  if (cfg) {
    std::lock_guard<std::mutex> guard(g_mutex);
    printConfig("encoder", ctx, *cfg);
  }
  return real(ctx, iface, cfg, flags, ver);
}

vpx_codec_err_t vpx_codec_enc_init_multi_ver(vpx_codec_ctx_t* ctx, vpx_codec_iface_t* iface, vpx_codec_enc_cfg_t* cfg,
                                             int num, vpx_codec_flags_t flags, vpx_rational_t* dsf, int ver) {
  static auto real = next<decltype(&vpx_codec_enc_init_multi_ver)>("vpx_codec_enc_init_multi_ver");
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    // ctx and cfg are parallel arrays of num entries, one per resolution, and each gets its own
    // line.
    for (int i = 0; cfg && i < num; ++i) printConfig("multi-resolution encoder", ctx + i, cfg[i]);
  }
  return real(ctx, iface, cfg, num, flags, dsf, ver);
}

vpx_codec_err_t vpx_codec_enc_config_set(vpx_codec_ctx_t* ctx, const vpx_codec_enc_cfg_t* cfg) {
  static auto real = next<decltype(&vpx_codec_enc_config_set)>("vpx_codec_enc_config_set");
  static int printed = 0;
  if (cfg) {
    std::lock_guard<std::mutex> guard(g_mutex);
    // The limit of 12 is for the whole process, not for each encoder.
    if (printed++ < 12) printConfig("reconfigured", ctx, *cfg);
  }
  return real(ctx, cfg);
}

// Every control takes one int or one pointer, which the x86-64 calling
// convention passes alike.
vpx_codec_err_t vpx_codec_control_(vpx_codec_ctx_t* ctx, int id, ...) {
  using Control = vpx_codec_err_t (*)(vpx_codec_ctx_t*, int, ...);
  static auto real = next<Control>("vpx_codec_control_");
  va_list args;
  va_start(args, id);
  // A long is wide enough for a pointer. If the caller passed an int, its upper half is
  // unspecified, so the log line below casts back to int.
  const long value = va_arg(args, long);
  va_end(args);
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    static int printed = 0;
    // The argument is a pointer to a struct here, so its flags are printed instead of an address:
    // 0x3 means deblock and demacroblock. A null pointer goes to the general branch.
    if (id == VP8_SET_POSTPROC && value) {
      const auto* pp = reinterpret_cast<const vp8_postproc_cfg_t*>(value);
      // Has its own counter, so repeated post-processing calls do not use up the 200 general
      // lines.
      static int postprocPrinted = 0;
      if (postprocPrinted++ < 2)
        std::fprintf(out(), "[vpx %d] decoder ctx=%p post-processing flags=0x%x (1 deblock, 2 demacroblock, 4 noise, 8 mfqe)\n",
                     static_cast<int>(getpid()), static_cast<void*>(ctx), pp->post_proc_flag);
    } else if (printed++ < 200) {
      std::fprintf(out(), "[vpx %d] control ctx=%p id=%d value=%d\n", static_cast<int>(getpid()),
                   static_cast<void*>(ctx), id, static_cast<int>(value));
    }
  }
  return real(ctx, id, value);
}

vpx_codec_err_t vpx_codec_encode(vpx_codec_ctx_t* ctx, const vpx_image_t* img, vpx_codec_pts_t pts,
                                 unsigned long duration, vpx_enc_frame_flags_t flags, unsigned long deadline) {
  static auto real = next<decltype(&vpx_codec_encode)>("vpx_codec_encode");
  // One line per process, from whichever encoder comes first.
  static bool printed = false;
  if (!printed) {
    std::lock_guard<std::mutex> guard(g_mutex);
    printed = true;
    std::fprintf(out(), "[vpx %d] first encode: deadline=%lu (1 real time)\n", static_cast<int>(getpid()), deadline);
  }
  return real(ctx, img, pts, duration, flags, deadline);
}

vpx_codec_err_t vpx_codec_dec_init_ver(vpx_codec_ctx_t* ctx, vpx_codec_iface_t* iface, const vpx_codec_dec_cfg_t* cfg,
                                       vpx_codec_flags_t flags, int ver) {
  static auto real = next<decltype(&vpx_codec_dec_init_ver)>("vpx_codec_dec_init_ver");
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    // A null cfg is legal and prints as threads=0.
    std::fprintf(out(), "[vpx %d] decoder ctx=%p threads=%u post-processing=%s\n", static_cast<int>(getpid()),
                 static_cast<void*>(ctx), cfg ? cfg->threads : 0, (flags & VPX_CODEC_USE_POSTPROC) ? "on" : "off");
  }
  return real(ctx, iface, cfg, flags, ver);
}

vpx_codec_err_t vpx_codec_decode(vpx_codec_ctx_t* ctx, const uint8_t* data, unsigned int size, void* user,
                                 long deadline) {
  static auto real = next<decltype(&vpx_codec_decode)>("vpx_codec_decode");
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    // Counts calls before their outcome is known, so a failed decode is included.
    ++countsOf(ctx).decodes;
  }
  return real(ctx, data, size, user, deadline);
}

vpx_codec_err_t vpx_codec_destroy(vpx_codec_ctx_t* ctx) {
  static auto real = next<decltype(&vpx_codec_destroy)>("vpx_codec_destroy");
  {
    std::lock_guard<std::mutex> guard(g_mutex);
    // An encoder has no entry yet, so it is given one here and reports 0 pictures.
    Counts& c = countsOf(ctx);
    std::fprintf(out(), "[vpx %d] destroyed ctx=%p: %ld pictures decoded\n", static_cast<int>(getpid()),
                 static_cast<void*>(ctx), c.decodes);
    // Frees the slot, so a later codec at the same address starts from zero.
    c = Counts{};
  }
  return real(ctx);
}

}  // extern "C"
