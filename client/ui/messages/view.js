// The messages screen in the main window: the chats list on the left, the
// conversation of the selected chat and its composer on the right. The list
// and the conversation are read afresh from the chats and chat objects on
// their events; the composer's text lives in its field, so a redraw never
// loses it.
//
// Keys: in the list the arrow keys, Home and End move between chats and
// Enter or Space opens one; in the composer Enter sends, Shift+Enter starts
// a new line, Up in an empty composer edits the own last message and Escape
// cancels the edit. The conversation scrolls with Page Up and Page Down,
// holds only the rows in view and a margin (the others are room of a
// row's mean height) and loads older messages as its top comes near.
//
// Searching: the field above the chats list narrows the list to the chats
// whose names match (Down moves into the list, Escape empties it); the
// field in the conversation's header searches the chat's messages (Enter
// starts, Enter/Down and Shift+Enter/Up step to the older and newer found
// message, Escape closes) and shows the conversation around the current
// one, its status or error beside the field.

import {
  FAILURE_TEXTS, SAVE_FAILURE_TEXTS, FETCH_COUNT, ROW_MARGIN, callLine, chatActions, chatRowMarkup, composerKey, contactRowMarkup, conversationRows,
  createRowValues, foundMarkup,
  keepRows, membersMarkup, menuKey, outgoingMessage, pageStep, rowWindow, scrollAfterDraw, searchInputAction, searchKey,
  searchStatus, wantsOlder,
} from './conversation.js';
import {watchAvatarPictures} from '../avatars.js';
import {GALLERY_TEXTS, createGallery} from './gallery.js';
import {isWebLink} from '../modalbox.js';

export const EVENTS = Object.freeze([
  'chats-change', 'chat-add', 'chat-change', 'chat-remove', 'chat-title-change', 'unread-messages-count-change',
  'chat-user-change', 'chats-user-added',
]);
export const CONVERSATION_EVENTS = Object.freeze([
  'chat-messages-change', 'chat-message-change', 'chat-message-arrival', 'chat-message-recent-change',
  'chat-search-history-change', 'chat-message-attachment-progress', 'chat-connection-changed',
]);
export const SEARCH_EVENTS = Object.freeze(['chat-search-change', 'chat-search-fail']);

// The English message ids the screen shows.
export const TEXTS = Object.freeze([
  'Messages', 'Chats', 'No chats yet', 'Choose a chat to read it.', 'No messages yet', 'Write a message',
  'Send', 'Editing message', 'Cancel', 'Today', 'Yesterday', 'Sending…', 'Edited', 'This message was deleted',
  'Not delivered', 'Read', 'Conversation', 'Loading older messages…', 'Search chats', 'No chats found',
  'Search in this chat', 'Searching…', 'No messages found', '{index} of {count}', 'Older result', 'Newer result',
  'The search failed.', 'Quote', 'Save', 'Attach', 'Remove {name}', 'Quoting {name}', '{name} is typing…', 'Several people are typing…',
  'Call', 'Join call', 'Audio call', 'Video call', 'Chat options', 'Members', 'Rename', 'Favourite', 'Mute', 'Leave chat',
  'Delete conversation', '(you)', 'Remove', 'Add {name}', 'Add', 'Nobody found', 'Chat name', 'Close', 'Add people',
  'Search people',
  'Add to favourites', 'Call in progress', 'Call failed', 'Call ended',
  ...Object.values(FAILURE_TEXTS), ...Object.values(SAVE_FAILURE_TEXTS), 'Saved to {folder}', 'Waiting to send',
  ...GALLERY_TEXTS,
]);

// The call buttons' pictures.
const CALL_ICONS = Object.freeze({
  'audio-call': 'M6.6 10.8a15 15 0 0 0 6.6 6.6l2.2-2.2a1 1 0 0 1 1-.25 11.4 11.4 0 0 0 3.6.57 1 1 0 0 1 1 1V20a1 1 0 0 1-1 1A17 17 0 0 1 3 4a1 1 0 0 1 1-1h3.5a1 1 0 0 1 1 1c0 1.25.2 2.45.57 3.57a1 1 0 0 1-.25 1z',
  'video-call': 'M3 7a2 2 0 0 1 2-2h9a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2zM16 10l5-3v10l-5-3z',
});

// Seconds a typing notice lasts, and how often one goes out while the user types.
const TYPING_SECONDS = 5;
const TYPING_EVERY_MS = 3000;

// Found messages asked for per page of a search.
export const SEARCH_PAGE = 50;
// The content type the conversation's field searches.
const SEARCH_TYPE = 'message';

// The height of a row, in pixels, taken until rows have been drawn: the
// rows not held are stood in for by that much room each.
const ROW_GUESS = 56;

