#include "ui/gtk/VideoOverlay.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <string>

#include "common/FrameTrace.h"
#include "ui/engine/Behavior.h"
#include "ui/engine/Element.h"
#include "ui/engine/Events.h"
#include "ui/engine/VideoDestination.h"
#include "ui/engine/Binding.h"
#include "ui/gtk/OverlayFrames.h"
#include "ui/gtk/OverlayInput.h"

namespace uie::gtk {

namespace {

// The capture stamp a synthetic camera drew into a 32-bit picture (4 x 4
// black or white cells, the last the parity), read at the cells' centres;
// -1 for another picture. Only the frame trace asks.
int64_t pictureStamp(const uint8_t* data, uint32_t size, int32_t width, int32_t height, int32_t stride) {
  if (width < 16 || height < 16) return -1;
  if (stride < 0) stride = width * 4;
  if (size < static_cast<uint64_t>(stride) * (height - 1) + width * 4) return -1;
  int64_t ms = 0;
  bool parity = false;
  for (int i = 0; i < 16; ++i) {
    const int r = (i / 4) * height / 4 + height / 8, c = (i % 4) * width / 4 + width / 8;
    const bool white = data[static_cast<size_t>(r) * stride + c * 4 + 1] > 128;
    if (i < 15 && white) ms |= int64_t{1} << i;
    if (i == 15 && white != parity) return -1;
    parity ^= white;
  }
  return ms;
}

}  // namespace

class OverlayDestination : public sciter::video_destination {
 public:
  // layer: the pictures are drawn over another's, blended by their alpha;
  // clear: the pictures carry alpha and the area is clear where they are
  // (strokes over the screen, in a clear window).
  explicit OverlayDestination(GtkWidget* area, bool layer = false, bool clear = false)
      : area_(area), layer_(layer), clear_(clear && !layer) {
    frames_.setAlpha(layer || clear_);
    // The drawn part of a clear area follows the picture's own pixels.
    frames_.setOwnPixels(clear_);
  }

  // UI thread: no more frames, no more redraws of the area.
  void detach() {
    alive_ = false;
    area_ = nullptr;
    onPicture_ = nullptr;
    frames_.drop();
  }

  bool is_alive() override { return alive_; }
  bool start_streaming(int32_t width, int32_t height, int32_t colorSpace, void*) override {
    if (colorSpace != sciter::COLOR_SPACE_RGB32) width = height = 0;
    width_ = width;
    height_ = height;
    return frames_.startStreaming(width, height);
  }
  bool stop_streaming() override {
    frames_.stopStreaming();
    return true;
  }
  bool render_frame(const uint8_t* data, uint32_t size) override { return copy(data, size, -1); }
  bool render_frame(const uint8_t* data, uint32_t size, int32_t stride) override { return copy(data, size, stride); }

  // UI thread: the area's size, so that a picture is scaled once on its way
  // in rather than on every draw.
  void setAreaSize(int32_t width, int32_t height) { frames_.setAreaSize(width, height); }

  // UI thread: called with each new picture before it is drawn.
  void onPicture(std::function<void()> f) { onPicture_ = std::move(f); }

  // UI thread: where the newest picture of a clear destination is drawn on
  // (more than half opaque), in its own pixels, and its size; null before
  // the first picture. The caller destroys it.
  cairo_region_t* drawnRegion(int32_t& width, int32_t& height) {
    cairo_region_t* drawn = nullptr;
    frames_.paint(nullptr, [&](cairo_surface_t* picture, int32_t w, int32_t h) {
      if (!picture) return;
      width = w;
      height = h;
      drawn = gdk_cairo_region_create_from_surface(picture);
    });
    return drawn;
  }

  // stride -1: packed rows.
  bool copy(const uint8_t* data, uint32_t size, int32_t stride) {
    int64_t stamp = -1;
    if (Utils::frameTraceOn() && (stamp = pictureStamp(data, size, width_, height_, stride)) >= 0)
      Utils::frameTrace("handed", static_cast<uint32_t>(stamp));
    if (!alive_ || !frames_.write(data, size, stride)) return false;
    if (stamp >= 0) shownStamp_ = stamp;
    if (!redrawQueued_.exchange(true)) {
      asset_add_ref();
      g_main_context_invoke(nullptr, &OverlayDestination::redraw, this);
    }
    return true;
  }

