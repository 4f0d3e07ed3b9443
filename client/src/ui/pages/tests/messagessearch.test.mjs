// The search in a chat's messages (messages/search.js), through the screen:
// starting it, the chat's answer, stepping through what it found, its
// failure, and closing it (by the user, or with the chat).
import {test} from 'node:test';
import assert from 'node:assert/strict';

import {message, messagesScreen} from './fakeChats.mjs';

const messages = Array.from({length: 6}, (_, i) => message(i, {text: i % 2 ? `plan ${i}` : `other ${i}`}));
// What the chat finds for "plan", the newest first.
const found = [messages[5], messages[3], messages[1]];

async function searching() {
  const s = messagesScreen([{id: 'c1', name: 'Hana Host', messages, found}, {id: 'c2', name: 'Lou Lobby'}],
    {recent: 'c1'});
  await s.render();
  const field = s.$('#conversation-search');
  field.focus();
  field.value = ' plan ';
  const state = () => ({
    status: s.$('#conversation-search-status').textContent,
    older: !s.$('[data-action="search-older"]').disabled,
    newer: !s.$('[data-action="search-newer"]').disabled,
    found: s.$$('#message-list .message.found').map((r) => r.dataset.key),
  });
  return {s, field, state};
}

test('Enter searches the chat; its answer shows the newest found message, and the steps go older and newer', async () => {
  const {s, field, state} = await searching();
  s.said();
  assert.equal(await s.key('Enter', field), true);
  assert.deepEqual(s.said(), ['c1 search plan 50 message']);
  assert.deepEqual(state(), {status: 'Searching…', older: false, newer: false, found: []});

  s.host.emit('chat-search-change', {id: 'c1', content: 'message', count: 3});
  await s.settled();
  assert.ok(s.said().includes('c1 history at 1005'), 'the conversation around the found message');
  assert.deepEqual(state(), {status: '1 of 3', older: true, newer: false, found: ['m5']});

  // Enter and Down on the same text step older, Shift+Enter and Up newer.
  const steps = [['Enter', {}, '2 of 3', 'm3', true, true], ['ArrowDown', {}, '3 of 3', 'm1', false, true],
    ['ArrowDown', {}, '3 of 3', 'm1', false, true], ['Enter', {shiftKey: true}, '2 of 3', 'm3', true, true],
    ['ArrowUp', {}, '1 of 3', 'm5', true, false]];
  for (const [key, extra, status, row, older, newer] of steps) {
    await s.key(key, field, extra);
    assert.deepEqual(state(), {status, older, newer, found: [row]}, `${key} ${JSON.stringify(extra)}`);
  }
  // The step buttons do the same.
  await s.click('[data-action="search-older"]');
  assert.equal(state().status, '2 of 3');
  await s.click('[data-action="search-newer"]');
  assert.equal(state().status, '1 of 3');
});

test('an answer for another chat or content is not this search\'s; nothing found says so', async () => {
  const {s, field, state} = await searching();
  await s.key('Enter', field);
  s.host.emit('chat-search-change', {id: 'c2', count: 3});
  s.host.emit('chat-search-change', {id: 'c1', content: 'file', count: 3});
  await s.settled();
  assert.equal(state().status, 'Searching…');
  s.host.emit('chat-search-change', {id: 'c1', count: 0});
  await s.settled();
  assert.deepEqual(state(), {status: 'No messages found', older: false, newer: false, found: []});
  assert.ok(!s.said().some((l) => l.includes('history')));
});

test('a failed search says why beside the field, marked as an error, until the next search', async () => {
  const {s, field, state} = await searching();
  await s.key('Enter', field);
  s.host.emit('chat-search-fail', {id: 'c1'});
  await s.settled();
  const status = s.$('#conversation-search-status');
  assert.equal(status.textContent, 'The search failed.');
  assert.equal(status.getAttribute('role'), 'alert');
  assert.ok(status.classList.contains('field-error'));
  assert.equal(field.getAttribute('aria-invalid'), 'true');
  s.host.emit('chat-search-fail', {id: 'c1', message: 'The server is busy.'});
  await s.settled();
  assert.equal(status.textContent, 'The server is busy.');

  field.value = 'plan 3';
  await s.key('Enter', field);
  assert.equal(state().status, 'Searching…');
  assert.equal(status.getAttribute('role'), 'status');
  assert.equal(field.hasAttribute('aria-invalid'), false);
});

test('Escape or an emptied field closes the search; another chat ends it, the field empty', async () => {
  const {s, field, state} = await searching();
  await s.key('Enter', field);
  s.host.emit('chat-search-change', {id: 'c1', count: 3});
  await s.settled();
  s.said();
  assert.equal(await s.key('Escape', field), true);
  assert.deepEqual(s.said().filter((l) => l.includes('search')), ['c1 search closed']);
  assert.deepEqual(state(), {status: '', older: false, newer: false, found: []});
  assert.equal(field.value, '');
  assert.equal(await s.key('Escape', field), false, 'nothing left to close');

  field.value = 'plan';
  await s.key('Enter', field);
  field.value = '';
  await s.doc.dispatch('input', {target: field});
  await s.settled();
  assert.deepEqual(s.said().filter((l) => l.includes('search')), ['c1 search plan 50 message', 'c1 search closed']);

  field.value = 'plan';
  await s.key('Enter', field);
  await s.click('[data-chat="c2"]');
  assert.ok(s.said().includes('c1 search closed'));
  assert.equal(field.value, '');
  assert.equal(state().status, '');
  // The answer that comes late for the chat left is dropped.
  s.host.emit('chat-search-change', {id: 'c1', count: 3});
  await s.settled();
  assert.equal(state().status, '');
});
