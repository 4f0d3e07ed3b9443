// The conversation of the messages screen, apart from its page: which rows of
// a long history the page holds (only the rows in view and a margin, asked
// for one by one through the chat object's messageAt), what a key in the
// composer does, and the markup of one message row with its day separator,
// grouping and states, and how a drawing puts the rows into the list while
// keeping those it holds.
//
// No DOM at import: the view hands keepRows its list and wires the keys.
// Every outside text (names, messages, quotes, titles) goes through
// host.html, so it stays text.

import {avatarPicture, pictureSource} from '../avatars.js';
import {isPicture, pictureMarkup} from './pictures.js';
import {menuButtonMarkup, reactionsMarkup} from './reactions.js';
import {receiptsMarkup} from './receipts.js';
import {recordingsMarkup} from './recordings.js';

// Rows kept beyond each edge of the view.
export const ROW_MARGIN = 30;
// Older messages are asked for once fewer than this many pages (view
// heights) of loaded history are left above the view: held Page Up, a key a
// frame, still has rows to move over while they are fetched and drawn.
export const FETCH_PAGES = 4;
// How many older messages one request asks for.
export const FETCH_COUNT = 100;
// The message values of the rows the last drawing read, kept for the next
// drawing of the same chat that a scroll asks for: paging moves the held
// rows a page at a time, so most rows of that drawing were read by the one
// before. They hold only while the chat's list is as it was read: forget()
// drops them (the view calls it for every event it hears and before every
// other drawing), and so does another chat or another count of messages.
export function createRowValues() {
  let kept = {chat: null, count: -1, values: new Map()};
  let era = 0;
  return {
    // The values at these indexes of a chat of count messages: those kept,
    // the others asked for through messageAt. A read takes what was kept;
    // its keep() keeps what it returned, unless forget() was called
    // meanwhile.
    async read(chat, count, indexes) {
      const from = kept.chat === chat && kept.count === count ? kept.values : new Map();
      kept = {chat: null, count: -1, values: new Map()};
      const began = era;
      const missing = indexes.filter((i) => !from.has(i));
      const got = await Promise.all(missing.map((i) => chat.messageAt(i)));
      const fresh = new Map(missing.map((i, k) => [i, got[k]]));
      const values = indexes.map((i) => (fresh.has(i) ? fresh.get(i) : from.get(i)));
      const keep = () => {
        if (era === began) kept = {chat, count, values: new Map(indexes.map((i, k) => [i, values[k]]))};
      };
      return {values, keep};
    },
    forget() {
      era += 1;
      kept = {chat: null, count: -1, values: new Map()};
    },
  };
}

// How far Page Up and Page Down move the list: most of the view's height,
// so a line stays in sight.
export function pageStep(viewHeight) {
  return Math.max(1, Math.floor(viewHeight * 0.9));
}

// The rows [first, last] the page holds for a list of count rows of
// rowHeight pixels, scrolled to scrollTop in a view of viewHeight pixels;
// empty (first > last) for no rows.
export function rowWindow(count, scrollTop, viewHeight, rowHeight, margin = ROW_MARGIN) {
  const n = Math.max(0, Math.floor(count));
  if (n === 0 || rowHeight <= 0) return {first: 0, last: -1};
  const top = Math.max(0, Math.floor(scrollTop / rowHeight));
  const bottom = Math.ceil((Math.max(0, scrollTop) + Math.max(0, viewHeight)) / rowHeight) - 1;
  return {first: Math.max(0, top - margin), last: Math.min(n - 1, Math.max(top, bottom) + margin)};
}

// The scroll position that shows the newest rows: the list opens there.
export function newestScrollTop(count, viewHeight, rowHeight) {
  return Math.max(0, count * rowHeight - viewHeight);
}

// Where the list stands once its rows are drawn again: the anchor's row
// (the row at the top of the view when the drawing began, {index, offset})
// where it is drawn now (rowTop, null when it is not held: then where the
// guessed row height puts it), or the newest without an anchor. A scroll the
// user made while the rows were read (moved, pixels) is kept on top of
// that: a key held down must not be undone by the drawing it caused. The
// list clamps what is past its end.
export function scrollAfterDraw({anchor = null, rowTop = null, rowHeight, scrollHeight, viewHeight, moved = 0}) {
  if (!anchor) return moved < 0 ? Math.max(0, scrollHeight - viewHeight + moved) : scrollHeight;
  const base = rowTop !== null ? rowTop - anchor.offset : anchor.index * rowHeight;
  return Math.max(0, base + moved);
}

