// Native video in a real window: per page element bound to a render stream,
// a child element carrying the "ucc-video-stream" behaviour and, as its
// video destination, a GtkDrawingArea in the window's GtkOverlay at the
// rectangle the page reports. Frames arrive on the stream's thread: each is
// copied into whichever of two pictures is not being painted (straight into
// a surface shared with the X server once a draw has made one;
// OverlayFrames.h), so that a frame never waits for a paint, and at most one
// redraw is queued; the redraw scales the newest picture into the area with
// cairo, keeping its aspect, drawing straight into the area's own X window.
//
// Threading: made, placed and removed on the UI thread; the destination's
// render calls come from any thread.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/gtk/VideoCut.h"

namespace uie {
class Element;
}

namespace uie::gtk {

class OverlayDestination;
class OverlayInput;

// The part of an area at (x, y) of that size the picture shows: the area
// within the clip (none: no clip) less the cuts, in the area's coordinates;
// empty when nothing of it shows. The caller destroys it.
cairo_region_t* visibleVideoRegion(int32_t x, int32_t y, int32_t width, int32_t height,
                                   const std::vector<VideoCut>& cuts,
                                   const std::optional<VideoCut>& clip = std::nullopt);

class VideoOverlay {
 public:
  // Adds a hidden area to the overlay and binds a child element of the
  // number to it. behaviours: the page element's further native behaviours
  // ("image-provider", "whiteboard"), attached to the child as well; with
  // "whiteboard" the area takes the pointer and the keys where it shows,
  // and the watched shared screen (300) shows the whiteboard stream's
  // strokes (500) over it, blended by their alpha. clearWindow: the page's
  // window is clear where the page draws nothing; the strokes stream (500)
  // is then clear too where it has no stroke.
  VideoOverlay(GtkOverlay* overlay, int32_t number, const std::vector<std::string>& behaviours = {},
               bool clearWindow = false);
  // Unbinds, then removes the area.
  ~VideoOverlay();
  VideoOverlay(const VideoOverlay&) = delete;
  VideoOverlay& operator=(const VideoOverlay&) = delete;

  // The area takes the element's whole box, which may reach past the
  // window's edges (x and y below 0 too): the picture keeps its size and
  // place as the element scrolls. Only the part within the clip shows (the
  // part of the window the element is seen in, inside the page's scrolling
  // and clipping boxes around it; none: the whole box). An empty size hides
  // the area, and so do a clip or cuts that leave nothing of it; the rest of
  // the cuts is left out of the area's window (its shape), so that the page
  // shows there. Input passes through the area to the page, unless the area
  // takes input, then only where it shows.
  void place(int32_t x, int32_t y, int32_t width, int32_t height, const std::vector<VideoCut>& cuts = {},
             const std::optional<VideoCut>& clip = std::nullopt);
  int32_t number() const { return number_; }
  GtkWidget* area() const { return area_; }
  bool takesInput() const { return input_ != nullptr; }
  bool hasStrokesLayer() const { return layer_ != nullptr; }

  // In a window cut to what it draws (a clear window without a compositing
  // manager): the area shows only where its picture is drawn on, and
  // `changed` is called whenever that part changes, for the window to take
  // it into its own cut. Before it, the area shows whole.
  void followDrawn(std::function<void()> changed);
  // The part of the area its picture is drawn on, in the area's
  // coordinates; null before followDrawn and before the first picture.
  const cairo_region_t* drawn() const { return drawn_; }
  // What of the area shows (clip and cuts applied), in the area's
  // coordinates; null while it is hidden.
  const cairo_region_t* shown() const { return shape_; }
  int32_t x() const { return x_; }
  int32_t y() const { return y_; }
  // A window cut to what it draws takes no pointer elsewhere: while the
  // window is to take the pointer, an input-only window over the area takes
  // it for the area. input: where the window takes the pointer, in the
  // window's coordinates (the area's place in it is (x, y)); null or empty:
  // nowhere, the cover goes.
  void setCover(const cairo_region_t* input);

  static constexpr int32_t kWatchedStream = 300;
  static constexpr int32_t kStrokesStream = 500;

 private:
  // Sets the shape on the area's window, once it has one.
  void applyShape();
  // A new picture: what of the area it draws on.
  void updateDrawn();
  // Attaches the video behaviour to the element and gives it the destination.
  static void bindStream(Element& element, OverlayDestination* destination);

  // The overlay's placement of its children: the area at its box.
  static gboolean position(GtkOverlay* overlay, GtkWidget* widget, GdkRectangle* at, gpointer self);

  int32_t number_;
  GtkWidget* overlay_ = nullptr;  // weak: null once the overlay is gone
  GtkWidget* area_ = nullptr;
  // What the picture shows of the area, in its coordinates; null while
  // hidden.
  cairo_region_t* shape_ = nullptr;
  int32_t x_ = 0, y_ = 0, width_ = 0, height_ = 0;
  std::function<void()> drawnChanged_;
  cairo_region_t* drawn_ = nullptr;
  GdkWindow* cover_ = nullptr;
  cairo_region_t* coverInput_ = nullptr;  // in the window's coordinates
  OverlayDestination* destination_ = nullptr;
  std::shared_ptr<Element> element_;
  std::unique_ptr<OverlayInput> input_;
  // The strokes drawn over the picture, with the element that binds them.
  OverlayDestination* layer_ = nullptr;
  std::shared_ptr<Element> layerElement_;
};

}  // namespace uie::gtk
