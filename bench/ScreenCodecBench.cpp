// Screen codec against libpng (level 6, every frame) and libvpx VP9 (realtime,
// screen content, cpu-used 8, one thread) on generated 1920x1080 sequences
// drawn with cairo and Open Sans from fixed seeds: typing, a 3 px scroll, a
// window dragged 7 px a frame, a 640x360 moving picture region, slide changes
// and an idle screen. Prints ms per frame, bytes, compression ratio and PSNR
// per codec and sequence, then the goals as ratios (reference time / ours, so
// 1 or more meets the goal; key frames are timed as the median of five runs):
//  - key frames at {depth 8, quality -1} encode and decode at least as fast
//    as libpng;
//  - the default {depth 5, quality 3} encodes sequences at least as fast per
//    frame as VP9 (the I420 conversion from the bundled libyuv timed apart).
// VP9 is decoded with libvpx (one thread); its PSNR compares the decoded
// picture, converted back to ARGB, with the source frame.
#include <cairo.h>
#include <png.h>
#include <vpx/vp8cx.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>
#include <vpx/vpx_encoder.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "gncodec/ScreenDecoderImpl.h"
#include "gncodec/ScreenEncoderImpl.h"
#include "libyuv.h"

namespace {

// The scenes' movement is laid out for this frame count. At n = 23 the moving picture region
// starts at (592, 346) and ends at (1232, 706), still inside the frame.
constexpr int kW = 1920, kH = 1080, kFrames = 24;

double nowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// name() indexes its array by the enum's value, so both lists must keep the same order.
enum class Scene { Typing, Scroll, Drag, Region, Slides, Idle };
const char* name(Scene s) {
  const char* names[] = {"typing", "scroll 3px", "drag 7px", "640x360 region", "slides", "idle"};
  return names[static_cast<int>(s)];
}

// Cairo draws straight into m_pixels, so the vector must keep its size and place for as long as
// the surface exists.
class Painter {
 public:
  Painter() : m_pixels(static_cast<size_t>(kW) * kH) {
    m_surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(m_pixels.data()), CAIRO_FORMAT_ARGB32,
                                                    kW, kH, kW * 4);
    m_cr = cairo_create(m_surface);
    cairo_select_font_face(m_cr, "Open Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    std::mt19937 rng(42);
    const char* words[] = {"screen", "block", "codec", "meeting", "window", "the", "of", "and", "share", "frame",
                           "palette", "transform", "quality", "depth", "stream", "viewer", "presenter"};
    // Each word adds at least three characters with its space, so the text has at least 12,000.
    // The scenes read no further than about 6,000, which keeps every substr start in range.
    for (int i = 0; i < 4000; ++i) m_text += std::string(words[rng() % 17]) + " ";
  }
  ~Painter() {
    cairo_destroy(m_cr);
    cairo_surface_destroy(m_surface);
  }

  // Each call repaints the whole picture, so the result depends on scene and n alone. The returned
  // reference is to the one shared buffer, which the next call overwrites; a caller that keeps
  // frames must copy them.
  const std::vector<uint32_t>& frame(Scene scene, int n) {
    cairo_t* cr = m_cr;
    cairo_pattern_t* bg = cairo_pattern_create_linear(0, 0, 0, kH);
    cairo_pattern_add_color_stop_rgb(bg, 0, 0.15, 0.3, 0.5);
    cairo_pattern_add_color_stop_rgb(bg, 1, 0.05, 0.1, 0.2);
    cairo_set_source(cr, bg);
    cairo_paint(cr);
    cairo_pattern_destroy(bg);
    switch (scene) {
      case Scene::Typing: window(200, 100, 1200, 800, 0, 3000 + 2 * n); break;
      // 6,000 characters make 50 lines of 20 px, more than the window's height, so new text keeps
      // entering from below while the rest moves up.
      case Scene::Scroll: window(200, 100, 1200, 800, 3 * n, 6000); break;
      case Scene::Drag: window(150 + 7 * n, 100 + 3 * n, 1000, 700, 0, 4000); break;
      case Scene::Region:
        window(100, 80, 1200, 800, 0, 4000);
        region(500 + 4 * n, 300 + 2 * n, n);
        break;
      // Integer division holds each slide for four frames: 0 to 3 show slide 0, 20 to 23 show
      // slide 5. Three frames in four therefore repeat the one before.
      case Scene::Slides: slide(n / 4); break;
      case Scene::Idle: window(200, 100, 1200, 800, 0, 4000); break;
    }
    // Cairo must finish pending drawing before the pixels are read directly.
    cairo_surface_flush(m_surface);
    return m_pixels;
  }

