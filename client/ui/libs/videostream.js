// Native video over the page: every element carrying the behaviour
// "ucc-video-stream" (in its style attribute) whose data-src names a stream
// number is bound to that stream through the page powers (and stays bound
// while it is in the document and keeps its data-src), and its window
// rectangle is reported whenever the layout may have moved it: on changes of
// the document, resizes and scrolls, at most once per frame. The native side
// draws the stream's picture at that place, above the page.
//
// The page's layering holds for the native pictures: with each rectangle go
// the rectangles of the page's layers that stand above the element (menus,
// list boxes, dialogs, tooltips, alerts and status bars by their roles,
// popovers, other bound elements, and whatever a page marks
// data-covers-video), each cut to the element's rectangle; the native side
// leaves them out of the picture, so that the page shows (and is clicked)
// there. Whether a layer stands above is the page's own answer: the order of
// the two in the hit test at the middle of their overlap (an element the hit
// test does not see counts by its nearest ancestor it sees); where it sees
// neither (pointer-events none, an inert part of the page), the one later in
// the document stands above.
//
// The rectangle is the element's whole box, which may reach past the
// window's edges, so that the picture keeps its size and place as the
// element scrolls; with it, when not all of the box is seen, goes the part
// that is: the box within the viewport and within every box around it that
// clips what overflows it (a scrolling panel, a frame with overflow hidden),
// and the native side shows the picture there only. An element that is
// hidden (no boxes, display none, visibility hidden), scrolled out of its
// clipping boxes or wholly under one layer reports an empty rectangle. A removed element is unbound, and so is a hidden one
// while another element of its stream shows. ("src" itself is not used:
// WebKit would fetch it.)
//
// Imports without a DOM: the document, the window and the powers are passed.

const SELECTOR = '[data-src][style*="ucc-video-stream"]';
// The behaviours of a video element that the native side runs as well: its
// picture for saving, and the pointer and keys over it.
const NATIVE_BEHAVIOURS = ['image-provider', 'whiteboard'];
export const LAYERS = '[data-covers-video], [role="menu"], [role="listbox"], [role="dialog"], [role="alertdialog"], ' +
  '[role="tooltip"], [role="alert"], [role="status"], [popover], dialog[open]';

// The number a data-src text names: leading blanks, an optional "-", the
// digits up to the first other character; -1 for none.
export function streamNumber(text) {
  const m = /^\s*(-?)(\d*)/.exec(String(text ?? ''));
  if (!m || String(text ?? '').trim() === '') return -1;
  const value = Number(m[2] || '0');
  if (!Number.isSafeInteger(value) || value > 2147483647) return -1;
  return m[1] ? -value : value;
}

function isShown(el, win) {
  if (!el.isConnected) return false;
  if (typeof el.getClientRects === 'function' && el.getClientRects().length === 0) return false;
  const style = win.getComputedStyle ? win.getComputedStyle(el) : null;
  return !(style && (style.visibility === 'hidden' || style.display === 'none'));
}

// A rectangle (left, top, right, bottom) in whole pixels.
function wholeRect(left, top, right, bottom) {
  const x = Math.round(left), y = Math.round(top);
  return {x, y, width: Math.round(right) - x, height: Math.round(bottom) - y};
}

// The element's box in whole pixels, wherever it is.
export function boxOf(el) {
  const r = el.getBoundingClientRect();
  return wholeRect(r.left, r.top, r.right, r.bottom);
}

