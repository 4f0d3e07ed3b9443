// The messages screen's composer (messages/composer.js), through the
// screen: sending, editing the own last message, quoting, files, the
// chats' drafts and the typing notices both ways.
import {test} from 'node:test';
import assert from 'node:assert/strict';

import {message, messagesScreen} from './fakeChats.mjs';

const chatWith = (extra = {}) => ({id: 'c1', name: 'Hana Host', messages: [message(1), message(2, {mine: true})], ...extra});
const sent = (said) => said.filter((l) => l.startsWith('c1 send ')).map((l) => JSON.parse(l.slice('c1 send '.length)));

test('Enter sends the text and empties the field; Shift+Enter and blank text send nothing', async () => {
  const s = messagesScreen([chatWith()], {recent: 'c1'});
  await s.render();
  const input = s.$('#composer-input');
  input.focus();
  input.value = '   ';
  assert.equal(await s.key('Enter', input), true);
  input.value = 'line one';
  assert.equal(await s.key('Enter', input, {shiftKey: true}), false, 'Shift+Enter breaks the line');
  assert.equal(await s.key('Enter', input, {isComposing: true}), false, 'nor while an input method composes');
  assert.deepEqual(sent(s.said()), []);
  input.value = 'hello there';
  await s.key('Enter', input);
  const said = s.said();
  assert.deepEqual(sent(said), [{status: 'new', text: 'hello there'}]);
  assert.ok(said.includes('c1 draft none'), 'the draft is cleared');
  assert.equal(input.value, '');
  // The Send button does the same.
  input.value = 'by button';
  await s.click('[data-action="send"]');
  assert.deepEqual(sent(s.said()), [{status: 'new', text: 'by button'}]);
});

test('Up in an empty field edits the own last message; Enter saves the edit, Escape cancels it', async () => {
  const s = messagesScreen([chatWith()], {recent: 'c1'});
  await s.render();
  const input = s.$('#composer-input');
  input.focus();
  input.value = 'not empty';
  assert.equal(await s.key('ArrowUp', input), false, 'only in an empty field');
  input.value = '';
  assert.equal(await s.key('ArrowUp', input), true);
  assert.ok(s.said().includes('c1 editing 1002'));
  assert.equal(input.value, 'message 2');
  assert.deepEqual(input.selection, [9, 9], 'the caret at the end');
  assert.equal(s.$('#composer-editing').hidden, false);
  // The edited row is marked at the next drawing.
  s.host.emit('chat-message-change', {chatId: 'c1'});
  await s.settled();
  assert.ok(s.$('[data-key="m2"]').classList.contains('editing'));
  input.value = 'message 2, better';
  await s.key('Enter', input);
  let said = s.said();
  assert.deepEqual(sent(said), [{status: 'edit', text: 'message 2, better', timestamp: '1002'}]);
  assert.ok(said.includes('c1 editing 0') && !said.includes('c1 draft none'), 'an edit leaves the draft alone');
  assert.equal(s.$('#composer-editing').hidden, true);

  input.value = '';
  await s.key('ArrowUp', input);
  assert.equal(await s.key('Escape', input), true);
  said = s.said();
  assert.deepEqual(said.filter((l) => l.includes('editing')), ['c1 editing 1002', 'c1 editing 0']);
  assert.equal(input.value, '');
  assert.equal(s.$('#composer-editing').hidden, true);
});

test('a quoted message goes with the next message; Escape or Cancel drops the quote', async () => {
  const s = messagesScreen([chatWith()], {recent: 'c1'});
  await s.render();
  await s.click('[data-key="m1"] [data-action="quote"]');
  const bar = s.$('#composer-quoting');
  assert.equal(bar.hidden, false);
  assert.equal(bar.querySelector('.quoting-label').textContent, 'Quoting Hana Host: message 1');
  assert.equal(s.doc.activeElement, s.$('#composer-input'));
  s.$('#composer-input').value = 'agreed';
  await s.key('Enter');
  assert.deepEqual(sent(s.said()), [{status: 'new', text: 'agreed', quote: {textFull: 'message 1', timestamp: '1001'}}]);
  assert.equal(bar.hidden, true, 'a sent quote is done');

  await s.click('[data-key="m1"] [data-action="quote"]');
  assert.equal(await s.key('Escape'), true);
  assert.equal(bar.hidden, true);
  await s.click('[data-key="m1"] [data-action="quote"]');
  await s.click('[data-action="cancel-quote"]');
  assert.equal(bar.hidden, true);
  s.$('#composer-input').value = 'plain';
  await s.key('Enter', s.$('#composer-input'));
  assert.deepEqual(sent(s.said()), [{status: 'new', text: 'plain'}]);
});

