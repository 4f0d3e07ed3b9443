// What the meeting's boxes with pages of their own share: their texts,
// translated once per showing; the events they follow while shown; the
// button a click hit; the box's title.
//
// No DOM at import.

// t: the modal box's translation (async). load() before the first draw;
// tr(text) then answers at once (the text itself until loaded).
export function boxTexts(t, list) {
  let map = null;
  return {
    async load() {
      map ||= new Map(await Promise.all(list.map(async (s) => [s, await t(s)])));
    },
    tr: (s) => map?.get(s) ?? s,
  };
}

// Follows the host's events while the box is shown; answers the unfollow.
export function follow(host, handlers) {
  const pairs = Object.entries(handlers);
  for (const [name, fn] of pairs) host.on(name, fn);
  return () => { for (const [name, fn] of pairs) host.off(name, fn); };
}

// The enabled action button a click hit, or null.
export function actionButton(e) {
  const button = e.target.closest?.('button[data-box-action]');
  return button && !button.disabled ? button : null;
}

export function setTitle(doc, text) {
  const title = doc.getElementById('modal-title');
  if (title) title.textContent = text;
}

// A failure of an event's work goes to the page's error handler.
export const report = (e) => queueMicrotask(() => { throw e; });
