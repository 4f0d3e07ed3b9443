// The contacts screen's answers to the user's clicks and keys (see view.js):
// each takes the screen's shared state `s` (the search text, the block
// field, the container) and its redraw (s.redraw).

import {numberChars, numberError, rowStep} from './contacts.js';

// How long a Call on a colleague waits for the private chat to open.
export const CALL_WAIT_MS = 10000;

const quietly = (fn) => { Promise.resolve().then(fn).catch(() => {}); };

async function phoneObject(s) {
  return s.backend.contacts ? await s.backend.contacts.phone : null;
}

function block(s) {
  const error = numberError(s.blockNumber);
  s.blockError = error;
  if (error) {
    s.redraw().then(() => {
      s.container?.querySelector('#block-number')?.focus();
      // The field may sit at the list's lower edge: its error line, under
      // it, is brought into sight too.
      s.container?.querySelector('#block-error')?.scrollIntoView?.({block: 'nearest'});
    });
    return;
  }
  s.busy = true;
  s.redraw();
  const number = numberChars(s.blockNumber);
  quietly(async () => (await phoneObject(s))?.blockNumber(number, false, false));
}

export function onClick(s, e) {
  const {backend, container} = s;
  const button = e.target?.closest?.('button[data-action]');
  if (!button || !container || !container.contains(button) || button.disabled || s.isBlocked()) return;
  const row = button.closest('li[data-id]');
  const id = row?.dataset.id;
  const users = async () => (backend.contacts ? await backend.contacts.users : null);
  switch (button.dataset.action) {
    case 'chat':
      if (backend.chats) quietly(() => backend.chats.startPrivateChat(id));
      break;
    case 'call':
      if (!backend.chats) break;
      s.pendingCall = {id, until: s.now() + CALL_WAIT_MS};
      quietly(() => backend.chats.startPrivateChat(id));
      break;
    case 'add':
    case 'remove': {
      const favorite = button.dataset.action === 'add';
      quietly(async () => {
        await (await users())?.makeFavorite(id, favorite);
        await s.redraw();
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
      quietly(async () => (await phoneObject(s))?.blockContact(id));
      break;
    case 'unblock-contact':
      quietly(async () => (await phoneObject(s))?.unblockNumber(row.dataset.number));
      break;
    case 'unblock':
      quietly(async () => (await phoneObject(s))?.unblockContact(id));
      break;
    default:
      break;
  }
}

export function onInput(s, e) {
  if (!s.container) return;
  if (e.target?.id === 'contacts-search') {
    s.query = String(e.target.value ?? '');
    s.redraw();
  } else if (e.target?.id === 'block-number') {
    s.blockNumber = String(e.target.value ?? '');
    // The error stays until the number is sent again, but no longer
    // speaks of an empty field once there is text.
    if (s.blockError === 'Enter a phone number to block.' && s.blockNumber.trim()) {
      s.blockError = '';
      s.redraw();
    }
  }
}

export function onKeyDown(s, e) {
  const {container} = s;
  if (s.isBlocked() || !container) return;
  const target = e.target;
  if (!target || !container.contains(target)) return;
  if (target.id === 'contacts-search' && e.key === 'Escape' && s.query) {
    e.preventDefault();
    target.value = '';
    s.query = '';
    s.redraw();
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

export function onSubmit(s, e) {
  if (!s.container || e.target?.id !== 'block-form') return;
  e.preventDefault();
  if (!s.isBlocked() && !s.busy) block(s);
}
