#include "ui/gtk/VideoOverlay.h"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "ui/engine/Behavior.h"
#include "ui/engine/Element.h"
#include "ui/engine/Events.h"
#include "ui/engine/VideoDestination.h"
#include "third_party/libyuv/include/libyuv/scale_argb.h"

namespace uie::gtk {

class OverlayDestination : public sciter::video_destination {
 public:
  explicit OverlayDestination(GtkWidget* area) : area_(area) {}

  // UI thread: no more frames, no more redraws of the area.
  void detach() {
    alive_ = false;
    std::lock_guard<std::mutex> guard(lock_);
    area_ = nullptr;
    dropSurface();
  }

  bool is_alive() override { return alive_; }
  bool start_streaming(int32_t width, int32_t height, int32_t colorSpace, void*) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (colorSpace != sciter::COLOR_SPACE_RGB32 || width <= 0 || height <= 0 || width > 16384 || height > 16384) {
      width_ = height_ = 0;
      return false;
    }
    width_ = width;
    height_ = height;
    shownWidth_ = shownHeight_ = 0;
    pixels_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    return true;
  }
  bool stop_streaming() override {
    std::lock_guard<std::mutex> guard(lock_);
    width_ = height_ = 0;
    pixels_.clear();
    return true;
  }
  bool render_frame(const uint8_t* data, uint32_t size) override { return copy(data, size, -1); }
  bool render_frame(const uint8_t* data, uint32_t size, int32_t stride) override { return copy(data, size, stride); }

  // UI thread: the area's size, so that a larger picture is scaled down
  // once on its way in rather than on every draw.
  void setAreaSize(int32_t width, int32_t height) {
    std::lock_guard<std::mutex> guard(lock_);
    areaWidth_ = width;
    areaHeight_ = height;
  }

