// Read receipts of the conversation: under the last message each member
// has read, that member's small picture (initials beneath it); a click on
// them, or Enter while they have the focus, lists everyone who has read
// that message ("Read by", in reactions.js). The user is never among the
// pictures, nor is a message's own writer under it.
//
// No DOM at import.

import {avatarPicture} from '../avatars.js';
import {initials} from './conversation.js';

// Pictures shown under one message before the rest are counted as "+n".
export const RECEIPT_FACES = 3;

export const RECEIPT_TEXTS = Object.freeze(['Read by {names}']);

// The people of the chat by their user ids (texts), as the receipts draw
// them: {id, name, isSelf, initials, avatar}. Ids of no member are left out.
export function peopleOf(members, ids, avatars = new Map()) {
  const byId = new Map((members ?? []).filter((m) => m && m.id).map((m) => [String(m.id), m]));
  return ids.map(String).filter((id) => byId.has(id)).map((id) => {
    const m = byId.get(id);
    return {id, name: m.name ?? '', isSelf: Boolean(m.isSelf), initials: initials(m.name), avatar: avatars.get(id) ?? ''};
  });
}

// The readers a message shows: the others whose read mark stands at it,
// its writer and the user left out.
export function shownReaders(message, people) {
  const writer = String(message?.sender?.id ?? '');
  return people.filter((p) => !p.isSelf && (writer === '' || p.id !== writer));
}

// The receipts under a message: a button of up to RECEIPT_FACES pictures
// and "+n" for the others; nothing without readers.
export function receiptsMarkup(host, message, readers, texts = {}) {
  if (!readers?.length || !message?.timestamp) return '';
  const t = (id) => texts[id] ?? id;
  const faces = readers.slice(0, RECEIPT_FACES).map((p) => host.html`<span class="avatar receipt-face" data-user="${p.id
  }">${p.initials}${avatarPicture(host, p.avatar)}</span>`);
  const more = readers.length > RECEIPT_FACES ? host.html`<span class="receipt-more">+${readers.length - RECEIPT_FACES}</span>` : '';
  const label = t('Read by {names}').replace('{names}', readers.map((p) => p.name).join(', '));
  return host.html`<button type="button" class="receipts" tabindex="-1" data-action="read-by" data-stamp="${message.timestamp
  }" aria-haspopup="dialog" aria-label="${label}" title="${label}">${faces}${more}</button>`;
}

// The receipts of the rows of a drawing: by message timestamp, the members
// whose read mark stands at it (lastMessageReaders), as shownReaders gives
// them. avatarPath(id) gives a member's picture (a promise; optional).
export async function readReceipts(chat, messages, members, avatarPath = null) {
  const shown = messages.filter((m) => m && m.timestamp && !m.pending);
  const lists = await Promise.all(shown.map((m) => Promise.resolve()
    .then(() => chat.lastMessageReaders({timestamp: String(m.timestamp)})).catch(() => [])));
  const ids = new Set(lists.flatMap((l) => (Array.isArray(l) ? l.map(String) : [])));
  const avatars = new Map();
  if (avatarPath) {
    await Promise.all([...ids].map(async (id) => {
      const path = await Promise.resolve(avatarPath(id)).catch(() => '');
      if (path) avatars.set(id, path);
    }));
  }
  const out = new Map();
  shown.forEach((m, i) => {
    const readers = shownReaders(m, peopleOf(members, Array.isArray(lists[i]) ? lists[i] : [], avatars));
    if (readers.length) out.set(String(m.timestamp), readers);
  });
  return out;
}

// The "Read by" list's people: the members of those ids, with their
// pictures' markup.
export async function readersList(host, chat, ids, avatarPath = null) {
  const members = await chat.members;
  const people = peopleOf(Array.isArray(members) ? members : [], ids);
  return Promise.all(people.map(async (p) => {
    const path = avatarPath ? await Promise.resolve(avatarPath(p.id)).catch(() => '') : '';
    return {...p, picture: avatarPicture(host, path)};
  }));
}