  // The draw handler: the latest picture scaled into the area, aspect kept,
  // on black; a layer's over what is drawn already, and nothing before its
  // first picture.
  static gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer self) {
    auto* d = static_cast<OverlayDestination*>(self);
    const double aw = gtk_widget_get_allocated_width(widget);
    const double ah = gtk_widget_get_allocated_height(widget);
    const bool layer = d->layer_ || d->clear_;
    // A surface the display shares with us, for a picture painted again
    // and again.
    auto make = [widget, layer](int32_t w, int32_t h) -> cairo_surface_t* {
      GdkWindow* window = gtk_widget_get_window(widget);
      return window ? gdk_window_create_similar_image_surface(window, layer ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                                              w, h, 1)
                    : nullptr;
    };
    if (d->clear_) {
      cairo_save(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      cairo_paint(cr);
      cairo_restore(cr);
    }
    auto paint = [cr, aw, ah, layer](cairo_surface_t* picture, int32_t w, int32_t h) {
      if (layer) {
        if (!picture) return;
        cairo_save(cr);
        const double scale = std::min(aw / w, ah / h);
        cairo_translate(cr, std::floor((aw - w * scale) / 2), std::floor((ah - h * scale) / 2));
        if (scale != 1.0) cairo_scale(cr, scale, scale);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), scale == 1.0 ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
        cairo_restore(cr);
        return;
      }
      if (!picture) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_paint(cr);
        return;
      }
      const double scale = std::min(aw / w, ah / h);
      const bool covers = scale == 1.0 && w == aw && h == ah;
      if (covers) {
        // The picture is the area: copied as it is, nothing beneath drawn.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, picture, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
      } else {
        // Black only around the picture: the area is drawn straight onto
        // the screen, where black beneath would flash. The picture stands
        // on whole pixels and the black is up to four bars beside it: a
        // picture between pixels, or a frame filled as one shape with a
        // hole, has the X server blend every pixel of the area (many
        // milliseconds a frame), where these are plain copies and fills.
        const double dw = w * scale, dh = h * scale;
        const double x = std::floor((aw - dw) / 2), y = std::floor((ah - dh) / 2);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_rectangle(cr, 0, 0, aw, y);
        cairo_rectangle(cr, 0, y + dh, aw, ah - y - dh);
        cairo_rectangle(cr, 0, y, x, dh);
        cairo_rectangle(cr, x + dw, y, aw - x - dw, dh);
        cairo_fill(cr);
        cairo_translate(cr, x, y);
        if (scale != 1.0) cairo_scale(cr, scale, scale);
        cairo_set_source_surface(cr, picture, 0, 0);
        if (scale != 1.0) cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        return;
      }
      cairo_paint(cr);
    };
    const int64_t stamp = d->shownStamp_;
    d->frames_.paint(make, paint);
    if (stamp >= 0) Utils::frameTrace("painted", static_cast<uint32_t>(stamp));
    // Later handlers (a watcher counting draws) still run.
    return FALSE;
  }

 private:
  ~OverlayDestination() override = default;

  // UI thread.
  static gboolean redraw(gpointer self) {
    auto* d = static_cast<OverlayDestination*>(self);
    d->redrawQueued_ = false;
    if (d->area_ && d->onPicture_) d->onPicture_();
    if (GtkWidget* area = d->area_) {
      gtk_widget_queue_draw(area);
      // Painted now rather than at the window's next frame-clock paint: the
      // area has a native window of its own, so this redraws the picture
      // alone.
      if (GdkWindow* window = gtk_widget_get_window(area)) {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gdk_window_process_updates(window, FALSE);
        G_GNUC_END_IGNORE_DEPRECATIONS
        // Sent to the X server now, not once the loop next waits.
        gdk_display_flush(gdk_window_get_display(window));
      }
    }
    d->asset_release();
    return G_SOURCE_REMOVE;
  }

  std::atomic<bool> alive_{true};
  std::atomic<bool> redrawQueued_{false};
  // The stream's thread: the streaming size.
  int32_t width_ = 0;
  int32_t height_ = 0;
  // With the frame trace on, the stamp of the newest picture written.
  std::atomic<int64_t> shownStamp_{-1};
  // Set and read on the UI thread only.
  GtkWidget* area_;
  const bool layer_;
  const bool clear_;
  std::function<void()> onPicture_;
  OverlayFrames frames_;
};

