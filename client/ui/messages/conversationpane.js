// The conversation pane: the shown chat's title and its message list. The
// list holds only the rows in view and a margin (the others are stood in
// for by room of a row's mean height each, so the scroll bar stands for the
// whole history), follows its newest rows while the user reads there, keeps
// the row the user reads in place when rows come or go above it, and asks
// for older messages as its top comes near. Page Up and Page Down scroll a
// page; Up and Down move between messages, whose buttons follow the focus
// in the Tab order.
//
// screen: the screen's shared state (see view.js); the header's tools, the
// search and the composer are drawn from here with the rows.

import {FETCH_COUNT, ROW_MARGIN, conversationRows, keepRows, pageStep, rowWindow, scrollAfterDraw, createRowValues,
  wantsOlder} from './conversation.js';
import {setAttribute, setData, setHeight, setHidden, setText} from './inplace.js';

// The height of a row, in pixels, taken until rows have been drawn.
const ROW_GUESS = 56;

function messageList(p) {
  return p.screen.container?.querySelector('#message-list');
}

// The rows to hold: those in view and a margin on each side, around the
// anchor's row or at the newest.
function wantedRows(p, count, viewHeight) {
  const top = p.anchor ? Math.max(0, Math.min(count - 1, p.anchor.index)) * p.rowHeight
    : Math.max(0, count * p.rowHeight - viewHeight);
  return rowWindow(count, top, viewHeight, p.rowHeight);
}

// The row at the top of the view: its index and how far below the view's
// top it starts; estimated from the room of the rows not held when the
// view shows none of the held ones.
function topRow(p, list) {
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
  if (top < roomBefore) return {index: Math.floor(top / p.rowHeight), key: null, offset: 0, near: held};
  const after = list.querySelector('.rows-after');
  const last = Number(list.dataset.last);
  const afterTop = after ? after.offsetTop : list.scrollHeight;
  return {index: (Number.isFinite(last) ? last + 1 : first) + Math.floor(Math.max(0, top - afterTop) / p.rowHeight),
    key: null, offset: 0, near: held};
}

// The anchor's row where it is in the chat's list now (older messages
// fetched move every index): by its key, or by the key of a row held
// near it when it was not drawn itself.
async function placeAnchor(p, chat) {
  const key = p.anchor?.key ?? p.anchor?.near?.key;
  if (!key) return;
  const index = await chat.indexOfRecordByKey(key);
  if (!Number.isInteger(index) || !p.anchor) return;
  if (p.anchor.key) {
    p.anchor.index = index;
  } else if (p.anchor.near) {
    p.anchor.index += index - p.anchor.near.index;
    p.anchor.near.index = index;
  }
}

// The rows to draw. Messages can come into the chat's list between the
// reads (a page of older history arrives message by message): a read
// whose count changed meanwhile is taken again, so that the anchor, the
// count and the rows are of one list. A drawing that follows a scroll
// (reuse) takes the rows the last drawing read from rowValues, and asks
// only for the others; any other drawing reads them all anew.
async function readRows(p, chat, viewHeight, reuse) {
  if (!reuse) p.rowValues.forget();
  for (let attempt = 0; ; attempt += 1) {
    const count = Number(await chat.messageCount) || 0;
    await placeAnchor(p, chat);
    const held = wantedRows(p, count, viewHeight);
    const first = held.first;
    const indexes = [];
    for (let i = first; i <= held.last; i += 1) indexes.push(i);
    const {values, keep} = await p.rowValues.read(chat, count, indexes);
    const [after, older] = await Promise.all([chat.messageCount, chat.mayHaveRecordsBefore]);
    if ((Number(after) || 0) !== count && attempt < 3) continue;
    if ((Number(after) || 0) === count) keep();
    const finding = p.screen.search.foundKey(chat);
    const [found, receipts, pictures] = await Promise.all([finding ?? null, p.screen.readReceipts(chat, values),
      p.screen.pictures.read(values)]);
    const rows = conversationRows(p.host, values, first, {nowMs: p.screen.now(), texts: p.screen.texts,
      editing: p.screen.composer.editingKey, found, receipts, pictures,
      recordings: p.screen.recordings.read(values, () => p.screen.queue(() => draw(p)))});
    return {count, first, last: held.last, rows, older: Boolean(older)};
  }
}

