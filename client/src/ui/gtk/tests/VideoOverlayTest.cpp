// The native video overlay in a real window: frames from a peer stream are
// read back from the X server as drawn, across changes of colour and size,
// each drawn as soon as it reaches the UI thread.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../../streams/tests/OneStreamRig.h"
#include "libglintor/WhiteBoardPainter.h"
#include "streams/SharingStreams.h"
#include "streams/VideoStreamBehavior.h"
#include "ui/engine/Behavior.h"
#include "ui/engine/Binding.h"
#include "ui/gtk/VideoOverlay.h"
#include "ui/gtk/XdoTool.h"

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
  const SolidFrame smallNarrowBlue(40, 30, 41, 240, 110);
  const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};
  struct Step {
    const char* name;
    const SolidFrame& frame;
    Rgb centre, leftEdge;
  };
  // Same size twice (the second goes straight into the surface drawn),
  // then a narrower picture (black bands), a larger one scaled down, a
  // smaller and narrower one scaled up (black bands), and the first size
  // again.
  const Step steps[] = {
      {"red", red, kRed, kRed},
      {"green, same size", green, kGreen, kGreen},
      {"blue, same size", blue, kBlue, kBlue},
      {"narrower green", narrowGreen, kGreen, kBlack},
      {"larger blue", largeBlue, kBlue, kBlue},
      {"smaller, narrower blue", smallNarrowBlue, kBlue, kBlack},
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

// Runs the main loop until the condition holds or 10 s have passed.
template <class Condition>
bool iterateUntil(Condition condition) {
  const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
  while (!condition() && g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(5000);
  }
  return condition();
}

// The colour the screen shows at (x, y) of the window, as 0xRRGGBB.
uint32_t screenAt(GtkWidget* window, int x, int y) {
  gdk_display_sync(gdk_display_get_default());
  gint ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &ox, &oy);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), ox + x, oy + y, 1, 1);
  if (!shot) return 0xFFFFFFFF;
  const guchar* p = gdk_pixbuf_get_pixels(shot);
  const uint32_t rgb = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  g_object_unref(shot);
  return rgb;
}

bool near(uint32_t got, uint32_t want) {
  for (int shift : {0, 8, 16})
    if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 12) return false;
  return true;
}

// A window whose overlay holds, beneath the videos, a white page that
// counts the presses it gets.
struct PageWindow {
  PageWindow() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 240);
    overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(window), overlay);
    page = gtk_drawing_area_new();
    gtk_widget_add_events(page, GDK_BUTTON_PRESS_MASK);
    g_signal_connect(page, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) {
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
      return TRUE;
    }), nullptr);
    g_signal_connect(page, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer self) {
      ++static_cast<PageWindow*>(self)->presses;
      return TRUE;
    }), this);
    gtk_container_add(GTK_CONTAINER(overlay), page);
    gtk_widget_show_all(window);
  }
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;
  GtkWidget* window;
  GtkWidget* overlay;
  GtkWidget* page;
  int presses = 0;
};

