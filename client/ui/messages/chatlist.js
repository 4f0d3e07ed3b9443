// The messages screen's chats list: the recent chats, or while the field
// above it holds a text the chats whose names match and the people found
// without a chat (their rows add them to the favourites). The list is one
// stop of the Tab key; the arrow keys, Home and End move between its rows
// and Enter or Space opens one. A chat with a call carries its mark
// (chatcalls.js); the list's end loads older chats (morechats.js).
//
// screen: the screen's shared state (see view.js): its container, the chats
// read last, the chat shown, and select(id, focusComposer) to show one.

import {callMarkMarkup} from './chatcalls.js';
import {callLine, chatRowMarkup, contactRowMarkup} from './conversation.js';

export function createChatList(screen) {
  const {doc, host, backend} = screen;
  // The text the list is narrowed to.
  let query = '';

  // The rows' chats, each as {object, value} (or {object, contact, value}
  // for a person found without a chat), in list order.
  async function read() {
    const asked = query;
    const t = screen.t;
    // The chats, and the user's "Show profile pictures" setting.
    const [found, showAvatars] = await Promise.all([asked ? backend.chats.findChats(asked, {}, '')
      : backend.chats.recentChats(), backend.chats.showAvatars, screen.calls.read()]);
    const objects = found || [];
    const pictures = showAvatars !== false;
    // The chats are read side by side, each row's values at once.
    const rows = await Promise.all(objects.map(async (object) => {
      if (!object) return null;
      const [id, name, title, unread, recent, isPrivate] = await Promise.all([object.id, object.name, object.title,
        object.unreadMessagesCount, object.recentMessage, object.isPrivate]);
      if (!id) return null;
      // A search also finds people without a listed chat: their rows add
      // them to the favourites.
      if (typeof object.messageAt !== 'function') {
        return (await object.isContact) ? {object, contact: true, value: {id, key: `contact:${id}`, name}} : null;
      }
      // A private chat shows the other user's picture.
      const peer = isPrivate && pictures ? await object.peerUser : null;
      const avatar = peer?.id && backend.avatarPath ? await backend.avatarPath(peer.id) : '';
      // A message of files only is named by its files.
      // A call's record by what became of the call.
      const lastLine = recent?.text || (recent?.call_info ? t(callLine(recent.call_info).text) : '') ||
        (Array.isArray(recent?.attachments) ? recent.attachments.map((f) => f?.name ?? '').filter(Boolean).join(', ') : '');
      return {object, value: {id, name, title, unreadMessageCount: unread, lastLine, avatar}};
    }));
    return rows.filter(Boolean);
  }

  function draw() {
    const list = screen.container?.querySelector('#chat-list');
    if (!list) return;
    const t = screen.t;
    const {chats, current} = screen;
    const focusedId = doc.activeElement?.closest?.('#chat-list .chat-row')?.dataset.chat ?? null;
    if (!chats.length) {
      list.innerHTML = host.html`<li class="chat-list-empty" role="presentation">${
        query ? t('No chats found') : t('No chats yet')}</li>`;
      screen.more.forget();
      return;
    }
    const rows = placeRows(list, chats.map(({value, contact}) => {
      if (contact) return contactRowMarkup(host, value, screen.texts || {});
      const row = chatRowMarkup(host, value, {selected: current?.id === value.id, lastLine: value.lastLine});
      const call = screen.calls.markOf(value.id);
      return call ? {row, mark: callMarkMarkup(host, call, t), text: `${row}${callMarkMarkup(host, call, t)}`} : row;
    }));
    // The older chats load at the list's end, unless it lists a search.
    screen.more.place(list, !query);
    // One stop of the Tab key for the whole list: the selected (or the
    // first) row.
    for (const row of rows) row.tabIndex = -1;
    const stop = rows.find((r) => r.dataset.chat === current?.id) ?? rows[0];
    if (stop) stop.tabIndex = 0;
    if (focusedId !== null) rows.find((r) => r.dataset.chat === focusedId)?.focus();
  }

  // The list draws again at every change of a chat. A row stays the same
  // element while its chat is listed and is drawn anew inside only when it
  // changed, so that a click whose press and release fall on either side of
  // a redraw still reaches its row (a press on a row the redraw replaced
  // would click the list itself). The rows' markup drawn last, by row:
  const drawnRows = new WeakMap();
  const rowKey = (row) => `${row.dataset.contact ?? ''}/${row.dataset.chat ?? ''}`;

  function placeRows(list, markups) {
    const kept = new Map();
    for (const row of list.querySelectorAll(':scope > .chat-row')) kept.set(rowKey(row), row);
    const scratch = doc.createElement('ul');
    // The markup is the page's trusted markup, which alone may be drawn; its
    // text tells whether a row changed.
    const rows = markups.map((made) => {
      // A row with a mark: the mark goes in last.
      const markup = made.row ?? made;
      scratch.innerHTML = markup;
      const fresh = scratch.children[0];
      if (made.mark) {
        fresh.classList.add('has-call');
        const holder = doc.createElement('span');
        holder.innerHTML = made.mark;
        fresh.append(...holder.childNodes);
      }
      const text = String(made.text ?? markup);
      const row = kept.get(rowKey(fresh));
      kept.delete(rowKey(fresh));
      if (!row) {
        drawnRows.set(fresh, text);
        return fresh;
      }
      if (drawnRows.get(row) !== text) {
        for (const name of row.getAttributeNames()) if (!fresh.hasAttribute(name)) row.removeAttribute(name);
        for (const name of fresh.getAttributeNames()) row.setAttribute(name, fresh.getAttribute(name));
        row.replaceChildren(...fresh.childNodes);
        drawnRows.set(row, text);
      }
      return row;
    });
    // In list order, moving only the rows that are out of place.
    let at = list.firstChild;
    for (const row of rows) {
      if (row === at) at = at.nextSibling;
      else list.insertBefore(row, at);
    }
    // The row at the list's end is the end's own (morechats.js).
    while (at) {
      const next = at.nextSibling;
      if (!at.classList?.contains('chat-list-more')) at.remove();
      at = next;
    }
    return rows;
  }


  // The search is over: the list shows the chats again.
  function clearQuery() {
    query = '';
    const field = screen.container?.querySelector('#chat-search');
    if (field) field.value = '';
  }

  // A found person's row: the chat with the person opens (the controller
  // tells the screen) and is kept among the favourites.
  function addContact(key) {
    const found = screen.chats.find((c) => c.contact && c.value.key === key);
    if (!found) return;
    // The search that found the person is over: the list shows the chats
    // again, with the person's new one.
    clearQuery();
    screen.quietly(() => found.object.addToFavorites());
  }

  // A row clicked or chosen by its key.
  function open(row) {
    if (row.dataset.contact) addContact(row.dataset.chat);
    else screen.queue(() => screen.select(row.dataset.chat, true));
  }

  function onKey(e) {
    const row = e.target.closest('.chat-row');
    if (!row) return;
    const rows = [...screen.container.querySelectorAll('#chat-list .chat-row')];
    const i = rows.indexOf(row);
    let next = null;
    if (e.key === 'ArrowDown') next = rows[Math.min(rows.length - 1, i + 1)];
    else if (e.key === 'ArrowUp') next = rows[Math.max(0, i - 1)];
    else if (e.key === 'Home') next = rows[0];
    else if (e.key === 'End') next = rows[rows.length - 1];
    else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      open(row);
      return;
    } else return;
    e.preventDefault();
    for (const r of rows) r.tabIndex = r === next ? 0 : -1;
    next?.focus();
  }

  function onSearchInput(e) {
    query = e.target.value.trim();
    screen.redrawAll();
  }

  // The list scrolled: near its end the older chats are asked for.
  function onScroll(e) {
    if (!query) screen.more.onScroll(e.target);
  }

  // Escape empties the field, Down moves into the list.
  function onSearchKey(e) {
    if (e.key === 'Escape' && e.target.value !== '') {
      e.preventDefault();
      e.target.value = '';
      query = '';
      screen.redrawAll();
    } else if (e.key === 'ArrowDown') {
      const row = screen.container?.querySelector('#chat-list .chat-row[tabindex="0"]') ??
        screen.container?.querySelector('#chat-list .chat-row');
      if (row) {
        e.preventDefault();
        row.focus();
      }
    }
  }

  return {
    read, draw, clearQuery, open, onKey, onScroll, onSearchInput, onSearchKey,
    // The screen went: the next showing lists the recent chats.
    forget() { query = ''; },
  };
}