// The part of the window in which the element can be seen: the viewport
// within the padding box of every ancestor whose overflow clips (on each
// axis whose overflow is not visible). Only the ancestors its containing
// blocks pass through count: an absolutely placed element is not clipped by
// those below its positioned ancestor, a fixed one by none but a transformed
// one. The root and the body clip as the viewport. Null when nothing is left.
export function clipRectOf(el, win) {
  let left = 0, top = 0, right = win.innerWidth, bottom = win.innerHeight;
  const styleOf = (e) => (win.getComputedStyle ? win.getComputedStyle(e) : null) ?? {};
  const contains = (s) => (s.transform ?? 'none') !== 'none' || (s.filter ?? 'none') !== 'none' ||
    (s.perspective ?? 'none') !== 'none';
  const doc = el.ownerDocument;
  let position = styleOf(el).position ?? 'static';
  for (let a = el.parentElement; a && a !== doc?.documentElement && a !== doc?.body; a = a.parentElement) {
    const s = styleOf(a);
    const positioned = (s.position ?? 'static') !== 'static';
    if (position === 'fixed' && !contains(s)) continue;
    if (position === 'absolute' && !positioned && !contains(s)) continue;
    position = s.position ?? 'static';
    const clipsX = (s.overflowX ?? 'visible') !== 'visible';
    const clipsY = (s.overflowY ?? 'visible') !== 'visible';
    if (!clipsX && !clipsY) continue;
    // The padding box: inside the borders, without the scroll bars.
    const r = a.getBoundingClientRect();
    const x = r.left + (a.clientLeft ?? 0), y = r.top + (a.clientTop ?? 0);
    if (clipsX) {
      left = Math.max(left, x);
      right = Math.min(right, x + (a.clientWidth ?? r.right - r.left));
    }
    if (clipsY) {
      top = Math.max(top, y);
      bottom = Math.min(bottom, y + (a.clientHeight ?? r.bottom - r.top));
    }
    if (right <= left || bottom <= top) return null;
  }
  const clip = wholeRect(left, top, right, bottom);
  return clip.width > 0 && clip.height > 0 ? clip : null;
}

// The part of the element's box that can be seen (clipRectOf), in whole
// pixels; null when nothing of it shows.
export function visibleRect(el, win) {
  const clip = clipRectOf(el, win);
  return clip && overlap(boxOf(el), clip);
}

// The overlap of two rectangles, null when they do not overlap.
export function overlap(a, b) {
  const x = Math.max(a.x, b.x);
  const y = Math.max(a.y, b.y);
  const right = Math.min(a.x + a.width, b.x + b.width);
  const bottom = Math.min(a.y + a.height, b.y + b.height);
  return right > x && bottom > y ? {x, y, width: right - x, height: bottom - y} : null;
}

// The native behaviours the element's style names after "behavior:", in
// that order; empty for a plain video.
export function nativeBehaviours(style) {
  const m = /(?:^|;)\s*behavior\s*:([^;]*)/.exec(String(style ?? ''));
  const names = m ? m[1].trim().split(/\s+/) : [];
  return NATIVE_BEHAVIOURS.filter((name) => names.includes(name));
}

// Whether the layer stands above the element where they overlap (at).
function standsAbove(doc, layer, el, at) {
  const stack = typeof doc.elementsFromPoint === 'function'
    ? doc.elementsFromPoint(at.x + at.width / 2, at.y + at.height / 2) : [];
  const inLayer = stack.findIndex((e) => layer.contains(e));
  if (inLayer >= 0) {
    const inElement = stack.findIndex((e) => e === el || el.contains(e) || e.contains(el));
    return inElement < 0 || inLayer < inElement;
  }
  // Node.DOCUMENT_POSITION_FOLLOWING: the layer comes later.
  return typeof el.compareDocumentPosition !== 'function' || Boolean(el.compareDocumentPosition(layer) & 4);
}

