// Users' pictures in the pages. A picture the program downloaded is a file
// of one of its folders, named by its absolute path, which the program
// serves to its pages as "this://picture" followed by that path; any other
// name (a picture of the pages' own) is an address already. The initials
// stay beneath a picture: they show until it has loaded, and again where it
// fails to, for that picture is then left out of every later drawing.

const failed = new Set();

// The address of a picture for an <img>; empty for none.
export function pictureSource(path) {
  const p = String(path ?? '');
  if (!p) return '';
  // "?" and "#" are part of a file's name, not a query or a fragment.
  return p.startsWith('/') ? 'this://picture' + encodeURI(p).replace(/[?#]/g, encodeURIComponent) : p;
}

// The picture to draw over a person's initials (inside their circle); empty
// without one, or when this picture failed to load before.
export function avatarPicture(host, path) {
  const source = pictureSource(path);
  if (!source || failed.has(source)) return '';
  // Decoded at once: a redrawn list or stage (new elements for a picture
  // already loaded) does not show the initials for a frame.
  return host.html`<img class="avatar-image" src="${source}" alt="" decoding="sync" data-avatar-picture>`;
}

// The heart badge drawn over a person's picture (inside its circle) when
// their record says so; empty otherwise.
export function heartBadge(host, shown) {
  if (!shown) return '';
  return host.html`<span class="heart-badge" data-heart-badge><svg viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M12 20.5s-7.2-4.5-9.4-9.1A5.3 5.3 0 0 1 12 5.6a5.3 5.3 0 0 1 9.4 5.8c-2.2 4.6-9.4 9.1-9.4 9.1z"/></svg></span>`;
}

// Follows the pictures drawn under root: one that fails to load is taken
// away, so the initials beneath it show, and remembered as failed; one that
// loads is marked (data-loaded). The events do not bubble: they are caught
// on their way down. A user's change (from host) forgets the failed
// pictures: a damaged one is fetched again under the same name, and the
// pages draw what they read after the change.
export function watchAvatarPictures(root, host) {
  const onError = (event) => {
    const img = event.target;
    if (!img?.matches?.('img[data-avatar-picture]')) return;
    failed.add(img.getAttribute('src'));
    img.remove();
  };
  const onLoad = (event) => {
    const img = event.target;
    if (img?.matches?.('img[data-avatar-picture]')) img.dataset.loaded = 'true';
  };
  const onUserChange = () => forgetFailedPictures();
  root.addEventListener('error', onError, true);
  root.addEventListener('load', onLoad, true);
  host?.on?.('chat-user-change', onUserChange);
  return () => {
    root.removeEventListener('error', onError, true);
    root.removeEventListener('load', onLoad, true);
    host?.off?.('chat-user-change', onUserChange);
  };
}

// Forgets the failed pictures (a user's picture may come back).
export function forgetFailedPictures() {
  failed.clear();
}