VideoOverlay::VideoOverlay(GtkOverlay* overlay, int32_t number, const std::vector<std::string>& behaviours,
                           bool clearWindow)
    : number_(number) {
  area_ = gtk_drawing_area_new();
  g_object_ref_sink(area_);
  // It fills what the overlay gives it: its element's box (position below).
  gtk_widget_set_halign(area_, GTK_ALIGN_FILL);
  gtk_widget_set_valign(area_, GTK_ALIGN_FILL);
  gtk_widget_set_no_show_all(area_, TRUE);
  // A cover goes where the area is on the screen: until the area's first
  // allocation its window stands at the toolkit's placeholder spot, so the
  // cover is placed again once the area has its place.
  g_signal_connect(area_, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer self) {
                     auto* video = static_cast<VideoOverlay*>(self);
                     if (!video->coverInput_) return;
                     cairo_region_t* input = cairo_region_copy(video->coverInput_);
                     video->setCover(input);
                     cairo_region_destroy(input);
                   }),
                   this);
  destination_ = new OverlayDestination(area_, false, clearWindow && number == kStrokesStream);
  // The picture is drawn within the area's shape: GTK also draws the area
  // when it paints the window beneath, where the shape does not clip, and
  // the cuts belong to the page there. (Each draw handler has the context
  // saved and restored around it: the clip is set in the one that paints.)
  g_signal_connect(area_, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t* cr, gpointer self) {
    auto* overlay = static_cast<VideoOverlay*>(self);
    if (overlay->shape_) {
      gdk_cairo_region(cr, overlay->shape_);
      cairo_clip(cr);
    }
    OverlayDestination::draw(widget, cr, overlay->destination_);
    if (overlay->layer_) OverlayDestination::draw(widget, cr, overlay->layer_);
    return FALSE;
  }), this);
  // The area gets a window of its own on the X server and is drawn straight
  // into it: a frame is not first composed in a window-sized buffer with
  // everything beneath it. Pointer input goes past it, on the X server (no
  // input shape) and in GDK, which would otherwise hand the toplevel's
  // events at that place to the area: the page beneath takes every click,
  // its own stacking deciding which of its elements.
  g_signal_connect_after(area_, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window || !gdk_window_ensure_native(window)) return;
    auto* video = static_cast<VideoOverlay*>(self);
    if (!video->input_) {
      cairo_region_t* none = cairo_region_create();
      gdk_window_input_shape_combine_region(window, none, 0, 0);
      cairo_region_destroy(none);
      gdk_window_set_pass_through(window, TRUE);
    }
    video->applyShape();
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_widget_set_double_buffered(widget, FALSE);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }), this);
  // GDK sets a native window's shape again when it maps or moves it.
  g_signal_connect_after(area_, "map", G_CALLBACK(+[](GtkWidget*, gpointer self) {
    static_cast<VideoOverlay*>(self)->applyShape();
  }), this);
  g_signal_connect_after(area_, "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer self) {
    static_cast<VideoOverlay*>(self)->applyShape();
  }), this);
  element_ = Element::create("video");
  element_->setAttribute("src", std::to_string(number));
  bool drawing = false;
  for (const std::string& name : behaviours) {
    if (name != "image-provider" && name != "whiteboard") continue;
    if (attachBehaviorByName(element_.get(), name) && name == "whiteboard") drawing = true;
  }
  // Before the area is realized: its window is made for the input it takes.
  if (drawing) input_ = std::make_unique<OverlayInput>(area_, element_.get());
  // The area stands at its element's box, wherever that is: the overlay's
  // own placement would keep it inside the page.
  overlay_ = GTK_WIDGET(overlay);
  g_object_add_weak_pointer(G_OBJECT(overlay_), reinterpret_cast<gpointer*>(&overlay_));
  g_signal_connect(overlay_, "get-child-position", G_CALLBACK(&VideoOverlay::position), this);
  gtk_overlay_add_overlay(overlay, area_);
  // Clicks reach the page below: through the overlay's window around the
  // area always, through the area itself unless it draws with them.
  gtk_overlay_set_overlay_pass_through(overlay, area_, TRUE);
  bindStream(*element_, destination_);
  // Drawn on, a watched picture shows the own strokes (the whiteboard
  // stream) over it at once, in the same area.
  if (drawing && number == kWatchedStream) {
    layer_ = new OverlayDestination(area_, true);
    layerElement_ = Element::create("video");
    layerElement_->setAttribute("src", std::to_string(kStrokesStream));
    bindStream(*layerElement_, layer_);
  }
}

