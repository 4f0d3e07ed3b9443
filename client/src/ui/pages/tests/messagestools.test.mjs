// A message's own tools on the messages screen (messages/reactions.js,
// receipts.js, pictures.js): its menu with the reactions, Delete and
// "Read by", the reactions under it, the read receipts, pictures shown in
// their messages, and the header's and composer's marks of the chat.
import {test} from 'node:test';
import assert from 'node:assert/strict';

import {message, messagesScreen} from './fakeChats.mjs';
import {markupHost} from './fakeBridge.mjs';
import {canDelete, menuEntries, reactionToSend, sameReaction} from '../messages/reactions.js';
import {createPictures, pictureRoom} from '../messages/pictures.js';
import {peopleOf, shownReaders} from '../messages/receipts.js';

const members = [{id: 'u1', name: 'Dana Demo', isSelf: true}, {id: 'u2', name: 'Hana Host'},
  {id: 'u3', name: 'Lou Lobby'}, {id: 'u4', name: 'Ira Ink'}, {id: 'u5', name: 'Ola Oak'}];

test('a reaction is sent as chosen, and choosing one\'s own again takes it back', () => {
  for (const [mine, chosen, sent] of [
    ['', '1f44d', '1f44d'],
    ['1F44D', '1f44d', '0'],      // the same code in another case
    ['2764', '1f44d', '1f44d'],   // another replaces it
    ['0', '1f44d', '1f44d'],
    [undefined, '2764', '2764'],
  ]) assert.equal(reactionToSend({my_reaction: mine}, chosen), sent, `${mine} then ${chosen}`);
  assert.equal(sameReaction('', ''), false, 'an empty code names no reaction');
  assert.equal(sameReaction('zz', 'zz'), false);
});

test('only the user\'s own sent messages can be deleted; pending, deleted and call records have no menu', () => {
  for (const [m, menu, del] of [
    [message(1, {mine: true}), true, true],
    [message(1), true, false],
    [message(1, {mine: true, status: 'deleted'}), false, false],
    [message(1, {mine: true, pending: true}), false, false],
    [message(1, {mine: true, status: 'new'}), false, false],
    [message(1, {mine: true, call_info: {status: 3}}), false, false],
    [message(1, {mine: true, timestamp: ''}), false, false],
  ]) {
    const entries = menuEntries(m).map((e) => e.action);
    assert.equal(entries.length > 0, menu, JSON.stringify(m));
    assert.equal(canDelete(m), del);
    assert.equal(entries.includes('delete'), del);
  }
  assert.deepEqual(menuEntries(message(1, {mine: true})).map((e) => e.code ?? e.action),
    ['2714', '2764', '1f602', '1f62e', '1f622', '1f620', 'read-by', 'delete']);
});

