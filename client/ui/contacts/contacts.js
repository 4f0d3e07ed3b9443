// The contacts screen as markup: a search field over three lists, the
// user's own contacts (the favourite colleagues), the other colleagues with
// their presence, and the phone contacts; below them the blocked numbers
// with the field that blocks one more. Names, addresses and numbers are
// outside text: every one goes through host.html.
//
// No DOM at import: view.js puts the markup in place, wires the keys and
// follows the contacts' events.

import {fill} from '../i18n/hooks.js';

// The English message ids the screen shows; the view translates them once.
export const TEXTS = Object.freeze([
  'Contacts', 'Search contacts', 'My contacts', 'Colleagues', 'Phone contacts', 'Blocked numbers', 'Chat', 'Call',
  'Add', 'Remove', 'Block', 'Unblock', 'Blocked', 'Available', 'Away', 'Do not disturb', 'Offline',
  'No contacts yet: add colleagues from the list below.', 'No colleagues', 'No phone contacts', 'No blocked numbers',
  'Nothing matches “%1%”.', 'Number to block', 'Enter a phone number to block.', 'Enter a valid phone number.',
  'The number could not be blocked or unblocked.', 'Sign in to block numbers.', 'Chat with %1%', 'Call %1%',
  'Add %1% to my contacts', 'Remove %1% from my contacts', 'Block %1%', 'Unblock %1%',
]);

// The screen's texts translated once (translate(text): a promise of the
// translation): a function of a text and its "%N%" arguments.
export async function screenTexts(translate) {
  const list = await Promise.all(TEXTS.map((text) => translate(text)));
  const texts = new Map(TEXTS.map((text, i) => [text, list[i]]));
  return (text, ...args) => fill(texts.has(text) ? texts.get(text) : text, ...args);
}

// A chat user's "onlineStatus" as the screen names it: 1 active, 3 away,
// 5 do not disturb; anything else (0 appear offline, -1 unknown) offline.
export function presenceOf(status) {
  switch (Number(status)) {
    case 1: return 'available';
    case 3: return 'away';
    case 5: return 'busy';
    default: return 'offline';
  }
}

const PRESENCE_LABELS = Object.freeze({available: 'Available', away: 'Away', busy: 'Do not disturb',
  offline: 'Offline'});

// The characters of a number as typed: digits, and "+" only in front.
export function numberChars(text) {
  const s = String(text ?? '').trim();
  const digits = s.replace(/\D/g, '');
  return s.startsWith('+') ? '+' + digits : digits;
}

// The error of a number to block, or '' when it may be sent: at least
// three digits, at most fifteen (the longest international number), and
// nothing but digits, blanks, "-", ".", "(", ")" and a leading "+".
export function numberError(text) {
  const s = String(text ?? '').trim();
  if (!s) return 'Enter a phone number to block.';
  const digits = s.replace(/\D/g, '');
  if (!/^\+?[\d\s().-]+$/.test(s) || digits.length < 3 || digits.length > 15) return 'Enter a valid phone number.';
  return '';
}

// The number a phone contact is shown and called by.
function numberOf(contact) {
  const p = contact?.primary;
  return String(p?.international_format_phone_number || p?.phone_number || '');
}

// The contacts object's combined answer ("all" or "find": the phone
// contacts, marked "type" "phone", then the chat users) and the blocked
// list, as the screen's rows. The own user and users no longer in the
// roster are left out; the favourites are the user's own contacts.
export function contactRows(combined, blocked) {
  const mine = [];
  const colleagues = [];
  const phone = [];
  for (const c of Array.isArray(combined) ? combined : []) {
    if (!c || typeof c !== 'object' || c.id === undefined) continue;
    if (c.type === 'phone') {
      phone.push({id: String(c.id), name: String(c.display_name ?? ''), number: numberOf(c),
        blocked: c.blocked === true});
      continue;
    }
    if (c.isSelf || c.isRemoved) continue;
    const row = {id: String(c.id), name: String(c.name ?? '').trim() || String(c.email ?? ''),
      email: String(c.email ?? ''), presence: presenceOf(c.onlineStatus)};
    (c.isFavorite ? mine : colleagues).push(row);
  }
  const blockedRows = (Array.isArray(blocked) ? blocked : []).filter((c) => c && c.id !== undefined)
    .map((c) => ({id: String(c.id), name: String(c.display_name ?? ''), number: numberOf(c)}));
  return {mine, colleagues, phone, blocked: blockedRows};
}

function initials(host, name) {
  const letters = String(name).split(/\s+/).filter(Boolean).slice(0, 2).map((w) => [...w][0].toUpperCase()).join('');
  return host.html`<span class="contact-initials" aria-hidden="true">${letters || '?'}</span>`;
}

function userRow(host, row, mine, t) {
  const presence = t(PRESENCE_LABELS[row.presence]);
  const detail = row.email && row.email !== row.name ? host.html`<span class="contact-detail">${row.email}</span>` : '';
  return host.html`<li class="contact-row" data-kind="user" data-id="${row.id}" data-presence="${row.presence}">${
    initials(host, row.name)}<span class="contact-presence" data-presence="${row.presence}" role="img" aria-label="${
    presence}" title="${presence}"></span><span class="contact-text"><span class="contact-name" dir="auto">${row.name}</span>${
    detail}</span><span class="contact-actions"><button type="button" class="button" data-action="chat" aria-label="${
    t('Chat with %1%', row.name)}">${t('Chat')}</button><button type="button" class="button" data-action="call" aria-label="${
    t('Call %1%', row.name)}">${t('Call')}</button>${mine
    ? host.html`<button type="button" class="button" data-action="remove" aria-label="${t('Remove %1% from my contacts', row.name)}">${t('Remove')}</button>`
    : host.html`<button type="button" class="button" data-action="add" aria-label="${t('Add %1% to my contacts', row.name)}">${t('Add')}</button>`
  }</span></li>`;
}