// What the page draws above a video element is cut out of the area's
// window: the page shows there, the picture everywhere else, and an area
// whose cuts cover it is hidden. Real clicks (XTest) on the picture and in
// a cut both reach the widget beneath.
TEST(VideoOverlayTest, CutsShowWhatIsBeneathAndClicksPassToIt) {
  gtk_init(nullptr, nullptr);
  qrv_test::OneStreamRig rig;

  PageWindow w;
  GtkWidget* window = w.window;
  GtkWidget* overlay = w.overlay;
  GtkWidget* page = w.page;
  int& presses = w.presses;
  auto video = std::make_unique<uie::gtk::VideoOverlay>(GTK_OVERLAY(overlay), 3);
  ASSERT_TRUE(iterateUntil([&] { return gtk_widget_get_mapped(page); }));

  const SolidFrame red(160, 90, 81, 90, 240);
  const uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF;
  // The area at (20, 30), 160 by 90; a cut of 40 by 30 at (60, 50) of the
  // window, and one reaching past the area's right edge.
  video->place(20, 30, 160, 90, {{60, 50, 40, 30}, {170, 100, 50, 50}});
  rig.feature->deliver(3, red.frame());
  EXPECT_TRUE(iterateUntil([&] { return near(screenAt(window, 30, 40), kRed); })) << std::hex << screenAt(window, 30, 40);
  EXPECT_TRUE(iterateUntil([&] { return near(screenAt(window, 80, 65), kWhite); }))
      << std::hex << screenAt(window, 80, 65);
  EXPECT_TRUE(near(screenAt(window, 175, 110), kWhite)) << std::hex << screenAt(window, 175, 110);
  EXPECT_TRUE(near(screenAt(window, 165, 110), kRed)) << std::hex << screenAt(window, 165, 110);

  // Clicks on the picture and in the cut reach the widget beneath.
  gint ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &ox, &oy);
  for (const auto& [x, y] : {std::pair{30, 40}, std::pair{80, 65}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    const int before = presses;
    ASSERT_TRUE(uie::gtk::xdotool({"mousemove", std::to_string(ox + x), std::to_string(oy + y), "click", "1"}));
    EXPECT_TRUE(iterateUntil([&] { return presses > before; }));
  }

  // The cut goes: the picture fills the area again.
  video->place(20, 30, 160, 90);
  EXPECT_TRUE(iterateUntil([&] { return near(screenAt(window, 80, 65), kRed); })) << std::hex << screenAt(window, 80, 65);
  // Cuts that together cover the area hide it.
  video->place(20, 30, 160, 90, {{0, 0, 100, 240}, {100, 0, 220, 240}});
  EXPECT_FALSE(gtk_widget_get_visible(video->area()));

  video.reset();
  gtk_widget_destroy(window);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// A frame of two colours: its rows above `split` in one, the rest in the
// other (each given in Y, U and V).
std::shared_ptr<gn::ViE::Frame> twoColourFrame(int width, int height, int split, std::array<uint8_t, 3> above,
                                               std::array<uint8_t, 3> below) {
  std::vector<uint8_t> bytes;
  for (int plane = 0; plane < 3; ++plane) {
    const int w = plane ? width / 2 : width, h = plane ? height / 2 : height, s = plane ? split / 2 : split;
    for (int row = 0; row < h; ++row) bytes.insert(bytes.end(), w, row < s ? above[plane] : below[plane]);
  }
  return qrv_test::i420Frame(bytes.data(), width, height);
}

// An element whose box reaches past the window's top, seen only within a
// clip (a scrolling panel under a header): the picture keeps its size and
// place, the part of it within the clip shows, the page everywhere else;
// a clip that leaves nothing hides the area, and the clip's going shows
// the rest of the picture.
TEST(VideoOverlayTest, AClippedBoxShowsItsPictureInPlaceOnlyWithinTheClip) {
  gtk_init(nullptr, nullptr);
  qrv_test::OneStreamRig rig;

  PageWindow w;
  GtkWidget* window = w.window;
  auto video = std::make_unique<uie::gtk::VideoOverlay>(GTK_OVERLAY(w.overlay), 3);
  ASSERT_TRUE(iterateUntil([&] { return gtk_widget_get_mapped(w.page); }));

  const uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kWhite = 0xFFFFFF;
  // The box: (20, -60), 160 by 180, the window's rows 40 to 99 seen. The
  // picture is red down to its row 120 (the window's row 60), blue below.
  video->place(20, -60, 160, 180, {}, uie::gtk::VideoCut{0, 40, 320, 60});
  rig.feature->deliver(3, twoColourFrame(160, 180, 120, {81, 90, 240}, {41, 240, 110}));
  struct Point {
    const char* name;
    int x, y;
    uint32_t colour;
  };
  const Point points[] = {
      {"above the clip: the page", 100, 30, kWhite},
      {"the clip's top: the picture's red, in place", 100, 45, kRed},
      {"the clip's middle: red down to the picture's row 120", 100, 55, kRed},
      {"below the picture's row 120: its blue", 100, 70, kBlue},
      {"the clip's bottom: blue", 100, 95, kBlue},
      {"below the clip: the page", 100, 110, kWhite},
      {"beside the box: the page", 200, 70, kWhite},
  };
  for (const Point& p : points) {
    EXPECT_TRUE(iterateUntil([&] { return near(screenAt(window, p.x, p.y), p.colour); }))
        << p.name << ": " << std::hex << screenAt(window, p.x, p.y);
  }
  // A click within the clip and one beside it reach the page.
  gint ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &ox, &oy);
  for (const auto& [x, y] : {std::pair{100, 70}, std::pair{100, 30}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    const int before = w.presses;
    ASSERT_TRUE(uie::gtk::xdotool({"mousemove", std::to_string(ox + x), std::to_string(oy + y), "click", "1"}));
    EXPECT_TRUE(iterateUntil([&] { return w.presses > before; }));
  }

  // Scrolled on, out of the clip: hidden.
  video->place(20, -150, 160, 180, {}, uie::gtk::VideoCut{0, 40, 320, 60});
  EXPECT_FALSE(gtk_widget_get_visible(video->area()));
  // No clip: all of the box within the window shows, still in place.
  video->place(20, -60, 160, 180);
  EXPECT_TRUE(iterateUntil([&] { return near(screenAt(window, 100, 30), kRed); })) << std::hex << screenAt(window, 100, 30);
  EXPECT_TRUE(iterateUntil([&] { return near(screenAt(window, 100, 110), kBlue); }))
      << std::hex << screenAt(window, 100, 110);

  video.reset();
  gtk_widget_destroy(window);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// A stand-in of the drawing behaviour: what reaches it, as text.
std::vector<std::string> records;
class RecordingBoard : public sciter::event_handler {
 public:
  uint32_t subscription() override { return uie::kHandleMouse | uie::kHandleKey; }
  bool handleMouse(uie::Element*, uie::MouseParams& p) override {
    // Moves without a button are many and say nothing here.
    if (p.cmd == uie::kMouseMove && p.buttonState == 0) return false;
    records.push_back("mouse " + std::to_string(p.cmd) + " " + std::to_string(p.pos.x) + "," +
                      std::to_string(p.pos.y) + " b" + std::to_string(p.buttonState));
    return true;
  }
  bool handleKey(uie::Element*, uie::KeyParams& p) override {
    records.push_back("key " + std::to_string(p.cmd & ~uie::kPhaseMask) + " " + std::to_string(p.keyCode) + " s" +
                      std::to_string(p.altState) + ((p.cmd & uie::kPhaseSinking) ? "" : " bubbling"));
    return true;
  }
  bool reportScreenPosition(int32_t x, int32_t y, int32_t w, int32_t h) {
    records.push_back("box " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                      std::to_string(h));
    return false;
  }
  const uie::Passport* asset_get_passport() const override {
    static const uie::Passport p = uie::PassportBuilder<RecordingBoard>("nativeWhiteboard")
                                       .method<&RecordingBoard::reportScreenPosition>("reportScreenPosition")
                                       .build();
    return &p;
  }
  void detached(uie::Element*) override { asset_release(); }
};
class RecordingBoardFactory : public sciter::behavior_factory {
 public:
  RecordingBoardFactory() : behavior_factory("whiteboard") {}
  sciter::event_handler* create(uie::Element*) override { return new RecordingBoard; }
};

// A zigzag drag from (30, 40) of the window, its moves sent while the
// test's loop stands still as a busy program's does; the element (its area
// at (ax, ay) of the window) gets each of them, in order, between the press
// and the release.
void expectEveryMoveOfABusyDrag(int ox, int oy, int ax, int ay) {
  // What came before (a click's release) is taken first.
  gdk_display_sync(gdk_display_get_default());
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  records.clear();
  const auto to = [&](int x, int y) {
    return uie::gtk::xdotool({"mousemove", std::to_string(ox + x), std::to_string(oy + y)});
  };
  ASSERT_TRUE(to(30, 40));
  ASSERT_TRUE(uie::gtk::xdotool({"mousedown", "1"}));
  std::vector<std::string> passed;
  for (int i = 1; i <= 6; ++i) {
    const int x = 30 + 12 * i, y = 40 + (i % 2) * 30;
    ASSERT_TRUE(to(x, y));
    passed.push_back("mouse 2 " + std::to_string(x - ax) + "," + std::to_string(y - ay) + " b1");
  }
  ASSERT_TRUE(uie::gtk::xdotool({"mouseup", "1"}));
  ASSERT_TRUE(iterateUntil([&] { return !records.empty() && records.back().rfind("mouse 3 ", 0) == 0; }))
      << testing::PrintToString(records);
  std::vector<std::string> moves;
  std::copy_if(records.begin(), records.end(), std::back_inserter(moves),
               [](const std::string& r) { return r.rfind("mouse 2 ", 0) == 0; });
  EXPECT_EQ(records.front(), "mouse 4 " + std::to_string(30 - ax) + "," + std::to_string(40 - ay) + " b1");
  EXPECT_EQ(moves, passed) << testing::PrintToString(records);
}

// An element that draws (behaviour "whiteboard") takes real pointer input
// and keys where its picture shows, in its own coordinates, and learns the
// box it is shown in; its cuts still pass clicks to the page beneath, and
// a plain video beside it takes nothing.
TEST(VideoOverlayTest, ADrawingElementTakesThePointerAndKeysWhereItShows) {
  gtk_init(nullptr, nullptr);
  qrv_test::OneStreamRig rig;
  RecordingBoardFactory boards;
  records.clear();

  PageWindow w;
  GtkWidget* window = w.window;
  GtkWidget* overlay = w.overlay;
  GtkWidget* page = w.page;
  int& presses = w.presses;
  auto board = std::make_unique<uie::gtk::VideoOverlay>(GTK_OVERLAY(overlay), 500,
                                                        std::vector<std::string>{"image-provider", "whiteboard"});
  auto plain = std::make_unique<uie::gtk::VideoOverlay>(GTK_OVERLAY(overlay), 3);
  EXPECT_TRUE(board->takesInput());
  EXPECT_FALSE(plain->takesInput());
  ASSERT_TRUE(iterateUntil([&] { return gtk_widget_get_mapped(page); }));
  board->place(20, 30, 160, 90, {{140, 30, 40, 30}});
  plain->place(200, 30, 100, 90);
  ASSERT_EQ(records, std::vector<std::string>{"box 20,30,160,90"});
  ASSERT_TRUE(iterateUntil([&] { return gtk_widget_get_mapped(board->area()); }));
  const SolidFrame red(160, 90, 81, 90, 240);
  rig.feature->deliver(3, red.frame());
  rig.feature->deliver(500, red.frame());
  ASSERT_TRUE(iterateUntil([&] { return near(screenAt(window, 30, 40), 0xFF0000); }));

  gint ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(window), &ox, &oy);
  auto at = [&](int x, int y) { return std::vector<std::string>{std::to_string(ox + x), std::to_string(oy + y)}; };
  auto run = [](std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return uie::gtk::xdotool(a);
  };
  // A drag on the picture: down, moves with the button, up, in the area's
  // coordinates.
  records.clear();
  ASSERT_TRUE(run({"mousemove"}, at(40, 50)));
  ASSERT_TRUE(uie::gtk::xdotool({"mousedown", "1"}));
  ASSERT_TRUE(run({"mousemove"}, at(60, 70)));
  ASSERT_TRUE(uie::gtk::xdotool({"mouseup", "1"}));
  ASSERT_TRUE(iterateUntil([&] { return records.size() >= 3 && records.back().rfind("mouse 3 ", 0) == 0; }))
      << testing::PrintToString(records);
  EXPECT_EQ(records.front(), "mouse 4 20,20 b1");
  EXPECT_EQ(records.back(), "mouse 3 40,40 b1");
  EXPECT_NE(std::find(records.begin(), records.end(), "mouse 2 40,40 b1"), records.end())
      << testing::PrintToString(records);
  EXPECT_EQ(presses, 0) << "the page beneath got the drawing's press";

  // A drag while the program is busy: the moves that piled up before it
  // read them each reach the element, in order, so that a stroke drawn
  // quickly on a loaded machine keeps every point the pointer passed and
  // its bends (merged, the line would cut straight across them).
  ASSERT_NO_FATAL_FAILURE(expectEveryMoveOfABusyDrag(ox, oy, 20, 30));

  // Keys go to the element that was pressed on: a key without a character
  // by its code from 256 up, a letter with Control by its virtual key and
  // then its character, the releases after (in the order they come).
  records.clear();
  ASSERT_TRUE(uie::gtk::xdotool({"key", "Escape", "ctrl+c"}));
  ASSERT_TRUE(iterateUntil([&] { return records.size() >= 7; })) << testing::PrintToString(records);
  EXPECT_EQ(records, (std::vector<std::string>{"key 0 256 s0", "key 1 256 s0", "key 0 17 s0", "key 0 67 s1",
                                               "key 2 99 s1", "key 1 17 s1", "key 1 67 s0"}));

  // In the cut and on the plain video, clicks reach the page beneath.
  records.clear();
  for (const auto& [x, y] : {std::pair{150, 40}, std::pair{220, 40}}) {
    SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
    const int before = presses;
    ASSERT_TRUE(run({"mousemove"}, at(x, y)));
    ASSERT_TRUE(uie::gtk::xdotool({"click", "1"}));
    EXPECT_TRUE(iterateUntil([&] { return presses > before; }));
  }
  EXPECT_TRUE(records.empty()) << testing::PrintToString(records);

  board.reset();
  plain.reset();
  gtk_widget_destroy(window);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// The watched shared screen (300) and the whiteboard's strokes (500): a
// peer stream and the whiteboard stream over a painter of the test's.
class WatchedBoardRig : public Streams::IStreamsController {
 public:
  WatchedBoardRig() {
    Streams::setVideoFeatureLookup([f = feature](bool) { return f; });
    screen->start();
    board->start();
    Streams::SharingSources sources;
    sources.whiteboardPainter = [this] { return painter; };
    Streams::setSharingSources(sources);
    Streams::setRegistry(this);
  }
  ~WatchedBoardRig() override {
    Streams::setRegistry(nullptr);
    Streams::setSharingSources({});
    board->stop();
    screen->stop();
    Streams::setVideoFeatureLookup(nullptr);
  }
  void registerStream(int32_t n, Streams::RenderDestination* d) override {
    if (n == 500)
      board->addDestination(d);
    else
      screen->addDestination(d);
  }
  void unregisterStream(int32_t n, Streams::RenderDestination* d) override {
    if (n == 500)
      board->removeDestination(d);
    else
      screen->removeDestination(d);
  }
  void startPeerStreams() override {}
  void stopAllStreams() override {}
  std::shared_ptr<Streams::Stream> getStream(int32_t n) override {
    if (n == 500) return board;
    return nullptr;
  }

  qrv_test::NoStreamEvents events;
  std::shared_ptr<qrv_test::FakeVideoFeature> feature = std::make_shared<qrv_test::FakeVideoFeature>();
  std::shared_ptr<Streams::PeerVideoStream> screen = std::make_shared<Streams::PeerVideoStream>(300, &events);
  std::shared_ptr<Streams::WhiteboardStream> board = std::make_shared<Streams::WhiteboardStream>(500, &events);
  RefObj::Ptr painter = RefObj::Ptr::adopt(new WhiteBoard::LocalPainter(1, 42, 160, 90, 0));
};

// Drawn on, the watched screen shows the strokes over its picture in one
// area: where the board is empty the picture shows through.
TEST(VideoOverlayTest, StrokesAreBlendedOverTheWatchedScreen) {
  gtk_init(nullptr, nullptr);
  WatchedBoardRig rig;
  RecordingBoardFactory boards;
  PageWindow w;
  auto watched = std::make_unique<uie::gtk::VideoOverlay>(GTK_OVERLAY(w.overlay), 300,
                                                          std::vector<std::string>{"whiteboard"});
  EXPECT_TRUE(watched->hasStrokesLayer());
  EXPECT_FALSE(uie::gtk::VideoOverlay(GTK_OVERLAY(w.overlay), 300).hasStrokesLayer()) << "a screen nobody draws on";
  ASSERT_TRUE(iterateUntil([&] { return gtk_widget_get_mapped(w.page); }));
  watched->place(20, 30, 160, 90);
  const SolidFrame red(160, 90, 81, 90, 240);
  rig.feature->deliver(300, red.frame());
  ASSERT_TRUE(iterateUntil([&] { return near(screenAt(w.window, 100, 75), 0xFF0000); }))
      << std::hex << screenAt(w.window, 100, 75);

  auto* p = rig.painter.as<WhiteBoard::Painter>();
  p->setColour(0x2773A7);
  p->startItem(10, 45);
  p->moveItem(150, 45);
  p->finishItem();
  EXPECT_TRUE(iterateUntil([&] { return near(screenAt(w.window, 100, 75), 0x2773A7); }))
      << std::hex << screenAt(w.window, 100, 75);
  EXPECT_TRUE(near(screenAt(w.window, 100, 40), 0xFF0000)) << std::hex << screenAt(w.window, 100, 40);
  // A new picture of the screen keeps the strokes over it.
  const SolidFrame blue(160, 90, 41, 240, 110);
  rig.feature->deliver(300, blue.frame());
  EXPECT_TRUE(iterateUntil([&] { return near(screenAt(w.window, 100, 40), 0x0000FF); }))
      << std::hex << screenAt(w.window, 100, 40);
  EXPECT_TRUE(near(screenAt(w.window, 100, 75), 0x2773A7)) << std::hex << screenAt(w.window, 100, 75);

  watched.reset();
  gtk_widget_destroy(w.window);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// The strokes alone in a clear window (the sharing window over a shared
// monitor): the area is clear before the first picture and wherever the
// board is empty, so the screen beneath shows there; a stroke is drawn
// opaque where it lies.
TEST(VideoOverlayTest, StrokesAloneLeaveAClearWindowClear) {
  gtk_init(nullptr, nullptr);
  WatchedBoardRig rig;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window));
  if (!rgba) {
    gtk_widget_destroy(window);
    GTEST_SKIP() << "the display has no visual with alpha";
  }
  gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 240);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(window), overlay);
  gtk_container_add(GTK_CONTAINER(overlay), gtk_drawing_area_new());
  gtk_widget_show_all(window);
  auto strokes = std::make_unique<uie::gtk::VideoOverlay>(GTK_OVERLAY(overlay), 500,
                                                          std::vector<std::string>{"whiteboard"}, true);
  strokes->place(20, 30, 160, 90);
  int drawn = 0;
  g_signal_connect_after(strokes->area(), "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer n) {
    ++*static_cast<int*>(n);
    return FALSE;
  }), &drawn);
  // The area's own pixels, alpha first (0xAARRGGBB).
  const auto pixel = [&](int x, int y) -> uint32_t {
    gdk_display_sync(gdk_display_get_default());
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(strokes->area()), x, y, 1, 1);
    if (!shot) return 0xDEADBEEF;
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    const uint32_t alpha = gdk_pixbuf_get_has_alpha(shot) ? p[3] : 0xFF;
    const uint32_t argb = alpha << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    g_object_unref(shot);
    return argb;
  };
  ASSERT_TRUE(iterateUntil([&] { return drawn > 0; }));
  EXPECT_EQ(pixel(80, 45) >> 24, 0u) << std::hex << pixel(80, 45) << ": drawn before the first picture";

  auto* p = rig.painter.as<WhiteBoard::Painter>();
  p->setColour(0x2773A7);
  p->startItem(10, 45);
  p->moveItem(150, 45);
  p->finishItem();
  EXPECT_TRUE(iterateUntil([&] { return pixel(80, 45) >> 24 == 0xFF && near(pixel(80, 45), 0x2773A7); }))
      << std::hex << pixel(80, 45);
  EXPECT_EQ(pixel(80, 15) >> 24, 0u) << std::hex << pixel(80, 15) << ": the empty board is not clear";

  strokes.reset();
  gtk_widget_destroy(window);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// The strokes in a window cut to what it draws: the area shows only where a