 private:
  void window(double x, double y, double w, double h, int scroll, size_t chars) {
    cairo_t* cr = m_cr;
    cairo_set_source_rgb(cr, 0.98, 0.98, 0.97);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.24, 0.43, 0.7);
    cairo_rectangle(cr, x, y, w, 34);
    cairo_fill(cr);
    // The clip keeps scrolled text off the title bar. Without the matching restore it would stay
    // on the shared context and cut off the painting of later frames.
    cairo_save(cr);
    cairo_rectangle(cr, x, y + 40, w, h - 40);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
    cairo_set_font_size(cr, 15);
    const size_t perLine = 120;
    for (size_t line = 0; line * perLine < chars; ++line) {
      const double ty = y + 60 + 20.0 * static_cast<double>(line) - scroll;
      if (ty < y || ty > y + h + 20) continue;
      const std::string text = m_text.substr(line * perLine, std::min(perLine, chars - line * perLine));
      cairo_move_to(cr, x + 16, ty);
      cairo_show_text(cr, text.c_str());
    }
    cairo_restore(cr);
  }
  // Writes pixels without bounds checks, so the 640x360 area must lie inside the frame. The phase
  // t changes with n, so the content changes as well as the position.
  void region(int x0, int y0, int n) {
    for (int y = 0; y < 360; ++y)
      for (int x = 0; x < 640; ++x) {
        const double t = n * 0.3;
        // The amplitudes keep each channel within 0 to 255 (red runs from 28 to 228), so no value
        // spills into its neighbour when packed.
        const int r = static_cast<int>(128 + 100 * std::sin(x / 37.0 + t) * std::cos(y / 23.0));
        const int g = static_cast<int>(128 + 90 * std::sin((x + y) / 51.0 - t));
        const int b = static_cast<int>(128 + 80 * std::cos(y / 17.0 + t * 0.5));
        m_pixels[static_cast<size_t>(y0 + y) * kW + x0 + x] = 0xFF000000u | r << 16 | g << 8 | b;
      }
    // Tells cairo that the pixels were changed behind its back.
    cairo_surface_mark_dirty(m_surface);
  }
  // Paints over the gradient completely. Odd and even slides differ slightly in red, so a slide
  // change touches the background as well as the text.
  void slide(int n) {
    cairo_t* cr = m_cr;
    cairo_set_source_rgb(cr, n % 2 ? 1.0 : 0.95, 0.97, 1.0);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0.1, 0.25, 0.55);
    cairo_set_font_size(cr, 64);
    cairo_move_to(cr, 120, 160);
    cairo_show_text(cr, m_text.substr(static_cast<size_t>(n) * 40, 30).c_str());
    cairo_set_font_size(cr, 32);
    for (int line = 0; line < 14; ++line) {
      cairo_move_to(cr, 160, 280 + line * 52);
      // Slides start 700 characters apart, which is 14 lines of 50, so each has its own body text.
      // Lines show 60 characters and so repeat ten of the previous line's.
      cairo_show_text(cr, m_text.substr(static_cast<size_t>(n * 700 + line * 50), 60).c_str());
    }
  }

  std::vector<uint32_t> m_pixels;
  cairo_surface_t* m_surface;
  cairo_t* m_cr;
  std::string m_text;
};

// Compares the three colour channels and ignores alpha. Identical pictures return 99 because the
// formula would divide by zero; an error of 1 in every channel gives about 48.1 dB.
double psnr(const uint32_t* a, const uint32_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i)
    for (int s = 0; s < 24; s += 8) {
      const double d = static_cast<double>((a[i] >> s) & 0xFF) - static_cast<double>((b[i] >> s) & 0xFF);
      sum += d * d;
    }
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 / (sum / (3.0 * static_cast<double>(n))));
}

// Times are averages per frame, but bytes is the total of the sequence.
struct Result {
  double encodeMs = 0, decodeMs = 0, convertMs = 0;
  size_t bytes = 0;
  double psnr = 0;
};