test('a message\'s menu opens from its button, is worked by keys, reacts and deletes', async () => {
  const s = messagesScreen([{id: 'c1', name: 'Hana Host', messages: [message(0),
    message(1, {mine: true, my_reaction: '2714', reactions: {'2714': ['u1', 'u2']}})]}], {recent: 'c1'});
  await s.render();
  // What the user did to messages, since the last look.
  const acts = () => s.said().filter((line) => / (react|delete) /.test(line));
  const theirs = s.$('[data-key="m0"] [data-action="message-menu"]');
  await s.click(theirs);
  const menu = s.$('#message-menu');
  assert.equal(menu.hidden, false);
  assert.equal(menu.getAttribute('role'), 'menu');
  assert.deepEqual(s.$$('#message-menu [data-menu]').map((b) => b.dataset.code ?? b.dataset.menu),
    ['2714', '2764', '1f602', '1f62e', '1f622', '1f620', 'read-by'], 'no Delete on another\'s message');
  assert.equal(s.doc.activeElement, s.$('#message-menu [data-code="2714"]'), 'the first reaction has the focus');
  // Right moves along the reactions; Enter gives the focused one.
  await s.key('ArrowRight');
  await s.key('ArrowRight');
  assert.equal(s.doc.activeElement.dataset.code, '1f602');
  await s.key('Enter');
  assert.deepEqual(acts(), ['c1 react 1000 1f602']);
  assert.equal(menu.hidden, true);
  assert.equal(s.doc.activeElement, s.$('[data-key="m0"] [data-action="message-menu"]'), 'the focus back on the button');

  // The own message: its reaction pressed, Delete last; Escape closes.
  await s.click('[data-key="m1"] [data-action="message-menu"]');
  assert.equal(s.doc.activeElement.dataset.code, '2714', 'the own reaction has the focus');
  assert.equal(s.doc.activeElement.getAttribute('aria-checked'), 'true');
  await s.key('End');
  assert.equal(s.doc.activeElement.dataset.menu, 'delete');
  await s.key('Escape');
  assert.equal(menu.hidden, true);
  assert.deepEqual(acts(), []);
  await s.click('[data-key="m1"] [data-action="message-menu"]');
  await s.click('#message-menu [data-menu="delete"]');
  assert.deepEqual(acts(), ['c1 delete 1001']);

  // The reaction under the message: the own one pressed, a click takes it back.
  const chip = s.$('[data-key="m1"] .reaction');
  assert.equal(chip.getAttribute('aria-pressed'), 'true');
  assert.match(chip.textContent, /2$/);
  await s.click(chip);
  assert.deepEqual(acts(), ['c1 react 1001 0']);
  // A click elsewhere closes an open menu and does nothing else.
  await s.click('[data-key="m0"] [data-action="message-menu"]');
  await s.click('#message-list');
  assert.equal(menu.hidden, true);
  assert.deepEqual(acts(), []);
});

test('receipts show under the message each other member read, and "Read by" lists who read it', async () => {
  const s = messagesScreen([{id: 'c1', name: 'Team', isGroup: true, members, messages: [message(0, {sender: {id: 'u2',
    name: 'Hana Host'}}), message(1, {mine: true, sender: {id: 'u1', name: 'Dana Demo'}})],
  // Hana's mark at her own message; the others' and the user's at the newest.
  seenAt: {1000: ['u2'], 1001: ['u1', 'u3', 'u4', 'u5', 'u9']}, readBy: {1001: ['u1', 'u3']}}], {recent: 'c1'});
  await s.render();
  assert.equal(s.$('[data-key="m0"] .receipts'), null, 'the writer is not shown under their own message');
  const receipts = s.$('[data-key="m1"] .receipts');
  assert.deepEqual(s.$$('[data-key="m1"] .receipt-face').map((f) => [f.dataset.user, f.textContent]),
    [['u3', 'LL'], ['u4', 'II'], ['u5', 'OO']], 'the others, the user and unknown ids left out');
  assert.equal(receipts.getAttribute('aria-label'), 'Read by Lou Lobby, Ira Ink, Ola Oak');
  await s.click(receipts);
  const box = s.$('#message-menu');
  assert.equal(box.getAttribute('role'), 'dialog');
  assert.deepEqual(s.$$('#message-menu .read-by-row').map((r) => r.textContent.trim()), ['DDYou', 'LLLou Lobby']);
  await s.key('Escape', box);
  assert.equal(box.hidden, true);
  // From the menu of a message nobody has read yet.
  await s.click('[data-key="m0"] [data-action="message-menu"]');
  await s.click('#message-menu [data-menu="read-by"]');
  assert.equal(s.$('#message-menu .read-by-none').textContent, 'Nobody has read it yet');

  // More readers than faces are counted.
  assert.deepEqual(shownReaders({sender: {id: 'u2'}}, peopleOf(members, ['u2', 'u3', 'u1'])).map((p) => p.id), ['u3']);
});

// A picture attachment whose thumbnail decodes on request.
function pictureFile(sid, log, {status = 'ready', scaled = {width: 640, height: 480}} = {}) {
  const thumb = {decoded: false};
  return {
    file: {sid, name: `${sid}.png`, type: 'png', status: 3, state: 'downloading', thumbnail: {
      getState: async () => ({status, sid, info: {scaled, original: scaled, path: `/x/${sid}`},
        ...(thumb.decoded ? {image: {src: 'data:image/png;base64,AAAA', bytes: () => new Uint8Array([1, 2])}} : {})}),
      load: async () => { log.push(`load ${sid}`); },
    }},
    decode() { thumb.decoded = true; },
  };
}

