// The messages screen's conversation pane (messages/conversationpane.js)
// and the header's tools (messages/chatoptions.js), through the screen: the
// rows held, kept and focused, the older messages asked for, the files and
// links of the rows, the calls, the options menu and the members panel.
import {test} from 'node:test';
import assert from 'node:assert/strict';

import {fakeChat, message, messagesScreen} from './fakeChats.mjs';

const many = (n, from = 0) => Array.from({length: n}, (_, i) => message(from + i));

test('a long chat opens at its newest rows, holding only a window and room for the rest', async () => {
  const s = messagesScreen([{id: 'c1', name: 'Hana Host', messages: many(200)}], {recent: 'c1'});
  await s.render();
  assert.equal(s.$('#conversation-title').textContent, 'Hana Host');
  const rows = s.rows();
  assert.equal(rows.at(-1), 'm199', 'the newest row is drawn');
  assert.ok(rows.length > 10 && rows.length < 100, `${rows.length} rows held`);
  const first = Number(rows[0].slice(1));
  assert.deepEqual(rows, many(rows.length, first).map((m) => m.id), 'the held rows in order, none missing');
  const list = s.$('#message-list');
  assert.deepEqual([list.dataset.count, list.dataset.first, list.dataset.last], ['200', String(first), '199']);
  assert.equal(s.$('.rows-before').style.height, `${first * 56}px`, 'the rows not held take a guessed room each');
  assert.equal(s.$('.rows-after').style.height, '0px');
  assert.ok(s.said().includes(`c1 presented ${first}-199`), 'the chat is told which rows are shown');
  assert.equal(s.$('.composer').hidden, false);

  const empty = messagesScreen([{id: 'c2', name: 'Lou Lobby'}], {recent: 'c2'});
  await empty.render();
  assert.equal(empty.$('#message-list').textContent, 'No messages yet');
});

test('a new message adds its row and keeps the others as they were, the focused row keeping the focus', async () => {
  const s = messagesScreen([{id: 'c1', name: 'Hana Host', messages: many(3)}], {recent: 'c1'});
  await s.render();
  const kept = s.$('[data-key="m1"]');
  kept.focus();
  s.chat('c1').spec.messages.push(message(3, {mine: true}));
  s.chat('c1').spec.messages[0] = message(0, {status: 'edited'});
  s.host.emit('chat-message-arrival', {chatId: 'c1'});
  await s.settled();
  assert.deepEqual(s.rows(), ['m0', 'm1', 'm2', 'm3']);
  assert.equal(s.$('[data-key="m1"]'), kept, 'an unchanged row is the same element');
  assert.equal(s.doc.activeElement, kept);
  assert.ok(s.$('[data-key="m0"]').classList.contains('edited'), 'a changed row is drawn anew');
  assert.ok(s.$('[data-key="m3"]').classList.contains('mine'));
  // Its buttons are stops of the Tab key while it has the focus, no other row's are.
  await s.doc.dispatch('focusin', {target: kept});
  const stops = s.$$('#message-list [data-action="quote"]').map((b) => [b.closest('.message').dataset.key, b.tabIndex]);
  assert.deepEqual(stops, [['m0', -1], ['m1', 0], ['m2', -1], ['m3', -1]]);
  // An event of another chat leaves the rows alone.
  s.chat('c1').spec.messages.push(message(4));
  s.host.emit('chat-message-arrival', {chatId: 'other'});
  await s.settled();
  assert.deepEqual(s.rows(), ['m0', 'm1', 'm2', 'm3', 'm4'], 'the whole screen is read again instead');
});

