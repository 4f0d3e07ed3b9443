// The unread count the program shows outside its window (the tray icon's
// badge, the dock's count and the window's urgency hint): the chats with
// unread messages and the phone's new items together, handed to the screen
// object whenever the sum changes.
//
// No DOM at import.

// The sum of the counts; what is not a count counts 0.
export function unreadTotal(...counts) {
  return counts.reduce((sum, n) => sum + (Number.isFinite(Number(n)) && Number(n) > 0 ? Math.trunc(Number(n)) : 0), 0);
}

// screen: the screen object. show(...counts) hands the sum on when it
// differs from the last one handed on.
export function createUnreadCount(screen) {
  let shown = null;
  return {
    show(...counts) {
      const total = unreadTotal(...counts);
      if (total === shown) return false;
      shown = total;
      // After the event being handled, whose call the window is still in.
      Promise.resolve().then(() => screen.setCounterIcon(total)).catch(() => {});
      return true;
    },
    get shown() { return shown; },
  };
}
