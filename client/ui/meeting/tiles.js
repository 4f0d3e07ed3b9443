// The video tiles' own controls: the arrows that page through the videos
// when the meeting has more than the tiles show, the pin in a tile's
// caption (shown while the pointer or the focus is on the tile), the lock
// badge of the main tile with its countdown, a tile's double click, and the
// marks of a paused shared screen and of the video broadcaster.
//
// The picture of a tile is native and covers its element, so every control
// and mark sits in the caption bar or beside the grid, never on a picture.
//
// No DOM at import: the document is passed to createTiles.

export const TILES_TEXTS = Object.freeze([
  'Previous videos', 'Next videos', 'Pin %s', 'Pinned: click to unpin', 'Pinned for %1% s: click to keep pinned',
  'Paused', 'Broadcaster',
]);

const ICONS = Object.freeze({
  'prev': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M15 6l-6 6 6 6"/></svg>`,
  'next': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M9 6l6 6-6 6"/></svg>`,
  'up': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M6 15l6-6 6 6"/></svg>`,
  'down': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M6 9l6 6 6-6"/></svg>`,
  'pin': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M9 4h6l-1 6 3 3H7l3-3z"/><path d="M12 13v7"/></svg>`,
});

function format(text, ...args) {
  let i = 0;
  return String(text).replace(/%s/g, () => String(args[i++] ?? '')).replace(/%(\d+)%/g,
    (whole, n) => (args[n - 1] !== undefined ? String(args[n - 1]) : whole));
}

// The paging arrows for the layout state ("getState" of the video object):
// none unless the meeting offers more videos than the grid shows. The
// sidebar pages up and down, the gallery left and right; side: 'before' or
// 'after' the grid.
export function pagerMarkup(host, t, view, {vertical = false, side = 'after'} = {}) {
  if (!view?.has_more_slots) return '';
  const forward = side === 'after';
  const label = t(forward ? 'Next videos' : 'Previous videos');
  const name = vertical ? (forward ? 'down' : 'up') : (forward ? 'next' : 'prev');
  return host.html`<button type="button" class="tile-pager" id="${forward ? 'tiles-next' : 'tiles-prev'}" data-action="tiles-page" data-forward="${
    String(forward)}" aria-label="${label}" title="${label}">${ICONS[name](host)}</button>`;
}

// The marks a tile's caption carries: the video broadcaster, and on the
// shared screen's tile a pause of the share.
export function tileMarks(host, t, slot, view) {
  const marks = [];
  if (slot.broadcaster) marks.push(host.html`<span class="tile-mark" data-mark="broadcaster">${t('Broadcaster')}</span>`);
  if (slot.type === 'screen-sharing' && view?.screen_sharing && view.screen_sharing_paused) {
    marks.push(host.html`<span class="tile-mark" data-mark="paused" role="status">${t('Paused')}</span>`);
  }
  return marks;
}

// The pin of a tile's caption: on the main tile the lock badge while its
// attendee holds the lock (locked 1 to 100: pinned for good at 100, else
// the countdown of a timed pin); on the other tiles of the active
// speaker's view a pin that puts the attendee in the main tile for good.
// The own tile, fake tiles and the gallery have none (a double click in
// the gallery is the full screen).
export function pinMarkup(host, t, slot, {role, mode}) {
  if (!slot || slot.self || slot.type === 'fake' || !slot.type || slot.streamId === 256) return '';
  if (role === 'main') {
    const locked = Number(slot.locked) || 0;
    if (locked <= 0) return '';
    const label = locked >= 100 ? t('Pinned: click to unpin')
      : format(t('Pinned for %1% s: click to keep pinned'), Math.ceil((locked * 20) / 100));
    return host.html`<button type="button" class="tile-pin" data-action="tile-lock" data-stream="${slot.streamId}" aria-pressed="${
      String(locked >= 100)}" data-locked="${locked}" aria-label="${label}" title="${label}" style="--lock: ${locked}%">${
      ICONS.pin(host)}</button>`;
  }
  if (role !== 'grid' || mode !== 'as' || slot.type === 'screen-sharing') return '';
  const label = format(t('Pin %s'), slot.name);
  return host.html`<button type="button" class="tile-pin" data-action="tile-pin" data-stream="${slot.streamId}" data-attendee="${
    slot.attendeeId}" aria-pressed="false" aria-label="${label}" title="${label}">${ICONS.pin(host)}</button>`;
}

