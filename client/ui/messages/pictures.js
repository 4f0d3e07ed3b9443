// Pictures sent in a chat, shown in their messages at their thumbnail's
// size: once the program has the picture (it fetches pictures by itself),
// the attachment's thumbnail tells its size and, once decoded on request
// (load), gives the scaled picture, which the page shows as the bridge
// hands it over. A click on it opens the picture itself. While a picture
// is being scaled the row keeps its room, so the list does not jump when
// it comes. Leaving the chat lets the program drop the decoded pictures
// (releasePictureThumbnails) and the page its addresses.
//
// No DOM at import; the page's URL and Blob are used when a picture comes.

// The file types taken for pictures, by the attachment's "type".
export const PICTURE_TYPES = Object.freeze(['jpg', 'jpeg', 'png', 'gif', 'bmp', 'webp']);

// The largest room a picture takes in a message, in pixels.
export const PICTURE_MAX = Object.freeze({width: 320, height: 240});

export const PICTURE_TEXTS = Object.freeze(['Open {name}', 'Cancel download of {name}', 'Cancel']);

export function isPicture(file) {
  return PICTURE_TYPES.includes(String(file?.type ?? '').toLowerCase());
}

// The room of a picture of that size, within PICTURE_MAX and keeping its
// shape; null for a size that is none.
export function pictureRoom(size) {
  const w = Number(size?.width);
  const h = Number(size?.height);
  if (!(w > 0) || !(h > 0)) return null;
  const scale = Math.min(1, PICTURE_MAX.width / w, PICTURE_MAX.height / h);
  return {width: Math.max(1, Math.round(w * scale)), height: Math.max(1, Math.round(h * scale))};
}

// The picture inside a file's button: its image once there, else its room
// (a box of the thumbnail's size); nothing when no thumbnail is known.
export function pictureMarkup(host, file, picture) {
  if (!picture || !picture.room) return '';
  const {width, height} = picture.room;
  const size = host.html`width="${width}" height="${height}"`;
  return picture.src
    ? host.html`<img class="message-picture" src="${picture.src}" alt="${file.name ?? ''}" ${size} decoding="async">`
    : host.html`<span class="message-picture picture-waiting" style="width: ${width}px; height: ${height}px" aria-hidden="true"></span>`;
}

// The address a decoded picture is shown under: the bridge's own (a data
// address of its PNG), else a blob of its bytes.
function pictureAddress(image) {
  if (typeof image.src === 'string' && image.src.startsWith('data:image/')) return image.src;
  return URL.createObjectURL(new Blob([image.bytes()], {type: 'image/png'}));
}

// makeUrl(image): the address the page shows a decoded picture under;
// dropUrl(address): frees it (a blob's; a data address needs nothing).
export function createPictures({makeUrl = null, dropUrl = null} = {}) {
  const make = makeUrl ?? pictureAddress;
  const drop = dropUrl ?? ((url) => { if (url.startsWith('blob:')) URL.revokeObjectURL(url); });
  // By attachment sid: {src} once made.
  const shown = new Map();
  // The sids whose decoding was asked for and has not come yet.
  const asked = new Set();

  // One file's picture: its room and, once decoded, its address.
  async function pictureOf(file) {
    const sid = String(file.sid ?? '');
    const thumbnail = file.thumbnail;
    if (!sid || !thumbnail || typeof thumbnail !== 'object') return null;
    const state = await thumbnail.getState();
    if (!state || state.status === 'none') return null;
    const info = state.info ?? {};
    const room = pictureRoom(info.scaled) ?? pictureRoom(info.original);
    if (!room) return null;
    if (shown.has(sid)) return {room, src: shown.get(sid)};
    if (state.status === 'ready' && state.image && typeof state.image === 'object') {
      const src = make(state.image);
      shown.set(sid, src);
      asked.delete(sid);
      return {room, src};
    }
    // Ready but not decoded (or released): decoded on request; the
    // attachment's change draws the row again.
    if (state.status === 'ready' && !asked.has(sid)) {
      asked.add(sid);
      await thumbnail.load();
    }
    return {room, src: ''};
  }

  return {
    // The pictures of the messages' files, by sid.
    async read(messages) {
      const files = messages.flatMap((m) => (m && m.status !== 'deleted' ? m.attachments ?? [] : []))
        .filter((f) => isPicture(f) && Number(f.status) === 3);
      const got = await Promise.all(files.map((f) => pictureOf(f).catch(() => null)));
      const out = new Map();
      files.forEach((f, i) => { if (got[i]) out.set(String(f.sid), got[i]); });
      return out;
    },
    // The chat is left: its pictures go, in the program and in the page.
    release(chat) {
      for (const src of shown.values()) {
        try { drop(src); } catch { /* already gone */ }
      }
      shown.clear();
      asked.clear();
      if (chat) Promise.resolve().then(() => chat.releasePictureThumbnails()).catch(() => {});
    },
  };
}
