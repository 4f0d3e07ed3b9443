// The end of the chats list: the native list holds the newest chats first
// and loads older ones in batches on request. As the list is scrolled near
// its end the next batch is asked for; the last row says it is loading, or
// offers "Load more chats" (for a list too short to scroll, and for the
// keyboard) until a batch comes back shorter than asked, which means there
// is no more. A batch that fails leaves the button to try again.
//
// screen: the screen's shared state (see view.js).

export const MORE_CHATS_TEXTS = Object.freeze([
  'Load more chats', 'Loading more chats…', 'The chats could not be loaded.', 'Try again',
]);

// The chats asked for at a time (the native list's own first batch too).
export const MORE_CHATS_BATCH = 30;

// How near the end (in pixels, about two rows) the next batch is asked for.
export const MORE_CHATS_MARGIN = 112;

// Whether the list, scrolled as it is, wants the next batch.
export function wantsMoreChats({scrollTop = 0, clientHeight = 0, scrollHeight = 0}, {more, loading}) {
  if (!more || loading || clientHeight <= 0) return false;
  return scrollTop + clientHeight >= scrollHeight - MORE_CHATS_MARGIN;
}

// The state after the native list told how many chats its last batch
// brought: fewer than asked for means the list has them all.
export function afterBatch(state, count) {
  const n = Number(count);
  return {...state, loading: false, failed: false, more: Number.isFinite(n) ? n >= MORE_CHATS_BATCH : state.more};
}

// The list's last row for that state; empty once the list is whole.
export function moreRowMarkup(host, {more, loading, failed}, t) {
  // While loading the button stays, off, so that the keyboard stays on it.
  if (loading) {
    return host.html`<li class="chat-list-more" role="presentation"><button type="button" class="button chat-list-more-button" id="more-chats" data-action="more-chats" aria-disabled="true" aria-live="polite">${
      t('Loading more chats…')}</button></li>`;
  }
  if (!more) return '';
  const note = failed ? host.html`<span class="chat-list-failed" role="alert">${t('The chats could not be loaded.')}</span>` : '';
  return host.html`<li class="chat-list-more" role="presentation">${note}<button type="button" class="button chat-list-more-button" id="more-chats" data-action="more-chats">${
    t(failed ? 'Try again' : 'Load more chats')}</button></li>`;
}

export function createMoreChats(screen) {
  const {doc} = screen;
  // Until the native list tells of a batch, more chats may come when the
  // list holds a whole batch or more (heard: it told of one).
  let state = {more: true, loading: false, failed: false, heard: false};
  const shown = () => (state.heard || state.loading || screen.chats.length >= MORE_CHATS_BATCH ? state
    : {...state, more: false});
  // The last row, the same element from one drawing to the next so that a
  // click begun on its button survives a redraw.
  const row = {element: null, markup: null};

  // The row put at the list's end, or taken out (listed: false while the
  // list shows a search).
  function place(list, listed = true) {
    const markup = listed ? moreRowMarkup(screen.host, shown(), screen.t) : '';
    const text = String(markup);
    if (!text) {
      row.element?.remove();
      row.element = null;
      row.markup = null;
      return;
    }
    const hadFocus = row.element?.contains(doc.activeElement) ?? false;
    if (!row.element || row.markup !== text) {
      const scratch = doc.createElement('ul');
      scratch.innerHTML = markup;
      const fresh = scratch.children[0];
      if (row.element && row.element.parentNode === list) list.insertBefore(fresh, row.element);
      row.element?.remove();
      row.element = fresh;
      row.markup = text;
    }
    if (row.element.parentNode !== list || row.element.nextSibling) list.append(row.element);
    if (hadFocus) row.element.querySelector('button')?.focus();
  }

  function redraw() {
    const list = screen.container?.querySelector('#chat-list');
    if (list && list.querySelector('.chat-row')) place(list);
  }

  async function fetch() {
    const chats = screen.backend.chats;
    if (!chats || state.loading || !shown().more) return;
    state = {...state, loading: true, failed: false};
    redraw();
    const asked = await Promise.resolve(chats.fetchMoreChats(MORE_CHATS_BATCH)).catch(() => false);
    // Refused: a batch is on its way already (the native list's first), or
    // the list is whole.
    if (!asked) state = {...state, loading: false, more: false};
    redraw();
  }

  return {
    place, fetch,
    get state() { return {...state}; },
    onScroll(list) {
      if (wantsMoreChats(list, shown())) screen.queue(fetch);
    },
    // "more-chats-available": the batch came.
    onBatch(data) {
      state = {...afterBatch(state, data?.chatsCount), heard: true};
      screen.redrawAll();
    },
    // "chats-load-failed": the button offers to try again.
    onFailed() {
      state = {...state, loading: false, failed: true, more: true, heard: true};
      redraw();
    },
    forget() {
      row.element = null;
      row.markup = null;
    },
  };
}
