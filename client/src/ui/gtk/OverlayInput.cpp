#include "ui/gtk/OverlayInput.h"

#include <gdk/gdkkeysyms.h>

#include <array>
#include <cmath>

#include "ui/engine/Element.h"

namespace uie::gtk {

namespace {

struct KeyRow {
  uint32_t keysym;
  int32_t winKey;
  int32_t behaviourKey;  // 0: the virtual key itself
};

// Letters and digits go by their ranges (below); every other key is here.
constexpr std::array<KeyRow, 66> kKeys{{
    {GDK_KEY_Escape, 27, 256},     {GDK_KEY_Return, 13, 257},      {GDK_KEY_Tab, 9, 258},
    {GDK_KEY_ISO_Left_Tab, 9, 258}, {GDK_KEY_BackSpace, 8, 259},   {GDK_KEY_Delete, 46, 261},
    {GDK_KEY_Right, 39, 262},      {GDK_KEY_Left, 37, 263},        {GDK_KEY_Down, 40, 264},
    {GDK_KEY_Up, 38, 265},         {GDK_KEY_Page_Up, 33, 266},     {GDK_KEY_Page_Down, 34, 267},
    {GDK_KEY_Home, 36, 268},       {GDK_KEY_End, 35, 269},         {GDK_KEY_KP_Enter, 13, 335},
    {GDK_KEY_Super_L, 91, 343},    {GDK_KEY_Super_R, 92, 347},     {GDK_KEY_F1, 112, 290},
    {GDK_KEY_F2, 113, 291},        {GDK_KEY_F3, 114, 292},         {GDK_KEY_F4, 115, 293},
    {GDK_KEY_F5, 116, 294},        {GDK_KEY_F6, 117, 295},         {GDK_KEY_F7, 118, 296},
    {GDK_KEY_F8, 119, 297},        {GDK_KEY_F9, 120, 298},         {GDK_KEY_F10, 121, 299},
    {GDK_KEY_F11, 122, 300},       {GDK_KEY_F12, 123, 301},        {GDK_KEY_F13, 124, 0},
    {GDK_KEY_F14, 125, 0},         {GDK_KEY_F15, 126, 0},          {GDK_KEY_space, 32, 0},
    {GDK_KEY_Shift_L, 16, 0},      {GDK_KEY_Shift_R, 16, 0},       {GDK_KEY_Control_L, 17, 0},
    {GDK_KEY_Control_R, 17, 0},    {GDK_KEY_Alt_L, 18, 0},         {GDK_KEY_Alt_R, 18, 0},
    {GDK_KEY_Caps_Lock, 20, 0},    {GDK_KEY_Insert, 45, 0},        {GDK_KEY_Menu, 93, 0},
    {GDK_KEY_Num_Lock, 144, 0},    {GDK_KEY_Scroll_Lock, 145, 0},  {GDK_KEY_Pause, 19, 0},
    {GDK_KEY_Print, 44, 0},        {GDK_KEY_KP_Multiply, 106, 0},  {GDK_KEY_KP_Add, 107, 0},
    {GDK_KEY_KP_Subtract, 109, 0}, {GDK_KEY_KP_Decimal, 110, 0},   {GDK_KEY_KP_Divide, 111, 0},
    {GDK_KEY_semicolon, 186, 0},   {GDK_KEY_equal, 187, 0},        {GDK_KEY_comma, 188, 0},
    {GDK_KEY_minus, 189, 0},       {GDK_KEY_period, 190, 0},       {GDK_KEY_slash, 191, 0},
    {GDK_KEY_grave, 192, 0},       {GDK_KEY_bracketleft, 219, 0},  {GDK_KEY_backslash, 220, 0},
    {GDK_KEY_bracketright, 221, 0}, {GDK_KEY_apostrophe, 222, 0},  {GDK_KEY_less, 226, 0},
    {GDK_KEY_KP_Home, 36, 268},    {GDK_KEY_KP_End, 35, 269},      {GDK_KEY_KP_Delete, 46, 261},
}};

const KeyRow* rowOf(uint32_t keyval) {
  for (const KeyRow& row : kKeys)
    if (row.keysym == keyval) return &row;
  return nullptr;
}

// The pressed buttons as the behaviours' bits.
uint32_t buttonsOf(uint32_t state) {
  uint32_t bits = 0;
  if (state & GDK_BUTTON1_MASK) bits |= kMainButton;
  if (state & GDK_BUTTON3_MASK) bits |= kPropButton;
  if (state & GDK_BUTTON2_MASK) bits |= kMiddleButton;
  return bits;
}

uint32_t buttonBit(guint button) {
  switch (button) {
    case 1: return kMainButton;
    case 3: return kPropButton;
    case 2: return kMiddleButton;
    default: return 0;
  }
}

// The keysym of the key without Shift or other levels: one key, one code.
uint32_t baseKeyval(const GdkEventKey* event) {
  guint keyval = 0;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
  if (keymap && gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, GdkModifierType(0),
                                                    event->group, &keyval, nullptr, nullptr, nullptr))
    return keyval;
  return event->keyval;
}

}  // namespace

