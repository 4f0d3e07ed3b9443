// Key codes of remote control. Keyboard events travel between presenter and
// director as macOS virtual key codes; this client works with Windows
// virtual-key codes, and its pages report the keys without a character
// (Escape, arrows, function keys) as codes from 256 up.
//
// Threads: plain functions over constant tables; any thread.
#pragma once

#include <cstdint>

namespace Director {

// macOS key code to Windows virtual-key code; codes without a row come back
// unchanged.
int32_t macKeyToWinKey(int32_t macKey);
// Windows virtual-key code to macOS key code; codes without a row come back
// unchanged.
int32_t winKeyToMacKey(int32_t winKey);
// A page's key code (a Windows virtual-key code, or one of the codes from
// 256 up for keys without a character) as a Windows virtual-key code; other
// codes come back unchanged.
int32_t pageKeyToWinKey(int32_t pageKey);
// A page's key code as the wire's macOS key code.
int32_t toDirectorKeyCode(int32_t pageKey);

}  // namespace Director
