import {test} from 'node:test';
import assert from 'node:assert/strict';

import {LAYERS, clipRectOf, createVideoStreams, nativeBehaviours, overlap, streamNumber} from '../libs/videostream.js';

// A document of plain records: elements with a rectangle and a shown flag.
let made = 0;
function fakeElement(attrs, rect, shown = true) {
  return {
    attrs, rect, shown, isConnected: true,
    getAttribute(name) { return this.attrs[name] ?? null; },
    getBoundingClientRect() {
      const [x, y, w, h] = this.rect;
      return {left: x, top: y, right: x + w, bottom: y + h};
    },
    getClientRects() { return this.shown ? [1] : []; },
    children: [],
    contains(other) { return other === this || this.children.some((c) => c.contains(other)); },
    // Made later, later in the document.
    order: ++made,
    compareDocumentPosition(other) { return other.order > this.order ? 4 : 2; },
  };
}

function fakePage() {
  const frames = [];
  const listeners = {};
  const doc = {
    elements: [],
    layers: [],
    querySelectorAll(sel) {
      if (sel === LAYERS) return this.layers;
      return this.elements.filter((e) => e.attrs['data-src'] !== undefined && /ucc-video-stream/.test(e.attrs.style ?? ''));
    },
    addEventListener(name, fn) { listeners[name] = fn; },
    removeEventListener() {},
  };
  const win = {
    innerWidth: 800, innerHeight: 600,
    requestAnimationFrame(fn) { frames.push(fn); },
    getComputedStyle(el) { return {visibility: el.visibility ?? 'visible', display: 'block', ...el.css}; },
    addEventListener(name, fn) { listeners[name] = fn; },
    removeEventListener() {},
  };
  const calls = [];
  const host = {
    bindVideo: (...a) => calls.push(['bind', ...a]),
    placeVideo: (...a) => calls.push(['place', ...a]),
    unbindVideo: (...a) => calls.push(['unbind', ...a]),
  };
  const runFrames = () => { while (frames.length) frames.shift()(); };
  return {doc, win, host, calls, frames, listeners, runFrames};
}

test('a data-src text names the stream as the native side reads it', () => {
  const cases = [[' 42', 42], ['-3', -3], ['12ab', 12], [null, -1], ['', -1], ['  ', -1], ['x', 0],
    ['99999999999', -1]];
  for (const [text, n] of cases) assert.equal(streamNumber(text), n, String(text));
});

test('the native behaviours of a video element go with its binding', () => {
  const cases = [
    ['behavior: ucc-video-stream video image-provider whiteboard', ['image-provider', 'whiteboard']],
    ['left: 0; behavior: whiteboard ucc-video-stream', ['whiteboard']],
    ['behavior: ucc-video-stream video', []],
    // Only the behavior property counts, and whole names.
    ['background: url(whiteboard.png); behavior: ucc-video-stream', []],
    ['behavior: ucc-video-stream whiteboards', []],
    [null, []],
  ];
  for (const [style, names] of cases) assert.deepEqual(nativeBehaviours(style), names, String(style));

  const p = fakePage();
  const board = fakeElement({'data-src': '500', style: 'behavior: ucc-video-stream video image-provider whiteboard'},
    [0, 0, 400, 300]);
  p.doc.elements.push(board);
  createVideoStreams({host: p.host, doc: p.doc, win: p.win});
  p.runFrames();
  assert.deepEqual(p.calls, [['bind', 1, 500, 'image-provider whiteboard'], ['place', 1, 0, 0, 400, 300, []]]);
});