// What a pin asked for is done once the main tile shows the attendee: a
// double click puts it there with a timed lock, and the lock's own click
// then keeps it. The step due for the layout read: 'keep' (click the main
// tile's lock), 'done' (nothing more to do) or 'wait'.
export function pinStep(wanted, layout) {
  const main = layout?.main;
  if (!wanted || !main || main.attendeeId !== wanted) return 'wait';
  const locked = Number(main.locked) || 0;
  if (locked >= 100) return 'done';
  return locked > 0 ? 'keep' : 'wait';
}

// The slot object now in that place of the layout: role ('main',
// 'preview' or 'grid') and stream number. The video controller moves its
// slots between the places as the layout changes, so a click asks the
// layout afresh ("getSlotsLayout2") rather than use an object read before.
export async function slotObjectAt(video, role, stream) {
  const map = video ? await video.getSlotsLayout2() : null;
  if (!map) return null;
  const part = map.mode === 'as' ? map.as : map.mode === 'compact' ? map.compact : null;
  const gallery = map.mode === 'gallery' ? map.gallery : map.as?.gallery;
  const candidates = role === 'main' ? [part?.main] : role === 'preview' ? [part?.preview] : gallery?.slots || [];
  const numbers = await Promise.all(candidates.map((c) => (c ? c.streamId : undefined)));
  const at = numbers.findIndex((n) => String(n) === String(stream));
  return at >= 0 ? candidates[at] : null;
}

// The tiles' clicks on the stage inside doc: the arrows rewind the videos,
// the pins and a double click go to the slot's object. follow(layout,
// videoObject) after each read of the layout; stop() ends the watch.
export function createTiles({doc, refresh = () => {}, report = () => {}, now = () => Date.now()}) {
  let video = null;
  let layout = null;
  // The attendee a pin waits for, and until when.
  let wanted = null;
  let wantedUntil = 0;
  const onStage = (e) => e.target?.closest?.('#meeting-stage');
  const objectOf = (tile) => slotObjectAt(video, tile.dataset.role, tile.dataset.stream);

  async function page(forward) {
    if (!video) return;
    await video.rewind(forward);
    refresh();
  }
  async function pin(tile, attendee) {
    const object = await objectOf(tile);
    if (!object) return;
    wanted = attendee;
    wantedUntil = now() + 20000;
    await object.onDoubleClick();
    refresh();
  }
  async function lock(stream) {
    const object = await slotObjectAt(video, 'main', stream);
    if (!object) return;
    wanted = null;
    await object.onLockClick();
    refresh();
  }
  function onClick(e) {
    if (!onStage(e)) return;
    const button = e.target.closest('button[data-action^="tile"]');
    if (!button || button.disabled) return;
    const action = button.dataset.action;
    const run = action === 'tiles-page' ? page(button.dataset.forward === 'true')
      : action === 'tile-pin' ? pin(button.closest('.tile'), button.dataset.attendee)
        : action === 'tile-lock' ? lock(button.dataset.stream) : null;
    run?.catch(report);
  }
  function onDoubleClick(e) {
    if (!onStage(e) || e.target.closest('button')) return;
    const tile = e.target.closest('.tile[data-stream]');
    if (!tile) return;
    objectOf(tile).then((object) => (object ? Promise.resolve(object.onDoubleClick()).then(refresh) : undefined))
      .catch(report);
  }
  doc.addEventListener('click', onClick);
  doc.addEventListener('dblclick', onDoubleClick);
  return {
    follow(read, videoObject) {
      layout = read;
      video = videoObject || null;
      if (wanted && now() > wantedUntil) wanted = null;
      const step = pinStep(wanted, read);
      if (step === 'done') wanted = null;
      if (step === 'keep') lock(String(read.main.streamId)).catch(report);
    },
    get layout() { return layout; },
    stop() {
      doc.removeEventListener('click', onClick);
      doc.removeEventListener('dblclick', onDoubleClick);
      video = null;
      wanted = null;
    },
  };
}