export function createVideoStreams({host, doc = globalThis.document, win = globalThis}) {
  const bound = new Map();  // element -> {id, place, number}
  let nextId = 1;
  let pending = false;
  let stopped = false;

  // The part of the element that shows, empty when none does.
  function placeOf(el) {
    const rect = isShown(el, win) ? visibleRect(el, win) : null;
    return rect ?? {x: 0, y: 0, width: 0, height: 0};
  }

  // The shown layers that may stand above elements, with their rectangles.
  function shownLayers(elements, places) {
    const out = [];
    for (const layer of doc.querySelectorAll(LAYERS)) {
      const rect = isShown(layer, win) ? visibleRect(layer, win) : null;
      if (rect) out.push({layer, rect});
    }
    for (const el of elements) if (places.get(el).width > 0) out.push({layer: el, rect: places.get(el)});
    return out;
  }

  // The parts of the element's place under layers that stand above it, in
  // the window's coordinates; the place itself empty when one layer covers
  // it whole.
  function cutsOf(el, place, layers) {
    const cuts = [];
    if (place.width === 0) return cuts;
    for (const {layer, rect} of layers) {
      if (layer === el || layer.contains(el) || el.contains(layer)) continue;
      const at = overlap(place, rect);
      if (!at || !standsAbove(doc, layer, el, at)) continue;
      if (at.width === place.width && at.height === place.height) {
        place.width = place.height = place.x = place.y = 0;
        return [];
      }
      // One inside a cut already made (a thumbnail in its dialog) adds nothing.
      if (!cuts.some((c) => overlap(c, at)?.width === at.width && overlap(c, at)?.height === at.height)) cuts.push(at);
    }
    return cuts;
  }

  function update() {
    pending = false;
    if (stopped) return;
    const now = new Set(doc.querySelectorAll(SELECTOR));
    // The engine rewrites a style attribute that scripts change through
    // el.style, dropping the behaviour it does not know: a bound element
    // stays bound while it is in the document and names a stream.
    for (const el of bound.keys())
      if (el.isConnected && el.getAttribute('data-src') !== null) now.add(el);
    // A stream that draws into one destination only takes the one bound
    // last, and an unbind leaves it none: an element that shows nothing is
    // not bound while another element of its stream shows, and the elements
    // left of a stream one of whose elements went are bound again.
    const places = new Map();
    for (const el of now) places.set(el, placeOf(el));
    const layers = shownLayers(now, places);
    const cuts = new Map();
    for (const el of now) cuts.set(el, cutsOf(el, places.get(el), layers));
    const showing = new Set();
    for (const el of now) if (places.get(el).width > 0) showing.add(streamNumber(el.getAttribute('data-src')));
    for (const el of [...now])
      if (places.get(el).width === 0 && showing.has(streamNumber(el.getAttribute('data-src')))) now.delete(el);
    const left = new Set();
    for (const [el, entry] of bound) {
      if (now.has(el)) continue;
      bound.delete(el);
      host.unbindVideo(entry.id);
      left.add(entry.number);
    }
    for (const [el, entry] of bound) {
      if (!left.has(entry.number)) continue;
      bound.delete(el);
      host.unbindVideo(entry.id);
    }
    for (const el of now) {
      let entry = bound.get(el);
      if (!entry) {
        entry = {id: nextId++, place: '', number: streamNumber(el.getAttribute('data-src'))};
        bound.set(el, entry);
        const extra = nativeBehaviours(el.getAttribute('style'));
        if (extra.length) host.bindVideo(entry.id, entry.number, extra.join(' '));
        else host.bindVideo(entry.id, entry.number);
      }
      // The whole box, and the part seen when that is less.
      const seen = places.get(el);
      const p = seen.width > 0 ? boxOf(el) : seen;
      const clipped = seen.x !== p.x || seen.y !== p.y || seen.width !== p.width || seen.height !== p.height;
      const clip = clipped ? [seen.x, seen.y, seen.width, seen.height] : null;
      const cut = cuts.get(el).flatMap((r) => [r.x, r.y, r.width, r.height]);
      const key = `${p.x},${p.y},${p.width},${p.height}:${cut.join()}:${clip?.join() ?? ''}`;
      if (key === entry.place) continue;
      entry.place = key;
      if (clip) host.placeVideo(entry.id, p.x, p.y, p.width, p.height, cut, clip);
      else host.placeVideo(entry.id, p.x, p.y, p.width, p.height, cut);
    }
  }

  function schedule() {
    if (pending || stopped) return;
    pending = true;
    win.requestAnimationFrame(update);
  }

  const mutations = win.MutationObserver ? new win.MutationObserver(schedule) : null;
  mutations?.observe(doc.documentElement ?? doc, {subtree: true, childList: true, attributes: true});
  const resizes = win.ResizeObserver ? new win.ResizeObserver(schedule) : null;
  win.addEventListener('resize', schedule);
  doc.addEventListener('scroll', schedule, true);
  // Transitions and animations move elements without a mutation.
  doc.addEventListener('transitionend', schedule, true);
  doc.addEventListener('animationend', schedule, true);
  schedule();

  return {
    // Runs a check at the next frame.
    refresh: schedule,
    // Runs it now.
    update,
    // Watches an element's size as well (the observers see the document).
    observe(el) { resizes?.observe(el); },
    stop() {
      stopped = true;
      mutations?.disconnect();
      resizes?.disconnect();
      win.removeEventListener('resize', schedule);
      doc.removeEventListener('scroll', schedule, true);
      for (const entry of bound.values()) host.unbindVideo(entry.id);
      bound.clear();
    },
  };
}
