// Pointer and keys over a native video area whose element carries an input
// behaviour ("whiteboard"): GDK's events become the behaviours' mouse and
// key records and go to the area's element, so that strokes and remote
// control work in the real window as in the headless one.
//
// Keys: a keysym (the one without Shift, so that a key gives one code
// whatever the modifiers) becomes a Windows virtual-key code by one table;
// keys without a character (Escape, arrows, function keys, ...) are then
// handed over as the behaviours' codes from 256 up, the others as their
// virtual key. The typed character follows as a character record.
//
// Threading: UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

#include "ui/engine/Behavior.h"

namespace uie {
class Element;
}

namespace uie::gtk {

// A keysym's Windows virtual-key code; 0 for a key without one.
int32_t winKeyOfKeysym(uint32_t keyval);
// The code the behaviours take for a keysym: 256 up for the keys without a
// character, the virtual key for the others, 0 for none.
int32_t behaviourKeyOfKeysym(uint32_t keyval);
// GDK's modifier state as the behaviours' keyboard bits (control 1, shift 2,
// alt 4).
uint32_t keyboardStateOf(uint32_t gdkState);
// A pointer event of the area as a mouse record in the area's coordinates;
// nothing for events the behaviours do not take (a triple click, a smooth
// scroll without a step).
std::optional<MouseParams> mouseRecordOf(const GdkEvent* event);

// Feeds the area's events to the element; the area takes input only where
// it shows (its input shape is its visible shape) and the focus on a press.
// Every pointer move reaches the element: GDK's merging of the moves that
// piled up while the program was busy is off for the area's window, so that
// a stroke keeps each point the pointer passed.
class OverlayInput {
 public:
  // area: must outlive this object; element: the area's element.
  OverlayInput(GtkWidget* area, Element* element);
  ~OverlayInput();
  OverlayInput(const OverlayInput&) = delete;
  OverlayInput& operator=(const OverlayInput&) = delete;

 private:
  static gboolean onPointer(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean onKey(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static void keepEveryMove(GtkWidget* widget, gpointer);

  GtkWidget* area_;
  Element* element_;
};

}  // namespace uie::gtk
