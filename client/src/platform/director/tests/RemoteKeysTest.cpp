// The key arithmetic of remote control: which modifier is pressed, whether
// the characters are typed, and the keysyms injected for them.
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "platform/director/RemoteKeys.h"

namespace remote_keys_test {

using namespace Director;

TEST(RemoteKeysTest, EachEventPressesAtMostOneModifierAndTypesCharactersOnlyWithoutControlOrAlt) {
  struct Case {
    const char* label;
    const char* characters;
    uint32_t wireKey, modifiers;
    bool useCharacters, useModifier;
    uint32_t keysym, modifierKeysym;
  } cases[] = {
      {"plain a", "a", 0, 0, true, false, 'a', 0},
      {"Cmd+C from the other side becomes Ctrl+C", "c", 8, kEditShortcut | kCommand, false, true, XK_c,
       XK_Control_L},
      {"the edit bit with another key keeps Command", "q", 12, kEditShortcut | kCommand, true, true, 'q', XK_Super_L},
      {"Shift with a character types it without Shift", "A", 0, kShift, true, false, 'A', 0},
      {"Shift without characters presses Shift", "", 123, kShift, false, true, XK_Left, XK_Shift_L},
      {"Option with a character presses Alt and the key", "\xC3\xA5", 0, kOption, false, true, XK_a, XK_Alt_L},
      {"Control and Option press Control", "", 2, kControl | kOption, false, true, XK_d, XK_Control_L},
      {"Command and Option press Command", "", 2, kCommand | kOption, false, true, XK_d, XK_Super_L},
      {"Return's control character is typed as its key", "\r", 36, 0, false, false, XK_Return, 0},
      {"a character beyond Latin-1", "\xE2\x82\xAC", 14, 0, true, false, 0x010020AC, 0},
      {"F5", "", 96, 0, false, false, XK_F5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    KeyPlan plan = planKey(c.characters, c.wireKey, c.modifiers);
    EXPECT_EQ(plan.useCharacters, c.useCharacters);
    EXPECT_EQ(plan.useModifier, c.useModifier);
    EXPECT_EQ(plan.keysym, c.keysym);
    if (c.useModifier) {
      EXPECT_EQ(plan.modifierKeysym, c.modifierKeysym);
    }
  }
}

TEST(RemoteKeysTest, CharactersBecomeKeysymsAndBrokenTextNone) {
  struct Case {
    const char* text;
    uint32_t keysym;
  } cases[] = {{"a", 'a'},           {"\xC3\xA9", XK_eacute}, {"\xC3\xA9z", XK_eacute}, {"\xF0\x9F\x98\x80", 0x0101F600},
               {"", 0},              {"\xC3", 0},             {"\xA9", 0},              {"\x07", 0}};
  for (const auto& c : cases) EXPECT_EQ(characterKeysym(c.text), c.keysym) << c.text;
  // Codes without a row come back as they are.
  EXPECT_EQ(wireKeyToVirtualKey(52), 52u);
  EXPECT_EQ(wireKeyToVirtualKey(8), 67u);
  EXPECT_EQ(virtualKeyToKeysym(255), 0u);
}

}  // namespace remote_keys_test
