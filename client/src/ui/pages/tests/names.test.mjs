// Every person's name a page draws sits in an isolate of its own (<bdi> or
// an element with dir="auto"), so that a right-to-left name, or one that
// ends in neutral characters, never turns the text around it.
import {test} from 'node:test';
import assert from 'node:assert/strict';

import {chatRowMarkup, contactRowMarkup, membersMarkup, rowMarkup as messageRowMarkup} from '../messages/conversation.js';
import {rowMarkup as attendeeRowMarkup, dialoutRowMarkup, tileMarkup} from '../meeting/meeting.js';
import {videoStageMarkup} from '../meeting/video.js';
import {chatLimits, chatPanelMarkup, recipientChoice} from '../meeting/chatpanel.js';
import {callAreaMarkup, incomingMarkup, lineMarkup} from '../phone/phone.js';
import {contactRows, screenMarkup as contactsMarkup} from '../contacts/contacts.js';
import {pageMarkup as homeMarkup} from '../home/home.js';
import {phoneMarkup as phoneSettingsMarkup} from '../settings/servicetabs.js';
import {message, messagesScreen} from './fakeChats.mjs';
import {markupHost} from './fakeBridge.mjs';
import {parseMarkup} from './fakeDom.mjs';

const host = markupHost();
const t = (text, ...args) => text.replace(/%(\d+)%/g, (w, n) => String(args[n - 1]));

// A right-to-left name that ends in neutrals: drawn without an isolate its
// end and what follows it would change places.
const NAME = 'שרה כהן 2!';

const isolates = (e) => e.tagName === 'BDI' || e.hasAttribute('dir');

// The text nodes that hold the name, each with whether its own element
// isolates it; the name's text must be that element's whole text, so that
// nothing else shares its isolate (a note like "(you)" stands outside).
function nameNodes(markup) {
  const found = [];
  const walk = (node) => {
    if (node.nodeType === 3 && node.nodeValue.includes(NAME)) {
      const parent = node.parentElement;
      found.push({isolated: Boolean(parent && isolates(parent)), whole: parent?.textContent === NAME,
        where: parent ? `<${parent.tagName.toLowerCase()} class="${parent.getAttribute('class') ?? ''}">` : '(top)'});
    }
    for (const child of node.childNodes) walk(child);
  };
  for (const node of parseMarkup(String(markup))) walk(node);
  return found;
}

test('each drawn name has an isolate of its own on every screen that shows people', () => {
  const now = Date.UTC(2026, 11, 29, 12);
  const cases = [
    ['a message\'s author', messageRowMarkup(host, {id: '1', timestamp: '7', mine: false, sender: {name: NAME},
      date: now, text: 'hello', isNewDay: true}, {nowMs: now})],
    ['a quote\'s author', messageRowMarkup(host, {id: '2', timestamp: '8', mine: false, sender: {name: 'Bo'}, date: now,
      text: 're', quote: {author: {name: NAME}, text: 'q'}}, {nowMs: now})],
    ['a chat in the list', chatRowMarkup(host, {id: 'c1', name: {main: NAME}, unreadMessageCount: 0})],
    ['a person in a search', contactRowMarkup(host, {id: '5', key: 'contact:5', name: {main: NAME}})],
    ['a chat member', membersMarkup(host, {members: [{id: '2', name: NAME, isSelf: true}], isGroup: true, title: 'T',
      query: '', found: []})],
    ['a meeting tile', tileMarkup(host, t, {id: '43', name: NAME, self: true, muted: true, permissions: {}})],
    ['a video slot', videoStageMarkup(host, t, {mode: 'gallery', slots: [{type: 'video', streamId: 3, name: NAME,
      muted: false, attendeeId: '43', self: false, avatar: ''}]}, {width: 800, height: 450})],
    ['a participants row', attendeeRowMarkup(host, t, {id: '43', name: NAME, self: false, muted: false, host: false,
      permissions: {mute: true}})],
    ['a call-out row', dialoutRowMarkup(host, t, {id: '9', name: NAME, kind: 'user', state: 1})],
    ['a meeting chat message', chatPanelMarkup(host, t, {messages: [{id: '1', text: 'hi', author: NAME, mine: false,
      private: false, receiver: ''}], limits: chatLimits(), recipients: recipientChoice([], undefined, chatLimits()),
      unread: 0})],
    ['a private one\'s receiver', chatPanelMarkup(host, t, {messages: [{id: '2', text: 'hi', author: 'Dana', mine: true,
      private: true, receiver: NAME}], limits: chatLimits(), recipients: recipientChoice([], undefined, chatLimits()),
      unread: 0})],
    ['the incoming call', incomingMarkup(host, {first: NAME, second: NAME}, t)],
    ['the call panel', callAreaMarkup(host, {state: {currentCall: true}, call: {started: true, connected: true},
      peerName: NAME, peerNumber: '+1 555-0100'}, t)],
    ['the call that ended', callAreaMarkup(host, {state: {lastCall: {duration: '00:07'}, postCallDialogEnabled: true},
      lastCall: {primaryName: NAME, secondaryName: NAME, duration: '00:07'}}, t)],
    ['a line of the call history', lineMarkup(host, 'history', {resourceId: '1', primaryIdentifier: NAME,
      secondaryIdentifier: NAME, startTime: now}, t, 'en')],
    ['a contact', contactsMarkup(host, {query: '', rows: contactRows([{id: '1002', name: NAME, email: 'a@b.test',
      onlineStatus: 1, isFavorite: true, isSelf: false, isRemoved: false}], [])}, t)],
    ['the signed-in account', homeMarkup(host, {currentScreen: 'home', loggedIn: true},
      {profile: {first_name: NAME, last_name: '', email: 'a@b.test'}})],
    ['a blocked number\'s contact', phoneSettingsMarkup(host, t, {blocked: [{id: '7', name: NAME, number: '+1 555'}]})],
  ];
  for (const [label, markup] of cases) {
    const nodes = nameNodes(markup);
    assert.ok(nodes.length > 0, `${label}: the name is drawn`);
    for (const node of nodes) {
      assert.ok(node.isolated, `${label}: ${node.where} does not isolate the name`);
      assert.ok(node.whole, `${label}: ${node.where} holds more than the name`);
    }
  }
});

test('the typing line isolates the one name in its sentence', async () => {
  const s = messagesScreen([{id: 'c1', name: 'Room', messages: [message(1)]}], {recent: 'c1'});
  await s.render();
  const members = s.chat('c1').spec.members;
  members.splice(0, members.length, {id: 'u2', name: NAME, typing: true});
  s.host.emit('chat-user-change', {chatId: 'c1'});
  await s.settled();
  const line = s.$('#typing-line');
  assert.equal(line.textContent, `${NAME} is typing…`);
  const bdi = line.querySelector('bdi');
  assert.ok(bdi, line.innerHTML);
  assert.equal(bdi.textContent, NAME);
});