  // stride -1: packed rows.
  bool copy(const uint8_t* data, uint32_t size, int32_t stride) {
    if (!alive_ || !data) return false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      const size_t row = static_cast<size_t>(width_) * 4;
      if (stride < 0) stride = static_cast<int32_t>(row);
      if (width_ == 0 || stride < static_cast<int32_t>(row) ||
          static_cast<size_t>(stride) * static_cast<size_t>(height_ - 1) + row > size)
        return false;
      // The picture as the area shows it: scaled to fit, aspect kept, when
      // the area is smaller.
      int32_t w = width_, h = height_;
      if (areaWidth_ > 0 && areaHeight_ > 0 && (areaWidth_ < width_ || areaHeight_ < height_)) {
        const double scale = std::min(double(areaWidth_) / width_, double(areaHeight_) / height_);
        w = std::max<int32_t>(1, static_cast<int32_t>(width_ * scale + 0.5));
        h = std::max<int32_t>(1, static_cast<int32_t>(height_ * scale + 0.5));
      }
      shownWidth_ = w;
      shownHeight_ = h;
      // Straight into the surface that is drawn when it has this size;
      // otherwise into pixels_, until the next draw makes such a surface.
      uint8_t* target = nullptr;
      int32_t targetStride = w * 4;
      if (surface_ && surfaceWidth_ == w && surfaceHeight_ == h) {
        target = surfaceData_;
        targetStride = surfaceStride_;
        inSurface_ = true;
      } else {
        const size_t needed = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
        if (pixels_.size() < needed) pixels_.resize(needed);
        target = pixels_.data();
        inSurface_ = false;
      }
      if (w == width_ && h == height_) {
        if (stride == targetStride && static_cast<size_t>(stride) == row)
          std::memcpy(target, data, row * static_cast<size_t>(height_));
        else
          for (int32_t y = 0; y < height_; ++y)
            std::memcpy(target + static_cast<size_t>(y) * targetStride, data + static_cast<size_t>(y) * stride, row);
      } else {
        libyuv::ARGBScale(data, stride, width_, height_, target, targetStride, w, h, libyuv::kFilterBilinear);
      }
    }
    if (!redrawQueued_.exchange(true)) {
      asset_add_ref();
      g_main_context_invoke(nullptr, &OverlayDestination::redraw, this);
    }
    return true;
  }

  // The draw handler: the latest picture scaled into the area, aspect kept,
  // on black.
  static gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer self) {
    auto* d = static_cast<OverlayDestination*>(self);
    const double aw = gtk_widget_get_allocated_width(widget);
    const double ah = gtk_widget_get_allocated_height(widget);
    std::lock_guard<std::mutex> guard(d->lock_);
    const int32_t w = d->shownWidth_, h = d->shownHeight_;
    if (d->width_ == 0 || d->height_ == 0 || w == 0 || h == 0) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_paint(cr);
      return FALSE;
    }
    cairo_surface_t* picture = d->pictureFor(widget, w, h);
    const double scale = std::min(aw / w, ah / h);
    const bool covers = scale == 1.0 && w == aw && h == ah;
    if (covers) {
      // The picture is the area: copied as it is, nothing beneath drawn.
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr, picture, 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    } else {
      // Black only around the picture: the area is drawn straight onto the
      // screen, where black beneath would flash.
      const double x = (aw - w * scale) / 2, y = (ah - h * scale) / 2;
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_rectangle(cr, 0, 0, aw, ah);
      cairo_rectangle(cr, x, y, w * scale, h * scale);
      cairo_fill(cr);
      cairo_translate(cr, x, y);
      if (scale != 1.0) cairo_scale(cr, scale, scale);
      cairo_set_source_surface(cr, picture, 0, 0);
      if (scale != 1.0) cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    }
    cairo_paint(cr);
    if (picture == d->surface_) {
      // The display has read the picture before the next frame is written
      // into it.
      cairo_surface_flush(picture);
    } else {
      cairo_surface_destroy(picture);
    }
    // Later handlers (a watcher counting draws) still run.
    return FALSE;
  }

 private:
  ~OverlayDestination() override = default;

  // UI thread, under the lock: the picture to paint. A surface the display
  // shares with us is made (or remade for a new size) and takes the picture
  // from pixels_ once; later frames are copied straight into it. Without one,
  // pixels_ is wrapped for this draw only.
  cairo_surface_t* pictureFor(GtkWidget* widget, int32_t w, int32_t h) {
    if (!inSurface_) {
      if (!surface_ || surfaceWidth_ != w || surfaceHeight_ != h) {
        dropSurface();
        if (GdkWindow* window = gtk_widget_get_window(widget)) {
          cairo_surface_t* made = gdk_window_create_similar_image_surface(window, CAIRO_FORMAT_RGB24, w, h, 1);
          if (cairo_surface_status(made) == CAIRO_STATUS_SUCCESS &&
              cairo_surface_get_type(made) == CAIRO_SURFACE_TYPE_IMAGE && cairo_image_surface_get_data(made)) {
            surface_ = made;
            surfaceWidth_ = w;
            surfaceHeight_ = h;
            surfaceStride_ = cairo_image_surface_get_stride(made);
            surfaceData_ = cairo_image_surface_get_data(made);
          } else {
            cairo_surface_destroy(made);
          }
        }
      }
      if (surface_) {
        cairo_surface_flush(surface_);
        const size_t row = static_cast<size_t>(w) * 4;
        for (int32_t y = 0; y < h; ++y)
          std::memcpy(surfaceData_ + static_cast<size_t>(y) * surfaceStride_, &pixels_[y * row], row);
        inSurface_ = true;
      }
    }
    if (inSurface_ && surface_) {
      cairo_surface_mark_dirty(surface_);
      return surface_;
    }
    return cairo_image_surface_create_for_data(pixels_.data(), CAIRO_FORMAT_RGB24, w, h, w * 4);
  }

  // UI thread, under the lock.
  void dropSurface() {
    if (surface_) cairo_surface_destroy(surface_);
    surface_ = nullptr;
    surfaceData_ = nullptr;
    surfaceWidth_ = surfaceHeight_ = surfaceStride_ = 0;
    inSurface_ = false;
  }

  static gboolean redraw(gpointer self) {
    auto* d = static_cast<OverlayDestination*>(self);
    d->redrawQueued_ = false;
    GtkWidget* area = nullptr;
    {
      std::lock_guard<std::mutex> guard(d->lock_);
      area = d->area_;
    }
    if (area) {
      gtk_widget_queue_draw(area);
      // Painted now rather than at the window's next frame-clock paint: the
      // area has a native window of its own, so this redraws the picture
      // alone.
      if (GdkWindow* window = gtk_widget_get_window(area)) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_window_process_updates(window, FALSE);
        G_GNUC_END_IGNORE_DEPRECATIONS
      }
    }
    d->asset_release();
    return G_SOURCE_REMOVE;
  }

  std::atomic<bool> alive_{true};
  std::atomic<bool> redrawQueued_{false};
  std::mutex lock_;
  GtkWidget* area_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t areaWidth_ = 0;
  int32_t areaHeight_ = 0;
  // The size of the picture held in pixels_.
  int32_t shownWidth_ = 0;
  int32_t shownHeight_ = 0;
  std::vector<uint8_t> pixels_;
  // Made and dropped on the UI thread; its bytes written on the stream's.
  cairo_surface_t* surface_ = nullptr;
  uint8_t* surfaceData_ = nullptr;
  int32_t surfaceWidth_ = 0;
  int32_t surfaceHeight_ = 0;
  int32_t surfaceStride_ = 0;
  // The latest picture is in surface_ rather than pixels_.
  bool inSurface_ = false;
};

