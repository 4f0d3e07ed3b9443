/*
 * Decides which keys and combinations may carry a shortcut, and turns their codes into the text
 * the user sees. Validity and permission are separate questions: isValidKey() looks at the main
 * key alone, isAllowed() at the exact pair of key and modifiers, so a caller needs both answers.
 * Nothing here keeps state between calls, so they need no order. defaultShortcuts() builds new
 * objects each time, and editing one set leaves the next untouched.
 */
#include "shortcuts/Shortcut.h"

#include <utility>

#include "i18n/Translate.h"
#include "shortcuts/ShortcutCommand.h"

namespace Shortcuts {

namespace {

struct Combination {
  uint32_t key;
  uint32_t modifiers;
};

// Virtual-key codes used below.
enum : uint32_t {
  kTab = 9,
  kEnter = 13,
  kEsc = 27,
  kSpace = 32,
  kLeft = 37,
  kUp = 38,
  kRight = 39,
  kDown = 40,
  kInsert = 45,
  kDelete = 46,
  kLeftWin = 91,
  kRightWin = 92,
  kPad3 = 99,
  kPad9 = 105,
  kF2 = 113,
  kF3 = 114,
  kF4 = 115,
  kF5 = 116,
  kF6 = 117,
  kF8 = 119,
  kF10 = 121,
};

// Works because the Windows codes of letters and digits equal the ASCII codes of the upper-case
// letters and the digits: k('M') is 77. A lower-case letter would name another key, as 'm' is 109,
// the keypad minus.
constexpr uint32_t k(char letter) { return static_cast<uint32_t>(letter); }

// Matched as exact pairs, so a row blocks its own modifiers and no others: {C, Ctrl} leaves
// Ctrl+Shift+C free, and F5 is reserved alone but not with Ctrl.
constexpr Combination kReserved[] = {
    {k('X'), kCtrl},          {k('C'), kCtrl},          {kInsert, kCtrl},         {k('V'), kCtrl},
    {kInsert, kShift},        {k('Z'), kCtrl},          {kTab, kAlt},             {kF4, kAlt},
    {kF2, 0},                 {kF3, 0},                 {kF4, 0},                 {kF6, 0},
    {kF10, 0},                {kF8, kAlt},              {kEsc, kAlt},             {kEnter, kAlt},
    {kSpace, kAlt},           {kLeft, kAlt},            {kRight, kAlt},           {kPad9, kAlt},
    {kPad3, kAlt},            {kF4, kCtrl},             {k('A'), kCtrl},          {k('D'), kCtrl},
    {kDelete, 0},             {k('R'), kCtrl},          {kF5, 0},                 {k('Y'), kCtrl},
    {kLeft, kCtrl},           {kRight, kCtrl},          {kUp, kCtrl},             {kDown, kCtrl},
    {kTab, kCtrl | kAlt},     {kLeft, kShift | kAlt},   {kRight, kShift | kAlt},  {kUp, kShift | kAlt},
    {kDown, kShift | kAlt},   {kLeft, kCtrl | kShift},  {kRight, kCtrl | kShift}, {kUp, kCtrl | kShift},
    {kDown, kCtrl | kShift},  {kLeft, kCtrl},           {kRight, kCtrl},          {kUp, kCtrl},
    {kDown, kCtrl},           {kEsc, kCtrl},            {kEsc, kCtrl | kShift},   {kSpace, kCtrl},
    {kF10, kShift},           {kLeft, kShift},          {kRight, kShift},         {kUp, kShift},
    {kDown, kShift},          {kLeft, 0},               {kRight, 0},              {kEsc, 0},
};

std::string keyName(uint32_t key) {
  static const char* const kNavigation[] = {"Space", "Page Up", "Page Down", "End", "Home",
                                            "Left",  "Up",      "Right",     "Down"};
  // The index is the distance from 32, so the names must stay in code order: 33 gives entry 1,
  // Page Up, and 40 the last, Down.
  if (key >= 32 && key <= 40) return kNavigation[key - 32];
  if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) return std::string(1, static_cast<char>(key));
  if (key >= 96 && key <= 105) return "Keypad " + std::to_string(key - 96);
  switch (key) {
    case 106: return "*(Keypad)";
    case 107: return "+(Keypad)";
    case 108: return "separator";
    case 109: return "-(Keypad)";
    case 110: return ".(Keypad)";
    case 111: return "/(Keypad)";
    case 186: return ";";
    case 187: return "+";
    case 188: return ",";
    case 189: return "-";
    case 190: return ".";
    case 191: return "//";
    case 192: return "~";
    case 219: return "{";
    case 220: return "|";
    case 221: return "}";
    case 222: return "\"";
    default: break;
  }
  // F1 is 112, so 116 gives F5 and 135 gives F24.
  if (key >= 112 && key <= 135) return "F" + std::to_string(key - 111);
  // With no name the text ends after the modifiers: key 9 with Ctrl reads "Ctrl+".
  return std::string();
}

}  // namespace