// Encodes the frames; decodes them back for timing and PSNR.
Result ours(const std::vector<std::vector<uint32_t>>& frames, int depth, int quality) {
  Result r;
  gn::ScreenEncoderImpl encoder;
  encoder.setColorDepth(depth);
  encoder.setQuality(quality >= 1, quality);
  encoder.setSize(kW, kH);
  std::vector<uint8_t> header;
  // The decoder needs this header before its first block. Setup is outside the timing, and the
  // header is not counted in r.bytes.
  encoder.writeHeader(header);
  gn::ScreenDecoderImpl decoder;
  decoder.setHeader(header);
  double psnrSum = 0;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks;
  for (const auto& frame : frames) {
    double t = nowMs();
    // The encode time includes fetching all blocks and copying them, since the frame's output is
    // complete only when nextBlock returns false.
    encoder.encodeFrame(frame.data(), kW * 4, {});
    blocks.clear();
    uint32_t id = 0;
    std::vector<uint8_t> bytes;
    while (encoder.nextBlock(id, bytes)) blocks.emplace_back(id, bytes);
    r.encodeMs += nowMs() - t;
    t = nowMs();
    gn::ScreenRect changed, rect;
    for (const auto& [blockId, data] : blocks) {
      decoder.decodeBlock(blockId, data, changed, rect);
      r.bytes += data.size();
    }
    // This call without data follows the frame's last block and comes before getImage; its time
    // counts as decoding.
    decoder.decodeBlock(0, nullptr, 0, changed, rect);
    r.decodeMs += nowMs() - t;
    const uint32_t* px = nullptr;
    int32_t stride = 0, w = 0, h = 0;
    gn::ScreenRect content;
    decoder.getImage(px, stride, w, h, content);
    // Averages the PSNR values, not the errors: frames at 99 and 45 dB give 72. psnr takes no
    // stride, so it reads px as rows of exactly kW pixels.
    psnrSum += psnr(frame.data(), px, frame.size());
  }
  r.encodeMs /= static_cast<double>(frames.size());
  r.decodeMs /= static_cast<double>(frames.size());
  r.psnr = psnrSum / static_cast<double>(frames.size());
  return r;
}

// Every frame is a complete PNG of its own, so an unchanged picture costs as much as a new one.
Result png(const std::vector<std::vector<uint32_t>>& frames) {
  Result r;
  for (const auto& frame : frames) {
    std::vector<uint8_t> out;
    double t = nowMs();
    png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(p);
    // libpng hands over its output in pieces; the callback appends each to out, which it gets back
    // through the io pointer.
    png_set_write_fn(p, &out, [](png_structp s, png_bytep d, png_size_t n) {
      auto* o = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(s));
      o->insert(o->end(), d, d + n);
    }, nullptr);
    png_set_compression_level(p, 6);
    png_set_IHDR(p, info, kW, kH, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The pixels lie in memory as B, G, R, A on a little-endian machine, while PNG stores R, G, B,
    // A.
    png_set_bgr(p);
    png_write_info(p, info);
    for (int y = 0; y < kH; ++y) png_write_row(p, reinterpret_cast<png_const_bytep>(frame.data() + static_cast<size_t>(y) * kW));
    png_write_end(p, nullptr);
    png_destroy_write_struct(&p, &info);
    r.encodeMs += nowMs() - t;
    r.bytes += out.size();
    t = nowMs();
    png_image image;
    // The simplified read API wants a zeroed struct with the version set before the read begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, out.data(), out.size());
    // Set after the begin call, which fills in the file's own format, and before the finish call,
    // which converts to this one.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> back(static_cast<size_t>(kW) * kH);
    png_image_finish_read(&image, nullptr, back.data(), 0, nullptr);
    r.decodeMs += nowMs() - t;
  }
  r.encodeMs /= static_cast<double>(frames.size());
  r.decodeMs /= static_cast<double>(frames.size());
  // Not measured: PNG is lossless, so it gets the value psnr returns for identical pictures.
  r.psnr = 99;
  return r;
}

