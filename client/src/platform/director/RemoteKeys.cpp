#include "platform/director/RemoteKeys.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/DirectorKeys.h"

namespace Director {

namespace {

// Virtual keys that are not letters, digits, function keys or keypad digits.
constexpr std::pair<uint32_t, uint32_t> kVirtualToKeysym[] = {
    {8, XK_BackSpace},   {9, XK_Tab},          {13, XK_Return},      {16, XK_Shift_L},     {17, XK_Control_L},
    {18, XK_Alt_L},      {20, XK_Caps_Lock},   {27, XK_Escape},      {32, XK_space},       {33, XK_Prior},
    {34, XK_Next},       {35, XK_End},         {36, XK_Home},        {37, XK_Left},        {38, XK_Up},
    {39, XK_Right},      {40, XK_Down},        {45, XK_Insert},      {46, XK_Delete},      {91, XK_Super_L},
    {92, XK_Super_R},    {106, XK_KP_Multiply}, {107, XK_KP_Add},    {109, XK_KP_Subtract}, {110, XK_KP_Decimal},
    {111, XK_KP_Divide}, {144, XK_Num_Lock},   {186, XK_semicolon},  {187, XK_equal},      {188, XK_comma},
    {189, XK_minus},     {190, XK_period},     {191, XK_slash},      {192, XK_grave},      {219, XK_bracketleft},
    {220, XK_backslash}, {221, XK_bracketright}, {222, XK_apostrophe},
};

// The wire's A, F, Z, X, C and V.
constexpr uint32_t kEditShortcutKeys[] = {0, 3, 6, 7, 8, 9};

}  // namespace

uint32_t wireKeyToVirtualKey(uint32_t wireKey) {
  if (wireKey > 0x7fffffffu) return wireKey;
  return static_cast<uint32_t>(macKeyToWinKey(static_cast<int32_t>(wireKey)));
}

uint32_t modifierKeyFor(uint32_t modifiers, uint32_t wireKey) {
  if ((modifiers & kEditShortcut) &&
      std::find(std::begin(kEditShortcutKeys), std::end(kEditShortcutKeys), wireKey) != std::end(kEditShortcutKeys))
    modifiers = kControl;
  uint32_t key = 0;
  if (modifiers & kCommand)
    key = kVkWin;
  else if (modifiers & kControl)
    key = kVkControl;
  else if (modifiers & kShift)
    key = kVkShift;
  // Control with Option stays Control: one key is pressed, and Control
  // already keeps the characters from being typed.
  if ((modifiers & kOption) && (key == 0 || key == kVkShift)) key = kVkMenu;
  return key;
}

KeyPlan planKey(const std::string& characters, uint32_t wireKey, uint32_t modifiers) {
  KeyPlan plan;
  plan.virtualKey = wireKeyToVirtualKey(wireKey);
  plan.modifierKey = modifierKeyFor(modifiers, wireKey);
  plan.useCharacters = !characters.empty() && plan.modifierKey != kVkControl && plan.modifierKey != kVkMenu;
  plan.useModifier = modifiers != 0 && !(plan.modifierKey == kVkShift && plan.useCharacters) && plan.modifierKey != 0;
  plan.keysym = plan.useCharacters ? characterKeysym(characters) : virtualKeyToKeysym(plan.virtualKey);
  if (plan.keysym == 0 && plan.useCharacters) {
    plan.useCharacters = false;
    plan.keysym = virtualKeyToKeysym(plan.virtualKey);
  }
  plan.modifierKeysym = virtualKeyToKeysym(plan.modifierKey);
  return plan;
}

uint32_t virtualKeyToKeysym(uint32_t vk) {
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 112 && vk <= 126) return XK_F1 + (vk - 112);
  if (vk >= 96 && vk <= 105) return XK_KP_0 + (vk - 96);
  for (const auto& [key, sym] : kVirtualToKeysym)
    if (key == vk) return sym;
  return 0;
}

uint32_t characterKeysym(const std::string& utf8) {
  if (utf8.empty()) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  uint32_t cp = 0;
  size_t length = 0;
  if (s[0] < 0x80) {
    cp = s[0];
    length = 1;
  } else if ((s[0] & 0xE0) == 0xC0) {
    cp = s[0] & 0x1F;
    length = 2;
  } else if ((s[0] & 0xF0) == 0xE0) {
    cp = s[0] & 0x0F;
    length = 3;
  } else if ((s[0] & 0xF8) == 0xF0) {
    cp = s[0] & 0x07;
    length = 4;
  } else {
    return 0;
  }
  if (utf8.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (s[i] & 0x3F);
  }
  if (cp < 0x20 || cp == 0x7F) return 0;
  // Latin-1 characters are their own keysyms; the rest has the Unicode
  // keysym range.
  if (cp < 0x100) return cp;
  return 0x01000000 | cp;
}

}  // namespace Director