// No chat shown: the pane asks for one, with nothing to write to.
function drawEmpty(p, list) {
  const container = p.screen.container;
  list.innerHTML = p.host.html`<li class="conversation-empty">${p.screen.t('Choose a chat to read it.')}</li>`;
  p.listShown = null;
  container.querySelector('#conversation-title').textContent = '';
  container.querySelector('#composer-input').disabled = container.querySelector('[data-action="send"]').disabled = true;
  container.querySelector('[data-action="attach"]').disabled = true;
  container.querySelector('.conversation-search').hidden = true;
  container.querySelector('.conversation-actions').hidden = true;
  container.querySelector('#members-panel').hidden = true;
  const note = container.querySelector('#conversation-note');
  if (note) note.hidden = true;
  list.hidden = false;
  container.querySelector('.composer').hidden = true;
}

// The focus stays on its row when the rows are drawn again, unless the
// user moved on while they were read.
function keepFocus(p, list, focused, rows) {
  if (focused !== null && !list.contains(p.doc.activeElement) && (!p.doc.activeElement || p.doc.activeElement === p.doc.body)) {
    const again = focused ? rows.find((r) => r.dataset.key === focused) : null;
    (again ?? list).focus({preventScroll: true});
  } else if (focused) {
    // A row drawn anew in place has new buttons: they follow its focus.
    tabStops(p, p.doc.activeElement.closest?.('#message-list .message') ?? null, true);
  }
}

async function draw(p, asOf = p.screen.generation, reuse = false) {
  const list = messageList(p);
  if (!list) return;
  if (!p.screen.current) {
    drawEmpty(p, list);
    return;
  }
  const container = p.screen.container;
  setHidden(container.querySelector('.conversation-search'), false);
  p.screen.search.draw();
  const chat = p.screen.current.object;
  // Where the user reads: the newest rows when the view is at its bottom.
  if (list.dataset.count === undefined || p.following || atNewest(p, list)) p.anchor = null;
  else if (list.querySelector('.message[data-index], .rows-before')) p.anchor = topRow(p, list);
  const startTop = list.scrollTop;
  // Everything is read first: the drawing below runs at once, so no key
  // comes between what the user scrolled and where the list is put.
  const [name, chatTitle, read, people, actions, attachments, isMe] = await Promise.all([chat.name, chat.title,
    readRows(p, chat, list.clientHeight, reuse), chat.members, p.screen.options.read(chat), chat.attachmentsEnabled,
    chat.isMe]);
  if (asOf !== p.screen.generation || !p.screen.container) return;
  // What the user scrolled while the rows were read.
  const moved = list.scrollTop - startTop;
  // Only what changed is written, and nothing of the layout is read until
  // everything is: the drawing lays the page out once.
  setText(container.querySelector('#conversation-title'), name?.main || chatTitle || '');
  // The user's own chat, with nobody else: their notes.
  const note = container.querySelector('#conversation-note');
  if (note) {
    setText(note, isMe ? p.screen.t('Note to self') : '');
    setHidden(note, !isMe);
  }
  container.querySelector('#composer-input').disabled = container.querySelector('[data-action="send"]').disabled = false;
  // Files go only where the chat's policy lets them.
  const attach = container.querySelector('[data-action="attach"]');
  attach.disabled = attachments === false;
  setAttribute(attach, 'title', attachments === false ? p.screen.t('Files cannot be sent in this chat') : p.screen.t('Attach'));
  const focused = list.contains(p.doc.activeElement) ? p.doc.activeElement.closest('.message')?.dataset.key ?? '' : null;
  let rows = [];
  const before = read.count ? showRows(p, list, read) : null;
  const after = before ? list.querySelector('.rows-after') : null;
  if (before) {
    rows = keepRows(list, list.querySelector('.conversation-loading') ?? before, after, read.rows,
      (markups) => makeRows(p, markups));
  } else {
    showList(p, list, p.host.html`<li class="conversation-empty">${p.screen.t('No messages yet')}</li>`);
  }
  p.screen.composer.drawTyping(people);
  p.screen.options.draw(actions, people);
  setData(list, 'count', String(read.count));
  setData(list, 'first', String(read.first));
  setData(list, 'last', String(read.last));
  setData(list, 'older', read.older ? 'true' : 'false');
  keepFocus(p, list, focused, rows);
  const row = p.anchor ? rows.find((r) => r.dataset.index === String(p.anchor.index)) ?? null : null;
  const newest = p.toNewest;
  p.toNewest = false;
  place(p, list, newest ? list.scrollHeight : scrollAfterDraw({anchor: p.anchor, rowTop: row ? row.offsetTop : null,
    rowHeight: p.rowHeight,
    scrollHeight: list.scrollHeight, viewHeight: list.clientHeight, moved}));
  if (newest) p.anchor = null;
  // The height later guesses take: the drawn rows' mean.
  if (rows.length > 1 && after) {
    const mean = (after.offsetTop - rows[0].offsetTop) / rows.length;
    if (mean > 8) p.rowHeight = mean;
  }
  p.screen.quietly(() => chat.presented(read.first, read.last));
  if (needsRows(p, list)) queueRows(p);
  askOlder(p, list);
}

