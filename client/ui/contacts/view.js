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

import {contactRows, numberChars, numberError, rowStep, screenMarkup, screenTexts} from './contacts.js';
import {keepChildren} from '../phone/view.js';

// The events after which the lists are read again.
export const EVENTS = Object.freeze([
  'chat-user-change', 'chat-connection-changed', 'chats-user-added', 'chats-users-favorites-change',
  'phone-contacts-change', 'phone-contact-change', 'phone-contacts-blocked-change',
]);

// How long a Call on a colleague waits for the private chat to open.
export const CALL_WAIT_MS = 10000;

// doc: the document; host: the page powers; backend: from backend.js;
// translate(text): a promise of the translated text; isBlocked(): true while a
// modal box takes the keys; now(): milliseconds.
export function createContactsView({doc, host, backend, translate, isBlocked = () => false, now = () => Date.now()}) {
  let t = (text) => text;
  let texts = null;
  let container = null;
  let rendering = Promise.resolve();
  let generation = 0;
  let shownText = null;
  let template = null;
  let query = '';
  let blockNumber = '';
  let blockError = '';
  let busy = false;
  let rows = null;
  // A colleague called from a row: the private chat that opens next gets
  // the call. {id, until}.
  let pendingCall = null;

  async function loadTexts() {
    if (!texts) {
      texts = await screenTexts(translate);
      t = texts;
    }
  }

  const contacts = () => backend.contacts;

  async function readRows() {
    const object = contacts();
    if (!object) return contactRows([], []);
    const text = query.trim();
    const phone = await Promise.resolve(object.phone).catch(() => null);
    const [combined, blocked] = await Promise.all([
      (text ? object.find(text, true, true, true, false) : object.all(true, false)),
      phone ? Promise.resolve(phone.blocked).catch(() => []) : []]);
    return contactRows(combined, blocked);
  }

  // The selector of the focused control, to find it again after a redraw.
  function focusKey() {
    const el = doc.activeElement;
    if (!el || !container || !container.contains(el)) return null;
    if (el.id) return '#' + el.id;
    const row = el.closest('li[data-id]');
    const action = el.dataset?.action;
    if (!row || !action) return null;
    return `li[data-kind="${row.dataset.kind}"][data-id="${row.dataset.id}"] [data-action="${action}"]`;
  }

  // The first of the selectors that finds an element, else the search field.
  function restoreFocus(keys) {
    for (const key of keys.filter(Boolean)) {
      const el = container.querySelector(key);
      if (el) {
        el.focus();
        return;
      }
    }
    container.querySelector('#contacts-search')?.focus();
  }

  async function renderOnce(target, asOf) {
    await loadTexts();
    const next = await readRows();
    if (asOf !== generation) return;
    rows = next;
    const markup = screenMarkup(host, {query, rows, blockNumber, blockError, busy}, t);
    const text = String(markup);
    if (target !== container || !target.querySelector('.contacts-screen')) {
      container = target;
      target.innerHTML = markup;
      shownText = text;
      return;
    }
    if (text === shownText) return;
    const key = focusKey();
    const focused = doc.activeElement;
    // A button that went (Add became Remove) gives the focus to its row's
    // first button, a row that went to the first button of its section.
    const row = focused?.closest?.('li[data-id]');
    const rowKey = row ? `li[data-kind="${row.dataset.kind}"][data-id="${row.dataset.id}"] [data-action]` : null;
    const section = focused?.closest?.('section[data-section]')?.dataset.section;
    template ??= doc.createElement('template');
    template.innerHTML = markup;
    keepChildren(target, template.content);
    shownText = text;
    if (key && !container.contains(focused)) {
      restoreFocus([key, rowKey, section ? `section[data-section="${section}"] [data-action]` : null]);
    }
  }

  function queue(step) {
    rendering = rendering.then(step, step).catch(() => {});
    return rendering;
  }

  function render(target) {
    attach();
    const asOf = generation;
    return queue(() => renderOnce(target, asOf));
  }

  const redraw = () => {
    const asOf = generation;
    if (container) return queue(() => (container ? renderOnce(container, asOf) : null));
    return rendering;
  };

  const handlers = {
    'phone-contacts-blocked-change': () => {
      if (busy) {
        busy = false;
        blockNumber = '';
        blockError = '';
      }
      redraw();
    },
    'phone-contacts-blocked-error': () => {
      busy = false;
      blockError = 'The number could not be blocked or unblocked.';
      redraw();
    },
    'login-error': () => {
      if (!busy) return;
      busy = false;
      blockError = 'Sign in to block numbers.';
      redraw();
    },
  };
  let attached = false;
  function attach() {
    if (attached) return;
    attached = true;
    for (const name of EVENTS) if (!handlers[name]) handlers[name] = redraw;
    for (const [name, fn] of Object.entries(handlers)) host.on(name, fn);
  }

  function detach() {
    generation += 1;
    shownText = null;
    if (attached) for (const [name, fn] of Object.entries(handlers)) host.off(name, fn);
    attached = false;
    container = null;
  }

  // The call waits for its chat, which the chats controller adds as a
  // started chat while the messages screen opens it (this screen no longer
  // shown): its listener stays.
  host.on('chat-add', (data) => {
    const chat = data?.chat;
    if (!pendingCall || data?.started !== true || !chat || !chat.isPrivate) return;
    const waited = pendingCall;
    pendingCall = null;
    if (now() > waited.until || !backend.chats) return;
    Promise.resolve(backend.chats.byId(String(chat.id))).then((object) => object?.startCall(true, false))
      .catch(() => {});
  });

  // ---- the user's actions ----------------------------------------------------

  const quietly = (fn) => { Promise.resolve().then(fn).catch(() => {}); };

  async function phoneObject() {
    return contacts() ? await contacts().phone : null;
  }

  function block() {
    const error = numberError(blockNumber);
    blockError = error;
    if (error) {
      redraw().then(() => container?.querySelector('#block-number')?.focus());
      return;
    }
    busy = true;
    redraw();
    const number = numberChars(blockNumber);
    quietly(async () => (await phoneObject())?.blockNumber(number, false, false));
  }

  function onClick(e) {
    const button = e.target?.closest?.('button[data-action]');
    if (!button || !container || !container.contains(button) || button.disabled || isBlocked()) return;
    const row = button.closest('li[data-id]');
    const id = row?.dataset.id;
    const users = async () => (contacts() ? await contacts().users : null);
    switch (button.dataset.action) {
      case 'chat':
        if (backend.chats) quietly(() => backend.chats.startPrivateChat(id));
        break;
      case 'call':
        if (!backend.chats) break;
        pendingCall = {id, until: now() + CALL_WAIT_MS};
        quietly(() => backend.chats.startPrivateChat(id));
        break;
      case 'add':
      case 'remove': {
        const favorite = button.dataset.action === 'add';
        quietly(async () => {
          await (await users())?.makeFavorite(id, favorite);
          await redraw();
        });
        break;
      }
      case 'dial':
        if (backend.phone && row?.dataset.number) {
          const number = row.dataset.number;
          quietly(async () => {
            await backend.screen.goToScreen('phone');
            await backend.phone.startCall(number);
          });
        }
        break;
      case 'block-contact':
        quietly(async () => (await phoneObject())?.blockContact(id));
        break;
      case 'unblock-contact':
        quietly(async () => (await phoneObject())?.unblockNumber(row.dataset.number));
        break;
      case 'unblock':
        quietly(async () => (await phoneObject())?.unblockContact(id));
        break;
      default:
        break;
    }
  }

  function onInput(e) {
    if (!container) return;
    if (e.target?.id === 'contacts-search') {
      query = String(e.target.value ?? '');
      redraw();
    } else if (e.target?.id === 'block-number') {
      blockNumber = String(e.target.value ?? '');
      // The error stays until the number is sent again, but no longer
      // speaks of an empty field once there is text.
      if (blockError === 'Enter a phone number to block.' && blockNumber.trim()) {
        blockError = '';
        redraw();
      }
    }
  }

  function onKeyDown(e) {
    if (isBlocked() || !container) return;
    const target = e.target;
    if (!target || !container.contains(target)) return;
    if (target.id === 'contacts-search' && e.key === 'Escape' && query) {
      e.preventDefault();
      target.value = '';
      query = '';
      redraw();
      return;
    }
    if (!['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(e.key) || !target.dataset?.action) return;
    const row = target.closest('li[data-id]');
    const list = row?.closest('ul');
    if (!row || !list) return;
    const next = rowStep([...list.querySelectorAll('li[data-id]')], row, e.key);
    e.preventDefault();
    if (!next) return;
    const buttons = [...next.querySelectorAll('[data-action]')].filter((b) => !b.disabled);
    (buttons.find((b) => b.dataset.action === target.dataset.action) || buttons[0])?.focus();
  }

  function onSubmit(e) {
    if (!container || e.target?.id !== 'block-form') return;
    e.preventDefault();
    if (!isBlocked() && !busy) block();
  }

  // Listeners on the document: the container's content is replaced when
  // the screen is shown again.
  doc.addEventListener('click', onClick);
  doc.addEventListener('input', onInput);
  doc.addEventListener('keydown', onKeyDown);
  doc.addEventListener('submit', onSubmit);

  return {render, detach, get query() { return query; }};
}
