// The tools around the messages screen's chats list, through the screen:
// the list's menu (its orders and "Mark all as read"), the older chats
// loaded at the list's end, the chats with a call and their Join, and the
// "New chat" dialog.
import {test} from 'node:test';
import assert from 'node:assert/strict';

import {callsByChat} from '../messages/chatcalls.js';
import {listMenuEntries} from '../messages/listmenu.js';
import {MORE_CHATS_BATCH, afterBatch, wantsMoreChats} from '../messages/morechats.js';
import {chatToStart, offeredPeople} from '../messages/newchat.js';
import {fakeChat, message, messagesScreen} from './fakeChats.mjs';

const chatsOf = (n, extra = () => ({})) => Array.from({length: n}, (_, i) => ({id: `c${i}`, name: `Chat ${i}`,
  messages: [message(i)], ...extra(i)}));

// The chats object's operations the tools call, logged as "name args".
function recording(log, more = {}) {
  const said = (name) => async (...args) => { log.push(`${name} ${JSON.stringify(args)}`); return more[name]?.(...args); };
  return Object.fromEntries(['sortByTime', 'sortByName', 'sortByUnread', 'resetUnreadChats', 'fetchMoreChats',
    'acceptCall', 'startChat', 'startGroupChat'].map((name) => [name, said(name)]));
}

test('the list\'s menu: the order in use checked, a choice re-sorts the native list, Mark all as read only with unread chats', async () => {
  const calls = [];
  const s = messagesScreen(chatsOf(3, (i) => ({unread: i === 1 ? 4 : 0})), {chats: recording(calls)});
  await s.render();
  await s.click('#chats-menu');
  const entries = () => s.$$('#chats-menu-list .list-menu-item').map((e) => [e.dataset.listMenu,
    e.getAttribute('aria-checked') ?? e.getAttribute('aria-disabled') ?? '']);
  assert.equal(s.$('#chats-menu-list').hidden, false);
  assert.equal(s.$('#chats-menu').getAttribute('aria-expanded'), 'true');
  assert.deepEqual(entries(), [['sort-time', 'true'], ['sort-name', 'false'], ['sort-unread', 'false'], ['mark-all-read', '']]);
  assert.equal(s.doc.activeElement.dataset.listMenu, 'sort-time', 'the focus on the order in use');

  // By keys: Down to "Sort by name", Enter chooses; the menu closes, the button has the keys back.
  assert.equal(await s.key('ArrowDown'), true);
  assert.equal(await s.key('Enter'), true);
  assert.deepEqual(calls.splice(0), ['sortByName []']);
  assert.equal(s.$('#chats-menu-list').hidden, true);
  assert.equal(s.doc.activeElement.id, 'chats-menu');
  // The arrow on the button opens it again, at the new order; Escape closes it.
  assert.equal(await s.key('ArrowDown'), true);
  assert.equal(s.doc.activeElement.dataset.listMenu, 'sort-name');
  assert.equal(await s.key('Escape'), true);
  assert.equal(s.$('#chats-menu-list').hidden, true);
  assert.equal(s.doc.activeElement.id, 'chats-menu');

  for (const [entry, operation] of [['sort-unread', 'sortByUnread'], ['sort-time', 'sortByTime']]) {
    await s.click('#chats-menu');
    await s.click(`[data-list-menu="${entry}"]`);
    assert.deepEqual(calls.splice(0), [`${operation} []`], entry);
  }
  // Mark all as read: the native lists reset the counts, the list is read again.
  s.chat('c1').spec.unread = 0;
  await s.click('#chats-menu');
  await s.click('[data-list-menu="mark-all-read"]');
  assert.deepEqual(calls.splice(0), ['resetUnreadChats []']);
  assert.equal(s.$('.unread-badge'), null);
  // Nothing unread: the entry stays in its place but does nothing.
  await s.click('#chats-menu');
  assert.deepEqual(entries().at(-1), ['mark-all-read', 'true']);
  await s.click('[data-list-menu="mark-all-read"]');
  assert.deepEqual(calls.splice(0), []);
  // A click elsewhere closes the menu.
  await s.click('#chat-search');
  assert.equal(s.$('#chats-menu-list').hidden, true);
});

test('the menu\'s entries by the order and the unread chats', () => {
  assert.deepEqual(listMenuEntries('unread', false).map((e) => [e.action, e.checked ?? e.disabled]),
    [['sort-time', false], ['sort-name', false], ['sort-unread', true], ['mark-all-read', true]]);
  assert.equal(listMenuEntries('time', true).at(-1).disabled, false);
});