test('a picture shows in its message at its thumbnail\'s size once decoded, and goes when the chat is left', async () => {
  const log = [];
  const made = [];
  const pictures = createPictures({makeUrl: (image) => { made.push(image.bytes().length); return `blob:${made.length}`; },
    dropUrl: (url) => log.push(`drop ${url}`)});
  const p = pictureFile('p1', log);
  const other = {sid: 'f1', name: 'notes.txt', type: 'txt', status: 3};
  const m = message(0, {attachments: [p.file, other]});
  // Ready, not decoded: asked once, its room kept meanwhile.
  let got = await pictures.read([m]);
  assert.deepEqual([...got.keys()], ['p1']);
  assert.deepEqual(got.get('p1'), {room: {width: 320, height: 240}, src: ''});
  await pictures.read([m]);
  assert.deepEqual(log, ['load p1'], 'asked for once');
  p.decode();
  got = await pictures.read([m]);
  assert.deepEqual(got.get('p1'), {room: {width: 320, height: 240}, src: 'blob:1'});
  await pictures.read([m]);
  assert.equal(made.length, 1, 'one blob per picture');
  const released = [];
  pictures.release({releasePictureThumbnails: async () => released.push('chat')});
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual([log.at(-1), released], ['drop blob:1', ['chat']]);

  for (const [size, room] of [[{width: 100, height: 50}, {width: 100, height: 50}], [{width: 1000, height: 100},
    {width: 320, height: 32}], [{width: 0, height: 10}, null], [undefined, null]]) assert.deepEqual(pictureRoom(size), room);
});

test('the screen draws the picture in its file\'s button, opens it on a click and cancels a download', async () => {
  const log = [];
  const p = pictureFile('p1', log, {scaled: {width: 200, height: 100}});
  p.decode();
  const s = messagesScreen([{id: 'c1', name: 'Hana Host', messages: [message(0, {attachments: [p.file,
    {sid: 'f2', name: 'big.zip', type: 'zip', status: 4, state: 'downloading', progress: 0.5}]})]},
  {id: 'c2', name: 'Lou Lobby'}], {recent: 'c1'});
  await s.render();
  const img = s.$('[data-key="m0"] .attachment-open img.message-picture');
  assert.ok(img, s.$('[data-key="m0"]').innerHTML);
  assert.deepEqual([img.getAttribute('width'), img.getAttribute('height'), img.getAttribute('alt')], ['200', '100', 'p1.png']);
  assert.equal(img.getAttribute('src'), 'data:image/png;base64,AAAA', 'shown as the bridge hands it over');
  s.said();
  await s.click(img);
  assert.deepEqual(s.said(), ['c1 open p1']);
  await s.click('[data-key="m0"] [data-action="cancel-file"]');
  assert.deepEqual(s.said(), ['c1 cancel f2']);
  assert.equal(s.$('[data-key="m0"] [data-action="save-file"][data-sid="f2"]'), null, 'no Save while it comes');
  await s.click('[data-chat="c2"]');
  assert.ok(s.said().includes('c1 release pictures'), 'the chat left lets its pictures go');
});

test('the chat\'s policy, the own notes chat, the people offered and the search\'s place are shown', async () => {
  const s = messagesScreen([{id: 'c1', name: 'Hana Host', attachmentsEnabled: false, messages: [message(0)],
    people: [{id: 'u7', name: 'Pia Pine'}, {id: 'u8', name: 'Rob Reed'}],
    found: [message(0), message(1), message(2)]},
  {id: 'c2', name: 'Dana Demo', isMe: true}], {recent: 'c1'});
  await s.render();
  assert.equal(s.$('[data-action="attach"]').disabled, true, 'no files where the policy has none');
  assert.equal(s.$('#conversation-note').hidden, true);
  // "Add people" offers those who are not members before anything is typed.
  await s.click('#chat-options');
  await s.click('#chat-options-menu [data-menu="members"]');
  assert.deepEqual(s.$$('#member-found [data-action="add-member"]').map((b) => b.dataset.user), ['u7', 'u8']);
  await s.click('[data-action="close-members"]');
  // The search says where the current found message stands, as the chat counts.
  s.chat('c1').spec.foundAt = 1;
  await s.type('#conversation-search', 'message');
  await s.key('Enter', s.$('#conversation-search'));
  s.host.emit('chat-search-change', {id: 'c1', content: 'message', count: 3});
  await s.settled();
  assert.equal(s.$('#conversation-search-status').textContent, '2 of 3');
  await s.key('Enter', s.$('#conversation-search'));
  assert.equal(s.$('#conversation-search-status').textContent, '3 of 3');

  await s.click('[data-chat="c2"]');
  assert.equal(s.$('#conversation-note').hidden, false);
  assert.equal(s.$('#conversation-note').textContent, 'Note to self');
  assert.equal(s.$('[data-action="attach"]').disabled, false);
});