test('Up and Down move between messages; Page Up at the top asks for older messages once until they come', async () => {
  const s = messagesScreen([{id: 'c1', name: 'Hana Host', messages: many(4), older: true}], {recent: 'c1'});
  await s.render();
  // The view is at the top of a chat that has older messages: they are asked for.
  assert.deepEqual(s.said().filter((l) => l.includes('fetch')), ['c1 fetch 100']);
  // The drawings while they come show the loading line above the first row.
  s.host.emit('chat-message-change', {chatId: 'c1'});
  await s.settled();
  assert.ok(s.$('.conversation-loading'), 'the loading line');
  assert.equal(s.$('.conversation-loading').nextSibling, s.$('[data-key="m0"]'));
  s.$('#message-list').focus();
  const moves = [['ArrowUp', 'm3'], ['ArrowUp', 'm2'], ['ArrowDown', 'm3'], ['ArrowDown', 'm3']];
  for (const [key, to] of moves) {
    assert.equal(await s.key(key), true, key);
    assert.equal(s.doc.activeElement.dataset.key, to, key);
  }
  // Another drawing does not ask again while the first request is out.
  await s.key('PageUp');
  s.host.emit('chat-message-change', {chatId: 'c1'});
  await s.settled();
  assert.deepEqual(s.said().filter((l) => l.includes('fetch')), []);
  // The older messages came: the row read stays, the loading line goes.
  s.chat('c1').spec.messages.unshift(...many(2, -2));
  s.chat('c1').spec.older = false;
  s.host.emit('chat-messages-change', {chatId: 'c1', count: 2, initial: false});
  await s.settled();
  assert.deepEqual(s.rows(), ['m-2', 'm-1', 'm0', 'm1', 'm2', 'm3']);
  assert.equal(s.$('.conversation-loading'), null);
  assert.equal(s.doc.activeElement.dataset.key, 'm3');
  // With more still before them, Page Up asks once more.
  s.chat('c1').spec.older = true;
  s.host.emit('chat-message-change', {chatId: 'c1'});
  await s.settled();
  assert.deepEqual(s.said().filter((l) => l.includes('fetch')), ['c1 fetch 100']);
});

test('a row\'s file opens or is saved where the user says, a link preview opens only a web page', async () => {
  const files = [{sid: 's1', name: 'plan.pdf', state: 'done'}];
  const links = {urls: [{url: 'https://example.test/a', title: 'A'}, {url: 'file:///etc/passwd', title: 'B'}]};
  const s = messagesScreen([{id: 'c1', name: 'Hana Host', messages: [message(0, {attachments: files, links_preview_data: links})]}],
    {recent: 'c1'});
  await s.render();
  s.said();
  await s.click('[data-action="open-file"] .file-name');
  await s.click('[data-action="save-file"]');
  s.world.saveAs = {token: 't-7'};
  await s.click('[data-action="save-file"]');
  const [web, local] = s.$$('a.link-preview');
  await s.click(web);
  await s.click(local);
  assert.deepEqual(s.said(), ['c1 open s1', 'save as plan.pdf', 'save as plan.pdf', 'c1 save s1 t-7',
    'browse https://example.test/a']);
});

test('the header\'s calls by what the chat is, and none in a meeting\'s chat', async () => {
  const rows = [
    ['a private chat', {}, ['audio-call', 'video-call'], ['c1 call true false', 'c1 call true true']],
    ['a running call of others', {call: {isStarted: true, joined: false}}, ['join-call'], ['c1 join true false']],
    ['inside the call', {call: {isStarted: true, joined: true}}, [], []],
    ['a text message chat', {isSMS: true}, ['dial'], ['c1 call false false']],
  ];
  for (const [label, marks, buttons, said] of rows) {
    const s = messagesScreen([{id: 'c1', name: 'Hana Host', messages: many(1), ...marks}], {recent: 'c1'});
    await s.render();
    assert.deepEqual(s.$$('#call-buttons button').map((b) => b.dataset.action), buttons, label);
    s.said();
    for (const b of s.$$('#call-buttons button')) await s.click(b);
    assert.deepEqual(s.said(), said, label);
  }
  const meeting = messagesScreen([{id: 'c1', name: 'Standup', isConference: true, messages: many(1)}], {recent: 'c1'});
  await meeting.render();
  assert.equal(meeting.$('.conversation-actions').hidden, true);
  assert.equal(meeting.$('.composer').hidden, false);
});

test('the options menu opens by click or arrow, moves with the arrows, acts and closes giving the focus back', async () => {
  const s = messagesScreen([{id: 'c1', name: 'Team', isGroup: true, isPrivate: false, messages: many(1)}], {recent: 'c1'});
  await s.render();
  const opener = s.$('#chat-options');
  const menu = s.$('#chat-options-menu');
  assert.equal(menu.hidden, true);
  opener.focus();
  assert.equal(await s.key('ArrowDown', opener), true);
  assert.equal(menu.hidden, false);
  assert.equal(opener.getAttribute('aria-expanded'), 'true');
  const entries = s.$$('.chat-menu-item').map((b) => b.dataset.menu);
  assert.deepEqual(entries, ['members', 'rename', 'favorite', 'mute', 'leave', 'delete']);
  assert.equal(s.doc.activeElement.dataset.menu, 'members');
  await s.key('ArrowDown');
  assert.equal(s.doc.activeElement.dataset.menu, 'rename');
  await s.key('Escape');
  assert.equal(menu.hidden, true);
  assert.equal(s.doc.activeElement, opener, 'the focus goes back to the button');

  // Favourite twice: on, then off; the entry says which.
  s.said();
  for (const on of ['true', 'false']) {
    await s.click('#chat-options');
    await s.click('[data-menu="favorite"]');
    s.host.emit('chat-change', {id: 'c1'});
    await s.settled();
    assert.equal(s.$('[data-menu="favorite"]').getAttribute('aria-checked'), on);
  }
  await s.click('#chat-options');
  await s.click('[data-menu="leave"]');
  assert.deepEqual(s.said().filter((l) => !l.includes('presented')), ['favourite', 'not favourite', 'leave'].map((l) => `c1 ${l}`));
  // A click elsewhere closes an open menu.
  await s.click('#chat-options');
  await s.click('#conversation-title');
  assert.equal(menu.hidden, true);
});