void VideoOverlay::bindStream(Element& element, OverlayDestination* destination) {
  if (!attachBehaviorByName(&element, "ucc-video-stream")) return;
  BehaviorEvent ask;
  ask.cmd = kVideoBindRequest;
  ask.target = &element;
  ask.source = &element;
  dispatchBehaviorEvent(&element, ask);
  BehaviorEvent bind = ask;
  bind.videoDestination = destination;
  dispatchBehaviorEvent(&element, bind);
}

VideoOverlay::~VideoOverlay() {
  setCover(nullptr);
  input_.reset();
  if (shape_) cairo_region_destroy(shape_);
  if (drawn_) cairo_region_destroy(drawn_);
  if (layer_) {
    layer_->detach();
    layerElement_->detachAll();
    layerElement_.reset();
  }
  destination_->detach();
  // The behaviour leaves its stream, whose lock keeps a frame from
  // overlapping, and lets its reference on the destination go.
  element_->detachAll();
  element_.reset();
  if (GtkWidget* parent = gtk_widget_get_parent(area_)) gtk_container_remove(GTK_CONTAINER(parent), area_);
  if (overlay_) {
    g_signal_handlers_disconnect_by_data(overlay_, this);
    g_object_remove_weak_pointer(G_OBJECT(overlay_), reinterpret_cast<gpointer*>(&overlay_));
  }
  g_signal_handlers_disconnect_by_data(area_, this);
  g_object_unref(area_);
  destination_->asset_release();
  if (layer_) layer_->asset_release();
}

cairo_region_t* visibleVideoRegion(int32_t x, int32_t y, int32_t width, int32_t height,
                                   const std::vector<VideoCut>& cuts, const std::optional<VideoCut>& clip) {
  const cairo_rectangle_int_t whole{0, 0, std::max(0, width), std::max(0, height)};
  cairo_region_t* region = cairo_region_create_rectangle(&whole);
  if (clip) {
    const cairo_rectangle_int_t seen{clip->x - x, clip->y - y, std::max(0, clip->width), std::max(0, clip->height)};
    cairo_region_intersect_rectangle(region, &seen);
  }
  for (const VideoCut& cut : cuts) {
    if (cut.width <= 0 || cut.height <= 0) continue;
    const cairo_rectangle_int_t r{cut.x - x, cut.y - y, cut.width, cut.height};
    cairo_region_subtract_rectangle(region, &r);
  }
  return region;
}

gboolean VideoOverlay::position(GtkOverlay*, GtkWidget* widget, GdkRectangle* at, gpointer self) {
  auto* video = static_cast<VideoOverlay*>(self);
  if (widget != video->area_) return FALSE;
  // Asked before every allocation, as the toolkit wants it.
  GtkRequisition least{}, natural{};
  gtk_widget_get_preferred_size(widget, &least, &natural);
  *at = {video->x_, video->y_, std::max(1, video->width_), std::max(1, video->height_)};
  return TRUE;
}

void VideoOverlay::place(int32_t x, int32_t y, int32_t width, int32_t height, const std::vector<VideoCut>& cuts,
                         const std::optional<VideoCut>& clip) {
  if (shape_) {
    cairo_region_destroy(shape_);
    shape_ = nullptr;
  }
  x_ = x;
  y_ = y;
  width_ = width;
  height_ = height;
  if (width > 0 && height > 0) shape_ = visibleVideoRegion(x, y, width, height, cuts, clip);
  if (!shape_ || cairo_region_is_empty(shape_)) {
    gtk_widget_hide(area_);
    setCover(nullptr);
    return;
  }
  // Placed anew at the overlay's next allocation (position above).
  gtk_widget_queue_resize(area_);
  destination_->setAreaSize(width, height);
  if (layer_) layer_->setAreaSize(width, height);
  gtk_widget_show(area_);
  applyShape();
  if (coverInput_) {
    cairo_region_t* input = cairo_region_copy(coverInput_);
    setCover(input);
    cairo_region_destroy(input);
  }
  // A drawing element maps its points through the box it is shown in.
  if (input_)
    for (const auto& behaviour : element_->behaviors())
      if (behaviour.get() && assetPassport(behaviour.get()) &&
          assetPassport(behaviour.get())->findMethod(atom("reportScreenPosition")))
        callMethod(behaviour.get(), "reportScreenPosition", {Value(x), Value(y), Value(width), Value(height)});
}