VideoOverlay::VideoOverlay(GtkOverlay* overlay, int32_t number) : number_(number) {
  area_ = gtk_drawing_area_new();
  g_object_ref_sink(area_);
  gtk_widget_set_halign(area_, GTK_ALIGN_START);
  gtk_widget_set_valign(area_, GTK_ALIGN_START);
  gtk_widget_set_no_show_all(area_, TRUE);
  destination_ = new OverlayDestination(area_);
  g_signal_connect(area_, "draw", G_CALLBACK(&OverlayDestination::draw), destination_);
  // The area gets a window of its own on the X server and is drawn straight
  // into it: a frame is not first composed in a window-sized buffer with
  // everything beneath it. Pointer input goes past it.
  g_signal_connect_after(area_, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window || !gdk_window_ensure_native(window)) return;
    cairo_region_t* none = cairo_region_create();
    gdk_window_input_shape_combine_region(window, none, 0, 0);
    cairo_region_destroy(none);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_set_double_buffered(widget, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }), nullptr);
  gtk_overlay_add_overlay(overlay, area_);
  // Clicks reach the page below.
  gtk_overlay_set_overlay_pass_through(overlay, area_, TRUE);

  element_ = Element::create("video");
  element_->setAttribute("src", std::to_string(number));
  if (attachBehaviorByName(element_.get(), "ucc-video-stream")) {
    BehaviorEvent ask;
    ask.cmd = kVideoBindRequest;
    ask.target = element_.get();
    ask.source = element_.get();
    dispatchBehaviorEvent(element_.get(), ask);
    BehaviorEvent bind = ask;
    bind.videoDestination = destination_;
    dispatchBehaviorEvent(element_.get(), bind);
  }
}

VideoOverlay::~VideoOverlay() {
  destination_->detach();
  // The behaviour leaves its stream, whose lock keeps a frame from
  // overlapping, and lets its reference on the destination go.
  element_->detachAll();
  element_.reset();
  if (GtkWidget* parent = gtk_widget_get_parent(area_)) gtk_container_remove(GTK_CONTAINER(parent), area_);
  g_signal_handlers_disconnect_by_data(area_, destination_);
  g_object_unref(area_);
  destination_->asset_release();
}

void VideoOverlay::place(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) {
    gtk_widget_hide(area_);
    return;
  }
  gtk_widget_set_margin_start(area_, x);
  gtk_widget_set_margin_top(area_, y);
  gtk_widget_set_size_request(area_, width, height);
  destination_->setAreaSize(width, height);
  gtk_widget_show(area_);
}

}  // namespace uie::gtk
