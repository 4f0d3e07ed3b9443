// The native video over a page and the cut of a clear window without a
// compositing manager: what the page draws and what its drawing videos draw,
// the covers that hand those videos the pointer, and the window's new cut
// after each change of size.
#include "ui/gtk/GtkPage.h"

#include "ui/gtk/VideoOverlay.h"

#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Logger.h"

namespace uie::gtk {

bool GtkPage::needsShape() const {
  return window_ && view_ && clearFrame() &&
         !gdk_screen_is_composited(gtk_widget_get_screen(window_));
}

// Without a compositing manager a clear window would show black where the
// page is empty: the window is cut to the page's drawn pixels instead.
// Right after the window changed its size the view may still draw at the
// old one: a picture of another size than the window's is taken again a
// little later (a frame drawn along the edges of the old size would
// otherwise stay cut into the window).
void GtkPage::reshape(int attempt) {
  if (!needsShape()) return;
  auto* request = new ReshapeRequest{weak_from_this(), attempt};
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ReshapeRequest> r(static_cast<ReshapeRequest*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        auto page = r->page.lock();
        const auto again = [&r] {
          r->attempt += 1;
          g_timeout_add_full(
              G_PRIORITY_DEFAULT, kReshapeDelayMs,
              [](gpointer d) -> gboolean {
                const auto* next = static_cast<const ReshapeRequest*>(d);
                if (auto p = next->page.lock(); p && !p->closed_) p->reshape(next->attempt);
                return G_SOURCE_REMOVE;
              },
              r.release(), [](gpointer d) { delete static_cast<ReshapeRequest*>(d); });
        };
        if (!surface) {
          // A busy view can fail a picture: it is asked for again, and the
          // window keeps its last cut (none drawn before the first).
          if (page && !page->closed_ && page->window_ && r->attempt < kReshapeAttempts) {
            if (r->attempt == 0) LOG_WRN("[om] no picture of the page to cut its window to: %s", error ? error->message : "");
            again();
          }
          if (error) g_error_free(error);
          return;
        }
        if (page && !page->closed_ && page->window_) {
          double sx = 1, sy = 1;
          cairo_surface_get_device_scale(surface, &sx, &sy);
          const bool image = cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE;
          const int width = image ? static_cast<int>(cairo_image_surface_get_width(surface) / sx) : 0;
          const int height = image ? static_cast<int>(cairo_image_surface_get_height(surface) / sy) : 0;
          const bool stale = image && page->shapedWidth_ > 0 &&
                             (width != page->shapedWidth_ || height != page->shapedHeight_);
          if (stale && r->attempt < kReshapeAttempts) {
            again();
          } else {
            if (page->pageShape_) cairo_region_destroy(page->pageShape_);
            page->pageShape_ = gdk_cairo_region_create_from_surface(surface);
            page->applyShape();
          }
        }
        cairo_surface_destroy(surface);
      },
      request);
}

void GtkPage::applyShape() {
  if (!needsShape() || !pageShape_) return;
  cairo_region_t* shape = cairo_region_copy(pageShape_);
  for (const auto& [id, video] : videos_) {
    // What a video draws on, where it shows: a hidden one, or the part
    // of it a clip or a cut leaves to the page, takes nothing.
    const cairo_region_t* drawn = video->drawn();
    const cairo_region_t* shown = video->shown();
    if (!drawn || !shown) continue;
    cairo_region_t* placed = cairo_region_copy(drawn);
    cairo_region_intersect(placed, shown);
    cairo_region_translate(placed, video->x(), video->y());
    cairo_region_union(shape, placed);
    cairo_region_destroy(placed);
  }
  gtk_widget_shape_combine_region(window_, shape);
  cairo_region_destroy(shape);
}

void GtkPage::watchInputShape() {
  GdkWindow* gdk = window_ ? gtk_widget_get_window(window_) : nullptr;
  if (watchedShape_ || !gdk || !GDK_IS_X11_WINDOW(gdk)) return;
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk));
  int error = 0;
  if (!XShapeQueryExtension(d, &shapeEventBase_, &error)) return;
  XShapeSelectInput(d, GDK_WINDOW_XID(gdk), ShapeNotifyMask);
  gdk_window_add_filter(gdk, &GtkPage::onXEvent, this);
  watchedShape_ = gdk;
}

GdkFilterReturn GtkPage::onXEvent(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  auto* page = static_cast<GtkPage*>(self);
  const auto* e = static_cast<XEvent*>(xevent);
  if (e->type == page->shapeEventBase_ + ShapeNotify && reinterpret_cast<const XShapeEvent*>(e)->kind == ShapeInput)
    page->updateCovers();
  return GDK_FILTER_CONTINUE;
}

void GtkPage::updateCovers() {
  if (!watchedShape_) return;
  Display* d = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(watchedShape_));
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, GDK_WINDOW_XID(watchedShape_), ShapeInput, &count, &ordering);
  cairo_region_t* input = cairo_region_create();
  for (int i = 0; i < count; ++i) {
    const cairo_rectangle_int_t r{rects[i].x, rects[i].y, rects[i].width, rects[i].height};
    cairo_region_union_rectangle(input, &r);
  }
  if (rects) XFree(rects);
  for (const auto& [id, video] : videos_)
    if (video->takesInput()) video->setCover(input);
  cairo_region_destroy(input);
}

gboolean GtkPage::onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer self) {
  auto* page = static_cast<GtkPage*>(self);
  // The covers go where the window went.
  page->updateCovers();
  if (event->width == page->shapedWidth_ && event->height == page->shapedHeight_) return FALSE;
  page->shapedWidth_ = event->width;
  page->shapedHeight_ = event->height;
  if (page->loaded_) page->reshape();
  return FALSE;
}

// ---- native video ----------------------------------------------------------

bool GtkPage::bindVideo(int32_t id, int32_t number, const std::vector<std::string>& behaviours) {
  if (closed_ || closing_ || !overlay_ || videos_.count(id)) return false;
  const bool clear = clearFrame();
  auto video = std::make_unique<VideoOverlay>(overlay_, number, behaviours, clear);
  if (needsShape() && video->takesInput()) {
    std::weak_ptr<GtkPage> weak = weak_from_this();
    video->followDrawn([weak] {
      if (auto page = weak.lock(); page && !page->closed_) page->applyShape();
    });
    videos_[id] = std::move(video);
    watchInputShape();
    updateCovers();
    return true;
  }
  videos_[id] = std::move(video);
  return true;
}

bool GtkPage::placeVideo(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height,
                         const std::vector<VideoCut>& cuts, const std::optional<VideoCut>& clip) {
  auto it = videos_.find(id);
  if (it == videos_.end()) return false;
  it->second->place(x, y, width, height, cuts, clip);
  return true;
}

GtkWidget* GtkPage::videoArea(int32_t id) const {
  auto it = videos_.find(id);
  return it == videos_.end() ? nullptr : it->second->area();
}

bool GtkPage::unbindVideo(int32_t id) { return videos_.erase(id) != 0; }

void GtkPage::unbindAllVideo() {
  // Moved out first: a behaviour's detach may run code that reaches back.
  auto gone = std::move(videos_);
  videos_.clear();
  gone.clear();
}

}  // namespace uie::gtk