// The list's markup as a whole, put in only when it changes.
function showList(p, list, markup) {
  if (p.listShown === String(markup)) return;
  list.innerHTML = markup;
  p.listShown = String(markup);
}

// The frame of a chat's rows: the rooms that stand for the rows not held
// (of the guessed height each), and the loading line above the first
// loaded row while older messages are fetched. Returns the room before
// the rows.
function showRows(p, list, read) {
  showList(p, list, p.host.html`<li class="rows-before" aria-hidden="true"></li><li class="rows-after" aria-hidden="true"></li>`);
  const before = list.querySelector('.rows-before');
  const after = list.querySelector('.rows-after');
  setHeight(before, read.first * p.rowHeight);
  setHeight(after, Math.max(0, read.count - 1 - read.last) * p.rowHeight);
  const loading = list.querySelector('.conversation-loading');
  if (p.fetching && read.first === 0) {
    if (!loading) {
      const line = p.doc.createElement('li');
      line.className = 'conversation-loading';
      line.textContent = p.screen.t('Loading older messages…');
      before.after(line);
    }
  } else {
    loading?.remove();
  }
  return before;
}

// The nodes of rows made afresh, parsed at once.
function makeRows(p, markups) {
  p.rowsTemplate ??= p.doc.createElement('template');
  p.rowsTemplate.innerHTML = p.host.html`${markups}`;
  return [...p.rowsTemplate.content.childNodes];
}

// The next drawing shows the newest rows (of a search's history too).
function readFromNewest(p) {
  const list = messageList(p);
  if (list) delete list.dataset.count;
  p.following = true;
}

// Whether the view nears an edge of the held rows.
function needsRows(p, list) {
  const count = Number(list.dataset.count) || 0;
  if (!count) return false;
  const top = topRow(p, list);
  const near = rowWindow(count, top.index * p.rowHeight, list.clientHeight, p.rowHeight, Math.floor(ROW_MARGIN / 2));
  const first = Number(list.dataset.first) || 0;
  const last = Number(list.dataset.last);
  return near.first < first || near.last > last;
}

// Older messages are asked for as soon as the view comes near the first
// loaded row, not behind the drawings waiting in the queue: their arrival
// draws the list again.
function askOlder(p, list) {
  const current = p.screen.current;
  if (!current || !list || !(Number(list.dataset.count) > 0)) return;
  if (!wantsOlder({above: list.scrollTop, viewHeight: list.clientHeight}, list.dataset.older === 'true', p.fetching)) {
    return;
  }
  const chat = current.object;
  p.fetching = true;
  Promise.resolve().then(() => chat.fetchRecordsBefore(FETCH_COUNT)).then((asked) => {
    if (!asked && p.screen.current?.object === chat) p.fetching = false;
  }, () => {
    if (p.screen.current?.object === chat) p.fetching = false;
  });
}

// One drawing for many scroll events.
function queueRows(p) {
  if (p.rowsQueued || !p.screen.container || !p.screen.current) return;
  p.rowsQueued = true;
  const asOf = p.screen.generation;
  p.screen.queue(async () => {
    p.rowsQueued = false;
    if (asOf !== p.screen.generation || !p.screen.container) return;
    await draw(p, asOf, true);
  });
}

function atNewest(p, list) {
  return list.scrollHeight - list.scrollTop - list.clientHeight < 8;
}

// The list put where the program wants it: whether it follows the newest
// is decided now, not by its scroll event, which comes later (a picture
// may have grown a row by then).
function place(p, list, top) {
  list.scrollTop = top;
  p.placedTop = list.scrollTop;
  p.following = atNewest(p, list);
}

function onScroll(p, e) {
  if (!p.screen.container || !p.screen.current) return;
  // Only a scroll of the user's decides whether the list follows.
  if (e.target.scrollTop !== p.placedTop) p.following = atNewest(p, e.target);
  askOlder(p, e.target);
  if (needsRows(p, e.target)) queueRows(p);
}

// A change of the composer's height (a bar or the chosen files shown or
// gone) keeps a list that was at its newest rows there.
function keepingNewest(p, change) {
  const list = messageList(p);
  const was = list && !list.hidden && (p.following || atNewest(p, list));
  change();
  if (was) place(p, list, list.scrollHeight);
}

