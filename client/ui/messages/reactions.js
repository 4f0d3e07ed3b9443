// A message's own menu and its reactions: the "⋯" button of a row opens a
// small menu with a row of reactions, "Read by" and, on the user's own
// messages, Delete; a reaction shown under a message is a button that
// gives (or takes back) the same reaction. Each person has one reaction on
// a message: choosing another replaces it, choosing one's own again takes
// it back (the code 0).
//
// The menu is one element of the conversation pane, put beside the button
// that opened it: the rows are drawn anew as messages change, the menu
// stays. Keys: Left and Right (or Up and Down) move, Home and End, Enter or
// Space choose, Escape and Tab close, the focus going back to the row's
// button.
//
// No DOM at import: createMessageMenu gets the screen (view.js).

import {emojiOf, menuKey} from './conversation.js';

// The reactions offered, by their code points in hexadecimal, and what a
// screen reader says of each.
export const REACTIONS = Object.freeze([
  Object.freeze({code: '2714', label: 'Agree'}),
  Object.freeze({code: '2764', label: 'Heart'}),
  Object.freeze({code: '1f602', label: 'Laughing'}),
  Object.freeze({code: '1f62e', label: 'Surprised'}),
  Object.freeze({code: '1f622', label: 'Sad'}),
  Object.freeze({code: '1f620', label: 'Angry'}),
]);

export const REACTION_TEXTS = Object.freeze(['Message options', 'React with {name}', 'Delete', 'Read by',
  'Nobody has read it yet', 'You', ...REACTIONS.map((r) => r.label)]);

// Two codes written in hexadecimal name the same reaction ("1F602" and
// "1f602"); an empty or unreadable one names none.
export function sameReaction(a, b) {
  const x = Number.parseInt(String(a ?? ''), 16);
  const y = Number.parseInt(String(b ?? ''), 16);
  return Number.isInteger(x) && x > 0 && x === y;
}

// The code to send when the user chooses code on a message: "0" takes the
// user's own reaction back when it is that one already.
export function reactionToSend(message, code) {
  return sameReaction(message?.my_reaction, code) ? '0' : String(code);
}

// Whether the user may delete the message: one of their own, sent, not
// deleted, and no call's record.
export function canDelete(message) {
  if (!message || !message.mine || !message.timestamp || message.call_info) return false;
  if (message.pending || message.status === 'new' || message.status === 'pending') return false;
  return message.status !== 'deleted';
}

// Whether a message takes reactions and has a menu at all: sent, not
// deleted, no call's record.
export function hasMenu(message) {
  if (!message || !message.timestamp || message.call_info) return false;
  if (message.pending || message.status === 'new' || message.status === 'pending') return false;
  return message.status !== 'deleted';
}

// The entries of a message's menu: the reactions, then "Read by" and, for
// the user's own, Delete. Each {action, code?, label, pressed?}.
export function menuEntries(message) {
  if (!hasMenu(message)) return [];
  const entries = REACTIONS.map((r) => ({action: 'react', code: r.code, label: r.label,
    pressed: sameReaction(message.my_reaction, r.code)}));
  entries.push({action: 'read-by', label: 'Read by'});
  if (canDelete(message)) entries.push({action: 'delete', label: 'Delete'});
  return entries;
}

// The reactions under a message: one button per reaction with its count,
// pressed when it is the user's own; in code order.
export function reactionsMarkup(host, message, texts = {}) {
  const t = (id) => texts[id] ?? id;
  if (!hasMenu(message)) return '';
  return Object.entries(message.reactions ?? {})
    .filter(([code, ids]) => emojiOf(code) && Array.isArray(ids) && ids.length)
    .map(([code, ids]) => {
      const mine = sameReaction(message.my_reaction, code);
      const known = REACTIONS.find((r) => sameReaction(r.code, code));
      const name = known ? t(known.label) : emojiOf(code);
      return host.html`<button type="button" class="reaction${mine ? ' mine' : ''}" tabindex="-1" data-action="react" data-stamp="${
        message.timestamp}" data-code="${code}" aria-pressed="${String(mine)}" aria-label="${
        `${t('React with {name}').replace('{name}', name)} (${ids.length})`}"><span aria-hidden="true">${
        emojiOf(code)}</span> ${ids.length}</button>`;
    });
}