Result vp9(const std::vector<std::vector<uint32_t>>& frames) {
  Result r;
  vpx_codec_enc_cfg_t cfg;
  vpx_codec_enc_config_default(vpx_codec_vp9_cx(), &cfg, 0);
  cfg.g_w = kW;
  cfg.g_h = kH;
  cfg.g_threads = 1;
  // No lookahead, so each encode call can return its own frame's packet and the decoding below
  // belongs to frame i.
  cfg.g_lag_in_frames = 0;
  cfg.rc_end_usage = VPX_CBR;
  // In kilobits per second. At the 25 frames a second of the timebase that leaves about 7,500
  // bytes a frame on average.
  cfg.rc_target_bitrate = 1500;
  cfg.g_timebase = {1, 25};
  vpx_codec_ctx_t codec;
  vpx_codec_enc_init(&codec, vpx_codec_vp9_cx(), &cfg, 0);
  vpx_codec_control(&codec, VP8E_SET_CPUUSED, 8);
  vpx_codec_control(&codec, VP9E_SET_TUNE_CONTENT, VP9E_CONTENT_SCREEN);
  vpx_codec_dec_cfg_t decCfg{};
  decCfg.threads = 1;
  decCfg.w = kW;
  decCfg.h = kH;
  vpx_codec_ctx_t decoder;
  vpx_codec_dec_init(&decoder, vpx_codec_vp9_dx(), &decCfg, 0);
  vpx_image_t img;
  vpx_img_alloc(&img, VPX_IMG_FMT_I420, kW, kH, 16);
  std::vector<uint32_t> back(static_cast<size_t>(kW) * kH);
  double psnrSum = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    double t = nowMs();
    // Timed apart from the encoder. The planes may have padded rows, so their strides are passed
    // on rather than derived from the width.
    libyuv::ARGBToI420(reinterpret_cast<const uint8_t*>(frames[i].data()), kW * 4, img.planes[0], img.stride[0],
                       img.planes[1], img.stride[1], img.planes[2], img.stride[2], kW, kH);
    r.convertMs += nowMs() - t;
    t = nowMs();
    vpx_codec_encode(&codec, &img, static_cast<vpx_codec_pts_t>(i), 1, 0, VPX_DL_REALTIME);
    std::vector<std::vector<uint8_t>> packets;
    const vpx_codec_cx_pkt_t* pkt;
    vpx_codec_iter_t iter = nullptr;
    while ((pkt = vpx_codec_get_cx_data(&codec, &iter)) != nullptr) {
      // The encoder can also return packets that are not frame data, such as statistics.
      if (pkt->kind != VPX_CODEC_CX_FRAME_PKT) continue;
      const auto* data = static_cast<const uint8_t*>(pkt->data.frame.buf);
      // Copied because the encoder's buffer is only valid until the next call on it.
      packets.emplace_back(data, data + pkt->data.frame.sz);
    }
    r.encodeMs += nowMs() - t;
    const vpx_image_t* shown = nullptr;
    t = nowMs();
    for (const auto& packet : packets) {
      r.bytes += packet.size();
      vpx_codec_decode(&decoder, packet.data(), static_cast<unsigned>(packet.size()), nullptr, 0);
      vpx_codec_iter_t frameIter = nullptr;
      while (const vpx_image_t* decoded = vpx_codec_get_frame(&decoder, &frameIter)) shown = decoded;
    }
    r.decodeMs += nowMs() - t;
    // The picture belongs to the decoder and is used before the next decode. A frame without one
    // adds nothing to the sum but still counts in the average.
    if (shown != nullptr) {
      t = nowMs();
      libyuv::I420ToARGB(shown->planes[0], shown->stride[0], shown->planes[1], shown->stride[1], shown->planes[2],
                         shown->stride[2], reinterpret_cast<uint8_t*>(back.data()), kW * 4, kW, kH);
      r.convertMs += nowMs() - t;
      psnrSum += psnr(frames[i].data(), back.data(), frames[i].size());
    }
  }
  vpx_img_free(&img);
  vpx_codec_destroy(&codec);
  vpx_codec_destroy(&decoder);
  r.encodeMs /= static_cast<double>(frames.size());
  r.decodeMs /= static_cast<double>(frames.size());
  r.convertMs /= static_cast<double>(frames.size());
  r.psnr = psnrSum / static_cast<double>(frames.size());
  return r;
}

