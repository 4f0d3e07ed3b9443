// A control drawn anew between a mouse button's press on it and the
// release takes the click with it: the click goes to what is left around
// it, and the user's press does nothing. The Space key clicks a button on
// its release too, so it is held the same way. While a button or Space is
// held on a control, the part around it keeps its elements; once it is up,
// redrawLater draws everything again (after the click the release makes).
// holds(part): whether part is to keep its elements now.
// stop() ends the watch.
export function createPressHold(doc, win, redrawLater) {
  let pressed = null;
  let held = false;
  const press = (e) => {
    pressed = e.target?.closest?.('button, input, select, label, a, [data-action]') ?? null;
  };
  const release = () => {
    pressed = null;
    if (!held) return;
    held = false;
    win.setTimeout(redrawLater, 0);
  };
  const keyPress = (e) => { if (e.key === ' ' && !e.repeat && !e.defaultPrevented) press(e); };
  const keyRelease = (e) => { if (e.key === ' ') release(); };
  doc.addEventListener('mousedown', press, true);
  doc.addEventListener('mouseup', release, true);
  doc.addEventListener('keydown', keyPress, true);
  doc.addEventListener('keyup', keyRelease, true);
  // A button let go outside the window sends no release here.
  win.addEventListener?.('blur', release);
  return {
    holds(part) {
      if (!pressed || !part.contains(pressed)) return false;
      held = true;
      return true;
    },
    stop() {
      doc.removeEventListener('mousedown', press, true);
      doc.removeEventListener('mouseup', release, true);
      doc.removeEventListener('keydown', keyPress, true);
      doc.removeEventListener('keyup', keyRelease, true);
      win.removeEventListener?.('blur', release);
      pressed = null;
      held = false;
    },
  };
}