// doc: the document; host: the page powers; backend: from backend.js;
// translate(text): a promise of the translated text; isBlocked(): true while
// a modal box takes the keys.
export function createMessagesView({doc, host, backend, translate, isBlocked = () => false, now = () => Date.now()}) {
  let texts = null;
  let container = null;
  let stopPictures = null;
  let rendering = Promise.resolve();
  let chats = [];  // {object, value} in list order
  let current = null;  // {object, id}
  // Where the conversation is read: null follows the newest rows; else the
  // row at the view's top (its index, and its key when it was drawn: older
  // messages fetched move every index) and how far below the top it starts.
  let anchor = null;
  let rowHeight = ROW_GUESS;
  let rowsQueued = false;
  // The markup the message list was last given as a whole (a chat's rows
  // go between its two rooms, kept from one drawing to the next).
  let listShown = null;
  // The user has sent a message: the drawing under way ends at the newest
  // rows, whatever it found when it began.
  let toNewest = false;
  // Whether the list follows its newest rows: it was at its bottom when the
  // user (or a drawing) last scrolled it. Rows that grow later (a picture
  // loaded) do not make it stop.
  let following = true;
  let placedTop = -1;
  let editing = null;  // the message map being edited
  let fetching = false;
  let attached = false;
  // The listeners given to the host, by event name.
  const listening = new Map();
  const rowValues = createRowValues();
  let generation = 0;
  let chatQuery = '';
  let quoting = null;  // the message map being quoted
  let files = [];  // {token, name} the user chose to send
  let typingSent = 0;
  // The conversation's search: {text, count, index, searching, error} while
  // one is on.
  let search = null;
  // The header's options menu and the members panel: {query, found} while
  // the panel is open.
  let menuOpen = false;
  let members = null;
  // The chats listed when people were added to a private chat: the group
  // chat that comes of it is the first chat not among them, and it opens.
  let groupFrom = null;

  const t = (text) => (texts && texts[text]) || text;
  const gallery = createGallery({doc, host, t});
  // A call whose answer nobody waits for; what it throws is dropped.
  const quietly = (call) => { Promise.resolve().then(call).catch(() => {}); };

  async function loadTexts() {
    if (texts) return;
    const list = await Promise.all(TEXTS.map((text) => translate(text)));
    texts = Object.fromEntries(TEXTS.map((text, i) => [text, list[i]]));
  }

  function queue(step) {
    rendering = rendering.then(step, step).catch(() => {});
    return rendering;
  }

  // The composer's own steps (send, edit, quote) go in the order the user
  // took them, but never wait behind the drawings queued: a message goes
  // out at its Enter.
  let composing = Promise.resolve();
  function compose(step) {
    composing = composing.then(step, step).catch(() => {});
    return composing;
  }

  function skeleton() {
    return host.html`<main class="screen messages-screen" data-screen="messages"><h1 class="screen-title">${
      t('Messages')}</h1><div class="messages-columns"><section class="chats-pane" aria-labelledby="chats-heading"><h2 id="chats-heading" class="pane-title">${
      t('Chats')}</h2><div class="search-field chats-search" role="search"><input id="chat-search" type="search" class="search-input" aria-label="${
      t('Search chats')}" placeholder="${t('Search chats')}" autocomplete="off"></div><ul id="chat-list" class="chat-list" role="listbox" aria-labelledby="chats-heading"></ul></section><section class="conversation-pane" aria-label="${
      t('Conversation')}"><header class="conversation-header"><h2 id="conversation-title" class="pane-title"></h2><div class="conversation-actions" hidden><span id="call-buttons" class="call-buttons"></span><span class="menu-wrap"><button type="button" class="button icon-button" id="chat-options" data-action="chat-options" aria-haspopup="menu" aria-expanded="false" aria-controls="chat-options-menu" aria-label="${
      t('Chat options')}" title="${t('Chat options')}">⋯</button><div id="chat-options-menu" class="chat-menu" role="menu" aria-label="${
      t('Chat options')}" hidden></div></span></div><div class="search-field conversation-search" role="search" hidden><input id="conversation-search" type="search" class="search-input" aria-label="${
      t('Search in this chat')}" placeholder="${t('Search in this chat')}" autocomplete="off" aria-describedby="conversation-search-status"><span id="conversation-search-status" class="search-status" aria-live="polite"></span><button type="button" class="button icon-button" data-action="search-newer" aria-label="${
      t('Newer result')}" title="${t('Newer result')}" disabled>↑</button><button type="button" class="button icon-button" data-action="search-older" aria-label="${
      t('Older result')}" title="${t('Older result')}" disabled>↓</button></div></header><section id="members-panel" class="members-panel" aria-labelledby="members-heading" hidden></section><ol id="message-list" class="message-list" tabindex="0" role="log" aria-labelledby="conversation-title"></ol><div class="composer" hidden><div id="typing-line" class="typing-line" aria-live="polite"></div><div id="composer-quoting" class="composer-editing composer-quoting" hidden><span class="quoting-label"></span><button type="button" class="button composer-cancel" data-action="cancel-quote">${
      t('Cancel')}</button></div><div id="composer-editing" class="composer-editing" hidden><span>${
      t('Editing message')}</span><button type="button" class="button composer-cancel" data-action="cancel-edit">${
      t('Cancel')}</button></div><ul id="composer-files" class="composer-files" hidden></ul><div class="composer-row"><button type="button" class="button icon-button composer-attach" data-action="attach" aria-label="${
      t('Attach')}" title="${t('Attach')}" disabled><svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M20 11.5l-8.2 8.2a5 5 0 0 1-7.1-7.1l8.5-8.5a3.3 3.3 0 0 1 4.7 4.7l-8.5 8.5a1.7 1.7 0 0 1-2.4-2.4l7.8-7.8"/></svg></button><textarea id="composer-input" class="composer-input" rows="2" aria-label="${
      t('Write a message')}" placeholder="${t('Write a message')}" disabled></textarea><button type="button" class="button primary composer-send" data-action="send" disabled>${
      t('Send')}</button></div></div></section></div></main>`;
  }

  async function readChats() {
    const query = chatQuery;
    // The chats, and the user's "Show profile pictures" setting.
    const [found, showAvatars] = await Promise.all([query ? backend.chats.findChats(query, {}, '')
      : backend.chats.recentChats(), backend.chats.showAvatars]);
    const objects = found || [];
    const pictures = showAvatars !== false;
    // The chats are read side by side, each row's values at once.
    const read = await Promise.all(objects.map(async (object) => {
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
    return read.filter(Boolean);
  }

  function drawList() {
    const list = container?.querySelector('#chat-list');
    if (!list) return;
    const focusedId = doc.activeElement?.closest?.('#chat-list .chat-row')?.dataset.chat ?? null;
    if (!chats.length) {
      list.innerHTML = host.html`<li class="chat-list-empty" role="presentation">${
        chatQuery ? t('No chats found') : t('No chats yet')}</li>`;
      return;
    }
    list.innerHTML = host.html`${chats.map(({value, contact}) => (contact ? contactRowMarkup(host, value, texts || {})
      : chatRowMarkup(host, value, {selected: current?.id === value.id, lastLine: value.lastLine})))}`;
    const rows = [...list.querySelectorAll('.chat-row')];
    // One stop of the Tab key for the whole list: the selected (or the
    // first) row.
    const stop = rows.find((r) => r.dataset.chat === current?.id) ?? rows[0];
    if (stop) stop.tabIndex = 0;
    if (focusedId !== null) rows.find((r) => r.dataset.chat === focusedId)?.focus();
  }

  // The rows to hold: those in view and a margin on each side, around the
  // anchor's row or at the newest.
  function wantedRows(count, viewHeight) {
    const top = anchor ? Math.max(0, Math.min(count - 1, anchor.index)) * rowHeight
      : Math.max(0, count * rowHeight - viewHeight);
    return rowWindow(count, top, viewHeight, rowHeight);
  }

  // The row at the top of the view: its index and how far below the view's
  // top it starts; estimated from the room of the rows not held when the
  // view shows none of the held ones.
  function topRow(list) {
    const top = list.scrollTop;
    const rows = list.querySelectorAll('.message[data-index]');
    for (const row of rows) {
      if (row.offsetTop + row.offsetHeight > top) {
        if (row.offsetTop > top + list.clientHeight) break;
        return {index: Number(row.dataset.index), key: row.dataset.key || null, offset: row.offsetTop - top};
      }
    }
    // A held row's key keeps the estimate right when older messages come.
    const held = rows[0]?.dataset.key ? {key: rows[0].dataset.key, index: Number(rows[0].dataset.index)} : null;
    const before = list.querySelector('.rows-before');
    const first = Number(list.dataset.first) || 0;
    const roomBefore = before ? before.offsetHeight : 0;
    if (top < roomBefore) return {index: Math.floor(top / rowHeight), key: null, offset: 0, near: held};
    const after = list.querySelector('.rows-after');
    const last = Number(list.dataset.last);
    const afterTop = after ? after.offsetTop : list.scrollHeight;
    return {index: (Number.isFinite(last) ? last + 1 : first) + Math.floor(Math.max(0, top - afterTop) / rowHeight),
      key: null, offset: 0, near: held};
  }

  // The anchor's row where it is in the chat's list now (older messages
  // fetched move every index): by its key, or by the key of a row held
  // near it when it was not drawn itself.
  async function placeAnchor(chat) {
    const key = anchor?.key ?? anchor?.near?.key;
    if (!key) return;
    const index = await chat.indexOfRecordByKey(key);
    if (!Number.isInteger(index) || !anchor) return;
    if (anchor.key) {
      anchor.index = index;
    } else if (anchor.near) {
      anchor.index += index - anchor.near.index;
      anchor.near.index = index;
    }
  }

  // The rows to draw. Messages can come into the chat's list between the
  // reads (a page of older history arrives message by message): a read
  // whose count changed meanwhile is taken again, so that the anchor, the
  // count and the rows are of one list. A drawing that follows a scroll
  // (reuse) takes the rows the last drawing read from rowValues, and asks
  // only for the others; any other drawing reads them all anew.
  async function readRows(chat, viewHeight, reuse) {
    if (!reuse) rowValues.forget();
    for (let attempt = 0; ; attempt += 1) {
      const count = Number(await chat.messageCount) || 0;
      await placeAnchor(chat);
      const held = wantedRows(count, viewHeight);
      const first = held.first;
      const indexes = [];
      for (let i = first; i <= held.last; i += 1) indexes.push(i);
      const {values, keep} = await rowValues.read(chat, count, indexes);
      const [after, older] = await Promise.all([chat.messageCount, chat.mayHaveRecordsBefore]);
      if ((Number(after) || 0) !== count && attempt < 3) continue;
      if ((Number(after) || 0) === count) keep();
      const editingKey = editing ? String(editing.timestamp ?? '') : null;
      const found = search?.count ? await chat.currentFoundMessage(SEARCH_TYPE) : null;
      const foundKey = found ? String(found.timestamp ?? '') : null;
      const rows = conversationRows(host, values, first, {nowMs: now(), texts, editing: editingKey, found: foundKey});
      return {count, first, last: held.last, rows, older: Boolean(older)};
    }
  }

  async function drawConversation(asOf = generation, reuse = false) {
    const list = container?.querySelector('#message-list');
    if (!list) return;
    const title = container.querySelector('#conversation-title');
    const input = container.querySelector('#composer-input');
    const send = container.querySelector('[data-action="send"]');
    const searchBox = container.querySelector('.conversation-search');
    if (!current) {
      list.innerHTML = host.html`<li class="conversation-empty">${t('Choose a chat to read it.')}</li>`;
      listShown = null;
      title.textContent = '';
      input.disabled = send.disabled = true;
      container.querySelector('[data-action="attach"]').disabled = true;
      searchBox.hidden = true;
      container.querySelector('.conversation-actions').hidden = true;
      container.querySelector('#members-panel').hidden = true;
      // Nothing to write to without a chat: the composer goes with the
      // header's buttons.
      list.hidden = false;
      container.querySelector('.composer').hidden = true;
      return;
    }
    setHidden(searchBox, false);
    drawSearch();
    const chat = current.object;
    // Where the user reads: the newest rows when the view is at its bottom.
    if (list.dataset.count === undefined || following || atNewest(list)) anchor = null;
    else if (list.querySelector('.message[data-index], .rows-before')) anchor = topRow(list);
    const startTop = list.scrollTop;
    // Everything is read first: the drawing below runs at once, so no key
    // comes between what the user scrolled and where the list is put.
    const [name, chatTitle, read, people, actions] = await Promise.all([chat.name, chat.title,
      readRows(chat, list.clientHeight, reuse), chat.members, readActions(chat)]);
    if (asOf !== generation || !container) return;
    // What the user scrolled while the rows were read.
    const moved = list.scrollTop - startTop;
    // Only what changed is written, and nothing of the layout is read until
    // everything is: the drawing lays the page out once.
    const titleText = name?.main || chatTitle || '';
    setText(title, titleText);
    input.disabled = send.disabled = false;
    container.querySelector('[data-action="attach"]').disabled = false;
    // The focused row keeps the focus when the rows are drawn again.
    const focused = list.contains(doc.activeElement) ? doc.activeElement.closest('.message')?.dataset.key ?? '' : null;
    let rows = [];
    const before = read.count ? showRows(list, read) : null;
    const after = before ? list.querySelector('.rows-after') : null;
    if (before) {
      rows = keepRows(list, list.querySelector('.conversation-loading') ?? before, after, read.rows, makeRows);
    } else {
      showList(list, host.html`<li class="conversation-empty">${t('No messages yet')}</li>`);
    }
    drawTyping(people);
    drawActions(actions, people);
    setData(list, 'count', String(read.count));
    setData(list, 'first', String(read.first));
    setData(list, 'last', String(read.last));
    setData(list, 'older', read.older ? 'true' : 'false');
    // Only while the focus is still there (or lost with a row that went or
    // was drawn anew): the user may have moved on while the rows were read.
    if (focused !== null && !list.contains(doc.activeElement) && (!doc.activeElement || doc.activeElement === doc.body)) {
      const again = focused ? rows.find((r) => r.dataset.key === focused) : null;
      (again ?? list).focus({preventScroll: true});
    } else if (focused) {
      // A row drawn anew in place has new buttons: they follow its focus.
      tabStops(doc.activeElement.closest?.('#message-list .message') ?? null, true);
    }
    const row = anchor ? rows.find((r) => r.dataset.index === String(anchor.index)) ?? null : null;
    const newest = toNewest;
    toNewest = false;
    place(list, newest ? list.scrollHeight : scrollAfterDraw({anchor, rowTop: row ? row.offsetTop : null, rowHeight,
      scrollHeight: list.scrollHeight, viewHeight: list.clientHeight, moved}));
    if (newest) anchor = null;
    // The height later guesses take: the drawn rows' mean.
    if (rows.length > 1 && after) {
      const mean = (after.offsetTop - rows[0].offsetTop) / rows.length;
      if (mean > 8) rowHeight = mean;
    }
    quietly(() => chat.presented(read.first, read.last));
    if (needsRows(list)) queueRows();
    askOlder(list);
  }

  // The list's markup as a whole, put in only when it changes.
  function showList(list, markup) {
    if (listShown === String(markup)) return;
    list.innerHTML = markup;
    listShown = String(markup);
  }

  // The frame of a chat's rows: the rooms that stand for the rows not held
  // (of the guessed height each: the scroll bar stands for the whole
  // history), and the loading line above the first loaded row while older
  // messages are fetched. Returns the room before the rows.
  function showRows(list, read) {
    showList(list, host.html`<li class="rows-before" aria-hidden="true"></li><li class="rows-after" aria-hidden="true"></li>`);
    const before = list.querySelector('.rows-before');
    const after = list.querySelector('.rows-after');
    setHeight(before, read.first * rowHeight);
    setHeight(after, Math.max(0, read.count - 1 - read.last) * rowHeight);
    const loading = list.querySelector('.conversation-loading');
    if (fetching && read.first === 0) {
      if (!loading) {
        const line = doc.createElement('li');
        line.className = 'conversation-loading';
        line.textContent = t('Loading older messages…');
        before.after(line);
      }
    } else {
      loading?.remove();
    }
    return before;
  }

  // The nodes of rows made afresh, parsed at once.
  let rowsTemplate = null;
  function makeRows(markups) {
    rowsTemplate ??= doc.createElement('template');
    rowsTemplate.innerHTML = host.html`${markups}`;
    return [...rowsTemplate.content.childNodes];
  }

  function setHeight(element, pixels) {
    const height = `${pixels}px`;
    if (element.style.height !== height) element.style.height = height;
  }

  function setData(element, name, value) {
    if (element.dataset[name] !== value) element.dataset[name] = value;
  }

  function setHidden(element, hidden) {
    if (element.hidden !== hidden) element.hidden = hidden;
  }

  function setText(element, text) {
    if (element.textContent !== text) element.textContent = text;
  }

  function setAttribute(element, name, value) {
    if (element.getAttribute(name) !== value) element.setAttribute(name, value);
  }

  // ---- the chat's calls, options and members ------------------------------------

  // The header's call buttons and options menu, and the members panel
  // while it is open.
  async function readActions(chat) {
    const [isGroup, isSMS, isFavorite, isMuted, call, chatTitle, isConference] = await Promise.all([chat.isGroup,
      chat.isSMS, chat.isFavorite, chat.isMuted, chat.call, chat.title, chat.isConference]);
    return {isGroup, isSMS, isFavorite, isMuted, call, chatTitle, isConference};
  }

  function drawActions({isGroup, isSMS, isFavorite, isMuted, call, chatTitle, isConference}, people) {
    const box = container?.querySelector('.conversation-actions');
    if (!box) return;
    const panel = container.querySelector('#members-panel');
    const list = container.querySelector('#message-list');
    const composer = container.querySelector('.composer');
    gallery.show({container, chat: isConference ? null : current?.object, id: isConference ? null : current?.id});
    // A meeting's own chat is called through its meeting.
    if (isConference) {
      setHidden(box, true);
      setHidden(panel, true);
      setHidden(list, false);
      setHidden(composer, false);
      return;
    }
    const {calls, menu} = chatActions({isGroup, isSMS, isFavorite, isMuted, call});
    setHidden(box, false);
    const buttons = host.html`${calls.map((c) => host.html`<button type="button" class="button icon-button call-button" data-action="${
      c.action}" aria-label="${t(c.label)}" title="${t(c.label)}">${CALL_ICONS[c.action]
      ? host.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="${CALL_ICONS[c.action]}"/></svg>`
      : t(c.label)}</button>`)}`;
    const callBox = box.querySelector('#call-buttons');
    if (callBox.dataset.shown !== String(buttons)) {
      callBox.innerHTML = buttons;
      callBox.dataset.shown = String(buttons);
    }
    const menuBox = box.querySelector('#chat-options-menu');
    const entries = host.html`${menu.map((m) => host.html`<button type="button" class="chat-menu-item" role="${
      'checked' in m ? 'menuitemcheckbox' : 'menuitem'}"${'checked' in m
      ? host.html` aria-checked="${String(m.checked)}"` : ''} tabindex="-1" data-menu="${m.action}">${t(m.label)}</button>`)}`;
    if (menuBox.dataset.shown !== String(entries)) {
      const focusedEntry = menuBox.contains(doc.activeElement) ? doc.activeElement.dataset.menu : null;
      menuBox.innerHTML = entries;
      menuBox.dataset.shown = String(entries);
      if (focusedEntry) menuBox.querySelector(`[data-menu="${focusedEntry}"]`)?.focus();
    }
    setHidden(menuBox, !menuOpen);
    setAttribute(box.querySelector('#chat-options'), 'aria-expanded', String(menuOpen));
    setHidden(panel, !members);
    setHidden(list, Boolean(members));
    setHidden(composer, Boolean(members));
    if (!members) return;
    // The panel without the search's result, which goes in on its own: a
    // new search that finds the same people leaves their buttons alone,
    // so a click on one is not lost to a drawing.
    const markup = membersMarkup(host, {members: people, isGroup, title: chatTitle, texts});
    if (panel.dataset.shown !== String(markup)) {
      // The focus and the fields' texts stay where they were.
      const focusedId = panel.contains(doc.activeElement) ? doc.activeElement.id : '';
      const query = panel.querySelector('#member-search')?.value;
      const titleText = panel.querySelector('#chat-title-input')?.value;
      panel.innerHTML = markup;
      panel.dataset.shown = String(markup);
      if (query !== undefined) panel.querySelector('#member-search').value = query;
      if (titleText !== undefined && panel.querySelector('#chat-title-input')) {
        panel.querySelector('#chat-title-input').value = titleText;
      }
      if (focusedId) panel.querySelector(`#${focusedId}`)?.focus();
    }
    const found = foundMarkup(host, {query: members.query, found: members.found, texts});
    const foundList = panel.querySelector('#member-found');
    if (foundList && foundList.dataset.shown !== String(found)) {
      foundList.innerHTML = found;
      foundList.dataset.shown = String(found);
    }
  }

  function openMenu(open, focusFirst = true) {
    menuOpen = open;
    const menuBox = container?.querySelector('#chat-options-menu');
    if (!menuBox) return;
    menuBox.hidden = !open;
    container.querySelector('#chat-options').setAttribute('aria-expanded', String(open));
    if (open && focusFirst) menuBox.querySelector('.chat-menu-item')?.focus();
    if (!open && menuBox.contains(doc.activeElement)) container.querySelector('#chat-options')?.focus();
  }

  function onMenuKey(e) {
    const items = [...container.querySelectorAll('#chat-options-menu .chat-menu-item')];
    const action = menuKey({key: e.key}, {count: items.length, index: items.indexOf(e.target)});
    if (!action) return;
    e.preventDefault();
    if (action === 'close') openMenu(false);
    else if (action === 'choose') choose(e.target.dataset.menu);
    else items[action.index]?.focus();
  }

  async function showMembers(show, focusId = 'member-search') {
    members = show ? {query: '', found: []} : null;
    const panel = container?.querySelector('#members-panel');
    if (panel) {
      delete panel.dataset.shown;
      // A panel opened again starts with an empty search, as its list does.
      const field = panel.querySelector('#member-search');
      if (field) field.value = '';
    }
    await drawConversation();
    if (show) container?.querySelector(`#${focusId}`)?.focus();
    else container?.querySelector('#chat-options')?.focus();
  }

  async function findPeople(query) {
    const chat = current?.object;
    if (!chat || !members) return;
    members.query = query;
    const found = query.trim() ? await chat.findUsers(query.trim(), false, false, true) : [];
    if (!members || members.query !== query) return;
    members.found = Array.isArray(found) ? found : [];
    await drawConversation();
  }

  // An entry of the options menu.
  function choose(action) {
    const chat = current?.object;
    if (!chat) return;
    openMenu(false);
    if (action === 'members') queue(() => showMembers(true));
    else if (action === 'rename') queue(() => showMembers(true, 'chat-title-input'));
    else if (action === 'favorite') {
      queue(async () => {
        if (await chat.isFavorite) await chat.removeFromFavorites();
        else await chat.addToFavorites();
      });
    } else if (action === 'mute') {
      queue(async () => {
        if (await chat.isMuted) await chat.unmute();
        else await chat.mute();
      });
    } else if (action === 'leave') quietly(() => chat.leave());
    else if (action === 'delete') quietly(() => chat.drop(true));
  }

  // A call button: the own audio, and the camera for a video call.
  function call(action) {
    const chat = current?.object;
    if (!chat) return;
    if (action === 'audio-call') quietly(() => chat.startCall(true, false));
    else if (action === 'video-call') quietly(() => chat.startCall(true, true));
    else if (action === 'join-call') quietly(() => chat.joinCall(true, false));
    else if (action === 'dial') quietly(() => chat.startCall(false, false));
  }

  async function addMember(id) {
    const chat = current?.object;
    if (!chat || !id) return;
    const known = new Set(chats.map((c) => c.value.id));
    const made = await chat.addUsers([id]);
    // A private chat becomes a new group chat, which is shown once the
    // server has made it.
    if (made && made.id) {
      groupFrom = known;
      members = null;
      redrawAll();
      return;
    }
    if (members) await findPeople(members.query);
  }

  // The next drawing shows the newest rows (of a search's history too).
  function readFromNewest() {
    const list = container?.querySelector('#message-list');
    if (list) delete list.dataset.count;
    following = true;
  }

  // Whether the view nears an edge of the held rows.
  function needsRows(list) {
    const count = Number(list.dataset.count) || 0;
    if (!count) return false;
    const top = topRow(list);
    const near = rowWindow(count, top.index * rowHeight, list.clientHeight, rowHeight, Math.floor(ROW_MARGIN / 2));
    const first = Number(list.dataset.first) || 0;
    const last = Number(list.dataset.last);
    return near.first < first || near.last > last;
  }

  // Older messages are asked for as soon as the view comes near the first
  // loaded row, not behind the drawings waiting in the queue: their arrival
  // draws the list again.
  function askOlder(list) {
    if (!current || !list || !(Number(list.dataset.count) > 0)) return;
    if (!wantsOlder({above: list.scrollTop, viewHeight: list.clientHeight}, list.dataset.older === 'true', fetching)) {
      return;
    }
    const chat = current.object;
    fetching = true;
    Promise.resolve().then(() => chat.fetchRecordsBefore(FETCH_COUNT)).then((asked) => {
      if (!asked && current?.object === chat) fetching = false;
    }, () => {
      if (current?.object === chat) fetching = false;
    });
  }

  // One drawing for many scroll events.
  function queueRows() {
    if (rowsQueued || !container || !current) return;
    rowsQueued = true;
    const asOf = generation;
    queue(async () => {
      rowsQueued = false;
      if (asOf !== generation || !container) return;
      await drawConversation(asOf, true);
    });
  }

  async function renderOnce(target, asOf) {
    await loadTexts();
    if (asOf !== generation) return;
    if (target !== container || !target.querySelector('.messages-screen')) {
      container = target;
      target.innerHTML = skeleton();
      listShown = null;
      const list = target.querySelector('#message-list');
      list.addEventListener('scroll', onScroll);
      // A picture loaded in a row the list follows keeps the newest in view.
      list.addEventListener('load', () => { if (following && current) place(list, list.scrollHeight); }, true);
    }
    chats = await readChats();
    if (asOf !== generation) return;
    const group = groupFrom ? chats.find((c) => !groupFrom.has(c.value.id)) : null;
    if (group) {
      groupFrom = null;
      await select(group.value.id, false);
    }
    // The chat last shown comes back; without one the user picks.
    if (!current) {
      const recent = await backend.chats.recentChatId;
      if (recent && chats.some((c) => c.value.id === recent)) await select(recent, false);
    }
    drawList();
    await drawConversation(asOf);
    if (group) container?.querySelector('#composer-input')?.focus();
  }

  function render(target) {
    listen();
    const asOf = generation;
    return queue(() => renderOnce(target, asOf));
  }

  // Shows the chat of that id: the chat is told it is seen (and the one
  // before that it is not), the composer takes its draft back to empty.
  async function select(id, focusComposer) {
    const entry = chats.find((c) => c.value.id === id);
    if (!entry) return;
    if (current && current.id !== id) {
      const before = current.object;
      keepDraft(before);
      quietly(() => before.setVisible(false));
    }
    if (!current || current.id !== id) {
      if (search && current) {
        const before = current.object;
        quietly(() => before.searchClose(''));
      }
      search = null;
      const field = container?.querySelector('#conversation-search');
      if (field) field.value = '';
      anchor = null;
      following = true;
      members = null;
      menuOpen = false;
      editing = null;
      const input = container?.querySelector('#composer-input');
      if (input) input.value = '';
      setQuote(null);
      setFiles([]);
      container?.querySelector('#composer-editing')?.setAttribute('hidden', '');
      // The chat's draft comes back into the composer.
      const draft = await entry.object.draft;
      if (input && draft && typeof draft.message === 'string') input.value = draft.message;
      const quoted = draft && draft.replyMessageTimestamp && draft.replyMessageTimestamp !== '0'
        ? await entry.object.messageBy(String(draft.replyMessageTimestamp)) : null;
      if (quoted) setQuote(quoted);
      const list = container?.querySelector('#message-list');
      if (list) {
        listShown = null;
        delete list.dataset.count;
      }
    }
    current = {object: entry.object, id};
    // Shown is read.
    quietly(() => entry.object.setVisible(true));
    quietly(() => entry.object.resetUnreadMessages());
    quietly(() => backend.chats.setRecentChatById(id));
    if (focusComposer) {
      drawList();
      await drawConversation();
      container?.querySelector('#composer-input')?.focus();
    }
  }

  // Events come in bursts (a file's progress): one drawing of each kind
  // waits at a time, and it reads everything afresh when its turn comes.
  let allWaiting = false;
  let conversationWaiting = false;
  let listWaiting = false;
  const redrawAll = () => {
    const asOf = generation;
    if (!container || allWaiting) return;
    allWaiting = true;
    queue(() => {
      allWaiting = false;
      return container ? renderOnce(container, asOf) : null;
    });
  };
  const redrawConversation = (data) => {
    const asOf = generation;
    if (!container || !current) return;
    // The older messages asked for have come (or none will); another
    // request while one is pending is not sent twice by the chat.
    if (fetching && data && data.count !== undefined && data.initial !== undefined) fetching = false;
    const id = data?.chatId ?? data?.id ?? data?.chat?.id;
    if (id !== undefined && id !== current.id) {
      redrawAll();
      return;
    }
    // A page of older history changes nothing in the chats list.
    const older = data && data.count !== undefined && data.initial === false;
    if (!older) listWaiting = true;
    if (conversationWaiting) return;
    conversationWaiting = true;
    queue(async () => {
      conversationWaiting = false;
      // The conversation first: the list's last lines and badges follow it.
      await drawConversation(asOf);
      if (!listWaiting || asOf !== generation || !container) return;
      listWaiting = false;
      chats = await readChats();
      if (asOf !== generation || !container) return;
      drawList();
    });
  };
  const handlers = {
    'chat-open': (data) => {
      const id = data?.chat?.id;
      if (!container || !id) return;
      queue(async () => {
        chats = await readChats();
        await select(id, true);
      });
    },
  };
  for (const name of EVENTS) handlers[name] = redrawAll;
  for (const name of CONVERSATION_EVENTS) handlers[name] = redrawConversation;
  // The chat shown was deleted: the conversation pane goes back to empty
  // and the keyboard to the chats list.
  handlers['chat-remove'] = (data) => {
    const id = data?.chatId;
    if (!container || !current || id !== current.id) {
      redrawAll();
      return;
    }
    const focusWasHere = container.querySelector('.conversation-pane')?.contains(doc.activeElement) ||
      doc.activeElement === doc.body;
    current = null;
    search = null;
    members = null;
    menuOpen = false;
    editing = null;
    anchor = null;
    following = true;
    fetching = false;
    const input = container.querySelector('#composer-input');
    if (input) input.value = '';
    setQuote(null);
    setFiles([]);
    container.querySelector('#composer-editing')?.setAttribute('hidden', '');
    const list = container.querySelector('#message-list');
    if (list) {
      listShown = null;
      delete list.dataset.count;
    }
    queue(async () => {
      chats = await readChats();
      drawList();
      await drawConversation();
      if (focusWasHere) {
        (container?.querySelector('#chat-list .chat-row') ?? container?.querySelector('#chat-search'))?.focus();
      }
    });
  };
  // A chat the user started (a found person added to the favourites, say)
  // is shown at once, the search that found the person over.
  handlers['chat-add'] = (data) => {
    const id = data?.started === true ? data?.chat?.id : null;
    if (!container || !id) {
      redrawAll();
      return;
    }
    chatQuery = '';
    const field = container.querySelector('#chat-search');
    if (field) field.value = '';
    queue(async () => {
      chats = await readChats();
      await select(id, true);
      drawList();
    });
  };
  // The conversation's search: its count, or why it failed.
  handlers['chat-search-change'] = (data) => {
    if (!container || !current || !search || (data?.id !== undefined && data.id !== current.id)) return;
    if (data?.content !== undefined && data.content !== SEARCH_TYPE) return;
    const chat = current.object;
    const asOf = generation;
    queue(async () => {
      if (!search) return;
      search.searching = false;
      search.error = '';
      search.count = Number(data?.count ?? (await chat.foundMessagesCount(SEARCH_TYPE))) || 0;
      // The newest found message first; the user steps from there.
      search.index = search.count ? 1 : 0;
      drawSearch();
      // The conversation shows the newest found message.
      if (search.count) {
        const found = await chat.currentFoundMessage(SEARCH_TYPE);
        if (found) await chat.openSearchHistory(SEARCH_TYPE, String(found.timestamp ?? ''));
      }
      readFromNewest();
      await drawConversation(asOf);
    });
  };
  handlers['chat-search-fail'] = (data) => {
    if (!container || !current || !search || (data?.id !== undefined && data.id !== current.id)) return;
    search.searching = false;
    search.count = 0;
    search.error = data?.message ? String(data.message) : t('The search failed.');
    drawSearch();
  };

  function listen() {
    if (attached) return;
    attached = true;
    // Whatever the screen hears may have changed the chat's messages: the
    // rows kept for paging are read anew.
    for (const [name, fn] of Object.entries(handlers)) {
      const heard = (data) => {
        rowValues.forget();
        fn(data);
      };
      listening.set(name, heard);
      host.on(name, heard);
    }
    stopPictures = watchAvatarPictures(doc, host);
  }

  function detach() {
    generation += 1;
    for (const [name, fn] of listening) host.off(name, fn);
    listening.clear();
    rowValues.forget();
    stopPictures?.();
    stopPictures = null;
    gallery.detach();
    attached = false;
    // The chat shown is no longer seen once its screen goes.
    if (current) {
      const shown = current.object;
      keepDraft(shown);
      quietly(() => shown.setVisible(false));
    }
    if (current && search) {
      const shown = current.object;
      quietly(() => shown.searchClose(''));
    }
    current = null;
    editing = null;
    quoting = null;
    files = [];
    search = null;
    chatQuery = '';
    fetching = false;
    members = null;
    menuOpen = false;
    groupFrom = null;
    // A drawing that waits belongs to the screen that went.
    allWaiting = false;
    conversationWaiting = false;
    listWaiting = false;
    toNewest = false;
    container = null;
  }

  // ---- searching ------------------------------------------------------------

  function drawSearch() {
    const box = container?.querySelector('.conversation-search');
    if (!box) return;
    const status = box.querySelector('#conversation-search-status');
    const field = box.querySelector('#conversation-search');
    const failed = Boolean(search?.error);
    setText(status, !search ? '' : failed ? search.error
      : searchStatus({searching: search.searching, count: search.count, index: search.index, texts}));
    status.classList.toggle('field-error', failed);
    setAttribute(status, 'role', failed ? 'alert' : 'status');
    if (failed) field.setAttribute('aria-invalid', 'true');
    else field.removeAttribute('aria-invalid');
    const stepping = Boolean(search && !search.searching && search.count > 0);
    box.querySelector('[data-action="search-older"]').disabled = !stepping || search.index >= search.count;
    box.querySelector('[data-action="search-newer"]').disabled = !stepping || search.index <= 1;
  }

  async function startSearch(text) {
    const chat = current?.object;
    if (!chat) return;
    search = {text, count: 0, index: 0, searching: true, error: ''};
    drawSearch();
    await chat.searchInChat(text, SEARCH_PAGE, SEARCH_TYPE, '');
  }

  async function closeSearch() {
    const chat = current?.object;
    const field = container?.querySelector('#conversation-search');
    if (field) field.value = '';
    const wasOn = Boolean(search);
    search = null;
    drawSearch();
    if (chat && wasOn) await chat.searchClose('');
    readFromNewest();
    await drawConversation();
  }

  async function stepSearch(direction) {
    const chat = current?.object;
    if (!chat || !search || !search.count) return;
    const step = direction === 'older' ? chat.previousFoundMessage(SEARCH_TYPE) : chat.nextFoundMessage(SEARCH_TYPE);
    if (!(await step) || !search) return;
    search.index += direction === 'older' ? 1 : -1;
    search.count = Number(await chat.foundMessagesCount(SEARCH_TYPE)) || search.count;
    drawSearch();
    readFromNewest();
    await drawConversation();
  }

  function onSearchKey(e) {
    const action = searchKey({key: e.key, shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, altKey: e.altKey,
      text: e.target.value, searched: search?.text ?? null});
    if (!action || e.isComposing) return;
    e.preventDefault();
    if (action === 'start') {
      const text = e.target.value.trim();
      queue(() => startSearch(text));
    } else if (action === 'close') queue(closeSearch);
    else queue(() => stepSearch(action));
  }

  function onChatSearchInput(e) {
    chatQuery = e.target.value.trim();
    redrawAll();
  }

  function onChatSearchKey(e) {
    if (e.key === 'Escape' && e.target.value !== '') {
      e.preventDefault();
      e.target.value = '';
      chatQuery = '';
      redrawAll();
    } else if (e.key === 'ArrowDown') {
      const row = container?.querySelector('#chat-list .chat-row[tabindex="0"]') ??
        container?.querySelector('#chat-list .chat-row');
      if (row) {
        e.preventDefault();
        row.focus();
      }
    }
  }

  // ---- the user's actions ----------------------------------------------------

  function atNewest(list) {
    return list.scrollHeight - list.scrollTop - list.clientHeight < 8;
  }

  // The list put where the program wants it: whether it follows the newest
  // is decided now, not by its scroll event, which comes later (a picture
  // may have grown a row by then).
  function place(list, top) {
    list.scrollTop = top;
    placedTop = list.scrollTop;
    following = atNewest(list);
  }

  function onScroll(e) {
    if (!container || !current) return;
    // Only a scroll of the user's decides whether the list follows.
    if (e.target.scrollTop !== placedTop) following = atNewest(e.target);
    askOlder(e.target);
    if (needsRows(e.target)) queueRows();
  }

  // A change of the composer's height (a bar or the chosen files shown or
  // gone) keeps a list that was at its newest rows there.
  function keepingNewest(change) {
    const list = container?.querySelector('#message-list');
    const was = list && !list.hidden && (following || atNewest(list));
    change();
    if (was) place(list, list.scrollHeight);
  }

  function showEditing(on) {
    const bar = container?.querySelector('#composer-editing');
    if (bar) keepingNewest(() => { bar.hidden = !on; });
  }

  async function startEdit() {
    const chat = current?.object;
    if (!chat) return;
    const message = await chat.recentEditableMessage;
    // The user may have gone to another chat meanwhile.
    if (!message || current?.object !== chat) return;
    editing = message;
    await chat.setEditingMessage(String(message.timestamp ?? ''));
    if (current?.object !== chat || editing !== message) return;
    const input = container?.querySelector('#composer-input');
    if (input) {
      input.value = message.text ?? '';
      input.setSelectionRange(input.value.length, input.value.length);
    }
    showEditing(true);
  }

  async function cancelEdit() {
    const chat = current?.object;
    editing = null;
    const input = container?.querySelector('#composer-input');
    if (input) input.value = '';
    showEditing(false);
    if (chat) await chat.setEditingMessage('0');
  }

  async function send() {
    const chat = current?.object;
    const input = container?.querySelector('#composer-input');
    if (!chat || !input) return;
    const message = outgoingMessage({text: input.value, editing, quote: quoting,
      files: editing ? [] : files.map((f) => f.token)});
    if (!message) return;
    toNewest = following = true;
    input.value = '';
    if (!editing) setFiles([]);
    const wasEditing = Boolean(editing);
    editing = null;
    showEditing(false);
    setQuote(null);
    await chat.sendMessage(message);
    if (!wasEditing) await chat.updateDraft(null);
    if (wasEditing) await chat.setEditingMessage('0');
    // The own message is shown at the bottom.
    const list = container?.querySelector('#message-list');
    if (list) place(list, list.scrollHeight);
  }

  function onComposerKey(e) {
    const action = composerKey({key: e.key, shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, altKey: e.altKey,
      text: e.target.value, editing: Boolean(editing), quoting: Boolean(quoting)});
    if (!action || action === 'newline' || e.isComposing) return;
    e.preventDefault();
    if (action === 'send') compose(send);
    else if (action === 'edit-last') compose(startEdit);
    else if (action === 'cancel-edit') compose(cancelEdit);
    else if (action === 'cancel-quote') setQuote(null);
  }

  // ---- quoting, files, drafts and typing --------------------------------------

  function setQuote(message) {
    quoting = message;
    const bar = container?.querySelector('#composer-quoting');
    if (!bar) return;
    keepingNewest(() => {
      bar.hidden = !message;
      bar.querySelector('.quoting-label').textContent = message
        ? `${t('Quoting {name}').replace('{name}', message.sender?.name ?? '')}: ${message.text ?? ''}` : '';
    });
  }

  async function startQuote(stamp) {
    const chat = current?.object;
    if (!chat) return;
    const message = await chat.messageBy(stamp);
    if (!message || current?.object !== chat) return;
    if (editing) await cancelEdit();
    setQuote(message);
    container?.querySelector('#composer-input')?.focus();
  }

  // What the user wrote and did not send stays with the chat.
  function keepDraft(chat) {
    const input = container?.querySelector('#composer-input');
    if (!input || editing) return;
    const text = input.value;
    const draft = text.trim() === '' ? null : {message: text, timestamp: '0',
      replyMessageFragment: quoting?.text ?? '', replyMessageTimestamp: String(quoting?.timestamp ?? '0')};
    quietly(() => chat.updateDraft(draft));
  }

  function setFiles(list) {
    files = list;
    const box = container?.querySelector('#composer-files');
    if (!box) return;
    keepingNewest(() => {
      box.hidden = !files.length;
      box.innerHTML = host.html`${files.map((f, i) => host.html`<li class="composer-file"><span class="file-name">${
        f.name}</span><button type="button" class="button icon-button" data-action="remove-file" data-index="${i
      }" aria-label="${t('Remove {name}').replace('{name}', f.name)}">×</button></li>`)}`;
    });
  }

  async function pickFiles() {
    const chosen = await host.openFileDialog({multiple: true});
    if (!Array.isArray(chosen) || !chosen.length) return;
    setFiles([...files, ...chosen.filter((f) => f && f.token).map((f) => ({token: f.token, name: f.name ?? ''}))]);
    container?.querySelector('#composer-input')?.focus();
  }

  async function openFile(sid) {
    const chat = current?.object;
    if (chat && sid) await chat.launchAttachment(sid);
  }

  async function saveFile(sid, name) {
    const chat = current?.object;
    if (!chat || !sid) return;
    const chosen = await host.saveFileDialog({name});
    if (chosen?.token) await chat.saveAttachment(sid, chosen.token);
  }

  function onComposerInput(e) {
    const chat = current?.object;
    if (!chat || editing || e.target.value === '') return;
    const at = now();
    if (at - typingSent < TYPING_EVERY_MS) return;
    typingSent = at;
    quietly(() => chat.sendTypingNotification(TYPING_SECONDS));
  }

  // Who else types in the chat shown.
  function drawTyping(members) {
    const line = container?.querySelector('#typing-line');
    if (!line) return;
    const typing = (Array.isArray(members) ? members : []).filter((m) => m && m.typing && !m.isSelf);
    setText(line, !typing.length ? ''
      : typing.length === 1 ? t('{name} is typing…').replace('{name}', typing[0].name ?? '')
        : t('Several people are typing…'));
  }

  // A found person's row: the chat with the person opens (the controller
  // tells the screen) and is kept among the favourites.
  function addContact(key) {
    const found = chats.find((c) => c.contact && c.value.key === key);
    if (!found) return;
    // The search that found the person is over: the list shows the chats
    // again, with the person's new one.
    chatQuery = '';
    const field = container?.querySelector('#chat-search');
    if (field) field.value = '';
    quietly(() => found.object.addToFavorites());
  }

  function onListKey(e) {
    const row = e.target.closest('.chat-row');
    if (!row) return;
    const rows = [...container.querySelectorAll('#chat-list .chat-row')];
    const i = rows.indexOf(row);
    let next = null;
    if (e.key === 'ArrowDown') next = rows[Math.min(rows.length - 1, i + 1)];
    else if (e.key === 'ArrowUp') next = rows[Math.max(0, i - 1)];
    else if (e.key === 'Home') next = rows[0];
    else if (e.key === 'End') next = rows[rows.length - 1];
    else if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      if (row.dataset.contact) addContact(row.dataset.chat);
      else queue(() => select(row.dataset.chat, true));
      return;
    } else return;
    e.preventDefault();
    for (const r of rows) r.tabIndex = r === next ? 0 : -1;
    next?.focus();
  }

  // In the conversation Page Up and Page Down scroll a page, Up and Down
  // move between messages; the focused
  // message's buttons follow it in the Tab order.
  function onMessageListKey(e) {
    if ((e.key === 'PageUp' || e.key === 'PageDown') && !e.altKey && !e.ctrlKey) {
      const list = container.querySelector('#message-list');
      e.preventDefault();
      const before = list.scrollTop;
      list.scrollTop += (e.key === 'PageUp' ? -1 : 1) * pageStep(list.clientHeight);
      following = atNewest(list);
      // Older messages are asked for before the top is reached (and at the
      // top, where nothing scrolls, all the same: the drawing says they are
      // on their way).
      if (e.key === 'PageUp') askOlder(list);
      if (list.scrollTop === before) queueRows();
      return;
    }
    if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
    const rows = [...container.querySelectorAll('#message-list .message')];
    if (!rows.length) return;
    const row = e.target.closest('.message');
    const i = row ? rows.indexOf(row) : -1;
    const next = e.key === 'ArrowUp' ? rows[i < 0 ? rows.length - 1 : Math.max(0, i - 1)]
      : rows[i < 0 ? rows.length - 1 : Math.min(rows.length - 1, i + 1)];
    e.preventDefault();
    next.focus();
  }

  // The buttons and links of the focused message (row) follow it in the Tab
  // order, the other rows' are no stops; only the row's own, when the
  // others are as they were made.
  function tabStops(row, rowOnly = false) {
    const buttons = rowOnly ? row?.querySelectorAll('button, a') ?? []
      : container.querySelectorAll('#message-list .message button, #message-list .message a');
    for (const b of buttons) {
      const stop = row && row.contains(b) ? 0 : -1;
      if (b.tabIndex !== stop) b.tabIndex = stop;
    }
  }

  function onFocusIn(e) {
    if (!container || !container.contains(e.target)) return;
    tabStops(e.target.closest?.('#message-list .message') ?? null);
  }

  function onKeyDown(e) {
    if (isBlocked() || !container || !container.contains(e.target)) return;
    if (e.target.closest?.('#chat-options-menu')) onMenuKey(e);
    else if (e.target.id === 'chat-options' && (e.key === 'ArrowDown' || e.key === 'ArrowUp')) {
      e.preventDefault();
      openMenu(true);
    } else if (e.key === 'Escape' && members && e.target.closest?.('#members-panel')) {
      e.preventDefault();
      queue(() => showMembers(false));
    } else if (e.target.id === 'composer-input') onComposerKey(e);
    else if (e.target.id === 'conversation-search') onSearchKey(e);
    else if (e.target.id === 'chat-search') onChatSearchKey(e);
    else if (e.target.closest?.('#chat-list')) onListKey(e);
    else if (e.target.closest?.('#message-list') && !e.target.closest('button')) onMessageListKey(e);
  }

  function onClick(e) {
    if (isBlocked() || !container || !container.contains(e.target)) return;
    const row = e.target.closest('.chat-row');
    if (row) {
      const id = row.dataset.chat;
      if (row.dataset.contact) addContact(id);
      else queue(() => select(id, true));
      return;
    }
    // A link preview opens its page in the browser.
    const preview = e.target.closest('a.link-preview');
    if (preview) {
      e.preventDefault();
      if (isWebLink(preview.dataset.url)) host.openUrl(preview.dataset.url).catch(() => {});
      return;
    }
    const entry = e.target.closest('#chat-options-menu .chat-menu-item');
    if (entry) {
      choose(entry.dataset.menu);
      return;
    }
    // A click outside the open menu closes it.
    if (menuOpen && !e.target.closest('#chat-options')) openMenu(false, false);
    const button = e.target.closest('button[data-action]');
    if (!button || button.disabled) return;
    if (button.dataset.action === 'chat-options') openMenu(!menuOpen);
    if (button.closest('#call-buttons')) call(button.dataset.action);
    if (button.dataset.action === 'close-members') queue(() => showMembers(false));
    if (button.dataset.action === 'add-member') queue(() => addMember(button.dataset.user));
    if (button.dataset.action === 'remove-member') {
      const chat = current?.object;
      const id = button.dataset.user;
      if (chat && id) quietly(() => chat.removeUser(id));
    }
    if (button.dataset.action === 'send') compose(send);
    if (button.dataset.action === 'search-older') queue(() => stepSearch('older'));
    if (button.dataset.action === 'quote') compose(() => startQuote(button.dataset.stamp));
    if (button.dataset.action === 'cancel-quote') {
      setQuote(null);
      container.querySelector('#composer-input')?.focus();
    }
    if (button.dataset.action === 'attach') queue(pickFiles);
    if (button.dataset.action === 'remove-file') {
      setFiles(files.filter((_, i) => i !== Number(button.dataset.index)));
      container.querySelector('#composer-input')?.focus();
    }
    if (button.dataset.action === 'open-file') queue(() => openFile(button.dataset.sid));
    if (button.dataset.action === 'save-file') queue(() => saveFile(button.dataset.sid, button.dataset.name ?? ''));
    if (button.dataset.action === 'search-newer') queue(() => stepSearch('newer'));
    if (button.dataset.action === 'cancel-edit') {
      compose(cancelEdit);
      container.querySelector('#composer-input')?.focus();
    }
  }

  // Listeners on the document: the screen's content is replaced when it is
  // shown again.
  doc.addEventListener('keydown', onKeyDown);
  doc.addEventListener('click', onClick);
  doc.addEventListener('focusin', onFocusIn);
  doc.addEventListener('input', (e) => {
    if (isBlocked() || !container || !container.contains(e.target)) return;
    if (e.target.id === 'chat-search') onChatSearchInput(e);
    else if (e.target.id === 'composer-input') onComposerInput(e);
    else if (e.target.id === 'conversation-search') {
      if (searchInputAction({text: e.target.value, searched: search?.text ?? null}) === 'close') queue(closeSearch);
    } else if (e.target.id === 'member-search') {
      const query = e.target.value;
      queue(() => findPeople(query));
    }
  });
  // The chat's new name.
  doc.addEventListener('submit', (e) => {
    if (isBlocked() || !container || !container.contains(e.target) || e.target.dataset.form !== 'rename') return;
    e.preventDefault();
    const chat = current?.object;
    const title = e.target.querySelector('#chat-title-input')?.value.trim() ?? '';
    if (chat && title) quietly(() => chat.setTitle(title));
  });

  return {render, detach, get currentChatId() { return current?.id ?? null; }};
}
