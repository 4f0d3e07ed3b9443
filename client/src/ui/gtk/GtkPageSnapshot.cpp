// Pictures of a page for the control channel: the page as its web view draws
// it, and the screen under its window.
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "ui/gtk/GtkPage.h"

namespace uie::gtk {
namespace {

// A snapshot is written often and read once: the fastest compression, and
// each row filtered by its left neighbour alone rather than by whichever of
// libpng's filters does best on it (gdk-pixbuf's writer tries all five on
// every row): a window's picture is written in less than half the time at
// the same compression, its file an eighth larger.
bool savePng(GdkPixbuf* picture, const std::string& path, std::string& message) {
  const int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
  const int channels = gdk_pixbuf_get_n_channels(picture);
  if (gdk_pixbuf_get_bits_per_sample(picture) != 8 || (channels != 3 && channels != 4) || width <= 0 || height <= 0) {
    message = "the picture has no format a PNG file holds";
    return false;
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    message = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // Read again after a longjmp back from libpng: kept in memory.
  volatile bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  if (ok) {
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    const guint8* pixels = gdk_pixbuf_read_pixels(picture);
    const size_t stride = static_cast<size_t>(gdk_pixbuf_get_rowstride(picture));
    for (int y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<size_t>(y) * stride);
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  ok = std::fclose(file) == 0 && ok;
  if (!ok) message = "the picture cannot be written to " + path;
  return ok;
}

}  // namespace

void GtkPage::snapshot(const std::string& pngPath, std::function<void(bool, std::string)> done) {
  if (closed_ || !view_) {
    done(false, "window is closed");
    return;
  }
  struct Shot {
    std::string path;
    std::function<void(bool, std::string)> done;
  };
  auto* shot = new Shot{pngPath, std::move(done)};
  webkit_web_view_get_snapshot(
      view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Shot> s(static_cast<Shot*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!surface) {
          std::string message = error ? error->message : "no snapshot";
          if (error) g_error_free(error);
          s->done(false, std::move(message));
          return;
        }
        GdkPixbuf* picture = gdk_pixbuf_get_from_surface(surface, 0, 0, cairo_image_surface_get_width(surface),
                                                         cairo_image_surface_get_height(surface));
        cairo_surface_destroy(surface);
        if (!picture) {
          s->done(false, "the snapshot cannot be read");
          return;
        }
        std::string message;
        const bool saved = savePng(picture, s->path, message);
        g_object_unref(picture);
        s->done(saved, std::move(message));
      },
      shot);
}

void GtkPage::screenSnapshot(const std::string& pngPath, std::function<void(bool, std::string)> done) {
  GdkWindow* own = window_ && !closed_ ? gtk_widget_get_window(window_) : nullptr;
  if (!own) {
    done(false, "window is closed");
    return;
  }
  // Everything queued is drawn first.
  gdk_display_sync(gdk_window_get_display(own));
  gint x = 0, y = 0;
  gdk_window_get_origin(own, &x, &y);
  GdkPixbuf* picture =
      gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, gdk_window_get_width(own), gdk_window_get_height(own));
  if (!picture) {
    done(false, "the screen cannot be read");
    return;
  }
  std::string message;
  const bool saved = savePng(picture, pngPath, message);
  g_object_unref(picture);
  done(saved, std::move(message));
}

}  // namespace uie::gtk