// The button that opens a message's menu; none for a message without one.
export function menuButtonMarkup(host, message, texts = {}) {
  if (!hasMenu(message)) return '';
  const label = texts['Message options'] ?? 'Message options';
  return host.html`<button type="button" class="message-action message-menu-button" tabindex="-1" data-action="message-menu" data-stamp="${
    message.timestamp}" aria-haspopup="menu" aria-label="${label}" title="${label}">⋯</button>`;
}

// The menu's markup: the reactions in a row, then the other entries.
export function menuMarkup(host, entries, texts = {}) {
  const t = (id) => texts[id] ?? id;
  const reactions = entries.filter((e) => e.action === 'react').map((e) => host.html`<button type="button" class="reaction-choice${
    e.pressed ? ' mine' : ''}" role="menuitemradio" aria-checked="${String(Boolean(e.pressed))}" tabindex="-1" data-menu="react" data-code="${
    e.code}" aria-label="${t('React with {name}').replace('{name}', t(e.label))}" title="${t(e.label)}">${emojiOf(e.code)}</button>`);
  const others = entries.filter((e) => e.action !== 'react').map((e) => host.html`<button type="button" class="chat-menu-item${
    e.action === 'delete' ? ' danger' : ''}" role="menuitem" tabindex="-1" data-menu="${e.action}">${t(e.label)}</button>`);
  return host.html`${reactions.length ? host.html`<div class="reaction-row" role="group">${reactions}</div>` : ''}${others}`;
}

// The people who have read a message, for its "Read by" list: their names,
// the user first as "You" when among them.
export function readByMarkup(host, people, texts = {}) {
  const t = (id) => texts[id] ?? id;
  const rows = people.map((p) => host.html`<li class="read-by-row"><span class="avatar small" aria-hidden="true">${
    p.initials ?? ''}${p.picture ?? ''}</span><bdi>${p.isSelf ? t('You') : p.name ?? ''}</bdi></li>`);
  return host.html`<h3 class="read-by-title" id="read-by-title">${t('Read by')}</h3>${rows.length
    ? host.html`<ul class="read-by-list" aria-labelledby="read-by-title">${rows}</ul>`
    : host.html`<p class="read-by-none">${t('Nobody has read it yet')}</p>`}`;
}

// What a key does in the open menu: the order is the buttons' own (the
// reactions, then the entries), Left and Right move as Up and Down.
export function messageMenuKey(e, at) {
  const key = e.key === 'ArrowRight' ? 'ArrowDown' : e.key === 'ArrowLeft' ? 'ArrowUp' : e.key;
  return menuKey({key}, at);
}

