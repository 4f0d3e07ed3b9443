// The contacts screen in the main window: reads the contacts object's lists
// (the combined list, or its search for the text typed) and the blocked
// numbers afresh on each of their events, draws them (contacts.js) and sends
// the user's clicks and keys back. A redraw changes the screen in place, so
// the search field keeps its text, caret and focus, and a focused button
// keeps the focus.
//
// Keys: Tab walks the search field, every row's buttons and the block field;
// in a list the Up and Down arrows (Home, End) move to the same button of
// the row above or below; Escape in the search field clears it; Enter in
// the block field blocks the number.

import {CALL_WAIT_MS, onClick, onInput, onKeyDown, onSubmit} from './actions.js';
import {contactRows, screenMarkup, screenTexts} from './contacts.js';
import {keepChildren} from '../phone/view.js';

// The events after which the lists are read again.
export const EVENTS = Object.freeze([
  'chat-user-change', 'chat-connection-changed', 'chats-user-added', 'chats-users-favorites-change',
  'phone-contacts-change', 'phone-contact-change', 'phone-contacts-blocked-change',
]);

// How long a Call on a colleague waits for the private chat to open.
export {CALL_WAIT_MS};

// ---- reading and drawing ---------------------------------------------------
// Each takes the screen's shared state `s` (made by createContactsView).

async function loadTexts(s) {
  if (!s.texts) {
    s.texts = await screenTexts(s.translate);
    s.t = s.texts;
  }
}

async function readRows(s) {
  const object = s.backend.contacts;
  if (!object) return contactRows([], []);
  const text = s.query.trim();
  const phone = await Promise.resolve(object.phone).catch(() => null);
  const [combined, blocked] = await Promise.all([
    (text ? object.find(text, true, true, true, false) : object.all(true, false)),
    phone ? Promise.resolve(phone.blocked).catch(() => []) : []]);
  return contactRows(combined, blocked);
}

// The selector of the focused control, to find it again after a redraw.
function focusKey(s) {
  const el = s.doc.activeElement;
  if (!el || !s.container || !s.container.contains(el)) return null;
  if (el.id) return '#' + el.id;
  const row = el.closest('li[data-id]');
  const action = el.dataset?.action;
  if (!row || !action) return null;
  return `li[data-kind="${row.dataset.kind}"][data-id="${row.dataset.id}"] [data-action="${action}"]`;
}

// The first of the selectors that finds an element, else the search field.
function restoreFocus(s, keys) {
  for (const key of keys.filter(Boolean)) {
    const el = s.container.querySelector(key);
    if (el) {
      el.focus();
      return;
    }
  }
  s.container.querySelector('#contacts-search')?.focus();
}

async function renderOnce(s, target, asOf) {
  await loadTexts(s);
  const next = await readRows(s);
  if (asOf !== s.generation) return;
  s.rows = next;
  const {query, rows, blockNumber, blockError, busy} = s;
  const markup = screenMarkup(s.host, {query, rows, blockNumber, blockError, busy}, s.t);
  const text = String(markup);
  if (target !== s.container || !target.querySelector('.contacts-screen')) {
    s.container = target;
    target.innerHTML = markup;
    s.shownText = text;
    return;
  }
  if (text === s.shownText) return;
  const key = focusKey(s);
  const focused = s.doc.activeElement;
  // A button that went (Add became Remove) gives the focus to its row's
  // first button, a row that went to the first button of its section.
  const row = focused?.closest?.('li[data-id]');
  const rowKey = row ? `li[data-kind="${row.dataset.kind}"][data-id="${row.dataset.id}"] [data-action]` : null;
  const section = focused?.closest?.('section[data-section]')?.dataset.section;
  s.template ??= s.doc.createElement('template');
  s.template.innerHTML = markup;
  keepChildren(target, s.template.content);
  s.shownText = text;
  if (key && !s.container.contains(focused)) {
    restoreFocus(s, [key, rowKey, section ? `section[data-section="${section}"] [data-action]` : null]);
  }
}

// The blocking's answers: each redraws with what it tells.
function eventHandlers(s) {
  const {redraw} = s;
  return {
    'phone-contacts-blocked-change': () => {
      if (s.busy) {
        s.busy = false;
        s.blockNumber = '';
        s.blockError = '';
      }
      redraw();
    },
    'phone-contacts-blocked-error': () => {
      s.busy = false;
      s.blockError = 'The number could not be blocked or unblocked.';
      redraw();
    },
    'login-error': () => {
      if (!s.busy) return;
      s.busy = false;
      s.blockError = 'Sign in to block numbers.';
      redraw();
    },
  };
}

// doc: the document; host: the page powers; backend: from backend.js;
// translate(text): a promise of the translated text; isBlocked(): true while a
// modal box takes the keys; now(): milliseconds.
export function createContactsView({doc, host, backend, translate, isBlocked = () => false, now = () => Date.now()}) {
  const s = {
    doc, host, backend, translate, isBlocked, now,
    t: (text) => text,
    texts: null,
    container: null,
    rendering: Promise.resolve(),
    generation: 0,
    shownText: null,
    template: null,
    query: '',
    blockNumber: '',
    blockError: '',
    busy: false,
    rows: null,
    // A colleague called from a row: the private chat that opens next gets
    // the call. {id, until}.
    pendingCall: null,
  };
  s.queue = (step) => {
    s.rendering = s.rendering.then(step, step).catch(() => {});
    return s.rendering;
  };
  s.redraw = () => {
    const asOf = s.generation;
    if (s.container) return s.queue(() => (s.container ? renderOnce(s, s.container, asOf) : null));
    return s.rendering;
  };

  function render(target) {
    attach();
    const asOf = s.generation;
    return s.queue(() => renderOnce(s, target, asOf));
  }

  const handlers = eventHandlers(s);
  let attached = false;
  function attach() {
    if (attached) return;
    attached = true;
    for (const name of EVENTS) if (!handlers[name]) handlers[name] = s.redraw;
    for (const [name, fn] of Object.entries(handlers)) host.on(name, fn);
  }

  function detach() {
    s.generation += 1;
    s.shownText = null;
    if (attached) for (const [name, fn] of Object.entries(handlers)) host.off(name, fn);
    attached = false;
    s.container = null;
  }

  // The call waits for its chat, which the chats controller adds as a
  // started chat while the messages screen opens it (this screen no longer
  // shown): its listener stays.
  host.on('chat-add', (data) => {
    const chat = data?.chat;
    if (!s.pendingCall || data?.started !== true || !chat || !chat.isPrivate) return;
    const waited = s.pendingCall;
    s.pendingCall = null;
    if (now() > waited.until || !backend.chats) return;
    Promise.resolve(backend.chats.byId(String(chat.id))).then((object) => object?.startCall(true, false))
      .catch(() => {});
  });

  // Listeners on the document: the container's content is replaced when
  // the screen is shown again.
  doc.addEventListener('click', (e) => onClick(s, e));
  doc.addEventListener('input', (e) => onInput(s, e));
  doc.addEventListener('keydown', (e) => onKeyDown(s, e));
  doc.addEventListener('submit', (e) => onSubmit(s, e));

  return {render, detach, get query() { return s.query; }};
}