test('older chats: asked for once as the list nears its end, until a batch comes back short', async () => {
  const calls = [];
  const s = messagesScreen(chatsOf(MORE_CHATS_BATCH), {chats: recording(calls, {fetchMoreChats: () => true})});
  await s.render();
  const list = s.$('#chat-list');
  const more = () => s.$('#chat-list .chat-list-more');
  assert.equal(more()?.querySelector('button')?.id, 'more-chats', 'a whole batch listed: more may come');
  assert.equal(list.childNodes.at(-1), more(), 'at the list\'s end');
  const scroll = async (scrollTop) => {
    Object.assign(list, {scrollTop, clientHeight: 400, scrollHeight: 1680});
    for (const [type, fn] of list.listeners) if (type === 'scroll') fn({target: list});
    await s.settled();
  };
  await scroll(0);
  assert.deepEqual(calls.splice(0), [], 'far from the end nothing is asked');
  await scroll(1200);
  assert.deepEqual(calls.splice(0), [`fetchMoreChats [${MORE_CHATS_BATCH}]`]);
  assert.equal(more().textContent, 'Loading more chats…');
  await scroll(1280);
  assert.deepEqual(calls.splice(0), [], 'one batch at a time');

  // A whole batch came: the list is longer, the end offers more again.
  s.world.chats.push(...chatsOf(2 * MORE_CHATS_BATCH).slice(MORE_CHATS_BATCH).map((spec) => fakeChat(spec, s.world.log)));
  s.host.emit('more-chats-available', {chatsCount: MORE_CHATS_BATCH});
  await s.settled();
  assert.equal(s.chatRows().length, 2 * MORE_CHATS_BATCH);
  assert.equal(list.childNodes.at(-1), more());
  // By the keyboard: the button asks too; a short batch ends the list.
  s.$('#more-chats').focus();
  await s.click('#more-chats');
  assert.deepEqual(calls.splice(0), [`fetchMoreChats [${MORE_CHATS_BATCH}]`]);
  s.host.emit('more-chats-available', {chatsCount: 7});
  await s.settled();
  assert.equal(more(), null, 'the list is whole');
  await scroll(1300);
  assert.deepEqual(calls.splice(0), []);
});

test('older chats: a refused request ends the offer, a failed batch offers to try again, a short list offers nothing', async () => {
  const calls = [];
  let answer = false;
  const s = messagesScreen(chatsOf(MORE_CHATS_BATCH), {chats: recording(calls, {fetchMoreChats: () => answer})});
  await s.render();
  await s.click('#more-chats');
  assert.deepEqual(calls.splice(0), [`fetchMoreChats [${MORE_CHATS_BATCH}]`]);
  assert.equal(s.$('.chat-list-more'), null, 'refused: the native list has them all');
  s.host.emit('chats-load-failed', {code: 3, message: 'refused'});
  await s.settled();
  assert.equal(s.$('.chat-list-failed')?.textContent, 'The chats could not be loaded.');
  assert.equal(s.$('#more-chats').textContent, 'Try again');
  answer = true;
  await s.click('#more-chats');
  assert.deepEqual(calls.splice(0), [`fetchMoreChats [${MORE_CHATS_BATCH}]`]);
  assert.equal(s.$('.chat-list-failed'), null);

  const short = messagesScreen(chatsOf(3), {chats: recording(calls)});
  await short.render();
  assert.equal(short.$('.chat-list-more'), null);
  // While the list lists a search, its end loads nothing.
  const searched = messagesScreen(chatsOf(MORE_CHATS_BATCH), {chats: recording(calls)});
  await searched.render();
  await searched.type('#chat-search', 'Chat 1');
  assert.equal(searched.$('.chat-list-more'), null);
});

test('the batch rule: near the end only, never while loading or once whole; a short batch ends the list', () => {
  const view = {clientHeight: 400, scrollHeight: 2000};
  const rows = [
    ['far', {...view, scrollTop: 1000}, {more: true, loading: false}, false],
    ['near', {...view, scrollTop: 1500}, {more: true, loading: false}, true],
    ['at the end', {...view, scrollTop: 1600}, {more: true, loading: false}, true],
    ['loading', {...view, scrollTop: 1600}, {more: true, loading: true}, false],
    ['whole', {...view, scrollTop: 1600}, {more: false, loading: false}, false],
    ['not laid out', {scrollTop: 0, clientHeight: 0, scrollHeight: 0}, {more: true, loading: false}, false],
  ];
  for (const [what, scrolled, state, want] of rows) assert.equal(wantsMoreChats(scrolled, state), want, what);
  assert.equal(afterBatch({more: true, loading: true}, MORE_CHATS_BATCH).more, true);
  assert.equal(afterBatch({more: true, loading: true}, MORE_CHATS_BATCH - 1).more, false);
  assert.deepEqual(afterBatch({more: true, loading: true}, undefined), {more: true, loading: false, failed: false});
});