int32_t winKeyOfKeysym(uint32_t keyval) {
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return int32_t(keyval - GDK_KEY_a) + 65;
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return int32_t(keyval - GDK_KEY_A) + 65;
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return int32_t(keyval - GDK_KEY_0) + 48;
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return int32_t(keyval - GDK_KEY_KP_0) + 96;
  const KeyRow* row = rowOf(keyval);
  return row ? row->winKey : 0;
}

int32_t behaviourKeyOfKeysym(uint32_t keyval) {
  const KeyRow* row = rowOf(keyval);
  if (row && row->behaviourKey) return row->behaviourKey;
  return winKeyOfKeysym(keyval);
}

uint32_t keyboardStateOf(uint32_t gdkState) {
  uint32_t bits = 0;
  if (gdkState & GDK_CONTROL_MASK) bits |= kControlKey;
  if (gdkState & GDK_SHIFT_MASK) bits |= kShiftKey;
  if (gdkState & GDK_MOD1_MASK) bits |= kAltKey;
  return bits;
}

std::optional<MouseParams> mouseRecordOf(const GdkEvent* event) {
  MouseParams p;
  switch (event->type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_BUTTON_RELEASE: {
      const GdkEventButton& b = event->button;
      p.cmd = event->type == GDK_BUTTON_PRESS ? kMouseDown
              : event->type == GDK_2BUTTON_PRESS ? kMouseDoubleClick
                                                 : kMouseUp;
      // A press's state is before the press; a release's still holds the
      // button: both report the button of the event as pressed.
      p.buttonState = buttonsOf(b.state) | buttonBit(b.button);
      p.altState = keyboardStateOf(b.state);
      p.pos = {static_cast<int32_t>(std::floor(b.x)), static_cast<int32_t>(std::floor(b.y))};
      return p;
    }
    case GDK_MOTION_NOTIFY: {
      const GdkEventMotion& m = event->motion;
      p.cmd = kMouseMove;
      p.buttonState = buttonsOf(m.state);
      p.altState = keyboardStateOf(m.state);
      p.pos = {static_cast<int32_t>(std::floor(m.x)), static_cast<int32_t>(std::floor(m.y))};
      return p;
    }
    case GDK_SCROLL: {
      const GdkEventScroll& s = event->scroll;
      // One notch is 120; up and left are positive.
      int32_t dy = 0, dx = 0;
      switch (s.direction) {
        case GDK_SCROLL_UP: dy = 120; break;
        case GDK_SCROLL_DOWN: dy = -120; break;
        case GDK_SCROLL_LEFT: dx = 120; break;
        case GDK_SCROLL_RIGHT: dx = -120; break;
        case GDK_SCROLL_SMOOTH:
          dy = static_cast<int32_t>(std::lround(-s.delta_y * 120));
          dx = static_cast<int32_t>(std::lround(-s.delta_x * 120));
          break;
      }
      if (dx == 0 && dy == 0) return std::nullopt;
      p.cmd = kMouseWheel;
      p.buttonState = (uint32_t(uint16_t(int16_t(dy))) << 16) | uint16_t(int16_t(dx));
      p.altState = keyboardStateOf(s.state);
      p.pos = {static_cast<int32_t>(std::floor(s.x)), static_cast<int32_t>(std::floor(s.y))};
      return p;
    }
    default:
      return std::nullopt;
  }
}

