// What the sharing parts say beyond the picture: the presenter's preview
// switch, who asks to control the screen, a watcher's note that the
// presenter lets others draw, the mark of a paused share, and the
// presenter's mouse pointer drawn over the watched screen.
//
// No DOM at import: the document, the window and the page powers are passed
// to createRemoteCursor.

export const SHARING_MARK_TEXTS = Object.freeze([
  'Show preview', '%s asks to control your screen. Choose what to share.',
  'The presenter lets you draw on this screen.', 'Paused', "The presenter's pointer",
]);

function format(text, ...args) {
  let i = 0;
  return String(text).replace(/%s/g, () => String(args[i++] ?? ''));
}

// The share bar's switch of the preview of what is shared ("previewEnabled"
// of the sharing state); a screen's presentation only.
export function previewSwitchMarkup(host, t, state) {
  if (state?.mode !== 'presenting-screen') return '';
  return host.html`<label class="share-switch share-preview-switch"><input type="checkbox" role="switch" id="share-preview-switch" data-action="share-preview"${
    state.previewEnabled ? host.html` checked` : ''}><span>${t('Show preview')}</span></label>`;
}

// Whether the preview of the presentation shows: while the program shows its
// preview window ("previewWindowShown", which follows the switch).
export function previewShown(state) {
  return state?.mode === 'presenting-screen' && Boolean(state.previewWindowShown);
}

// The selection's line for a request to control the screen ("remoteName").
export function remoteRequestMarkup(host, t, selection) {
  if (selection?.mode !== 'remote' || !selection.remoteName) return '';
  return host.html`<p class="lobby-detail share-remote-name" id="si2s-remote-name">${
    format(t('%s asks to control your screen. Choose what to share.'), selection.remoteName)}</p>`;
}

// The watched screen's notes: the share paused (the video layout's
// "screen_sharing_paused" while it shows a share) and the presenter's
// leave to draw ("watchingAnnotationsAllowed" of the whiteboard state).
export function watchedScreenMarks(host, t, {view, board} = {}) {
  const paused = view?.screen_sharing && view.screen_sharing_paused
    ? host.html`<span class="tile-mark" data-mark="paused" id="screen-paused" role="status">${t('Paused')}</span>` : '';
  const draw = board?.watchingAnnotationsAllowed
    ? host.html`<span class="screen-note" id="screen-draw-note" role="status">${t('The presenter lets you draw on this screen.')}</span>` : '';
  return host.html`${paused}${draw}`;
}

// The cursor's picture as a data address: the PNG bytes the presenter's
// program sent ("imageBytes"); '' for none.
export function cursorSource(bytes) {
  if (!bytes || !bytes.length) return '';
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode(...Array.from(bytes.slice(i, i + 0x8000), (b) => Number(b) & 0xff));
  }
  return `data:image/png;base64,${globalThis.btoa(text)}`;
}

// Where the pointer's picture goes in the watched screen's box: the
// picture is scaled into the box keeping its shape, centred; the position
// comes in the picture's pixels (frame: its size), the hot spot in the
// cursor picture's. Null while the size is not known.
export function cursorPlace(box, frame, at, hotSpot = {x: 0, y: 0}) {
  if (!(frame?.width > 0 && frame?.height > 0 && box?.width > 0 && box?.height > 0)) return null;
  const scale = Math.min(box.width / frame.width, box.height / frame.height);
  const left = (box.width - frame.width * scale) / 2;
  const top = (box.height - frame.height * scale) / 2;
  const x = Math.min(Math.max(Number(at.x) || 0, 0), frame.width);
  const y = Math.min(Math.max(Number(at.y) || 0, 0), frame.height);
  return {x: Math.round(left + x * scale - (Number(hotSpot.x) || 0)), y: Math.round(top + y * scale - (Number(hotSpot.y) || 0))};
}

// The parts of a pointer picture that are drawn on: at most `most`
// rectangles (x, y, width, height in the picture's pixels) that hold every
// pixel whose alpha (one value a pixel, rows of `width`) passes `least`.
// Rows are taken in bands of equal height, each band as wide as its drawn
// pixels reach; none for a clear picture.
export function drawnBands(alpha, width, height, most = 8, least = 16) {
  const rows = [];
  for (let y = 0; y < height; ++y) {
    let left = -1, right = -1;
    for (let x = 0; x < width; ++x) {
      if ((Number(alpha[y * width + x]) || 0) < least) continue;
      if (left < 0) left = x;
      right = x;
    }
    rows.push(left < 0 ? null : [left, right]);
  }
  const top = rows.findIndex((r) => r !== null);
  if (top < 0) return [];
  let bottom = rows.length - 1;
  while (rows[bottom] === null) --bottom;
  const step = Math.max(1, Math.ceil((bottom - top + 1) / Math.max(1, most)));
  const bands = [];
  for (let y = top; y <= bottom; y += step) {
    let left = Infinity, right = -1;
    for (let r = y; r < Math.min(y + step, bottom + 1); ++r) {
      if (!rows[r]) continue;
      left = Math.min(left, rows[r][0]);
      right = Math.max(right, rows[r][1]);
    }
    if (right >= 0) bands.push({x: left, y, width: right - left + 1, height: Math.min(step, bottom + 1 - y)});
  }
  return bands;
}