test('chats with a call: their rows marked, the strip joins a ringing call by accepting it and a running one by joining', async () => {
  const calls = [];
  const withCall = [
    {id: 'c1', name: {main: 'Chat 1'}, hasCall: true, call: {isRinging: true, isStarted: true, joined: false}},
    {id: 'c2', name: {main: 'Chat 2'}, hasCall: true, call: {isRinging: false, isStarted: true, joined: false}},
    {id: 'c3', name: {main: 'Chat 3'}, hasCall: true, call: {isRinging: false, isStarted: true, joined: true}},
  ];
  const chats = {...recording(calls), get chatsWithCall() { return withCall; }};
  const s = messagesScreen(chatsOf(5), {chats});
  await s.render();
  const marks = s.$$('#chat-list .chat-row').map((r) => r.querySelector('.chat-call-mark')?.dataset.call ?? '');
  assert.deepEqual(marks, ['', 'ringing', 'running', 'running', '']);
  assert.equal(s.$('[data-chat="c1"] .chat-call-mark').getAttribute('aria-label'), 'Ringing…');
  assert.equal(s.$('#chat-calls').hidden, false);
  assert.deepEqual(s.$$('#chat-calls .chat-call').map((c) => [c.dataset.chat,
    c.querySelector('.chat-call-state').textContent, Boolean(c.querySelector('.chat-call-join'))]),
  [['c1', 'Ringing…', true], ['c2', 'Call in progress', true], ['c3', 'In the call', false]]);
  assert.equal(s.$('#chat-calls [data-chat="c2"] button').getAttribute('aria-label'), 'Join the call in Chat 2');

  await s.click('#chat-calls button[data-chat="c1"]');
  assert.deepEqual(calls.splice(0), ['acceptCall ["c1",true,false]']);
  await s.click('#chat-calls button[data-chat="c2"]');
  assert.deepEqual(s.said().filter((l) => l.includes('join')), ['c2 join true false']);

  // The calls end: marks and strip go.
  withCall.length = 0;
  s.host.emit('chat-change', {chat: {id: 'c2'}});
  await s.settled();
  assert.equal(s.$('.chat-call-mark'), null);
  assert.equal(s.$('#chat-calls').hidden, true);
});

test('the calls by chat: only chats that say they have a call, named by their name pair', () => {
  const calls = callsByChat([null, {id: 'a', hasCall: false}, {id: 'b', hasCall: true, title: 'Room', call: undefined},
    {id: '', hasCall: true}, {id: 'c', hasCall: true, name: {main: 'Ann'}, call: {isRinging: true}}]);
  assert.deepEqual([...calls], [['b', {name: 'Room', ringing: false, running: false, joined: false}],
    ['c', {name: 'Ann', ringing: true, running: false, joined: false}]]);
  assert.equal(callsByChat(undefined).size, 0);
});

// The colleagues of the contacts object's users list.
function colleagues(log) {
  const people = [{id: '1001', name: 'Dana Demo', isSelf: true}, {id: '1002', name: 'Sam Second'},
    {id: '1003', name: 'Hana Host'}, {id: '1004', name: 'Lou Lobby'}];
  return {users: {
    all: async () => people,
    find: async (text, ...flags) => {
      log.push(`find ${text} ${flags.join(' ')}`);
      return people.filter((p) => p.name.toLowerCase().includes(text.toLowerCase()));
    },
  }};
}

