#include "platform/director/RemoteKeys.h"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <utility>

namespace Director {

namespace {

// The wire's key codes and their virtual keys.
constexpr std::pair<uint32_t, uint32_t> kWireToVirtual[] = {
    {0, 65},    {1, 83},    {2, 68},    {3, 70},    {4, 72},    {5, 71},    {6, 90},    {7, 88},    {8, 67},
    {9, 86},    {10, 220},  {11, 66},   {12, 81},   {13, 87},   {14, 69},   {15, 82},   {16, 89},   {17, 84},
    {18, 49},   {19, 50},   {20, 51},   {21, 52},   {22, 54},   {23, 53},   {24, 187},  {25, 57},   {26, 55},
    {27, 189},  {28, 56},   {29, 48},   {30, 221},  {31, 79},   {32, 85},   {33, 219},  {34, 73},   {35, 80},
    {36, 13},   {37, 76},   {38, 74},   {39, 222},  {40, 75},   {41, 186},  {42, 220},  {43, 188},  {44, 191},
    {45, 78},   {46, 77},   {47, 190},  {48, 9},    {49, 32},   {50, 192},  {51, 8},    {53, 27},   {55, 91},
    {56, 16},   {57, 20},   {58, 18},   {59, 17},   {65, 110},  {67, 106},  {69, 107},  {71, 144},  {75, 111},
    {76, 13},   {78, 109},  {81, 187},  {82, 96},   {83, 97},   {84, 98},   {85, 99},   {86, 100},  {87, 101},
    {88, 102},  {89, 103},  {91, 104},  {92, 105},  {96, 116},  {97, 117},  {98, 118},  {99, 114},  {100, 119},
    {101, 120}, {103, 122}, {105, 124}, {107, 125}, {109, 121}, {111, 123}, {113, 126}, {114, 45},  {115, 36},
    {116, 33},  {117, 46},  {118, 115}, {119, 35},  {120, 113}, {121, 34},  {122, 112}, {123, 37},  {124, 39},
    {125, 40},  {126, 38},
};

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
  for (const auto& [wire, vk] : kWireToVirtual)
    if (wire == wireKey) return vk;
  return wireKey;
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