// stroke is (the page beneath elsewhere), tells each change of that part,
// and a cover over it takes the pointer for the element where the window is
// to take it, in the area's coordinates, until it goes.
TEST(VideoOverlayTest, StrokesInACutWindowShowOnlyWhereDrawnAndACoverTakesThePointer) {
  gtk_init(nullptr, nullptr);
  WatchedBoardRig rig;
  RecordingBoardFactory boards;
  records.clear();
  PageWindow w;
  auto strokes = std::make_unique<uie::gtk::VideoOverlay>(GTK_OVERLAY(w.overlay), 500,
                                                          std::vector<std::string>{"whiteboard"}, true);
  int changes = 0;
  strokes->followDrawn([&] { ++changes; });
  ASSERT_TRUE(iterateUntil([&] { return gtk_widget_get_mapped(w.page); }));
  strokes->place(20, 30, 160, 90);
  auto* p = rig.painter.as<WhiteBoard::Painter>();
  p->setColour(0x2773A7);
  p->startItem(10, 45);
  p->moveItem(150, 45);
  p->finishItem();
  ASSERT_TRUE(iterateUntil([&] { return near(screenAt(w.window, 100, 75), 0x2773A7); }))
      << std::hex << screenAt(w.window, 100, 75);
  EXPECT_GT(changes, 0);
  ASSERT_NE(strokes->drawn(), nullptr);
  EXPECT_TRUE(cairo_region_contains_point(strokes->drawn(), 80, 45));
  EXPECT_FALSE(cairo_region_contains_point(strokes->drawn(), 80, 10));

  gint ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(w.window), &ox, &oy);
  const auto pressAt = [&](int x, int y) {
    gdk_display_sync(gdk_display_get_default());
    return uie::gtk::xdotool({"mousemove", std::to_string(ox + x), std::to_string(oy + y)}) &&
           uie::gtk::xdotool({"click", "1"});
  };
  // Off the stroke and without a cover, the page takes the press: the area
  // is cut to the stroke.
  ASSERT_TRUE(pressAt(100, 40));
  EXPECT_TRUE(iterateUntil([&] { return w.presses == 1; }));
  // The window takes the pointer in its left half: there the cover gives
  // the press to the element, in the area's coordinates; elsewhere the page
  // still takes it.
  const cairo_rectangle_int_t left{0, 0, 100, 240};
  cairo_region_t* input = cairo_region_create_rectangle(&left);
  strokes->setCover(input);
  cairo_region_destroy(input);
  records.clear();
  ASSERT_TRUE(pressAt(60, 40));
  ASSERT_TRUE(iterateUntil([&] { return !records.empty(); }));
  EXPECT_EQ(records.front(), "mouse 4 40,10 b1");
  // The cover keeps every move of a busy drag too.
  ASSERT_NO_FATAL_FAILURE(expectEveryMoveOfABusyDrag(ox, oy, 20, 30));
  ASSERT_TRUE(pressAt(150, 40));
  EXPECT_TRUE(iterateUntil([&] { return w.presses == 2; }));
  // The cover gone, the page takes it again.
  strokes->setCover(nullptr);
  ASSERT_TRUE(pressAt(60, 40));
  EXPECT_TRUE(iterateUntil([&] { return w.presses == 3; }));

  strokes.reset();
  gtk_widget_destroy(w.window);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

