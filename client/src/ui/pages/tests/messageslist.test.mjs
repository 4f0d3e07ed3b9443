// The messages screen's chats list (messages/chatlist.js), through the
// screen: its rows, its one Tab stop and keys, the search above it and the
// people it finds.
import {test} from 'node:test';
import assert from 'node:assert/strict';

import {foundPerson, message, messagesScreen} from './fakeChats.mjs';

const threeChats = () => [
  {id: 'c1', name: 'Hana Host', messages: [message(1)], unread: 3},
  {id: 'c2', name: 'Lou Lobby', messages: [message(2, {text: '', attachments: [{name: 'plan.pdf'}, {name: 'notes.txt'}]})]},
  {id: 'c3', name: 'Team room', isGroup: true, isPrivate: false,
    messages: [message(3, {text: '', call_info: {status: 0, duration: 75}})]},
];

test('the rows: each chat with its last line and unread badge, the chat shown last selected and the one Tab stop', async () => {
  const s = messagesScreen(threeChats(), {recent: 'c2'});
  await s.render();
  assert.deepEqual(s.chatRows(), ['c1', 'c2', 'c3']);
  const last = s.$$('#chat-list .chat-last').map((e) => e.textContent);
  assert.deepEqual(last, ['message 1', 'plan.pdf, notes.txt', 'Call ended'], 'a file-only message by its files, a call by its end');
  assert.ok(s.$('[data-chat="c1"] .unread-badge'));
  assert.equal(s.$('[data-chat="c2"] .unread-badge'), null);
  assert.equal(s.$('.chat-row.selected')?.dataset.chat, 'c2', 'the chat shown last comes back');
  assert.deepEqual(s.$$('#chat-list .chat-row').map((r) => r.tabIndex), [-1, 0, -1]);
  assert.ok(s.said().includes('c2 visible true'));

  // Without a chat shown before, none is selected and the first row takes the stop.
  const fresh = messagesScreen(threeChats());
  await fresh.render();
  assert.equal(fresh.$('.chat-row.selected'), null);
  assert.deepEqual(fresh.$$('#chat-list .chat-row').map((r) => r.tabIndex), [0, -1, -1]);
  assert.equal(fresh.$('#conversation-title').textContent, '');

  const empty = messagesScreen([]);
  await empty.render();
  assert.equal(empty.$('#chat-list').textContent, 'No chats yet');
});

test('a redraw keeps each listed chat\'s row: a changed chat is drawn anew inside it, a click on it opens the chat', async () => {
  const s = messagesScreen(threeChats(), {recent: 'c1'});
  await s.render();
  const [c1, c2, c3] = s.$$('#chat-list .chat-row');
  const c2Name = s.$('[data-chat="c2"] .chat-name');
  s.chat('c3').spec.unread = 2;
  s.chat('c3').spec.messages.push(message(4));
  s.host.emit('chats-change', {});
  await s.settled();
  assert.ok(s.$('[data-chat="c3"] .unread-badge'), 'the change is drawn');
  assert.equal(s.$('[data-chat="c3"] .chat-last').textContent, 'message 4');
  assert.deepEqual(s.$$('#chat-list .chat-row'), [c1, c2, c3], 'the same rows, in the same order');
  assert.equal(s.$('[data-chat="c2"] .chat-name'), c2Name, 'an unchanged row is not drawn again');
  assert.deepEqual(s.$$('#chat-list .chat-row').map((r) => r.tabIndex), [0, -1, -1]);

  // A chat gone from the list takes its row along; a new one gets a row.
  s.world.chats = [s.chat('c3'), s.chat('c1')];
  s.host.emit('chats-change', {});
  await s.settled();
  assert.deepEqual(s.chatRows(), ['c3', 'c1']);
  assert.deepEqual(s.$$('#chat-list .chat-row'), [c3, c1]);

  // A press before a redraw and the release after it: the click reaches the
  // row it began on, which is still the row.
  await s.click(c3);
  assert.equal(s.$('#conversation-title').textContent, 'Team room');
  assert.equal(s.$('.chat-row.selected'), c3);
});