function phoneRow(host, row, t) {
  const label = row.name || row.number;
  const blocked = row.blocked ? host.html`<span class="contact-blocked">${t('Blocked')}</span>` : '';
  return host.html`<li class="contact-row" data-kind="phone" data-id="${row.id}" data-number="${row.number}">${
    initials(host, label)}<span class="contact-text"><span class="contact-name" dir="auto">${label}</span>${
    row.name && row.number ? host.html`<span class="contact-detail">${row.number}</span>` : ''}</span>${blocked
  }<span class="contact-actions"><button type="button" class="button" data-action="dial" aria-label="${
    t('Call %1%', label)}"${row.number && !row.blocked ? '' : ' disabled'}>${t('Call')}</button>${row.blocked
    ? host.html`<button type="button" class="button" data-action="unblock-contact" aria-label="${t('Unblock %1%', label)}">${t('Unblock')}</button>`
    : host.html`<button type="button" class="button" data-action="block-contact" aria-label="${t('Block %1%', label)}">${t('Block')}</button>`
  }</span></li>`;
}

function blockedRow(host, row, t) {
  const label = row.number || row.name;
  return host.html`<li class="contact-row" data-kind="blocked" data-id="${row.id}" data-number="${row.number}"><span class="contact-text"><span class="contact-name" dir="auto">${
    label}</span>${row.name && row.number && row.name !== row.number ? host.html`<span class="contact-detail" dir="auto">${row.name}</span>` : ''
  }</span><span class="contact-actions"><button type="button" class="button" data-action="unblock" aria-label="${
    t('Unblock %1%', label)}">${t('Unblock')}</button></span></li>`;
}

function section(host, id, title, rows, empty) {
  const list = rows.length
    ? host.html`<ul class="contacts-list" aria-labelledby="${id}">${rows}</ul>`
    : host.html`<p class="contacts-empty">${empty}</p>`;
  return host.html`<section class="contacts-section" data-section="${id}"><h2 class="contacts-heading" id="${id}">${
    title}</h2>${list}</section>`;
}

// m: {query, rows (contactRows), blockNumber (the field's text), blockError
// (its error id, '' for none), busy (a block request runs)}; t: texts().
export function screenMarkup(host, m, t) {
  const rows = m.rows || {mine: [], colleagues: [], phone: [], blocked: []};
  const query = String(m.query ?? '');
  const searching = query.trim() !== '';
  const nothing = t('Nothing matches “%1%”.', query.trim());
  const error = m.blockError ? t(m.blockError) : '';
  return host.html`<main class="screen contacts-screen" data-screen="contacts"><header class="contacts-header"><h1 class="screen-title">${
    t('Contacts')}</h1><input type="search" class="contacts-search" id="contacts-search" autocomplete="off" spellcheck="false" placeholder="${
    t('Search contacts')}" aria-label="${t('Search contacts')}" value="${query}"></header><div class="contacts-body">${
    section(host, 'contacts-mine', t('My contacts'), rows.mine.map((r) => userRow(host, r, true, t)),
      searching ? nothing : t('No contacts yet: add colleagues from the list below.'))}${
    section(host, 'contacts-colleagues', t('Colleagues'), rows.colleagues.map((r) => userRow(host, r, false, t)),
      searching ? nothing : t('No colleagues'))}${
    section(host, 'contacts-phone', t('Phone contacts'), rows.phone.map((r) => phoneRow(host, r, t)),
      searching ? nothing : t('No phone contacts'))}<section class="contacts-section" data-section="contacts-blocked"><h2 class="contacts-heading" id="contacts-blocked">${
    t('Blocked numbers')}</h2><form class="block-form${error ? ' has-error' : ''}" id="block-form" novalidate><label class="block-label" for="block-number">${
    t('Number to block')}</label><span class="block-field"><input type="tel" class="block-number" id="block-number" autocomplete="off" value="${
    m.blockNumber ?? ''}"${error ? host.html` aria-invalid="true" aria-describedby="block-error"` : ''}><button type="submit" class="button primary" data-action="block"${
    m.busy ? ' disabled' : ''}>${t('Block')}</button></span>${error
    ? host.html`<p class="field-error" id="block-error" role="alert">${error}</p>` : ''}</form>${rows.blocked.length
    ? host.html`<ul class="contacts-list" aria-labelledby="contacts-blocked">${rows.blocked.map((r) => blockedRow(host, r, t))}</ul>`
    : host.html`<p class="contacts-empty">${t('No blocked numbers')}</p>`}</section></div></main>`;
}

// The row to move to from a row's control by an arrow key: the same
// control (by its action) of the row above or below, or the row's first
// control when the other row has none like it. rows: the rows in order.
export function rowStep(rows, from, key) {
  const i = rows.indexOf(from);
  if (i < 0) return null;
  if (key === 'Home') return rows[0] ?? null;
  if (key === 'End') return rows[rows.length - 1] ?? null;
  const j = key === 'ArrowDown' ? i + 1 : key === 'ArrowUp' ? i - 1 : i;
  return j === i || j < 0 || j >= rows.length ? null : rows[j];
}
