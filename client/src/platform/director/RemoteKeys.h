// The key arithmetic of remote control, without a display: the director's
// key codes (the wire's) to the desktop's virtual keys, the one modifier key
// pressed with an event, and the X keysyms injected for them.
#pragma once

#include <cstdint>
#include <string>

namespace Director {

// Modifier bits of the wire's keyboard and mouse events.
enum ModifierBits : uint32_t { kShift = 1, kControl = 2, kCommand = 4, kOption = 8, kEditShortcut = 16 };

// Virtual keys of the modifiers (and 0 for none).
enum VirtualModifier : uint32_t { kVkShift = 16, kVkControl = 17, kVkMenu = 18, kVkWin = 91 };

// The wire's key code to a virtual key; codes without a row come back
// unchanged. The shared key tables replace this when they are built.
uint32_t wireKeyToVirtualKey(uint32_t wireKey);

// The one modifier key pressed with the event: Command, else Control, else
// Shift; Option makes it Alt unless Command is held. A standard edit
// shortcut (bit 16 with A, C, F, V, X or Z) is taken as Control alone.
uint32_t modifierKeyFor(uint32_t modifiers, uint32_t wireKey);

// What one keyboard event injects.
struct KeyPlan {
  // The characters are typed as such (no Control or Alt held).
  bool useCharacters = false;
  // The modifier key is pressed around the key.
  bool useModifier = false;
  uint32_t virtualKey = 0;
  uint32_t modifierKey = 0;
  // X keysyms: the key's (of its character when useCharacters) and the
  // modifier's; 0 when none is known.
  uint32_t keysym = 0;
  uint32_t modifierKeysym = 0;
};
KeyPlan planKey(const std::string& characters, uint32_t wireKey, uint32_t modifiers);

// The X keysym of a virtual key; 0 when there is none.
uint32_t virtualKeyToKeysym(uint32_t virtualKey);
// The keysym of the first character of UTF-8 text; 0 for empty or broken
// text.
uint32_t characterKeysym(const std::string& utf8);

}  // namespace Director