// Whether the page should ask for older messages now: above, the pixels of
// loaded history above the view's top; viewHeight, the view's.
export function wantsOlder({above, viewHeight}, mayHaveOlder, fetching) {
  return Boolean(mayHaveOlder) && !fetching && Math.max(0, above) < FETCH_PAGES * Math.max(1, viewHeight);
}

// What a key does in the composer: "send" (Enter), "newline" (Shift+Enter),
// "edit-last" (Up in an empty composer), "cancel-edit" or "cancel-quote"
// (Escape while editing or quoting), else null (the key does its usual
// work).
export function composerKey({key, shiftKey = false, ctrlKey = false, altKey = false, text = '', editing = false,
  quoting = false}) {
  if (key === 'Enter' && !ctrlKey && !altKey) return shiftKey ? 'newline' : 'send';
  if (key === 'ArrowUp' && !shiftKey && !ctrlKey && !altKey && String(text) === '' && !editing) return 'edit-last';
  if (key === 'Escape') {
    if (editing) return 'cancel-edit';
    if (quoting) return 'cancel-quote';
  }
  return null;
}

// What a key does in the conversation's search field: "start" (Enter on a
// new text), "older" or "newer" (Enter or Shift+Enter, or Down or Up, on the
// text already searched), "close" (Escape, or Enter on an empty field while
// a search is on), else null.
export function searchKey({key, shiftKey = false, ctrlKey = false, altKey = false, text = '', searched = null}) {
  if (ctrlKey || altKey) return null;
  const value = String(text).trim();
  const same = searched !== null && value === searched;
  if (key === 'Escape') return searched !== null || value !== '' ? 'close' : null;
  if (key === 'Enter') {
    if (value === '') return searched !== null ? 'close' : null;
    if (!same) return 'start';
    return shiftKey ? 'newer' : 'older';
  }
  if (same && key === 'ArrowDown') return 'older';
  if (same && key === 'ArrowUp') return 'newer';
  return null;
}

// What an edit of the conversation's search field does: "close" once the
// field is empty while a search is on (the field's clear button, or the text
// deleted), which brings the whole conversation back; else null (a new text
// is searched by Enter).
export function searchInputAction({text = '', searched = null}) {
  return searched !== null && String(text).trim() === '' ? 'close' : null;
}

// The search field's status: how far the user is through the found
// messages, or why there is nothing.
export function searchStatus({searching = false, count = 0, index = 0, texts = {}}) {
  const t = (id) => texts[id] ?? id;
  if (searching) return t('Searching…');
  if (!count) return t('No messages found');
  return t('{index} of {count}').replace('{index}', String(Math.max(1, Math.min(index, count))))
    .replace('{count}', String(count));
}

// What the composer sends for its text: nothing for blank text without
// files; the map sendMessage takes otherwise.
export function outgoingMessage({text = '', editing = null, quote = null, files = []}) {
  const body = String(text);
  if (editing) return {status: 'edit', text: body, timestamp: String(editing.timestamp ?? '')};
  if (body.trim() === '' && files.length === 0) return null;
  const out = {status: 'new', text: body};
  if (quote) out.quote = {textFull: String(quote.text ?? ''), timestamp: String(quote.timestamp ?? '')};
  if (files.length) out.attachments = files.map((token) => ({path: String(token)}));
  return out;
}

// The separator's label of a day: "Today", "Yesterday" or the date, from the
// message's milliseconds, in the user's time zone.
export function dayLabel(ms, nowMs, texts = {}) {
  const day = (t) => {
    const d = new Date(t);
    return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  };
  const diff = Math.round((day(nowMs) - day(ms)) / 86400000);
  if (diff === 0) return texts.Today ?? 'Today';
  if (diff === 1) return texts.Yesterday ?? 'Yesterday';
  return new Date(ms).toLocaleDateString(undefined, {year: 'numeric', month: 'long', day: 'numeric'});
}