// The drawn bands of a loaded picture, read through a canvas; null where
// the page cannot read its pixels.
function bandsOf(doc, img) {
  try {
    const canvas = doc.createElement('canvas');
    const context = canvas.getContext?.('2d');
    if (!context || !(img.naturalWidth > 0 && img.naturalHeight > 0)) return null;
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    context.drawImage(img, 0, 0);
    const {data} = context.getImageData(0, 0, canvas.width, canvas.height);
    const alpha = new Uint8Array(canvas.width * canvas.height);
    for (let i = 0; i < alpha.length; ++i) alpha[i] = data[i * 4 + 3];
    return drawnBands(alpha, canvas.width, canvas.height);
  } catch {
    return null;
  }
}

// The presenter's pointer over the watched screen (#screen-slot
// .screen-view): the stream posts its position ("update-cursor-pos": x, y
// and the picture's size) and its picture ("update-cursor-image"); the
// pointer is a layer over the native picture, cut out of it where the
// pointer's picture is drawn on (its clear parts leave the shared screen in
// sight; the whole box until its pixels are read). While the watcher controls
// the presenter's screen the pointer is the watcher's own, and none is
// drawn: the layer, cut out of the picture, would take the watcher's clicks
// and wheel where the pointer is. stop() ends the watch.
export function createRemoteCursor({doc, host}) {
  let source = '';
  let hot = {x: 0, y: 0};
  let at = null;
  let frame = null;
  let controlling = false;
  // The drawn bands of the picture of `source`, once read.
  let bands = null;
  function remove() {
    doc.querySelector('#remote-cursor')?.remove();
    doc.querySelector('#remote-cursor-cuts')?.remove();
  }
  function placeCuts(view, img, left, top) {
    let cuts = doc.querySelector('#remote-cursor-cuts');
    if (!bands) {
      cuts?.remove();
      img.setAttribute('data-covers-video', '');
      return;
    }
    img.removeAttribute('data-covers-video');
    if (!cuts || cuts.parentElement !== view.parentElement || cuts.dataset.source !== source) {
      cuts?.remove();
      cuts = doc.createElement('span');
      cuts.id = 'remote-cursor-cuts';
      cuts.className = 'remote-cursor-cuts';
      cuts.dataset.source = source;
      for (const band of bands) {
        const cut = doc.createElement('span');
        cut.className = 'remote-cursor-cut';
        cut.setAttribute('data-covers-video', '');
        cut.style.left = `${band.x}px`;
        cut.style.top = `${band.y}px`;
        cut.style.width = `${band.width}px`;
        cut.style.height = `${band.height}px`;
        cuts.append(cut);
      }
      view.parentElement.append(cuts);
    }
    cuts.style.left = `${left}px`;
    cuts.style.top = `${top}px`;
  }
  function draw() {
    const view = doc.querySelector('#screen-slot .screen-view');
    let img = doc.querySelector('#remote-cursor');
    if (!view) at = null;
    if (!view || !source || !at || controlling) {
      remove();
      return;
    }
    const place = cursorPlace({width: view.clientWidth, height: view.clientHeight}, frame, at, hot);
    if (!place) return;
    if (!img || img.parentElement !== view.parentElement) {
      img?.remove();
      img = doc.createElement('img');
      img.id = 'remote-cursor';
      img.className = 'remote-cursor';
      img.alt = '';
      img.setAttribute('data-covers-video', '');
      img.addEventListener?.('load', () => {
        if (img.getAttribute('src') !== source) return;
        bands = bandsOf(doc, img);
        draw();
      });
      view.parentElement.append(img);
    }
    if (img.getAttribute('src') !== source) {
      bands = null;
      img.setAttribute('src', source);
    }
    const left = view.offsetLeft + place.x, top = view.offsetTop + place.y;
    img.style.left = `${left}px`;
    img.style.top = `${top}px`;
    img.dataset.x = String(at.x);
    img.dataset.y = String(at.y);
    placeCuts(view, img, left, top);
  }
  const onPosition = (data) => {
    at = {x: Number(data?.x) || 0, y: Number(data?.y) || 0};
    if (data?.width > 0 && data?.height > 0) frame = {width: Number(data.width), height: Number(data.height)};
    draw();
  };
  const onImage = (data) => {
    source = cursorSource(data?.imageBytes);
    hot = {x: Number(data?.hotSpotX) || 0, y: Number(data?.hotSpotY) || 0};
    draw();
  };
  host.on('update-cursor-pos', onPosition);
  host.on('update-cursor-image', onImage);
  return {
    // Again after the sharing parts were drawn: the screen may have moved
    // or gone, and the watcher may have taken or given up control.
    refresh(inControl = controlling) {
      controlling = Boolean(inControl);
      draw();
    },
    stop() {
      host.off('update-cursor-pos', onPosition);
      host.off('update-cursor-image', onImage);
      remove();
    },
  };
}