TEST(VideoOverlayTest, TheVisibleRegionIsTheAreaWithinItsClipLessItsCuts) {
  using uie::gtk::VideoCut;
  struct Case {
    const char* name;
    std::vector<VideoCut> cuts;
    std::optional<VideoCut> clip;
    int area;  // of the region, in pixels
    // The region's extents in the area's coordinates, when it is not empty.
    cairo_rectangle_int_t extents;
  };
  const cairo_rectangle_int_t whole{0, 0, 160, 90};
  const Case cases[] = {
      {"no cuts", {}, std::nullopt, 160 * 90, whole},
      {"one inside", {{60, 50, 40, 30}}, std::nullopt, 160 * 90 - 40 * 30, whole},
      {"one past the edge counts only inside", {{170, 100, 50, 50}}, std::nullopt, 160 * 90 - 10 * 20, whole},
      {"two overlapping", {{20, 30, 80, 90}, {60, 30, 80, 90}}, std::nullopt, 160 * 90 - 120 * 90, {120, 0, 40, 90}},
      {"outside", {{0, 0, 10, 10}}, std::nullopt, 160 * 90, whole},
      {"empty ones", {{40, 40, 0, 20}, {40, 40, 20, -5}}, std::nullopt, 160 * 90, whole},
      {"covering", {{0, 0, 320, 240}}, std::nullopt, 0, {}},
      // The clip is in the window's coordinates, like the cuts.
      {"a clip around it all", {}, VideoCut{0, 0, 320, 240}, 160 * 90, whole},
      {"its top scrolled under the clip's edge", {}, VideoCut{0, 70, 320, 170}, 160 * 50, {0, 40, 160, 50}},
      {"its right past the clip's", {}, VideoCut{0, 0, 100, 240}, 80 * 90, {0, 0, 80, 90}},
      {"a clip and a cut", {{60, 50, 40, 30}}, VideoCut{0, 70, 320, 170}, 160 * 50 - 40 * 10, {0, 40, 160, 50}},
      {"a cut outside the clip takes nothing more", {{20, 30, 160, 20}}, VideoCut{0, 70, 320, 170}, 160 * 50,
       {0, 40, 160, 50}},
      {"a clip beside it", {}, VideoCut{200, 0, 100, 240}, 0, {}},
      {"an empty clip", {}, VideoCut{40, 40, 0, 50}, 0, {}},
  };
  for (const Case& c : cases) {
    cairo_region_t* region = uie::gtk::visibleVideoRegion(20, 30, 160, 90, c.cuts, c.clip);
    int area = 0;
    for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(region, i, &r);
      area += r.width * r.height;
    }
    EXPECT_EQ(area, c.area) << c.name;
    EXPECT_EQ(cairo_region_is_empty(region), c.area == 0) << c.name;
    if (area > 0) {
      cairo_rectangle_int_t e{};
      cairo_region_get_extents(region, &e);
      EXPECT_EQ(std::vector<int>({e.x, e.y, e.width, e.height}),
                std::vector<int>({c.extents.x, c.extents.y, c.extents.width, c.extents.height}))
          << c.name;
    }
    cairo_region_destroy(region);
  }
  // A box reaching past the window's top left: the clip is taken in the
  // box's own coordinates all the same.
  cairo_region_t* region = uie::gtk::visibleVideoRegion(-30, -60, 160, 180, {}, VideoCut{0, 40, 200, 60});
  cairo_rectangle_int_t e{};
  cairo_region_get_extents(region, &e);
  EXPECT_EQ(std::vector<int>({e.x, e.y, e.width, e.height}), std::vector<int>({30, 100, 130, 60}));
  cairo_region_destroy(region);
}

}  // namespace