// The character of a reaction's code point written in hexadecimal; nothing
// for a code that is none.
export function emojiOf(code) {
  const n = Number.parseInt(String(code), 16);
  return Number.isInteger(n) && n > 0 && n <= 0x10FFFF ? String.fromCodePoint(n) : '';
}

function timeOf(ms) {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

// The state a row shows: "pending" (not yet confirmed), "waiting" (not yet
// sent: no connection to the chat server), "edited", "deleted", "failed" (a
// delivery failure) or "".
export function rowState(message) {
  if (message.pending && message.waiting) return 'waiting';
  if (message.pending || message.status === 'new' || message.status === 'pending') return 'pending';
  if (message.status === 'deleted') return 'deleted';
  if (message.status === 'edited') return 'edited';
  if (message.status === 'delivery-failure') return 'failed';
  return '';
}

// Why a file's download failed, in the user's words.
export const FAILURE_TEXTS = Object.freeze({
  'disk-full': 'Not saved: the disk is full. Free some space and try again.',
  'not-writable': 'Not saved: the file cannot be written to the downloads folder.',
  'not-available': 'The file could not be downloaded. Try again later.',
});

// Why a copy made through the Save dialog was not made.
export const SAVE_FAILURE_TEXTS = Object.freeze({
  'disk-full': 'Not saved: the disk is full. Free some space and try again.',
  'not-writable': 'Not saved: the file cannot be written to the folder you chose.',
});

const STATE_TEXTS = {pending: 'Sending…', waiting: 'Waiting to send', edited: 'Edited', deleted: 'This message was deleted', failed: 'Not delivered'};

// What a call's record in the conversation says: its English text id and,
// once it lasted, its duration as m:ss.
export function callLine(callInfo) {
  const status = Number(callInfo?.status ?? 0);
  const text = status === 2 ? 'Call in progress' : status === 1 ? 'Call failed' : 'Call ended';
  const seconds = Math.max(0, Math.floor(Number(callInfo?.duration ?? 0)) || 0);
  const duration = status !== 2 && seconds > 0 ? `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}` : '';
  return {text, duration};
}

// One message row, with the separator of a new day before it. Its buttons
// (quote, open and save a file) and link previews are no Tab stops of their own: the view
// makes the focused row's buttons reachable. options:
// {nowMs, texts (translated texts by English id), index (the row's place),
// editing (the key of the message being edited), found (the key of the
// search's current found message)}.
export function rowMarkup(host, message, options = {}) {
  const texts = options.texts ?? {};
  const t = (id) => texts[id] ?? id;
  const date = message.date instanceof Date ? message.date.getTime() : Number(message.date ?? options.nowMs ?? 0);
  const separator = message.isNewDay
    ? host.html`<li class="day-separator" role="separator"><span>${dayLabel(date, options.nowMs ?? date, texts)
    }</span></li>`
    : '';
  // A call's record (and the entry that ends it) reads as the call: no
  // editing or deletion marks, nothing to quote.
  const call = message.call_info ? callLine(message.call_info) : null;
  const state = call ? '' : rowState(message);
  const classes = ['message', message.mine ? 'mine' : 'theirs'];
  if (call) classes.push('call');
  if (message.isContinuation) classes.push('continuation');
  if (state) classes.push(state);
  if (options.editing && options.editing === message.timestamp) classes.push('editing');
  if (options.found && options.found === message.timestamp) classes.push('found');
  const author = message.isContinuation
    ? ''
    : host.html`<div class="message-author" dir="auto">${message.sender?.name ?? ''}</div>`;
  const quote = message.quote
    ? host.html`<blockquote class="message-quote"><div class="quote-author" dir="auto">${message.quote.author?.name ?? ''
    }</div><div class="quote-text">${message.quote.text ?? message.alt_text ?? ''}</div></blockquote>`
    : '';
  const body = state === 'deleted'
    ? host.html`<div class="message-text deleted-text">${t(STATE_TEXTS.deleted)}</div>`
    : call ? host.html`<div class="message-text call-text">${t(call.text)}${call.duration ? ` · ${call.duration}` : ''}</div>${
      recordingsMarkup(host, message.call_info, options.recordings, texts)}`
      : host.html`<div class="message-text">${message.text ?? ''}</div>`;
  const previews = (state === 'deleted' ? [] : message.links_preview_data?.urls ?? []).map((p) =>
    host.html`<a class="link-preview" href="#" tabindex="-1" data-url="${p.url ?? ''}">${previewPicture(host, p.img)
    }<span class="preview-title">${p.title ?? ''}</span><span class="preview-description">${p.description ?? ''
    }</span></a>`);
  const files = (message.attachments ?? []).map((f) => {
    // A bar while the file is sent or fetched.
    const moving = f.state === 'uploading' || (f.state === 'downloading' && f.status === 4);
    const progress = moving && typeof f.progress === 'number' && f.progress >= 0 && f.progress < 1
      ? host.html`<progress max="100" value="${Math.round(f.progress * 100)}" aria-label="${f.name ?? ''}"></progress>`
      : '';
    // A download that failed says why, under the file's name.
    const failed = f.status === 7 && FAILURE_TEXTS[f.failure]
      ? host.html`<span class="attachment-error" role="alert">${t(FAILURE_TEXTS[f.failure])}</span>`
      // What the last save did: where the copy went, or why it was not made.
      : SAVE_FAILURE_TEXTS[f.save_failure]
        ? host.html`<span class="attachment-error" role="alert">${t(SAVE_FAILURE_TEXTS[f.save_failure])}</span>`
        : f.saved_folder
          ? host.html`<span class="attachment-saved" role="status">${t('Saved to {folder}').replace('{folder}', f.saved_folder)}</span>`
          : '';
    // A picture shows itself (opened full by its button); a download under
    // way can be stopped instead of saved.
    const picture = isPicture(f) ? pictureMarkup(host, f, options.pictures?.get(String(f.sid ?? ''))) : '';
    const downloading = f.state === 'downloading' && f.status === 4;
    const second = downloading
      ? host.html`<button type="button" class="attachment-save" tabindex="-1" data-action="cancel-file" data-sid="${
        f.sid ?? ''}" aria-label="${t('Cancel download of {name}').replace('{name}', f.name ?? '')}">${t('Cancel')}</button>`
      : host.html`<button type="button" class="attachment-save" tabindex="-1" data-action="save-file" data-sid="${
        f.sid ?? ''}" data-name="${f.name ?? ''}" aria-label="${`${t('Save')} ${f.name ?? ''}`}">${t('Save')}</button>`;
    return host.html`<span class="attachment${picture ? ' with-picture' : ''}"><button type="button" class="attachment-open" tabindex="-1" data-action="open-file" data-sid="${
      f.sid ?? ''}"${picture ? host.html` aria-label="${t('Open {name}').replace('{name}', f.name ?? '')}"` : ''}>${picture}<span class="file-name" dir="auto">${
      f.name ?? ''}</span>${progress}${failed}</button>${second}</span>`;
  });
  // Reactions: who gave each, the user's own pressed; a click gives it or
  // takes it back.
  const reactions = reactionsMarkup(host, message, texts);
  const receipts = receiptsMarkup(host, message, options.receipts?.get(String(message.timestamp ?? '')), texts);
  const marks = [];
  if (state && state !== 'deleted') marks.push(host.html`<span class="message-state">${t(STATE_TEXTS[state])}</span>`);
  if (message.mine && message.read && !state) marks.push(host.html`<span class="read-mark">${t('Read')}</span>`);
  const when = message.pending ? '' : host.html`<time class="message-time">${timeOf(date)}</time>`;
  // A sent message that is not deleted can be quoted.
  const actions = call || state === 'deleted' || state === 'pending' || state === 'waiting' || !message.timestamp
    ? ''
    : host.html`<button type="button" class="message-action" tabindex="-1" data-action="quote" data-stamp="${
      message.timestamp}">${t('Quote')}</button>${menuButtonMarkup(host, message, texts)}`;
  // The row's place is left out when none is given: the list sets it on the
  // row (it moves when older messages come in, which changes nothing shown).
  const place = options.index === undefined ? '' : host.html` data-index="${options.index}"`;
  return host.html`${separator}<li class="${classes.join(' ')}" tabindex="-1" data-key="${message.id ?? ''
  }"${place}>${author}${quote}${body}${previews}${files}<div class="message-footer">${
    reactions}${when}${marks}${actions}</div>${receipts ? host.html`<div class="message-receipts">${receipts}</div>` : ''}</li>`;
}

// The rows of a drawing from the chat's messages at first, first + 1, ...
// (null for one that could not be read): each row's key (its message's id),
// its place in the chat's list and its markup without the place. options:
// those of rowMarkup.
export function conversationRows(host, messages, first, options = {}) {
  const rows = [];
  messages.forEach((message, k) => {
    if (message) rows.push({key: String(message.id ?? ''), index: first + k, markup: rowMarkup(host, message, options)});
  });
  return rows;
}

// What each row element in a list shows: its markup as text.
const shownRows = new WeakMap();

const isRowPart = (node, name) => node.nodeType === 1 && node.classList.contains(name);

// An element takes the attributes and the content of one made afresh.
function adopt(element, made) {
  for (const name of element.getAttributeNames()) if (!made.hasAttribute(name)) element.removeAttribute(name);
  for (const name of made.getAttributeNames()) {
    const value = made.getAttribute(name);
    if (element.getAttribute(name) !== value) element.setAttribute(name, value);
  }
  element.replaceChildren(...made.childNodes);
}

// Puts a drawing's rows (conversationRows) into the list between its nodes
// start and end, keeping the rows it holds there already. A row whose
// message is drawn again stays the same element: untouched while its markup
// is the same (only its place is set when older messages moved it), given
// the new attributes and content in place when it changed (an edit, a read
// mark, a neighbour that changed its grouping or day separator). Only the
// rows that enter are made, all at once by make(markups), which returns
// their nodes in order (each row ends with its message element), and only
// those that leave are removed. Returns the rows' message elements in
// order.
export function keepRows(list, start, end, rows, make) {
  // The rows held now, by key: the message element and the day separator
  // before it. Anything else between start and end goes.
  const held = new Map();
  const gone = [];
  let separator = null;
  for (let node = start.nextSibling; node && node !== end; node = node.nextSibling) {
    if (isRowPart(node, 'message')) {
      const key = node.dataset.key;
      if (key && !held.has(key)) held.set(key, {element: node, separator});
      else gone.push(node, ...(separator ? [separator] : []));
      separator = null;
    } else if (isRowPart(node, 'day-separator')) {
      if (separator) gone.push(separator);
      separator = node;
    } else {
      gone.push(node);
    }
  }
  if (separator) gone.push(separator);
  // A key met twice in one drawing has a new row the second time.
  const plan = rows.map((row) => {
    const old = row.key ? held.get(row.key) : undefined;
    if (old) held.delete(row.key);
    const text = String(row.markup);
    return {row, old, text, redraw: !old || shownRows.get(old.element) !== text};
  });
  for (const {element, separator: before} of held.values()) gone.push(element, ...(before ? [before] : []));
  // A redrawn row's separator is made again with it.
  for (const p of plan) if (p.old && p.redraw && p.old.separator) gone.push(p.old.separator);
  for (const node of gone) node.remove();

  const redrawn = plan.filter((p) => p.redraw);
  const nodes = redrawn.length ? [...make(redrawn.map((p) => p.row.markup))] : [];
  let at = 0;
  for (const p of redrawn) {
    p.made = [];
    while (at < nodes.length) {
      const node = nodes[at++];
      p.made.push(node);
      if (isRowPart(node, 'message')) break;
    }
  }

  const elements = [];
  let cursor = start.nextSibling;
  const put = (node) => {
    if (node === cursor) cursor = cursor.nextSibling;
    else list.insertBefore(node, cursor);
  };
  for (const p of plan) {
    let element = p.old?.element ?? null;
    let parts = p.old?.separator ? [p.old.separator] : [];
    if (p.redraw) {
      const made = p.made.find((node) => isRowPart(node, 'message'));
      if (!made) {
        if (element === cursor) cursor = cursor.nextSibling;
        element?.remove();
        continue;
      }
      made.dataset.index = String(p.row.index);
      parts = p.made.filter((node) => node !== made);
      if (element) adopt(element, made);
      else element = made;
      shownRows.set(element, p.text);
    } else if (element.dataset.index !== String(p.row.index)) {
      element.dataset.index = String(p.row.index);
    }
    for (const node of parts) put(node);
    put(element);
    elements.push(element);
  }
  return elements;
}

// A link preview's picture once the program has downloaded it (a local
// file's path); none while it only has the picture's address, which the
// page never loads itself.
function previewPicture(host, img) {
  const path = String(img ?? '');
  return path.startsWith('/')
    ? host.html`<img class="preview-image" src="${pictureSource(path)}" alt="" decoding="async">` : '';
}

// The call button of a conversation's header: "join" while the chat has a
// call the user is not in, "start" when it has none, null for the meeting's
// own conference chat and while the user is in the chat's call.
export function chatCallAction({isConference = false, call = undefined} = {}) {
  if (isConference) return null;
  if (call && call.isStarted) return call.joined ? null : 'join';
  return 'start';
}

// Initials for a chat or user without a picture: the first letters of the
// first two words of the name that begin with a letter; a name of no such
// word (a phone number) shows "#". A title of several names is read without
// the isolates around each name.
export function initials(name) {
  const text = String(name ?? '').replace(/[\u2066-\u2069]/g, '').trim();
  const words = text.split(/\s+/).filter((w) => /^\p{L}/u.test(w));
  const letters = words.slice(0, 2).map((w) => Array.from(w)[0]).join('');
  if (letters) return letters.toUpperCase();
  return /\d/.test(text) ? '#' : '?';
}

// One row of the chats list: initials (and over them the chat's picture,
// avatar: its path), name, last line, time and the unread badge.
export function chatRowMarkup(host, chat, options = {}) {
  const name = chat.name?.main || chat.title || '';
  const unread = Number(chat.unreadMessageCount ?? 0);
  const badge = unread > 0
    ? host.html`<span class="badge unread-badge" aria-label="${`${unread} unread`}">${unread > 99 ? '99+' : unread}</span>`
    : '';
  const selected = options.selected ? ' selected' : '';
  return host.html`<li class="chat-row${selected}" role="option" aria-selected="${options.selected ? 'true' : 'false'
  }" tabindex="-1" data-chat="${chat.id ?? ''}"><span class="avatar" aria-hidden="true">${initials(name)
  }${avatarPicture(host, chat.avatar)}</span><span class="chat-name" dir="auto">${name}</span><span class="chat-last">${options.lastLine ?? ''
  }</span>${badge}</li>`;
}

// One found person of a chats search who has no chat listed: initials, name
// and the action the row takes, which opens a chat with the person and
// keeps it among the favourites.
export function contactRowMarkup(host, contact, texts = {}) {
  const name = contact.name?.main || '';
  return host.html`<li class="chat-row contact-row" role="option" aria-selected="false" tabindex="-1" data-chat="${
    contact.key ?? ''}" data-contact="${contact.id ?? ''}"><span class="avatar" aria-hidden="true">${initials(name)
  }</span><span class="chat-name" dir="auto">${name}</span><span class="chat-last contact-action">${
    texts['Add to favourites'] || 'Add to favourites'}</span></li>`;
}

// The conversation header's call buttons and the entries of the chat's
// options menu, by what the chat is: a running call of others is joined
// (none while the user is in it), an SMS chat
// dials its number, only a group chat is renamed or left. Each entry:
// {action, label} and, for a mark that is on or off, checked.
export function chatActions(chat = {}) {
  const action = chatCallAction({call: chat.call});
  const calls = chat.isSMS ? [{action: 'dial', label: 'Call'}]
    : action === 'join' ? [{action: 'join-call', label: 'Join call'}]
      : action === 'start' ? [{action: 'audio-call', label: 'Audio call'}, {action: 'video-call', label: 'Video call'}]
        : [];
  const menu = [{action: 'members', label: 'Members'}];
  if (chat.isGroup) menu.push({action: 'rename', label: 'Rename'});
  menu.push({action: 'favorite', label: 'Favourite', checked: Boolean(chat.isFavorite)});
  menu.push({action: 'mute', label: 'Mute', checked: Boolean(chat.isMuted)});
  if (chat.isGroup) menu.push({action: 'leave', label: 'Leave chat'});
  menu.push({action: 'delete', label: 'Delete conversation'});
  return {calls, menu};
}

// What a key does in an open menu of count entries with the entry at index
// focused: {index} of the entry to focus, "close" or "choose"; null for a
// key the menu leaves alone.
export function menuKey({key}, {count, index}) {
  if (!count) return key === 'Escape' || key === 'Tab' ? 'close' : null;
  if (key === 'ArrowDown') return {index: index < 0 ? 0 : (index + 1) % count};
  if (key === 'ArrowUp') return {index: index < 0 ? count - 1 : (index - 1 + count) % count};
  if (key === 'Home') return {index: 0};
  if (key === 'End') return {index: count - 1};
  if (key === 'Escape' || key === 'Tab') return 'close';
  if (key === 'Enter' || key === ' ') return index >= 0 ? 'choose' : null;
  return null;
}

// A person of the members panel: initials, name (the own user marked) and
// the row's button.
function memberRow(host, user, button, t) {
  return host.html`<li class="member-row"><span class="avatar" aria-hidden="true">${
    initials(user.name)}</span><span class="member-name"><bdi>${user.name ?? ''}</bdi>${user.isSelf
    ? host.html` <span class="member-self">${t('(you)')}</span>` : ''}</span>${button}</li>`;
}

// The people a members search found, each with its Add button, or the
// line that says nobody was found: options {query, found, texts}. The
// panel draws it on its own, so that a search whose result did not change
// leaves the buttons (and a click on one) alone.
export function foundMarkup(host, options = {}) {
  const texts = options.texts ?? {};
  const t = (id) => texts[id] ?? id;
  const found = (options.found ?? []).filter((u) => u && u.id).map((u) => memberRow(host, u,
    host.html`<button type="button" class="button member-button" data-action="add-member" data-user="${u.id
    }" aria-label="${t('Add {name}').replace('{name}', u.name ?? '')}">${t('Add')}</button>`, t));
  const none = String(options.query ?? '').trim() && !found.length
    ? host.html`<li class="member-none">${t('Nobody found')}</li>` : '';
  return host.html`${found}${none}`;
}

// The members panel: the chat's name for a group chat (renamed there), its
// members (a group chat's other members each with Remove), and a field
// that finds people to add with their Add buttons. options: {members (user
// values), isGroup, title, query (the field's text), found (user values
// who are not members), texts}.
export function membersMarkup(host, options = {}) {
  const texts = options.texts ?? {};
  const t = (id) => texts[id] ?? id;
  const members = (options.members ?? []).filter((m) => m && m.id);
  const rows = members.map((m) => memberRow(host, m, options.isGroup && !m.isSelf
    ? host.html`<button type="button" class="button member-button" data-action="remove-member" data-user="${m.id
    }" aria-label="${t('Remove {name}').replace('{name}', m.name ?? '')}">${t('Remove')}</button>` : '', t));
  const rename = options.isGroup
    ? host.html`<form class="members-rename" data-form="rename"><label for="chat-title-input">${t('Chat name')
    }</label><div class="members-field"><input id="chat-title-input" class="text-input" type="text" autocomplete="off" value="${
      options.title ?? ''}"><button type="submit" class="button">${t('Save')}</button></div></form>` : '';
  return host.html`<div class="members-header"><h3 id="members-heading" class="members-title">${t('Members')
  }</h3><button type="button" class="button icon-button" data-action="close-members" aria-label="${t('Close')
  }" title="${t('Close')}">×</button></div>${rename}<ul class="member-list" aria-labelledby="members-heading">${rows
  }</ul><div class="members-add"><label for="member-search">${t('Add people')}</label><input id="member-search" class="text-input search-input" type="search" autocomplete="off" value="${
    String(options.query ?? '')}" placeholder="${t('Search people')}"><ul class="member-list" id="member-found" aria-live="polite">${
    foundMarkup(host, options)}</ul></div>`;
}