test('bound elements report their box, and the part the viewport shows, once per frame and go when removed', () => {
  const p = fakePage();
  const video = fakeElement({'data-src': '3', style: 'behavior: ucc-video-stream video'}, [10, 20, 320, 180]);
  const plain = fakeElement({'data-src': '4', style: 'color: red'}, [0, 0, 10, 10]);
  p.doc.elements.push(video, plain);
  const streams = createVideoStreams({host: p.host, doc: p.doc, win: p.win});
  p.runFrames();
  assert.deepEqual(p.calls, [['bind', 1, 3], ['place', 1, 10, 20, 320, 180, []]]);

  // Many changes within one frame: one check.
  p.calls.length = 0;
  video.rect = [700, 500, 320, 180];
  p.listeners.resize();
  p.listeners.scroll();
  assert.equal(p.frames.length, 1);
  p.runFrames();
  assert.deepEqual(p.calls, [['place', 1, 700, 500, 320, 180, [], [700, 500, 100, 100]]]);

  // Nothing moved: nothing reported.
  p.calls.length = 0;
  p.listeners.scroll();
  p.runFrames();
  assert.deepEqual(p.calls, []);

  // Hidden, covered, shown again.
  const cases = [
    [() => { video.shown = false; }, [['place', 1, 0, 0, 0, 0, []]]],
    [() => { video.shown = true; }, [['place', 1, 700, 500, 320, 180, [], [700, 500, 100, 100]]]],
    [() => { p.doc.layers.push(fakeElement({'data-covers-video': ''}, [0, 0, 800, 600])); }, [['place', 1, 0, 0, 0, 0, []]]],
    [() => { p.doc.layers[0].shown = false; }, [['place', 1, 700, 500, 320, 180, [], [700, 500, 100, 100]]]],
    [() => { video.visibility = 'hidden'; }, [['place', 1, 0, 0, 0, 0, []]]],
    [() => { video.rect = [-50, -50, 100, 100]; video.visibility = 'visible'; },
      [['place', 1, -50, -50, 100, 100, [], [0, 0, 50, 50]]]],
    // A script's style change drops the behaviour from the attribute: still bound.
    [() => { video.attrs.style = 'left: 0px'; video.rect = [0, 0, 100, 100]; }, [['place', 1, 0, 0, 100, 100, []]]],
    [() => { video.isConnected = false; }, [['unbind', 1]]],
  ];
  for (const [change, expected] of cases) {
    p.calls.length = 0;
    change();
    p.listeners.scroll();
    p.runFrames();
    assert.deepEqual(p.calls, expected);
  }
  // A new element gets a new id; stop unbinds what is left.
  p.calls.length = 0;
  p.doc.elements.splice(0, 1);
  p.doc.elements.push(fakeElement({'data-src': ' 256', style: 'behavior: ucc-video-stream'}, [0, 0, 64, 48]));
  streams.update();
  streams.stop();
  assert.deepEqual(p.calls, [['bind', 2, 256], ['place', 2, 0, 0, 64, 48, []], ['unbind', 2]]);
});

// Streams that draw into one destination take the one bound last, and an
// unbind of any of their elements leaves them none: the shown element of a
// stream is the one bound last.
test('a hidden element gives way to a shown one of its stream, and an unbind binds the others again', () => {
  const p = fakePage();
  const style = 'behavior: ucc-video-stream';
  const slot = fakeElement({'data-src': '300', style}, [16, 16, 640, 360]);
  const tile = fakeElement({'data-src': '300', style}, [0, 0, 0, 0], false);
  const other = fakeElement({'data-src': '3', style}, [0, 0, 0, 0], false);
  const cases = [
    ['a shown element alone', () => p.doc.elements.push(slot), [['bind', 1, 300], ['place', 1, 16, 16, 640, 360, []]]],
    ['a hidden one of the same stream comes: not bound; one of another stream is', () => p.doc.elements.push(tile, other),
      [['bind', 2, 3], ['place', 2, 0, 0, 0, 0, []]]],
    ['the shown one goes: the hidden one is bound', () => {
      p.doc.elements.splice(p.doc.elements.indexOf(slot), 1);
      slot.isConnected = false;
    },
      [['unbind', 1], ['bind', 3, 300], ['place', 3, 0, 0, 0, 0, []]]],
    ['a shown one comes back: the hidden one goes first', () => {
      p.doc.elements.push(slot);
      slot.isConnected = true;
    },
      [['unbind', 3], ['bind', 4, 300], ['place', 4, 16, 16, 640, 360, []]]],
    ['two shown, then one of them goes: the other is bound again', () => {
      tile.shown = true;
      tile.rect = [0, 400, 160, 90];
    }, [['bind', 5, 300], ['place', 5, 0, 400, 160, 90, []]]],
    ['', () => {
      p.doc.elements.splice(p.doc.elements.indexOf(tile), 1);
      tile.isConnected = false;
    }, [['unbind', 5], ['unbind', 4], ['bind', 6, 300], ['place', 6, 16, 16, 640, 360, []]]],
  ];
  const streams = createVideoStreams({host: p.host, doc: p.doc, win: p.win});
  for (const [label, change, expected] of cases) {
    p.calls.length = 0;
    change();
    streams.update();
    assert.deepEqual(p.calls, expected, label);
  }
});

