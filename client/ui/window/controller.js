// The main windows' controller: the caption is the program's name, and the
// window switches between the normal and the compact mode (sizes in dip).
// Each main window page declares the sizes of the mode it starts in on its
// root element (window-width, window-min-width, ...), which the native window
// applies before it is first shown.

export const MODES = Object.freeze({
  normal: Object.freeze({minWidth: 800, minHeight: 600, width: 1024, height: 768}),
  compact: Object.freeze({minWidth: 200, minHeight: 113, width: 300, height: 190}),
});

// backend: from backend.js; doc: the document (its title is the caption);
// applySize(mode, sizes): resizes the window. The first switch to a mode
// applies its first size; later switches keep the user's size for the mode.
export function createWindowController({backend, doc, applySize}) {
  doc.title = String(backend.appName ?? '');
  const seen = new Set();
  let mode = null;
  return {
    get mode() { return mode; },
    setMode(next) {
      if (!Object.hasOwn(MODES, next) || next === mode) return false;
      const sizes = MODES[next];
      applySize(next, seen.has(next)
          ? {minWidth: sizes.minWidth, minHeight: sizes.minHeight}
          : {...sizes});
      seen.add(next);
      mode = next;
      return true;
    },
  };
}