// A single frame is timed too briefly to stand alone on a shared machine:
// the median of repeated runs, times taken each on its own.
template <typename Run>
Result median(int runs, Run run) {
  // runs must be at least 1. Fields other than the two medians, such as bytes and psnr, come from
  // the first run.
  std::vector<Result> results;
  for (int i = 0; i < runs; ++i) results.push_back(run());
  Result r = results.front();
  auto middle = [&](double Result::*field) {
    std::vector<double> v;
    for (const Result& x : results) v.push_back(x.*field);
    // Only the middle element has to be in place: for 4, 9, 5, 6, 5 index 2 gets 5.
    std::nth_element(v.begin(), v.begin() + runs / 2, v.end());
    return v[static_cast<size_t>(runs / 2)];
  };
  r.encodeMs = middle(&Result::encodeMs);
  r.decodeMs = middle(&Result::decodeMs);
  return r;
}

}  // namespace

int main() {
  Painter painter;
  // Bytes of one uncompressed frame: 1920 * 1080 * 4 = 8,294,400.
  const double raw = static_cast<double>(kW) * kH * 4;
  std::printf("%-16s %-14s %9s %9s %12s %8s %7s\n", "sequence", "codec", "enc ms/f", "dec ms/f", "bytes", "ratio", "PSNR");
  // The ratios start high so that the first scene replaces them, and the minimum then keeps the
  // weakest scene.
  double worstKeyEnc = 1e9, worstKeyDec = 1e9, worstSeq = 1e9, fullChangeMs = 0;
  for (Scene scene : {Scene::Typing, Scene::Scroll, Scene::Drag, Scene::Region, Scene::Slides, Scene::Idle}) {
    std::vector<std::vector<uint32_t>> frames;
    for (int n = 0; n < kFrames; ++n) frames.push_back(painter.frame(scene, n));
    // A sequence of one frame: every run starts a new encoder, so this frame has no predecessor to
    // build on.
    const std::vector<std::vector<uint32_t>> key(frames.begin(), frames.begin() + 1);
    const Result keyOurs = median(5, [&] { return ours(key, 8, -1); }), keyPng = median(5, [&] { return png(key); });
    const Result seq = ours(frames, 5, 3), seqPng = png(frames), seqVp9 = vp9(frames);
    auto row = [&](const char* codec, const Result& r, size_t n) {
      // raw is multiplied by n because r.bytes covers all n frames; the lower limit of 1 avoids a
      // division by zero.
      std::printf("%-16s %-14s %9.2f %9.2f %12zu %8.1f %7.2f\n", name(scene), codec, r.encodeMs, r.decodeMs, r.bytes,
                  raw * static_cast<double>(n) / static_cast<double>(std::max<size_t>(r.bytes, 1)), r.psnr);
    };
    row("key d8 q-1", keyOurs, 1);
    row("key png", keyPng, 1);
    row("seq d5 q3", seq, frames.size());
    row("seq png", seqPng, frames.size());
    row("seq vp9", seqVp9, frames.size());
    std::printf("%-16s %-14s I420 conversions there and back %.2f ms/f (apart)\n", name(scene), "vp9", seqVp9.convertMs);
    // Reference time over ours: 30 ms against 20 ms gives 1.5.
    worstKeyEnc = std::min(worstKeyEnc, keyPng.encodeMs / keyOurs.encodeMs);
    worstKeyDec = std::min(worstKeyDec, keyPng.decodeMs / keyOurs.decodeMs);
    worstSeq = std::min(worstSeq, seqVp9.encodeMs / seq.encodeMs);
    // The first frame at the sequence settings stands for a change of the whole screen, as nothing
    // earlier can be reused. The slowest scene is kept.
    fullChangeMs = std::max(fullChangeMs, median(5, [&] { return ours(key, 5, 3); }).encodeMs);
  }
  std::printf("\nratios (1 or more meets the goal): key encode png/ours %.2f, key decode png/ours %.2f, "
              "sequence encode vp9/ours %.2f\n",
              worstKeyEnc, worstKeyDec, worstSeq);
  std::printf("full-screen change at {d5, q3}: %.1f ms, %s one 40 ms tick\n", fullChangeMs,
              fullChangeMs <= 40 ? "fits" : "does not fit");
  return 0;
}