test('the arrows, Home and End move the stop along the list; Enter opens a chat, the one before left unseen', async () => {
  const s = messagesScreen(threeChats(), {recent: 'c1'});
  await s.render();
  s.$('[data-chat="c1"]').focus();
  const cases = [['ArrowDown', 'c2'], ['ArrowDown', 'c3'], ['ArrowDown', 'c3'], ['Home', 'c1'], ['ArrowUp', 'c1'],
    ['End', 'c3']];
  for (const [key, to] of cases) {
    assert.equal(await s.key(key), true, key);
    assert.equal(s.doc.activeElement.dataset.chat, to, key);
    assert.deepEqual(s.$$('#chat-list .chat-row[tabindex="0"]').map((r) => r.dataset.chat), [to], `one stop after ${key}`);
  }
  assert.equal(await s.key('a'), false, 'other keys are left alone');
  s.said();
  await s.key('Enter');
  assert.equal(s.$('#conversation-title').textContent, 'Team room');
  assert.equal(s.doc.activeElement, s.$('#composer-input'), 'the composer takes the keys');
  assert.equal(s.world.recent, 'c3');
  const said = s.said();
  assert.ok(said.includes('c1 visible false') && said.includes('c3 visible true'), said.join('; '));
  assert.equal(s.$('.chat-row.selected')?.dataset.chat, 'c3');

  // A click on a row does the same; one on the chat shown changes nothing.
  await s.click('[data-chat="c2"] .chat-name');
  assert.equal(s.$('#conversation-title').textContent, 'Lou Lobby');
  s.said();
  await s.click('[data-chat="c2"]');
  assert.ok(!s.said().includes('c2 visible false'));
});

test('the search narrows the list as typed, says when nothing matches, and Escape and Down leave it', async () => {
  const s = messagesScreen(threeChats(), {recent: 'c3'});
  await s.render();
  await s.type('#chat-search', ' lo ');
  assert.deepEqual(s.chatRows(), ['c2']);
  await s.type('#chat-search', 'zz');
  assert.equal(s.$('#chat-list').textContent, 'No chats found');
  assert.equal(await s.key('ArrowDown'), false, 'no row to go to');
  await s.type('#chat-search', 'h');
  assert.deepEqual(s.chatRows(), ['c1']);
  assert.equal(await s.key('ArrowDown'), true);
  assert.equal(s.doc.activeElement.dataset.chat, 'c1', 'Down goes to the stop of the list');

  const field = s.$('#chat-search');
  field.focus();
  assert.equal(await s.key('Escape', field), true);
  assert.equal(field.value, '');
  assert.deepEqual(s.chatRows(), ['c1', 'c2', 'c3']);
  assert.equal(await s.key('Escape', field), false, 'an empty field lets Escape through');
});

test('a person found without a chat is added to the favourites and the chat that starts opens, the search over', async () => {
  const s = messagesScreen(threeChats(), {recent: 'c1'});
  await s.render();
  s.world.found.pia = [foundPerson('u9', 'Pia Peer', s.world.log)];
  await s.type('#chat-search', 'pia');
  const row = s.$('.contact-row');
  assert.equal(row.dataset.contact, 'u9');
  assert.equal(row.querySelector('.contact-action').textContent, 'Add to favourites');
  row.focus();
  s.said();
  await s.key('Enter', row);
  assert.deepEqual(s.said(), ['u9 favourite']);
  assert.equal(s.$('#chat-search').value, '', 'the search is over');
  assert.equal(s.$('#conversation-title').textContent, 'Hana Host', 'the chat shown stays until the new one comes');

  // The controller says the chat started: it is listed and opens.
  s.world.chats.push(...messagesScreen([{id: 'p9', name: 'Pia Peer'}]).world.chats);
  s.host.emit('chat-add', {started: true, chat: {id: 'p9'}});
  await s.settled();
  assert.deepEqual(s.chatRows(), ['c1', 'c2', 'c3', 'p9']);
  assert.equal(s.$('.chat-row.selected')?.dataset.chat, 'p9');
  assert.equal(s.doc.activeElement, s.$('#composer-input'));
});