void VideoOverlay::applyShape() {
  GdkWindow* window = gtk_widget_get_realized(area_) ? gtk_widget_get_window(area_) : nullptr;
  if (!window || !shape_) return;
  // The whole area without cuts: no shape at all, the cheapest for the
  // X server to draw.
  int n = cairo_region_num_rectangles(shape_);
  cairo_rectangle_int_t first{};
  if (n == 1) cairo_region_get_rectangle(shape_, 0, &first);
  const bool whole = n == 1 && first.x == 0 && first.y == 0 && first.width == width_ && first.height == height_;
  if (drawnChanged_) {
    // Only what is drawn on shows: elsewhere the window is cut away.
    cairo_region_t* shown = drawn_ ? cairo_region_copy(drawn_) : cairo_region_create();
    cairo_region_intersect(shown, shape_);
    gdk_window_shape_combine_region(window, shown, 0, 0);
    cairo_region_destroy(shown);
  } else {
    gdk_window_shape_combine_region(window, whole ? nullptr : shape_, 0, 0);
  }
  // Where the page's layers cut the picture, their clicks are theirs.
  if (input_) gdk_window_input_shape_combine_region(window, whole ? nullptr : shape_, 0, 0);
}

void VideoOverlay::followDrawn(std::function<void()> changed) {
  drawnChanged_ = std::move(changed);
  destination_->onPicture([this] { updateDrawn(); });
  updateDrawn();
}

void VideoOverlay::updateDrawn() {
  int32_t w = 0, h = 0;
  cairo_region_t* drawn = destination_->drawnRegion(w, h);
  if (!drawn) return;
  // A picture smaller than the area is drawn in its middle.
  cairo_region_translate(drawn, std::max(0, (width_ - w) / 2), std::max(0, (height_ - h) / 2));
  if (drawn_ && cairo_region_equal(drawn, drawn_)) {
    cairo_region_destroy(drawn);
    return;
  }
  if (drawn_) cairo_region_destroy(drawn_);
  drawn_ = drawn;
  applyShape();
  if (drawnChanged_) drawnChanged_();
}

void VideoOverlay::setCover(const cairo_region_t* input) {
  cairo_region_t* kept = input ? cairo_region_copy(input) : nullptr;
  if (coverInput_) cairo_region_destroy(coverInput_);
  coverInput_ = kept;
  GdkWindow* area = gtk_widget_get_realized(area_) && gtk_widget_get_visible(area_) ? gtk_widget_get_window(area_)
                                                                                      : nullptr;
  // The part of the area the window takes the pointer in.
  cairo_region_t* taken = nullptr;
  if (kept && shape_ && area) {
    taken = cairo_region_copy(kept);
    cairo_region_translate(taken, -x_, -y_);
    cairo_region_intersect(taken, shape_);
  }
  if (!taken || cairo_region_is_empty(taken)) {
    if (taken) cairo_region_destroy(taken);
    if (cover_ && !kept) {
      gdk_window_set_user_data(cover_, nullptr);
      gdk_window_destroy(cover_);
      cover_ = nullptr;
    } else if (cover_) {
      gdk_window_hide(cover_);
    }
    return;
  }
  int rx = 0, ry = 0;
  gdk_window_get_origin(area, &rx, &ry);
  if (!cover_) {
    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_TEMP;
    attributes.wclass = GDK_INPUT_ONLY;
    attributes.x = rx;
    attributes.y = ry;
    attributes.width = std::max(1, width_);
    attributes.height = std::max(1, height_);
    attributes.event_mask = GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK;
    cover_ = gdk_window_new(gdk_screen_get_root_window(gtk_widget_get_screen(area_)), &attributes, GDK_WA_X | GDK_WA_Y);
    // Not the window manager's to place or frame: exactly over the area.
    gdk_window_set_override_redirect(cover_, TRUE);
    // Its events are the area's, in the area's coordinates, each move kept
    // as on the area's own window (OverlayInput).
    gdk_window_set_user_data(cover_, area_);
    gdk_window_set_event_compression(cover_, FALSE);
  }
  gdk_window_move_resize(cover_, rx, ry, std::max(1, width_), std::max(1, height_));
  gdk_window_input_shape_combine_region(cover_, taken, 0, 0);
  cairo_region_destroy(taken);
  gdk_window_show(cover_);
  gdk_window_raise(cover_);
  gdk_display_flush(gdk_window_get_display(cover_));
}

}  // namespace uie::gtk