test('chosen files are listed, one can be taken off, and they go with the message', async () => {
  const s = messagesScreen([chatWith()], {recent: 'c1'});
  await s.render();
  s.world.files = [{token: 'f1', name: 'plan.pdf'}, {token: '', name: 'no token'}, {token: 'f2', name: 'notes.txt'}];
  await s.click('[data-action="attach"]');
  s.world.files = [{token: 'f3', name: 'photo.png'}];
  await s.click('[data-action="attach"]');
  const names = () => s.$$('#composer-files .file-name').map((e) => e.textContent);
  assert.deepEqual(names(), ['plan.pdf', 'notes.txt', 'photo.png'], 'a file without a token is left out');
  assert.equal(s.$('#composer-files').hidden, false);
  const remove = s.$$('#composer-files [data-action="remove-file"]')[1];
  assert.equal(remove.getAttribute('aria-label'), 'Remove notes.txt');
  await s.click(remove);
  assert.equal(s.doc.activeElement, s.$('#composer-input'));
  assert.deepEqual(names(), ['plan.pdf', 'photo.png']);
  // Files alone make a message.
  await s.key('Enter', s.$('#composer-input'));
  assert.deepEqual(sent(s.said()), [{status: 'new', text: '', attachments: [{path: 'f1'}, {path: 'f3'}]}]);
  assert.equal(s.$('#composer-files').hidden, true);
  // A dialog closed without a choice changes nothing.
  s.world.files = [];
  await s.click('[data-action="attach"]');
  assert.equal(s.$('#composer-files').hidden, true);
});

test('what was written stays with its chat as a draft, its quote too, and comes back with the chat', async () => {
  const s = messagesScreen([chatWith(), {id: 'c2', name: 'Lou Lobby', messages: [message(5)]}], {recent: 'c1'});
  await s.render();
  await s.click('[data-key="m1"] [data-action="quote"]');
  s.$('#composer-input').value = 'to be continued';
  s.said();
  await s.click('[data-chat="c2"]');
  const draft = {message: 'to be continued', timestamp: '0', replyMessageFragment: 'message 1', replyMessageTimestamp: '1001'};
  assert.deepEqual(s.said().filter((l) => l.includes('draft')), [`c1 draft ${JSON.stringify(draft)}`]);
  assert.equal(s.$('#composer-input').value, '', 'the other chat has its own');
  assert.equal(s.$('#composer-quoting').hidden, true);

  await s.click('[data-chat="c1"]');
  assert.equal(s.$('#composer-input').value, 'to be continued');
  assert.equal(s.$('#composer-quoting .quoting-label').textContent, 'Quoting Hana Host: message 1');
  // An emptied field leaves no draft; the screen going keeps it as well.
  s.$('#composer-input').value = '  ';
  s.said();
  s.view.detach();
  await s.settled();
  assert.deepEqual(s.said(), ['c1 draft none', 'c1 visible false', 'c1 release pictures']);
});

test('typing tells the chat now and then, not for an edit; who else types is said under the messages', async () => {
  const s = messagesScreen([chatWith()], {recent: 'c1'});
  await s.render();
  const typed = async (text) => {
    await s.type('#composer-input', text);
    return s.said().filter((l) => l.includes('typing'));
  };
  s.advance(60000);
  assert.deepEqual(await typed('h'), ['c1 typing 5']);
  s.advance(2999);
  assert.deepEqual(await typed('he'), []);
  s.advance(1);
  assert.deepEqual(await typed('hel'), ['c1 typing 5']);
  s.advance(5000);
  assert.deepEqual(await typed(''), [], 'not for an emptied field');
  await s.key('ArrowUp', s.$('#composer-input'));
  s.advance(5000);
  assert.deepEqual(await typed('message 2!'), [], 'not while editing');

  const line = () => s.$('#typing-line').textContent;
  const members = s.chat('c1').spec.members;
  const rows = [
    ['nobody', [], ''],
    ['the own user only', [{id: 'u1', name: 'Dana Demo', isSelf: true, typing: true}], ''],
    ['one other', [{id: 'u2', name: 'Hana Host', typing: true}], 'Hana Host is typing…'],
    ['two others', [{id: 'u2', name: 'Hana Host', typing: true}, {id: 'u3', name: 'Lou', typing: true}],
      'Several people are typing…'],
  ];
  for (const [label, people, text] of rows) {
    members.splice(0, members.length, ...people);
    s.host.emit('chat-user-change', {chatId: 'c1'});
    await s.settled();
    assert.equal(line(), text, label);
  }
});
