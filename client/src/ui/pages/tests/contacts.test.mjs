import {test} from 'node:test';
import assert from 'node:assert/strict';

import {contactRows, numberError, presenceOf, rowStep, screenMarkup} from '../contacts/contacts.js';
import {createContactsView} from '../contacts/view.js';
import {markupHost, settle} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

const host = markupHost();
const t = (text, ...args) => text.replace(/%(\d+)%/g, (w, n) => String(args[n - 1]));

const user = (id, name, extra = {}) => ({id, name, email: `${name.split(' ')[0].toLowerCase()}@quorvane.test`,
  onlineStatus: -1, isFavorite: false, isSelf: false, isRemoved: false, ...extra});
const phoneContact = (id, name, number, blocked = false) => ({id, display_name: name, type: 'phone', blocked,
  primary: {phone_number: number.replace(/\D/g, ''), international_format_phone_number: number}});

test('the rows: favourites are my contacts, the own and removed users are left out, presence by status', () => {
  const rows = contactRows([
    phoneContact('7', 'Pat Plumber', '+1 555-0107'),
    phoneContact('8', '', '+1 555-0108', true),
    user('1001', 'Dana Demo', {isSelf: true}),
    user('1002', 'Hana Host', {isFavorite: true, onlineStatus: 1}),
    user('1003', 'Lou Lobby', {onlineStatus: 3}),
    user('1004', 'Gone User', {isRemoved: true}),
    user('1005', '  ', {email: 'nameless@quorvane.test', onlineStatus: 5}),
    null, {name: 'no id'},
  ], [{id: '30', display_name: '+1 555-0199', primary: {phone_number: '15550199'}}]);
  assert.deepEqual(rows.mine.map((r) => [r.id, r.presence]), [['1002', 'available']]);
  assert.deepEqual(rows.colleagues.map((r) => [r.id, r.name, r.presence]),
    [['1003', 'Lou Lobby', 'away'], ['1005', 'nameless@quorvane.test', 'busy']]);
  assert.deepEqual(rows.phone.map((r) => [r.id, r.number, r.blocked]), [['7', '+1 555-0107', false], ['8', '+1 555-0108', true]]);
  assert.deepEqual(rows.blocked, [{id: '30', name: '+1 555-0199', number: '15550199'}]);
  for (const [status, presence] of [[1, 'available'], [3, 'away'], [5, 'busy'], [0, 'offline'], [-1, 'offline'],
    [undefined, 'offline'], ['1', 'available']]) assert.equal(presenceOf(status), presence, String(status));
  assert.deepEqual(contactRows(undefined, undefined), {mine: [], colleagues: [], phone: [], blocked: []});
});

test('a number to block: its error, or none', () => {
  const rows = [
    ['', 'Enter a phone number to block.'], ['   ', 'Enter a phone number to block.'],
    ['12', 'Enter a valid phone number.'], ['555-0100x', 'Enter a valid phone number.'],
    ['1234567890123456', 'Enter a valid phone number.'], ['5+55', 'Enter a valid phone number.'],
    ['555', ''], ['+1 (415) 555-0100', ''], ['415.555.0100', ''],
  ];
  for (const [text, error] of rows) assert.equal(numberError(text), error, JSON.stringify(text));
});

test('the markup: names are text, each row names its person in its buttons, the error sits by its field', () => {
  const rows = contactRows([phoneContact('7', 'Pat <b>', '+1 555-0107', true), user('1002', 'Hana Host', {isFavorite: true}),
    user('1003', 'Lou Lobby', {onlineStatus: 1})], []);
  const text = String(screenMarkup(host, {query: '', rows, blockNumber: '12', blockError: 'Enter a valid phone number.'}, t));
  assert.ok(text.includes('Pat &#60;b&#62;') && !text.includes('<b>'), 'names are text');
  assert.match(text, /data-action="remove" aria-label="Remove Hana Host from my contacts"/);
  assert.match(text, /data-action="add" aria-label="Add Lou Lobby to my contacts"/);
  assert.match(text, /data-presence="available" role="img" aria-label="Available"/);
  assert.match(text, /data-action="dial" aria-label="Call Pat &#60;b&#62;" disabled/, 'a blocked contact is not called');
  assert.match(text, /data-action="unblock-contact"/);
  assert.match(text, /id="block-number" autocomplete="off" value="12" aria-invalid="true" aria-describedby="block-error"/);
  assert.match(text, /<p class="field-error" id="block-error" role="alert">Enter a valid phone number.<\/p>/);
  assert.match(text, />No blocked numbers</);
  const found = String(screenMarkup(host, {query: 'zz', rows: contactRows([], [])}, t));
  assert.equal((found.match(/Nothing matches “zz”./g) || []).length, 3, 'each empty list says the search found nothing');
  assert.ok(!found.includes('aria-invalid'));
});