// What the page draws above a bound element is left out of its picture:
// each layer that the hit test puts above it, cut to its place; a layer that
// holds the element (a dialog with its thumbnails) or stands below it cuts
// nothing, and one that covers it whole hides it.
test('the layers above a bound element are cut out of its place, by the page\'s own stacking', () => {
  const p = fakePage();
  const style = 'behavior: ucc-video-stream';
  const main = fakeElement({'data-src': '3', style}, [0, 0, 640, 360]);
  const menu = fakeElement({role: 'menu'}, [100, 300, 220, 120]);
  const dialog = fakeElement({role: 'dialog'}, [200, 100, 400, 200]);
  const thumb = fakeElement({'data-src': '350', style}, [220, 120, 160, 90]);
  dialog.children.push(thumb);
  const below = fakeElement({role: 'status'}, [0, 0, 50, 50]);
  const preview = fakeElement({'data-src': '256', style}, [480, 250, 160, 90]);
  // The hit test: the preview over the main picture, the status line under
  // it, everything else above.
  const hitTest = (x, y) => {
    const at = (e) => { const r = e.getBoundingClientRect(); return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
    const order = [menu, dialog, thumb, preview, main, below];
    return order.filter((e) => e.shown && at(e));
  };
  p.doc.elementsFromPoint = hitTest;
  p.doc.elements.push(main);
  const streams = createVideoStreams({host: p.host, doc: p.doc, win: p.win});
  // The last place each id was given.
  const last = {};
  const cases = [
    ['alone', () => {}, {1: [0, 0, 640, 360, []]}],
    ['a menu over its lower edge', () => p.doc.layers.push(menu), {1: [0, 0, 640, 360, [100, 300, 220, 60]]}],
    ['a dialog with a thumbnail: the dialog is cut from the picture, not from its own thumbnail', () => {
      p.doc.layers.push(dialog);
      p.doc.elements.push(thumb);
    }, {1: [0, 0, 640, 360, [100, 300, 220, 60, 200, 100, 400, 200]], 2: [220, 120, 160, 90, []]}],
    ['the menu closes, the dialog goes', () => {
      menu.shown = false;
      dialog.shown = false;
      thumb.isConnected = false;
      p.doc.elements.splice(p.doc.elements.indexOf(thumb), 1);
    }, {1: [0, 0, 640, 360, []]}],
    ['a layer below the picture cuts nothing', () => p.doc.layers.push(below), {1: [0, 0, 640, 360, []]}],
    ['a bound element over another is cut from it', () => p.doc.elements.push(preview),
      {1: [0, 0, 640, 360, [480, 250, 160, 90]], 3: [480, 250, 160, 90, []]}],
    ['a layer the hit test does not see stands above', () => {
      const tip = fakeElement({role: 'tooltip'}, [10, 10, 40, 20]);
      p.doc.layers.push(tip);
    }, {1: [0, 0, 640, 360, [10, 10, 40, 20, 480, 250, 160, 90]]}],
    // (The status line, made after the picture, now stands above it too; the
    // tooltip inside it adds no cut of its own.)
    ['an inert stage: where the hit test sees neither picture, the later one stands above', () => {
      p.doc.elementsFromPoint = () => [];
    }, {1: [0, 0, 640, 360, [0, 0, 50, 50, 480, 250, 160, 90]], 3: [480, 250, 160, 90, []]}],
    ['a layer over all of it hides it', () => {
      p.doc.elementsFromPoint = hitTest;
      menu.shown = true;
      menu.rect = [0, 0, 800, 600];
    }, {1: [0, 0, 0, 0, []], 3: [0, 0, 0, 0, []]}],
  ];
  for (const [label, change, expected] of cases) {
    change();
    p.calls.length = 0;
    streams.update();
    for (const c of p.calls) if (c[0] === 'place') last[c[1]] = c.slice(2);
    for (const [id, want] of Object.entries(expected)) assert.deepEqual(last[id], want, label);
  }
  assert.deepEqual(overlap({x: 0, y: 0, width: 10, height: 10}, {x: 10, y: 0, width: 5, height: 5}), null);
});

// A bound element inside boxes that clip what overflows them (a scrolling
// panel under a window's header, a frame with overflow hidden) shows only
// within them: its whole box goes with the part seen, and nothing when it
// has scrolled out of them.
test('an element in a scrolling panel reports the part inside the panel, and nothing once scrolled out', () => {
  const p = fakePage();
  // The panel from y 100 to 500 under an 800 by 100 header, a 12-pixel
  // scroll bar at its right; the preview's frame clips as well.
  const panel = fakeElement({}, [0, 100, 800, 400]);
  Object.assign(panel, {css: {overflowX: 'hidden', overflowY: 'auto'}, clientLeft: 0, clientTop: 0,
    clientWidth: 788, clientHeight: 400});
  const frame = fakeElement({}, [40, 200, 320, 180]);
  Object.assign(frame, {css: {overflowX: 'hidden', overflowY: 'hidden'}, parentElement: panel});
  const preview = fakeElement({'data-src': '256', style: 'behavior: ucc-video-stream'}, [40, 200, 320, 180]);
  preview.parentElement = frame;
  p.doc.elements.push(preview);
  const streams = createVideoStreams({host: p.host, doc: p.doc, win: p.win});
  const scrollTo = (x, y) => {
    frame.rect = [x, y, 320, 180];
    preview.rect = [x, y, 320, 180];
  };
  const cases = [
    ['inside the panel', () => scrollTo(40, 200), [['bind', 1, 256], ['place', 1, 40, 200, 320, 180, []]]],
    ['its top under the header', () => scrollTo(40, 40), [['place', 1, 40, 40, 320, 180, [], [40, 100, 320, 120]]]],
    ['its bottom past the panel', () => scrollTo(40, 420), [['place', 1, 40, 420, 320, 180, [], [40, 420, 320, 80]]]],
    ['beside the scroll bar', () => scrollTo(600, 200), [['place', 1, 600, 200, 320, 180, [], [600, 200, 188, 180]]]],
    ['scrolled out above the panel, still in the window', () => scrollTo(40, -90), [['place', 1, 0, 0, 0, 0, []]]],
    ['back', () => scrollTo(40, 200), [['place', 1, 40, 200, 320, 180, []]]],
  ];
  for (const [label, change, expected] of cases) {
    p.calls.length = 0;
    change();
    streams.update();
    assert.deepEqual(p.calls, expected, label);
  }
});

test('the boxes that clip an element are those its containing blocks pass through, on their clipping axes', () => {
  const win = {innerWidth: 800, innerHeight: 600,
    getComputedStyle: (el) => ({position: 'static', overflowX: 'visible', overflowY: 'visible', ...el.css})};
  const box = (rect, css = {}, extra = {}) => Object.assign(fakeElement({}, rect), {css}, extra);
  const chain = (...boxes) => {
    for (let i = 0; i + 1 < boxes.length; ++i) boxes[i].parentElement = boxes[i + 1];
    return boxes[0];
  };
  const clipping = {overflowX: 'auto', overflowY: 'auto'};
  const cases = [
    ['no clipping box: the viewport', chain(box([10, 10, 50, 50]), box([0, 0, 2000, 2000])), [0, 0, 800, 600]],
    ['a scrolling box, inside its borders and scroll bar',
      chain(box([10, 10, 50, 50]), box([100, 50, 300, 200], clipping, {clientLeft: 2, clientTop: 3, clientWidth: 284,
        clientHeight: 194})), [102, 53, 284, 194]],
    ['two, nested: their overlap', chain(box([0, 0, 50, 50]), box([100, 50, 300, 200], clipping),
      box([0, 100, 250, 400], clipping)), [100, 100, 150, 150]],
    ['one axis clipped only', chain(box([0, 0, 50, 50]), box([100, 50, 300, 200], {overflowX: 'clip'})),
      [100, 0, 300, 600]],
    ['placed absolutely, past a static clipping box', chain(box([0, 0, 50, 50], {position: 'absolute'}),
      box([100, 50, 300, 200], clipping), box([0, 0, 800, 600], {position: 'relative'})), [0, 0, 800, 600]],
    ['placed absolutely in a positioned clipping box', chain(box([0, 0, 50, 50], {position: 'absolute'}),
      box([100, 50, 300, 200], {...clipping, position: 'relative'})), [100, 50, 300, 200]],
    ['placed absolutely: the boxes above its containing block clip again', chain(box([0, 0, 50, 50],
      {position: 'absolute'}), box([100, 50, 300, 200], {position: 'relative'}), box([0, 0, 200, 600], clipping)),
    [0, 0, 200, 600]],
    ['fixed, in a scrolling box', chain(box([0, 0, 50, 50], {position: 'fixed'}), box([100, 50, 300, 200], clipping)),
      [0, 0, 800, 600]],
    ['fixed, in a transformed scrolling box', chain(box([0, 0, 50, 50], {position: 'fixed'}),
      box([100, 50, 300, 200], {...clipping, transform: 'matrix(1, 0, 0, 1, 0, 0)'})), [100, 50, 300, 200]],
    ['a clipping box outside the window', chain(box([0, 0, 50, 50]), box([900, 0, 100, 100], clipping)), null],
  ];
  for (const [label, el, want] of cases) {
    const clip = clipRectOf(el, win);
    assert.deepEqual(clip && [clip.x, clip.y, clip.width, clip.height], want, label);
  }
});