test('New chat: colleagues picked by search, several make a named group chat, one a private chat', async () => {
  const calls = [];
  const s = messagesScreen(chatsOf(2), {chats: recording(calls), contacts: colleagues(calls)});
  await s.render();
  await s.click('#new-chat');
  const found = () => s.$$('#new-chat-found .new-chat-person').map((b) => b.dataset.user);
  assert.equal(s.$('#new-chat-layer').hidden, false);
  assert.equal(s.doc.activeElement.id, 'new-chat-search');
  assert.deepEqual(found(), ['1002', '1003', '1004'], 'everyone but the own user');
  assert.equal(s.$('#new-chat-start').disabled, true);

  await s.type('#new-chat-search', 'ha');
  assert.deepEqual(calls.splice(0), ['find ha true true false false']);
  assert.deepEqual(found(), ['1003']);
  await s.click('[data-action="new-chat-pick"][data-user="1003"]');
  assert.equal(s.doc.activeElement.id, 'new-chat-search', 'back to the search for the next one');
  assert.equal(s.$('#new-chat-heading').textContent, 'New chat');
  assert.equal(s.$('.new-chat-title').hidden, true, 'one person: no name to give');
  await s.type('#new-chat-search', 'S');
  assert.deepEqual(found(), ['1002'], 'the one picked is not offered again');
  await s.click('[data-user="1002"]');
  assert.deepEqual(s.$$('#new-chat-picked .chip-name').map((e) => e.textContent), ['Hana Host', 'Sam Second']);
  assert.equal(s.$('#new-chat-heading').textContent, 'New group chat');
  assert.equal(s.$('.new-chat-title').hidden, false);
  assert.equal(s.$('#new-chat-start').disabled, false);

  // Enter in the name field starts the group chat with its name.
  s.$('#new-chat-title').value = '  Launch plan ';
  s.$('#new-chat-title').focus();
  await s.key('Enter');
  assert.deepEqual(calls.splice(0).filter((l) => !l.startsWith('find')), ['startGroupChat [["1003","1002"],"Launch plan"]']);
  assert.equal(s.$('#new-chat-layer').hidden, true);

  // One person picked, then dropped again by its chip, then another: a private chat.
  await s.click('#new-chat');
  assert.equal(s.$('#new-chat-picked').textContent, '', 'a new dialog starts empty');
  await s.click('[data-user="1002"]');
  await s.click('[data-action="new-chat-drop"][data-user="1002"]');
  assert.deepEqual(found(), ['1002', '1003', '1004']);
  await s.click('[data-user="1004"]');
  await s.click('#new-chat-start');
  assert.deepEqual(calls.splice(0).filter((l) => !l.startsWith('find')), ['startChat [["1004"]]']);
});

test('New chat by keys: Tab goes round the dialog, Escape closes it and gives "New chat" the keys back', async () => {
  const s = messagesScreen(chatsOf(1), {chats: recording([]), contacts: colleagues([])});
  await s.render();
  s.$('#new-chat').focus();
  await s.click('#new-chat');
  const stops = [];
  for (let i = 0; i < 6; ++i) {
    await s.key('Tab');
    stops.push(s.doc.activeElement.id || s.doc.activeElement.dataset.user || s.doc.activeElement.dataset.action);
  }
  // Start is off with nobody picked, the name field hidden: neither is a stop.
  assert.deepEqual(stops, ['1002', '1003', '1004', 'new-chat-cancel', 'new-chat-search', '1002']);
  assert.equal(await s.key('Tab', s.$('#new-chat-search'), {shiftKey: true}), true);
  assert.equal(s.doc.activeElement.dataset.action, 'new-chat-cancel');
  assert.equal(await s.key('Escape'), true);
  assert.equal(s.$('#new-chat-layer').hidden, true);
  assert.equal(s.doc.activeElement.id, 'new-chat');
  // Cancel and a click on the backdrop close it too.
  for (const closer of ['[data-action="new-chat-cancel"]', '#new-chat-layer']) {
    await s.click('#new-chat');
    await s.click(closer);
    assert.equal(s.$('#new-chat-layer').hidden, true, closer);
  }
});

test('what Start does with the people picked and the name typed', () => {
  const ann = {id: '7', name: 'Ann'};
  const bo = {id: '8', name: 'Bo'};
  const rows = [
    ['nobody', [], 'x', null],
    ['one, a name ignored', [ann], 'Talk', {operation: 'startChat', args: [['7']]}],
    ['two, no name', [ann, bo], '   ', {operation: 'startChat', args: [['7', '8']]}],
    ['two, named', [ann, bo], ' Plans ', {operation: 'startGroupChat', args: [['7', '8'], 'Plans']}],
  ];
  for (const [what, picked, title, want] of rows) assert.deepEqual(chatToStart(picked, title), want, what);
  assert.deepEqual(offeredPeople([{id: '1', isSelf: true, name: 'Me'}, {id: '2', name: ' '}, {id: '2', name: 'Dup'},
    {id: '3', name: 'Cy'}, {name: 'No id'}], [{id: '3'}]), [{id: '2', name: '2'}]);
});