test('the arrows step between rows, Home and End go to the ends', () => {
  const rows = ['a', 'b', 'c'];
  const cases = [['a', 'ArrowDown', 'b'], ['c', 'ArrowDown', null], ['b', 'ArrowUp', 'a'], ['a', 'ArrowUp', null],
    ['b', 'Home', 'a'], ['b', 'End', 'c'], ['x', 'ArrowDown', null], ['b', 'Tab', null]];
  for (const [from, key, to] of cases) assert.equal(rowStep(rows, from, key), to, `${from} ${key}`);
});

// The contacts object of the page's backend over a small world: the users,
// the phone contacts and the blocked list, and a log of what was asked.
function fakeBackend() {
  const world = {
    users: [user('1001', 'Dana Demo', {isSelf: true}), user('1002', 'Hana Host', {onlineStatus: 1}),
      user('1003', 'Lou Lobby', {onlineStatus: 3})],
    phone: [phoneContact('7', 'Pat Plumber', '+1 555-0107')],
    blocked: [],
    log: [],
  };
  const matches = (c, text) => JSON.stringify(Object.values(c)).toLowerCase().includes(text.toLowerCase());
  const users = {
    makeFavorite: async (id, favorite) => {
      world.log.push(`favorite ${id} ${favorite}`);
      const u = world.users.find((x) => x.id === id);
      if (u) u.isFavorite = favorite;
    },
  };
  const phone = {
    get blocked() { return Promise.resolve(world.blocked); },
    blockNumber: async (number, confirm, preferContact) => { world.log.push(`block ${number} ${confirm} ${preferContact}`); },
    blockContact: async (id) => { world.log.push(`block contact ${id}`); },
    unblockContact: async (id) => { world.log.push(`unblock ${id}`); },
    unblockNumber: async (number) => { world.log.push(`unblock number ${number}`); return true; },
  };
  const contacts = {
    users: Promise.resolve(users),
    phone: Promise.resolve(phone),
    all: async (favorites, attendees) => {
      world.log.push(`all ${favorites} ${attendees}`);
      return [...world.phone, ...world.users];
    },
    find: async (text, a, b, n, c) => {
      world.log.push(`find ${text} ${a} ${b} ${n} ${c}`);
      return [...world.phone, ...world.users].filter((x) => matches(x, text));
    },
  };
  const chats = {
    startPrivateChat: async (id) => { world.log.push(`chat ${id}`); },
    byId: async (id) => ({startCall: async (audio, video) => { world.log.push(`call ${id} ${audio} ${video}`); }}),
  };
  const screen = {goToScreen: async (name) => { world.log.push(`screen ${name}`); }};
  const phoneObject = {startCall: async (number) => { world.log.push(`dial ${number}`); }};
  return {world, backend: {contacts, chats, screen, phone: phoneObject}};
}

function contactsScreen() {
  const doc = fakeDocument();
  const screenHost = markupHost();
  const {world, backend} = fakeBackend();
  let clock = 0;
  const view = createContactsView({doc, host: screenHost, backend, translate: async (s) => s, now: () => clock});
  const target = doc.createElement('div');
  doc.body.append(target);
  const settled = async () => { for (let i = 0; i < 20; ++i) await settle(); };
  return {doc, screenHost, world, view, target, settled, $: (selector) => target.querySelector(selector),
    advance: (ms) => { clock += ms; }};
}

test('the search narrows the lists as typed, keeps its field and focus, and Escape clears it', async () => {
  const {doc, world, view, target, settled, $} = contactsScreen();
  await view.render(target);
  assert.ok(world.log.includes('all true false'));
  assert.ok($('li[data-kind="user"][data-id="1002"]') && $('li[data-kind="user"][data-id="1003"]'));
  assert.equal($('li[data-kind="user"][data-id="1001"]'), null, 'not the own user');

  const field = $('#contacts-search');
  field.focus();
  field.value = 'lou';
  await doc.dispatch('input', {target: field});
  await settled();
  assert.ok(world.log.includes('find lou true true true false'), world.log.join('; '));
  assert.equal($('#contacts-search'), field, 'the same field');
  assert.equal(doc.activeElement, field);
  assert.equal($('li[data-kind="user"][data-id="1002"]'), null);
  assert.ok($('li[data-kind="user"][data-id="1003"]'));
  assert.equal($('section[data-section="contacts-mine"] .contacts-empty').textContent, 'Nothing matches “lou”.');

  world.log = [];
  await doc.dispatch('keydown', {key: 'Escape', target: field, preventDefault() {}});
  await settled();
  assert.equal(field.value, '');
  assert.ok(world.log.includes('all true false'));
  assert.ok($('li[data-kind="user"][data-id="1002"]'));
});