test('the open chat\'s members follow their changes', async () => {
  const s = messagesScreen([{id: 'c1', name: 'Team', isGroup: true, messages: [message(0)]}], {recent: 'c1'});
  await s.render();
  await s.click('#chat-options');
  await s.click('#chat-options-menu [data-menu="members"]');
  const names = () => s.$$('#members-panel .member-name bdi').map((b) => b.textContent);
  assert.deepEqual(names(), ['Dana Demo', 'Hana Host']);
  s.chat('c1').spec.members = [...s.chat('c1').spec.members, {id: 'u3', name: 'Lou Lobby'}];
  s.host.emit('chat-participants-change', {chat: {id: 'c1'}});
  await s.settled();
  assert.deepEqual(names(), ['Dana Demo', 'Hana Host', 'Lou Lobby']);
  s.chat('c1').spec.members = s.chat('c1').spec.members.slice(0, 2);
  s.host.emit('chat-attendee-change', {chatId: 'c1', id: 'a1'});
  await s.settled();
  assert.deepEqual(names(), ['Dana Demo', 'Hana Host']);
});

test('a call\'s recordings show their pictures once fetched and open in the browser', async () => {
  const fetched = [];
  const part = (id, base, extra = {}) => ({conference_id: id, base_url: base, player_url: `${base}/play`,
    wave_form: `${base}.jpg`, thumbs: `${base}.thumb.png`, ...extra});
  const call = {status: 3, recordings: [part('77', 'https://rec.test/r1'), part('78', 'https://rec.test/r2', {player_url: ''}),
    part('', 'https://rec.test/r3'), part('79', 'javascript:alert(1)', {player_url: 'file:///etc/passwd'})]};
  const s = messagesScreen([{id: 'c1', name: 'Hana Host', messages: [message(0, {call_info: call})]}], {recent: 'c1',
    fetchPicture: async (url) => { fetched.push(url); return url.endsWith('r1.jpg') ? 'data:image/jpeg;base64,AA' : null; }});
  await s.render();
  // A part without an id, or with nothing of the web to open, is left out.
  assert.deepEqual(s.$$('.recording').map((r) => r.dataset.recording), ['77', '78']);
  assert.deepEqual(s.$$('.recording-title').map((e) => e.textContent), ['Call recording 1 of 2', 'Call recording 2 of 2']);
  assert.deepEqual(fetched.sort(), ['https://rec.test/r1.jpg', 'https://rec.test/r1.thumb.png', 'https://rec.test/r2.jpg',
    'https://rec.test/r2.thumb.png']);
  // The waveform that came is drawn; the pictures that did not are left out.
  assert.equal(s.$('[data-recording="77"] .recording-wave')?.getAttribute('src'), 'data:image/jpeg;base64,AA');
  assert.equal(s.$('[data-recording="77"] .recording-thumb'), null);
  assert.equal(s.$('[data-recording="78"] img'), null);
  s.said();
  await s.click('[data-recording="77"] [data-url="https://rec.test/r1/play"]');
  await s.click('[data-recording="78"] [data-action="play-recording"]');
  assert.deepEqual(s.said(), ['browse https://rec.test/r1/play', 'browse https://rec.test/r2']);
  assert.equal(s.$$('[data-recording="78"] [data-action="play-recording"]').length, 1, 'no player link, only the file');
  await s.render();
  assert.equal(fetched.length, 4, 'each part fetched once');
});
