import {test} from 'node:test';
import assert from 'node:assert/strict';

import {CHAT_TEXTS, SHOWN_MESSAGES, chatButtonMarkup, chatKey, chatLimits, chatPanelMarkup, readMeetingChat,
  recipientChoice, sendChatMessage} from '../meeting/chatpanel.js';
import {fakeObject, markupHost} from './fakeBridge.mjs';

const host = markupHost();
const t = (s) => s;
const text = (m) => String(m);
const policy = (toAll, privateToAll, privateToHost) => ({ParticipantPublicMessageToAll: toAll,
  ParticipantPrivateMessageToAll: privateToAll, ParticipantPrivateMessageToHost: privateToHost});
const everyone = {id: '', session_id: '', name: 'Everyone'};
const bea = {id: '1002', name: 'Bea Second', guest: false, session_id: '2'};
const gus = {id: '77', name: 'Gus Guest', guest: true, session_id: '5'};

test('the host\'s policy: what may be sent and the limits said, every sentence a known text', () => {
  const rows = [
    ['no policy map', undefined, {toAll: true, privately: true, notes: []}],
    ['all allowed', policy(true, true, true), {toAll: true, privately: true, notes: []}],
    ['to the host only privately', policy(true, false, true),
      {toAll: true, privately: true, notes: ['You can write privately to the host only.']}],
    ['no private messages', policy(true, false, false),
      {toAll: true, privately: false, notes: ['Private messages are turned off by the host.']}],
    ['private only', policy(false, true, true),
      {toAll: false, privately: true, notes: ['Messages to everyone are turned off by the host.']}],
    ['nothing', policy(false, false, false), {toAll: false, privately: false, notes: [
      'Messages to everyone are turned off by the host.', 'Private messages are turned off by the host.']}],
  ];
  for (const [what, map, want] of rows) {
    const limits = chatLimits(map);
    assert.deepEqual(limits, want, what);
    for (const n of limits.notes) assert.ok(CHAT_TEXTS.includes(n), `${what}: "${n}" is translated`);
  }
});

test('the recipients: everyone first, then the offered attendees, as the limits allow; the choice follows the chat', () => {
  const list = [everyone, bea, gus];
  const ids = (choice) => choice.offered.map((r) => r.id);
  const rows = [
    ['all allowed, nothing selected', policy(true, true, true), everyone, ['', '1002', '77'], ''],
    ['all allowed, Bea selected', policy(true, true, true), bea, ['', '1002', '77'], '1002'],
    ['no private messages: Bea no longer offered', policy(true, false, false), bea, [''], ''],
    ['private only: the first attendee', policy(false, true, true), everyone, ['1002', '77'], '1002'],
    ['nothing allowed', policy(false, false, false), everyone, [], null],
  ];
  for (const [what, map, selected, offered, chosen] of rows) {
    const choice = recipientChoice(list, selected, chatLimits(map));
    assert.deepEqual(ids(choice), offered, what);
    assert.equal(choice.chosen, chosen, what);
  }
  // A chat that lists nobody (no attendee list yet) still takes messages to everyone, under the panel's label.
  for (const list of [undefined, [bea]]) {
    const choice = recipientChoice(list, undefined, chatLimits());
    assert.deepEqual(choice.offered.map((r) => [r.id, r.name]).slice(0, 1), [['', 'Everyone']]);
    assert.equal(choice.chosen, '');
  }
  assert.equal(recipientChoice(undefined, undefined, chatLimits(policy(false, true, true))).chosen, null);
  const own = text(chatPanelMarkup(host, (s) => `[${s}]`, {messages: [], limits: chatLimits(),
    recipients: recipientChoice([], undefined, chatLimits())}));
  assert.match(own, /<option value="" selected>\[Everyone\]<\/option>/, 'the panel\'s own entry is translated');
});

test('a recipient with a meeting role is offered with it, translated; a participant and a member outside the meeting by name alone', () => {
  const rows = [
    ['host', 1, 'Bea Second ([Host])'],
    ['co-host', 129, 'Bea Second ([Co-host])'],
    ['panelist', 130, 'Bea Second ([Panelist])'],
    ['participant', 2, 'Bea Second'],
    ['no conference attendee', undefined, 'Bea Second'],
    ['a number no role has', 7, 'Bea Second'],
  ];
  for (const [what, extraRole, shown] of rows) {
    const recipients = recipientChoice([everyone, {...bea, extraRole}], bea, chatLimits());
    const markup = text(chatPanelMarkup(host, (s) => `[${s}]`, {messages: [], limits: chatLimits(), recipients}));
    assert.match(markup, new RegExp(`<option value="1002" selected>${shown.replace(/[()[\]]/g, '\\$&')}</option>`), what);
  }
  for (const role of ['Host', 'Co-host', 'Panelist']) assert.ok(CHAT_TEXTS.includes(role), `"${role}" is translated`);
});

test('the panel: messages as text, private ones marked with the receiver, the choice and the composer', () => {
  const limits = chatLimits(policy(true, false, true));
  const model = {
    messages: [
      {id: '1', text: '<b>hi</b> & bye', author: 'Bea <Second>', mine: false, private: false, receiver: ''},
      {id: '2', text: 'just you', author: 'Dana', mine: true, private: true, receiver: 'Bea Second'},
    ],
    limits, recipients: recipientChoice([everyone, bea], bea, limits), unread: 0};
  const m = text(chatPanelMarkup(host, t, model, {draft: 'half <typed>'}));
  assert.match(m, /<p class="chat-text">&#60;b&#62;hi&#60;\/b&#62; &#38; bye<\/p>/);
  assert.match(m, /title="Bea &#60;Second&#62;">Bea &#60;Second&#62;<\/span>/);
  assert.match(m, /<li class="chat-message mine private" data-message="2"><div class="chat-meta"><span class="chat-author" dir="auto" title="You">You<\/span> <span class="chat-to">to <bdi>Bea Second<\/bdi><\/span><span class="chat-private">Private<\/span>/);
  assert.match(m, /<li class="chat-message" data-message="1">/, 'a message to everyone carries no mark');
  assert.match(m, /role="log" aria-live="polite"/);
  assert.match(m, /<p class="chat-limit">You can write privately to the host only\.<\/p>/);
  assert.match(m, /<label class="chat-label" for="chat-recipient">To<\/label><select id="chat-recipient"[^>]*><option value="">Everyone<\/option><option value="1002" selected>Bea Second<\/option><\/select>/);
  assert.match(m, />half &#60;typed&#62;<\/textarea>/);
  assert.doesNotMatch(m, /disabled/);

  const empty = text(chatPanelMarkup(host, t, {messages: [], limits: chatLimits(policy(false, false, false)),
    recipients: {offered: [], chosen: null}}));
  assert.match(empty, /<li class="chat-empty">No messages yet\.<\/li>/);
  // Nobody may be written to: the composer is there but closed.
  assert.equal((empty.match(/ disabled/g) || []).length, 3);
});

test('the toolbar\'s chat button: pressed while open, the unread mark only while closed', () => {
  const rows = [
    [{open: false, unread: 0}, 'false', null],
    [{open: false, unread: 3}, 'false', '3'],
    [{open: false, unread: 120}, 'false', '99+'],
    [{open: true, unread: 3}, 'true', null],
  ];
  for (const [state, pressed, mark] of rows) {
    const m = text(chatButtonMarkup(host, t, state));
    assert.match(m, new RegExp(`id="tool-chat" data-action="toggle-chat" aria-pressed="${pressed}"`));
    const found = m.match(/id="tool-chat-unread" aria-label="Unread messages">([^<]*)</);
    assert.equal(found ? found[1] : null, mark, JSON.stringify(state));
  }
});

test('Enter sends, Shift+Enter and other keys do not', () => {
  assert.equal(chatKey({key: 'Enter'}), 'send');
  for (const e of [{key: 'Enter', shiftKey: true}, {key: 'Enter', ctrlKey: true}, {key: 'a'}, {key: 'ArrowUp', text: ''}]) {
    assert.equal(chatKey(e), null, JSON.stringify(e));
  }
});

function fakeChat(count, extra = {}) {
  const log = [];
  const chat = fakeObject('chat', {
    messageCount: count,
    policy: policy(true, true, true),
    selectedAttendee: everyone,
    unreadMessagesCount: 2,
    messageAt: (i) => (i === 1 ? {id: 'x', type: 'deleted'} : {id: String(i), text: `m${i}`, sender: {name: 'Bea'},
      receiver: {name: ''}, private: false}),
    loadAttendees: (withEveryone) => (withEveryone ? [everyone, bea, gus] : [bea, gus]),
    selectAttendee: () => true,
    selectAttendeeByUID: () => true,
    sendMessage: (m) => ({id: 'new', text: m.text}),
    ...extra,
  }, log);
  return {chat, log};
}

test('reading the meeting chat: the newest messages in order without deleted ones, the everyone entry asked for', async () => {
  const {chat, log} = fakeChat(SHOWN_MESSAGES + 5);
  const model = await readMeetingChat(chat);
  assert.equal(model.messages[0].text, 'm5');
  assert.equal(model.messages.at(-1).text, `m${SHOWN_MESSAGES + 4}`);
  assert.equal(model.messages.length, SHOWN_MESSAGES);
  assert.equal(model.unread, 2);
  assert.deepEqual(model.recipients.offered.map((r) => r.id), ['', '1002', '77']);
  assert.ok(log.includes('chat.loadAttendees'));

  const few = await readMeetingChat(fakeChat(3).chat);
  assert.deepEqual(few.messages.map((m) => m.text), ['m0', 'm2'], 'the deleted one is left out');
  assert.equal(await readMeetingChat(null), null);
});

test('sending selects the recipient the way the chat knows it, then sends; blank text sends nothing', async () => {
  const calls = [];
  const record = (name) => (...args) => {
    calls.push(`${name}(${args.map((a) => JSON.stringify(a)).join(',')})`);
    return name === 'sendMessage' ? {id: 'new'} : true;
  };
  const {chat} = fakeChat(0, {selectAttendee: record('selectAttendee'), selectAttendeeByUID: record('selectAttendeeByUID'),
    sendMessage: record('sendMessage')});
  const choice = recipientChoice([everyone, bea, gus], everyone, chatLimits());
  const rows = [
    [choice.offered[0], 'selectAttendee("")'],
    [choice.offered[1], 'selectAttendeeByUID("1002")'],
    [choice.offered[2], 'selectAttendee("5")'],
    [null, 'selectAttendee("")'],
  ];
  for (const [recipient, selected] of rows) {
    calls.length = 0;
    assert.equal(await sendChatMessage(chat, 'hello', recipient), true);
    assert.deepEqual(calls, [selected, 'sendMessage({"status":"new","text":"hello"})'], JSON.stringify(recipient));
  }
  calls.length = 0;
  assert.equal(await sendChatMessage(chat, '  \n ', choice.offered[1]), false);
  assert.deepEqual(calls, []);
  const refused = fakeChat(0, {sendMessage: () => undefined}).chat;
  assert.equal(await sendChatMessage(refused, 'hello', null), false, 'a refused send is no success');
});