// screen: the screen's shared state; people(chat, ids) gives the members
// of those ids as drawn in the "Read by" list (see receipts.js).
export function createMessageMenu(screen, people) {
  const {doc, host} = screen;
  // The open menu: {stamp, button (the key of its row), kind ("menu" or
  // "read-by")}, or null.
  let open = null;

  function popup() {
    const pane = screen.container?.querySelector('.conversation-pane');
    if (!pane) return null;
    let box = pane.querySelector('#message-menu');
    if (!box) {
      box = doc.createElement('div');
      box.id = 'message-menu';
      box.className = 'chat-menu message-menu';
      box.hidden = true;
      pane.append(box);
    }
    return box;
  }

  // The box beside the button that opened it, inside the pane: below it,
  // or above when the pane ends first; its right edge at the button's.
  function place(box, button) {
    const pane = box.parentElement;
    if (!pane || typeof button.getBoundingClientRect !== 'function') return;
    const b = button.getBoundingClientRect();
    const p = pane.getBoundingClientRect();
    const height = box.offsetHeight;
    const below = b.bottom - p.top + 4;
    const top = below + height > pane.clientHeight && b.top - p.top - 4 - height >= 0 ? b.top - p.top - 4 - height : below;
    box.style.top = `${Math.max(0, top)}px`;
    box.style.right = `${Math.max(0, p.right - b.right)}px`;
  }

  // The row's button that opened the box: its menu button, or its receipts.
  function buttonOf(stamp, action) {
    return screen.container?.querySelector(`#message-list [data-action="${action}"][data-stamp="${stamp}"]`) ?? null;
  }

  async function show(stamp, kind, button, opener = kind === 'menu' ? 'message-menu' : 'read-by') {
    const chat = screen.current?.object;
    const box = popup();
    if (!chat || !box || !stamp) return;
    const message = await chat.messageBy(String(stamp));
    if (!message || screen.current?.object !== chat) return;
    if (kind === 'menu') {
      const entries = menuEntries(message);
      if (!entries.length) return;
      box.setAttribute('role', 'menu');
      box.setAttribute('aria-label', screen.t('Message options'));
      box.removeAttribute('aria-labelledby');
      box.innerHTML = menuMarkup(host, entries, screen.texts ?? {});
    } else {
      const ids = await chat.messageReadMembers({timestamp: String(stamp)});
      const readers = await people(chat, Array.isArray(ids) ? ids.map(String) : []);
      if (screen.current?.object !== chat) return;
      box.setAttribute('role', 'dialog');
      box.removeAttribute('aria-label');
      box.setAttribute('aria-labelledby', 'read-by-title');
      box.innerHTML = readByMarkup(host, readers, screen.texts ?? {});
      box.tabIndex = -1;
    }
    open = {stamp: String(stamp), kind, opener};
    box.classList.toggle('read-by', kind === 'read-by');
    box.hidden = false;
    const at = button ?? buttonOf(stamp, opener);
    if (at) {
      at.setAttribute('aria-expanded', 'true');
      place(box, at);
    }
    (box.querySelector('[aria-checked="true"]') ?? box.querySelector('button') ?? box).focus();
  }

  function close(focusBack = true) {
    const box = screen.container?.querySelector('#message-menu');
    const was = open;
    open = null;
    if (!box || box.hidden) return;
    const hadFocus = box.contains(doc.activeElement);
    box.hidden = true;
    // Markup goes in only as the pages' trusted kind: emptied by nodes.
    box.replaceChildren();
    const button = was ? buttonOf(was.stamp, was.opener) : null;
    button?.setAttribute('aria-expanded', 'false');
    if (focusBack && hadFocus) (button ?? screen.container.querySelector('#message-list'))?.focus();
  }

  async function react(stamp, code) {
    const chat = screen.current?.object;
    if (!chat || !stamp) return;
    const message = await chat.messageBy(String(stamp));
    if (!message || !hasMenu(message)) return;
    await chat.reactToMessage({timestamp: String(stamp)}, reactionToSend(message, code));
  }

  async function remove(stamp) {
    const chat = screen.current?.object;
    if (!chat || !stamp) return;
    const message = await chat.messageBy(String(stamp));
    if (canDelete(message)) await chat.deleteMessage({timestamp: String(stamp)});
  }

  function choose(item) {
    if (!open || !item) return;
    const {stamp} = open;
    const what = item.dataset.menu;
    const code = item.dataset.code;
    close(true);
    if (what === 'react') screen.queue(() => react(stamp, code));
    else if (what === 'delete') screen.queue(() => remove(stamp));
    else if (what === 'read-by') screen.queue(() => show(stamp, 'read-by', null, 'message-menu'));
  }

  function onKey(e) {
    const box = screen.container?.querySelector('#message-menu');
    if (!box) return;
    if (open?.kind === 'read-by') {
      if (e.key === 'Escape' || e.key === 'Tab') {
        e.preventDefault();
        close(true);
      }
      return;
    }
    const items = [...box.querySelectorAll('button')];
    const action = messageMenuKey(e, {count: items.length, index: items.indexOf(e.target)});
    if (!action) return;
    e.preventDefault();
    if (action === 'close') close(true);
    else if (action === 'choose') choose(e.target);
    else items[action.index]?.focus();
  }

  return {
    get open() { return open; },
    // The "⋯" button of a row: opens its menu, or closes the one it opened.
    toggle(button) {
      const stamp = button?.dataset.stamp;
      if (open && open.stamp === stamp && open.kind === 'menu') close(true);
      else screen.queue(() => show(stamp, 'menu', button));
    },
    showReaders: (stamp, button) => screen.queue(() => show(stamp, 'read-by', button)),
    react: (stamp, code) => screen.queue(() => react(stamp, code)),
    choose, onKey, close,
    // Another chat, or the screen gone.
    reset() { open = null; },
  };
}
