// The native video overlay in a real window: frames from a peer stream are
// read back from the X server as drawn, across changes of colour and size,
// each drawn as soon as it reaches the UI thread.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "../../../streams/tests/OneStreamRig.h"
#include "streams/VideoStreamBehavior.h"
#include "ui/gtk/VideoOverlay.h"

namespace {

Streams::video_ucc_factory factory;

struct Rgb {
  int r, g, b;
};

// A frame of one colour, given in Y, U and V.
struct SolidFrame {
  int width, height;
  std::vector<uint8_t> bytes;
  SolidFrame(int w, int h, uint8_t y, uint8_t u, uint8_t v) : width(w), height(h) {
    bytes.assign(static_cast<size_t>(w) * h, y);
    bytes.insert(bytes.end(), static_cast<size_t>(w / 2) * (h / 2), u);
    bytes.insert(bytes.end(), static_cast<size_t>(w / 2) * (h / 2), v);
  }
  std::shared_ptr<gn::ViE::Frame> frame() const { return qrv_test::i420Frame(bytes.data(), width, height); }
};

int draws = 0;
// Whether the window's frame clock is painting, and whether the last draw
// came from such a paint rather than straight from a frame's arrival.
bool clockPainting = false;
bool lastDrawInClockPaint = false;
gboolean countDraw(GtkWidget*, cairo_t*, gpointer) {
  ++draws;
  lastDrawInClockPaint = clockPainting;
  return FALSE;
}
void clockPaintBegins(GdkFrameClock*, gpointer) { clockPainting = true; }
void clockPaintEnds(GdkFrameClock*, gpointer) { clockPainting = false; }

TEST(VideoOverlayTest, DrawnPictureFollowsEachFrameThroughChangesOfColourAndSize) {
  gtk_init(nullptr, nullptr);
  qrv_test::OneStreamRig rig;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 240);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_container_add(GTK_CONTAINER(overlay), gtk_drawing_area_new());
  gtk_widget_show_all(window);
  auto video = std::make_unique<uie::gtk::VideoOverlay>(GTK_OVERLAY(overlay), 3);
  video->place(20, 30, 160, 90);
  g_signal_connect_after(video->area(), "draw", G_CALLBACK(countDraw), nullptr);
  GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
  ASSERT_NE(clock, nullptr);
  g_signal_connect(clock, "before-paint", G_CALLBACK(clockPaintBegins), nullptr);
  g_signal_connect(clock, "after-paint", G_CALLBACK(clockPaintEnds), nullptr);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }

  const SolidFrame red(160, 90, 81, 90, 240), green(160, 90, 145, 54, 34), blue(160, 90, 41, 240, 110);
  const SolidFrame narrowGreen(80, 90, 145, 54, 34), largeBlue(320, 180, 41, 240, 110);
  const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};
  struct Step {
    const char* name;
    const SolidFrame& frame;
    Rgb centre, leftEdge;
  };
  // Same size twice (the second goes straight into the surface drawn),
  // then a narrower picture (black bands), a larger one scaled down, and
  // the first size again.
  const Step steps[] = {
      {"red", red, kRed, kRed},
      {"green, same size", green, kGreen, kGreen},
      {"blue, same size", blue, kBlue, kBlue},
      {"narrower green", narrowGreen, kGreen, kBlack},
      {"larger blue", largeBlue, kBlue, kBlue},
      {"red again", red, kRed, kRed},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const int before = draws;
    rig.feature->deliver(3, step.frame.frame());
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (draws == before && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
    ASSERT_GT(draws, before);
    // Drawn when the frame reached the UI thread, not at the window's next
    // frame-clock paint.
    EXPECT_FALSE(lastDrawInClockPaint);
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(video->area()), 0, 0, 160, 90);
    ASSERT_NE(shot, nullptr);
    const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    auto expectAt = [&](int x, int y, Rgb want) {
      const guchar* p = pixels + y * stride + x * channels;
      EXPECT_LE(std::abs(p[0] - want.r), 12) << x << "," << y;
      EXPECT_LE(std::abs(p[1] - want.g), 12) << x << "," << y;
      EXPECT_LE(std::abs(p[2] - want.b), 12) << x << "," << y;
    };
    expectAt(80, 45, step.centre);
    expectAt(2, 45, step.leftEdge);
    g_object_unref(shot);
  }

  video.reset();
  gtk_widget_destroy(window);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace
