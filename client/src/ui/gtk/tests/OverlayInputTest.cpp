// GDK's events as the behaviours' records, without a display: the key table
// and the pointer events' buttons, commands and modifiers.
#include "ui/gtk/OverlayInput.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace uie::gtk;

// Each row checks two lookups of one keysym. The second gives some keys a code of their own and
// otherwise repeats the first: Escape is 27 and 256, while letters, digits, Control and F13 give
// the same number twice. Lower-case a gives 65, the code of the capital, and a keysym without a
// key gives 0 from both.
TEST(OverlayInputTest, KeysymsBecomeVirtualKeysAndTheBehavioursCodes) {
  struct Case {
    uint32_t keysym;
    int32_t winKey;
    // Can tell apart keys that share a winKey: Return and keypad Enter are both 13 there, but 257
    // and 335 here.
    int32_t behaviourKey;
    const char* label;
  };
  const Case cases[] = {
      {GDK_KEY_a, 65, 65, "lower-case letter"},   {GDK_KEY_Z, 90, 90, "upper-case letter"},
      {GDK_KEY_5, 53, 53, "digit"},               {GDK_KEY_KP_7, 103, 103, "keypad digit"},
      {GDK_KEY_Escape, 27, 256, "Escape"},        {GDK_KEY_Return, 13, 257, "Enter"},
      {GDK_KEY_Tab, 9, 258, "Tab"},               {GDK_KEY_ISO_Left_Tab, 9, 258, "Shift+Tab's keysym"},
      {GDK_KEY_BackSpace, 8, 259, "Backspace"},   {GDK_KEY_Delete, 46, 261, "Delete"},
      {GDK_KEY_Right, 39, 262, "Right"},          {GDK_KEY_Left, 37, 263, "Left"},
      {GDK_KEY_Down, 40, 264, "Down"},            {GDK_KEY_Up, 38, 265, "Up"},
      {GDK_KEY_Page_Up, 33, 266, "Page Up"},      {GDK_KEY_Page_Down, 34, 267, "Page Down"},
      {GDK_KEY_Home, 36, 268, "Home"},            {GDK_KEY_End, 35, 269, "End"},
      {GDK_KEY_F1, 112, 290, "F1"},               {GDK_KEY_F12, 123, 301, "F12"},
      {GDK_KEY_F13, 124, 124, "F13 has no code of its own"},
      {GDK_KEY_KP_Enter, 13, 335, "keypad Enter"}, {GDK_KEY_Super_L, 91, 343, "left Super"},
      {GDK_KEY_Super_R, 92, 347, "right Super"},  {GDK_KEY_Control_L, 17, 17, "Control"},
      {GDK_KEY_semicolon, 186, 186, "punctuation"}, {GDK_KEY_space, 32, 32, "space"},
      {GDK_KEY_EuroSign, 0, 0, "a keysym without a key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(winKeyOfKeysym(c.keysym), c.winKey);
    EXPECT_EQ(behaviourKeyOfKeysym(c.keysym), c.behaviourKey);
  }
}

// GDK reports in state what was held just before the event, so a first press comes with 0 and a
// release still carries its own button's mask. The position has fractions so that the conversion
// to whole pixels shows.
GdkEvent button(GdkEventType type, guint which, guint state) {
  GdkEvent e{};
  e.button.type = type;
  e.button.button = which;
  e.button.state = state;
  e.button.x = 12.7;
  e.button.y = 3.2;
  return e;
}

TEST(OverlayInputTest, PointerEventsBecomeMouseRecords) {
  struct Case {
    GdkEvent event;
    // When false, no record is expected and the row's three numbers are not compared.
    bool taken;
    uint32_t cmd, buttons, keys;
    const char* label;
  };
  // A motion names no button of its own, so the buttons held can come only from state.
  GdkEvent motion{};
  motion.motion.type = GDK_MOTION_NOTIFY;
  motion.motion.state = GDK_BUTTON1_MASK | GDK_CONTROL_MASK;
  motion.motion.x = 12.7;
  motion.motion.y = 3.2;
  GdkEvent idle = motion;
  idle.motion.state = GDK_SHIFT_MASK | GDK_MOD1_MASK;
  GdkEvent up{};
  up.scroll.type = GDK_SCROLL;
  up.scroll.direction = GDK_SCROLL_UP;
  up.scroll.x = 12.7;
  up.scroll.y = 3.2;
  // A smooth scroll carries its step in delta_y, positive downwards. The record keeps the step as
  // a signed number in the upper 16 bits of buttonState: delta_y 1.0 becomes -120, which is 0xFF88
  // as uint16_t and 0xFF880000 once shifted.
  GdkEvent smooth = up;
  smooth.scroll.direction = GDK_SCROLL_SMOOTH;
  smooth.scroll.delta_y = 1.0;
  // A step of zero must give no record at all, not a wheel record with step 0.
  GdkEvent still = smooth;
  still.scroll.delta_y = 0;
  const Case cases[] = {
      {button(GDK_BUTTON_PRESS, 1, 0), true, uie::kMouseDown, uie::kMainButton, 0,
       "a press counts its own button"},
      {button(GDK_BUTTON_RELEASE, 1, GDK_BUTTON1_MASK), true, uie::kMouseUp, uie::kMainButton, 0, "release"},
      {button(GDK_BUTTON_PRESS, 3, GDK_SHIFT_MASK), true, uie::kMouseDown, uie::kPropButton, uie::kShiftKey,
       "right button with Shift"},
      {button(GDK_BUTTON_PRESS, 2, GDK_BUTTON1_MASK), true, uie::kMouseDown, uie::kMainButton | uie::kMiddleButton,
       0, "middle while the left is held"},
      {button(GDK_2BUTTON_PRESS, 1, GDK_BUTTON1_MASK), true, uie::kMouseDoubleClick, uie::kMainButton, 0,
       "double click"},
      {button(GDK_3BUTTON_PRESS, 1, GDK_BUTTON1_MASK), false, 0, 0, 0, "triple click"},
      {motion, true, uie::kMouseMove, uie::kMainButton, uie::kControlKey, "drag with Control"},
      {idle, true, uie::kMouseMove, 0, uie::kShiftKey | uie::kAltKey, "move with Shift and Alt"},
      {up, true, uie::kMouseWheel, 120u << 16, 0, "a notch up"},
      {smooth, true, uie::kMouseWheel, uint32_t(uint16_t(-120)) << 16, 0, "a smooth step down"},
      {still, false, 0, 0, 0, "a smooth scroll without a step"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto record = mouseRecordOf(&c.event);
    ASSERT_EQ(record.has_value(), c.taken);
    if (!record) continue;
    EXPECT_EQ(record->cmd, c.cmd);
    EXPECT_EQ(record->buttonState, c.buttons);
    EXPECT_EQ(record->altState, c.keys);
    // 12.7 becomes 12: the fraction is dropped, where rounding would give 13.
    EXPECT_EQ(record->pos.x, 12);
    EXPECT_EQ(record->pos.y, 3);
  }
}

}  // namespace