function onKey(p, e) {
  if ((e.key === 'PageUp' || e.key === 'PageDown') && !e.altKey && !e.ctrlKey) {
    const list = messageList(p);
    e.preventDefault();
    const before = list.scrollTop;
    list.scrollTop += (e.key === 'PageUp' ? -1 : 1) * pageStep(list.clientHeight);
    p.following = atNewest(p, list);
    // Older messages are asked for before the top is reached (and at the
    // top, where nothing scrolls, all the same: the drawing says they are
    // on their way).
    if (e.key === 'PageUp') askOlder(p, list);
    if (list.scrollTop === before) queueRows(p);
    return;
  }
  if (e.key !== 'ArrowUp' && e.key !== 'ArrowDown') return;
  const rows = [...p.screen.container.querySelectorAll('#message-list .message')];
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
function tabStops(p, row, rowOnly = false) {
  const buttons = rowOnly ? row?.querySelectorAll('button, a') ?? []
    : p.screen.container.querySelectorAll('#message-list .message button, #message-list .message a');
  for (const b of buttons) {
    const stop = row && row.contains(b) ? 0 : -1;
    if (b.tabIndex !== stop) b.tabIndex = stop;
  }
}

function onFocusIn(p, e) {
  if (!p.screen.container || !p.screen.container.contains(e.target)) return;
  tabStops(p, e.target.closest?.('#message-list .message') ?? null);
}

// A message's file: opened by the program, or saved where the user says.
async function openFile(p, sid) {
  const chat = p.screen.current?.object;
  if (chat && sid) await chat.launchAttachment(sid);
}

// A download under way stopped: the file is as before it began.
async function cancelFile(p, sid) {
  const chat = p.screen.current?.object;
  if (chat && sid) await chat.cancelAttachment(sid);
}

async function saveFile(p, sid, name) {
  const chat = p.screen.current?.object;
  if (!chat || !sid) return;
  const chosen = await p.host.saveFileDialog({name});
  if (chosen?.token) await chat.saveAttachment(sid, chosen.token);
}

export function createConversationPane(screen) {
  // The pane's state, which the functions above take as p.
  const p = {
    screen,
    doc: screen.doc,
    host: screen.host,
    // Where the conversation is read: null follows the newest rows; else
    // the row at the view's top (its index, and its key when it was drawn:
    // older messages fetched move every index) and how far below the top
    // it starts.
    anchor: null,
    rowHeight: ROW_GUESS,
    rowsQueued: false,
    // The markup the message list was last given as a whole (a chat's rows
    // go between its two rooms, kept from one drawing to the next).
    listShown: null,
    // The user has sent a message: the drawing under way ends at the
    // newest rows, whatever it found when it began.
    toNewest: false,
    // Whether the list follows its newest rows: it was at its bottom when
    // the user (or a drawing) last scrolled it. Rows that grow later (a
    // picture loaded) do not make it stop.
    following: true,
    placedTop: -1,
    fetching: false,
    rowValues: createRowValues(),
    // The nodes of rows made afresh are parsed in it.
    rowsTemplate: null,
  };
  return {
    draw: (asOf, reuse) => draw(p, asOf, reuse),
    readFromNewest: () => readFromNewest(p),
    keepingNewest: (change) => keepingNewest(p, change),
    onKey: (e) => onKey(p, e),
    onFocusIn: (e) => onFocusIn(p, e),
    openFile: (sid) => openFile(p, sid),
    cancelFile: (sid) => cancelFile(p, sid),
    saveFile: (sid, name) => saveFile(p, sid, name),
    // The list of a new skeleton: its scrolls page the rows, and a picture
    // loaded in a row the list follows keeps the newest in view.
    attach(list) {
      p.listShown = null;
      list.addEventListener('scroll', (e) => onScroll(p, e));
      list.addEventListener('load', () => { if (p.following && screen.current) place(p, list, list.scrollHeight); }, true);
    },
    // The user sent a message: the list shows (and follows) the newest.
    followNewest() { p.toNewest = p.following = true; },
    placeAtNewest() {
      const list = messageList(p);
      if (list) place(p, list, list.scrollHeight);
    },
    // What the chat said about the older messages asked for: they have come
    // (or none will), so another request may go.
    heard(data) {
      if (p.fetching && data && data.count !== undefined && data.initial !== undefined) p.fetching = false;
    },
    // The rows read for paging: read anew after anything the screen hears.
    forgetRows() { p.rowValues.forget(); },
    // Another chat, or none (gone: no older messages of it will come): read
    // from its newest rows...
    readFromStart(gone = false) {
      p.anchor = null;
      p.following = true;
      if (gone) p.fetching = false;
    },
    // ... and the list drawn anew.
    forgetShown() {
      const list = messageList(p);
      if (list) {
        p.listShown = null;
        delete list.dataset.count;
      }
    },
    // The screen went.
    forget() {
      p.fetching = false;
      p.toNewest = false;
    },
  };
}