std::string Shortcut::toString(uint32_t key, uint32_t modifiers) {
  std::string text;
  // These lines fix the order, not the bits' values: modifiers 14 (Shift 8, Ctrl 4, Alt 2) read
  // "Alt+Ctrl+Shift+".
  if (modifiers & kAlt) text += "Alt+";
  if (modifiers & kCtrl) text += "Ctrl+";
  if (modifiers & kShift) text += "Shift+";
  if (modifiers & kWin) text += "Win+";
  return text + keyName(key);
}

std::string Shortcut::label(uint32_t command) {
  switch (command) {
    case kToggleMute: return I18n::translate("Change Mute State");
    case kAnnotateWithPen: return I18n::translate("Use Pen to Annotate");
    case kEraseAnnotations: return I18n::translate("Erase All Annotations");
    case kShowInvite: return I18n::translate("Show Invite");
    case kToggleAttendeeList: return I18n::translate("Show Attendee List");
    case kToggleChat: return I18n::translate("Show Chat");
    case kToggleDialpad: return I18n::translate("Show Dialpad");
    case kToggleRecording: return I18n::translate("Start/Stop Recording");
    default: return "Missing Shortcut label";
  }
}

bool isValidKey(uint32_t key) {
  // Tab (9), Enter (13), Shift (16), Esc (27), Insert (45) and Delete (46) fall into the gaps
  // between the ranges.
  return (key >= 32 && key <= 40) || (key >= 48 && key <= 57) || (key >= 65 && key <= 90) ||
         (key >= 96 && key <= 111) || (key >= 112 && key <= 135) || (key >= 186 && key <= 192) ||
         (key >= 219 && key <= 222);
}

bool isAllowed(uint32_t key, uint32_t modifiers) {
  // Refused before the table is searched, so no modifiers make a Win key acceptable.
  if (key == kLeftWin || key == kRightWin) return false;
  for (const Combination& c : kReserved)
    if (c.key == key && c.modifiers == modifiers) return false;
  return true;
}

ShortcutMap defaultShortcuts() {
  const std::pair<uint32_t, Combination> defaults[] = {
      {kToggleMute, {k('M'), kShift | kAlt}},        {kAnnotateWithPen, {k('P'), kShift | kAlt}},
      {kEraseAnnotations, {k('X'), kShift | kAlt}},  {kShowInvite, {k('1'), kCtrl | kShift}},
      {kToggleAttendeeList, {k('2'), kCtrl | kShift}}, {kToggleChat, {k('3'), kCtrl | kShift}},
      {kToggleDialpad, {k('D'), kCtrl | kShift}},    {kToggleRecording, {k('R'), kCtrl | kShift}},
  };
  ShortcutMap map;
  // The map key and the shortcut's own command are the same id; setShortcut() relies on that when
  // it compares the two.
  for (const auto& [command, combination] : defaults)
    map[command] = std::make_shared<Shortcut>(command, combination.key, combination.modifiers);
  return map;
}

}  // namespace Shortcuts