OverlayInput::OverlayInput(GtkWidget* area, Element* element) : area_(area), element_(element) {
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                   GDK_SCROLL_MASK | GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK);
  gtk_widget_set_can_focus(area_, TRUE);
  for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event", "scroll-event"})
    g_signal_connect(area_, signal, G_CALLBACK(&OverlayInput::onPointer), this);
  g_signal_connect(area_, "key-press-event", G_CALLBACK(&OverlayInput::onKey), this);
  g_signal_connect(area_, "key-release-event", G_CALLBACK(&OverlayInput::onKey), this);
  g_signal_connect_after(area_, "realize", G_CALLBACK(&OverlayInput::keepEveryMove), nullptr);
  if (gtk_widget_get_realized(area_)) keepEveryMove(area_, nullptr);
}

OverlayInput::~OverlayInput() {
  g_signal_handlers_disconnect_by_func(area_, reinterpret_cast<gpointer>(&OverlayInput::onPointer), this);
  g_signal_handlers_disconnect_by_func(area_, reinterpret_cast<gpointer>(&OverlayInput::onKey), this);
  g_signal_handlers_disconnect_by_func(area_, reinterpret_cast<gpointer>(&OverlayInput::keepEveryMove), nullptr);
}

void OverlayInput::keepEveryMove(GtkWidget* widget, gpointer) {
  if (GdkWindow* window = gtk_widget_get_window(widget)) gdk_window_set_event_compression(window, FALSE);
}

gboolean OverlayInput::onPointer(GtkWidget* widget, GdkEvent* event, gpointer self) {
  auto* input = static_cast<OverlayInput*>(self);
  std::optional<MouseParams> record = mouseRecordOf(event);
  if (!record) return FALSE;
  // The keys go where the strokes are drawn.
  if (event->type == GDK_BUTTON_PRESS && !gtk_widget_has_focus(widget)) gtk_widget_grab_focus(widget);
  record->target = input->element_;
  return dispatchMouse(input->element_, *record) ? TRUE : FALSE;
}

gboolean OverlayInput::onKey(GtkWidget* widget, GdkEventKey* event, gpointer self) {
  auto* input = static_cast<OverlayInput*>(self);
  const int32_t code = behaviourKeyOfKeysym(baseKeyval(event));
  const uint32_t state = keyboardStateOf(event->state);
  const bool press = event->type == GDK_KEY_PRESS;
  bool handled = false;
  if (code != 0) {
    KeyParams key;
    key.cmd = (press ? kKeyDown : kKeyUp) | kPhaseSinking;
    key.target = input->element_;
    key.keyCode = static_cast<uint32_t>(code);
    key.altState = state;
    handled = dispatchKey(input->element_, key);
  }
  // The character the key typed follows its press.
  const uint32_t character = press ? gdk_keyval_to_unicode(event->keyval) : 0;
  if (character != 0 && character >= 0x20 && character != 0x7F) {
    KeyParams typed;
    typed.cmd = kKeyChar | kPhaseSinking;
    typed.target = input->element_;
    typed.keyCode = character;
    typed.altState = state;
    handled = dispatchKey(input->element_, typed) || handled;
  }
  if (handled) return TRUE;
  // A key the element does not take (while drawing, Tab to the tools, Enter
  // on a button) is the page's: the keyboard goes back to the page beneath
  // the area, the key with it.
  GtkWidget* parent = gtk_widget_get_parent(widget);
  GtkWidget* page = parent && GTK_IS_OVERLAY(parent) ? gtk_bin_get_child(GTK_BIN(parent)) : nullptr;
  if (!press || !page || page == widget) return FALSE;
  gtk_widget_grab_focus(page);
  return gtk_widget_event(page, reinterpret_cast<GdkEvent*>(event));
}

}  // namespace uie::gtk
