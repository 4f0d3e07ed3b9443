// The shortcut fields' reading of a key event, without a DOM: the key's
// code (the event's physical "code", as a Windows virtual-key number) and
// the modifier bits (1 the Windows key, 2 Alt, 4 Ctrl, 8 Shift).

const NAMED = Object.freeze({
  Space: 0x20, Tab: 0x09, Enter: 0x0D, Backspace: 0x08, Insert: 0x2D, Delete: 0x2E,
  Home: 0x24, End: 0x23, PageUp: 0x21, PageDown: 0x22,
  ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27, ArrowDown: 0x28,
  Minus: 0xBD, Equal: 0xBB, BracketLeft: 0xDB, BracketRight: 0xDD, Backslash: 0xDC,
  Semicolon: 0xBA, Quote: 0xDE, Comma: 0xBC, Period: 0xBE, Slash: 0xBF, Backquote: 0xC0,
  NumpadMultiply: 0x6A, NumpadAdd: 0x6B, NumpadSubtract: 0x6D, NumpadDecimal: 0x6E, NumpadDivide: 0x6F,
});

const MODIFIER_CODES = new Set(['ShiftLeft', 'ShiftRight', 'ControlLeft', 'ControlRight', 'AltLeft', 'AltRight',
  'MetaLeft', 'MetaRight', 'OSLeft', 'OSRight', 'CapsLock', 'NumLock', 'ScrollLock', 'Fn', 'AltGraph']);

// The key's code for an event's "code"; 0 for a key without one, null for
// a modifier alone (the field waits for the key that goes with it).
export function keyCode(code) {
  const text = String(code ?? '');
  if (MODIFIER_CODES.has(text)) return null;
  let m = /^Key([A-Z])$/.exec(text);
  if (m) return m[1].charCodeAt(0);
  m = /^Digit([0-9])$/.exec(text);
  if (m) return 0x30 + Number(m[1]);
  m = /^Numpad([0-9])$/.exec(text);
  if (m) return 0x60 + Number(m[1]);
  m = /^F([1-9]|1[0-9]|2[0-4])$/.exec(text);
  if (m) return 0x6F + Number(m[1]);
  return Object.hasOwn(NAMED, text) ? NAMED[text] : 0;
}

export function modifierBits(e) {
  return (e.metaKey ? 1 : 0) | (e.altKey ? 2 : 0) | (e.ctrlKey ? 4 : 0) | (e.shiftKey ? 8 : 0);
}

// Keys the field leaves to the window: Tab (and Shift+Tab) moves on, Escape
// closes, both without modifiers other than Shift.
export function passesThrough(e) {
  const others = e.metaKey || e.altKey || e.ctrlKey;
  return !others && (e.key === 'Tab' || e.key === 'Escape');
}