test('the members panel takes the messages\' place, finds and adds people, renames, and Escape closes it', async () => {
  const people = [{id: 'u7', name: 'Pia Peer'}, {id: 'u8', name: 'Pat Plumber'}];
  const s = messagesScreen([{id: 'c1', name: 'Team', isGroup: true, isPrivate: false, messages: many(1), people}],
    {recent: 'c1'});
  await s.render();
  await s.click('#chat-options');
  await s.click('[data-menu="members"]');
  assert.equal(s.$('#members-panel').hidden, false);
  assert.equal(s.$('#message-list').hidden, true);
  assert.equal(s.$('.composer').hidden, true);
  assert.equal(s.doc.activeElement, s.$('#member-search'));
  await s.type('#member-search', 'pi');
  assert.deepEqual(s.$$('#member-found [data-action="add-member"]').map((b) => b.dataset.user), ['u7']);
  assert.equal(s.$('#member-search').value, 'pi', 'the field keeps its text through the drawing');
  await s.type('#member-search', 'zz');
  assert.equal(s.$('#member-found').textContent, 'Nobody found');
  await s.type('#member-search', 'pa');
  s.said();
  await s.click('[data-user="u8"][data-action="add-member"]');
  await s.click('[data-user="u2"][data-action="remove-member"]');
  s.$('#chat-title-input').value = '  Team two ';
  await s.doc.dispatch('submit', {target: s.$('form[data-form="rename"]'), preventDefault() {}});
  await s.settled();
  assert.deepEqual(s.said().filter((l) => !l.includes('presented')), ['c1 add u8', 'c1 remove u2', 'c1 title Team two']);
  await s.key('Escape', s.$('#member-search'));
  assert.equal(s.$('#members-panel').hidden, true);
  assert.equal(s.$('#message-list').hidden, false);
  assert.equal(s.doc.activeElement, s.$('#chat-options'));
});

test('a person added to a private chat makes a group chat, which opens once it is listed', async () => {
  const s = messagesScreen([{id: 'c1', name: 'Hana Host', messages: many(1), people: [{id: 'u7', name: 'Pia Peer'}]}],
    {recent: 'c1'});
  await s.render();
  await s.click('#chat-options');
  await s.click('[data-menu="members"]');
  await s.type('#member-search', 'pia');
  await s.click('[data-action="add-member"]');
  assert.equal(s.$('#members-panel').hidden, true, 'the panel closes');
  assert.equal(s.$('#conversation-title').textContent, 'Hana Host', 'until the group chat is listed');
  s.world.chats.unshift(fakeChat({id: 'g-c1', name: 'Hana, Pia', isGroup: true, isPrivate: false}, s.world.log));
  s.host.emit('chats-change', {});
  await s.settled();
  assert.equal(s.$('#conversation-title').textContent, 'Hana, Pia');
  assert.equal(s.doc.activeElement, s.$('#composer-input'));
});

test('the chat shown deleted: the pane empties and the keys go to the chats list', async () => {
  const s = messagesScreen([{id: 'c1', name: 'Hana Host', messages: many(2)}, {id: 'c2', name: 'Lou Lobby'}],
    {recent: 'c1'});
  await s.render();
  s.$('#composer-input').focus();
  s.$('#composer-input').value = 'half written';
  s.world.chats.shift();
  s.host.emit('chat-remove', {chatId: 'c1'});
  await s.settled();
  assert.equal(s.$('#message-list').textContent, 'Choose a chat to read it.');
  assert.equal(s.$('#conversation-title').textContent, '');
  assert.equal(s.$('.composer').hidden, true);
  assert.equal(s.$('#composer-input').value, '');
  assert.equal(s.$('.conversation-actions').hidden, true);
  assert.deepEqual(s.chatRows(), ['c2']);
  assert.equal(s.doc.activeElement.dataset.chat, 'c2');
  assert.equal(s.view.currentChatId, null);
});