test('rows: chat, call, add and remove, each with its request; the focus follows the moved row', async () => {
  const {doc, screenHost, world, view, target, settled, $, advance} = contactsScreen();
  await view.render(target);
  const click = async (selector) => { await doc.dispatch('click', {target: $(selector)}); await settled(); };

  await click('li[data-id="1003"] [data-action="chat"]');
  assert.deepEqual(world.log.filter((l) => l.startsWith('chat')), ['chat 1003']);

  // Call: the private chat opens (another screen by then), and its call starts.
  world.log = [];
  await click('li[data-id="1002"] [data-action="call"]');
  view.detach();
  screenHost.emit('chat-add', {started: true, chat: {id: 'p-1002', isPrivate: true}});
  await settled();
  assert.deepEqual(world.log, ['chat 1002', 'call p-1002 true false']);
  // A chat started later without a Call gets none, nor does a chat that
  // only arrived; a call that waited too long is dropped.
  world.log = [];
  screenHost.emit('chat-add', {started: true, chat: {id: 'p-1003', isPrivate: true}});
  await view.render(target);
  await click('li[data-id="1003"] [data-action="call"]');
  screenHost.emit('chat-add', {started: false, chat: {id: 'p-1003', isPrivate: true}});
  advance(20000);
  screenHost.emit('chat-add', {started: true, chat: {id: 'p-1003', isPrivate: true}});
  await settled();
  assert.deepEqual(world.log.filter((l) => l.startsWith('call')), []);

  // Add moves the colleague to my contacts; the focus goes with the row.
  world.log = [];
  $('li[data-id="1003"] [data-action="add"]').focus();
  await click('li[data-id="1003"] [data-action="add"]');
  assert.ok(world.log.includes('favorite 1003 true'));
  assert.ok($('section[data-section="contacts-mine"] li[data-id="1003"] [data-action="remove"]'));
  assert.equal(doc.activeElement.closest('li[data-id]')?.dataset.id, '1003', 'the focus stays on the row');
  await click('li[data-id="1003"] [data-action="remove"]');
  assert.ok(world.log.includes('favorite 1003 false'));
  assert.ok($('section[data-section="contacts-colleagues"] li[data-id="1003"]'));

  // A phone contact: Call goes to the phone screen and dials; Block.
  world.log = [];
  await click('li[data-kind="phone"][data-id="7"] [data-action="dial"]');
  await click('li[data-kind="phone"][data-id="7"] [data-action="block-contact"]');
  assert.deepEqual(world.log.filter((l) => !l.startsWith('all')), ['screen phone', 'dial +1 555-0107', 'block contact 7']);
});

test('blocking a number: the error by its field, the request, then the list; unblock from the list', async () => {
  const {doc, screenHost, world, view, target, settled, $} = contactsScreen();
  await view.render(target);
  const form = $('#block-form');
  const field = $('#block-number');
  const submit = async () => { await doc.dispatch('submit', {target: form, preventDefault() {}}); await settled(); };

  await submit();
  assert.match($('#block-error').textContent, /Enter a phone number to block./);
  assert.equal(doc.activeElement, $('#block-number'), 'the field with the error takes the focus');
  field.value = '55';
  await doc.dispatch('input', {target: field});
  await submit();
  assert.match($('#block-error').textContent, /Enter a valid phone number./);
  assert.ok(!world.log.some((l) => l.startsWith('block ')), 'nothing sent');

  field.value = '+1 (415) 555-0100';
  await doc.dispatch('input', {target: field});
  await submit();
  assert.deepEqual(world.log.filter((l) => l.startsWith('block ')), ['block +14155550100 false false']);
  assert.equal($('#block-error'), null);
  assert.ok($('[data-action="block"]').disabled, 'one request at a time');

  world.blocked = [{id: '40', display_name: '+14155550100', primary: {phone_number: '+14155550100'}}];
  screenHost.emit('phone-contacts-blocked-change');
  await settled();
  assert.equal($('#block-number').value, '', 'the field is emptied once the number is blocked');
  assert.ok(!$('[data-action="block"]').disabled);
  assert.ok($('li[data-kind="blocked"][data-id="40"]'));

  await doc.dispatch('click', {target: $('li[data-kind="blocked"][data-id="40"] [data-action="unblock"]')});
  await settled();
  assert.ok(world.log.includes('unblock 40'));

  // A refused request says so by the field.
  field.value = '5550111';
  await doc.dispatch('input', {target: $('#block-number')});
  await submit();
  screenHost.emit('phone-contacts-blocked-error');
  await settled();
  assert.match($('#block-error').textContent, /could not be blocked/);
});

test('the arrows move along a list to the same button; the screen leaves the events once detached', async () => {
  const {doc, screenHost, view, target, settled, $} = contactsScreen();
  await view.render(target);
  const key = async (k) => { await doc.dispatch('keydown', {key: k, target: doc.activeElement, preventDefault() {}}); await settled(); };
  $('li[data-id="1002"] [data-action="call"]').focus();
  await key('ArrowDown');
  assert.equal(doc.activeElement, $('li[data-id="1003"] [data-action="call"]'));
  await key('ArrowDown');
  assert.equal(doc.activeElement, $('li[data-id="1003"] [data-action="call"]'), 'the last row stays');
  await key('Home');
  assert.equal(doc.activeElement, $('li[data-id="1002"] [data-action="call"]'));
  assert.ok(screenHost.count('chat-user-change') === 1);
  view.detach();
  assert.equal(screenHost.count('chat-user-change'), 0);
  assert.equal(screenHost.count('chat-add'), 1, 'a Call still waiting for its chat is heard');
});
