import {test} from 'node:test';
import assert from 'node:assert/strict';

import {callAreaMarkup, incomingMarkup, screenMarkup, visiblePanels, listsMarkup} from '../phone/phone.js';
import {redialOf} from '../phone/callinfo.js';
import {contactEntries} from '../phone/contactnumbers.js';
import {phoneStatus} from '../phone/status.js';
import {createPhoneView} from '../phone/view.js';
import {fakeTimers, markupHost, settle} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

const host = markupHost();
const t = (text, ...args) => text.replace(/%(\d+)%/g, (w, n) => (n <= args.length ? String(args[n - 1]) : w));
const text = (markup) => String(markup);

test('tabs follow the services: voicemail only where the plan has it on, contacts where the phone has them', () => {
  const rows = [
    [{}, {}, ['history']],
    [{voicemailsVisible: true}, {}, ['history', 'voicemail']],
    [{voicemailsVisible: true, voicemailsDisabled: true}, {}, ['history']],
    [{voicemailsVisible: true, recordingsVisible: true}, {contactsEnabled: true}, ['history', 'voicemail', 'recording', 'contacts']],
    [{}, {contactsEnabled: false}, ['history']],
  ];
  for (const [screenState, state, names] of rows) {
    assert.deepEqual(visiblePanels(screenState, state).map((p) => p.name), names, JSON.stringify([screenState, state]));
  }
  // A panel the plan has off shows the history instead.
  const lists = text(listsMarkup(host, {screenState: {voicemailsVisible: true, voicemailsDisabled: true}, state: {},
    panel: 'voicemail', items: []}, t));
  assert.ok(!lists.includes('phone-tab-voicemail'));
  assert.match(lists, /No calls yet/);
});

test('the head: the own number with its plan, connecting, and an unverified e-mail with its resend and wait', () => {
  const rows = [
    [{number: '+1 212 555 0143', ready: true}, true, /Your number: <bdi>\+1 212 555 0143<\/bdi><\/p>/, []],
    [{number: '+1 212 555 0143', ready: true, currentCall: true}, true, /^((?!Your number).)*$/s, []],
    [{number: '1', freePlusEnabled: true}, true, /data-plan="free-plus">Free\+</, []],
    [{connecting: true, ready: false}, true, /role="status"><span class="spinner" aria-hidden="true"><\/span>Connecting to the phone service…/, []],
    // Connecting while ready is a reconnection the call panel says.
    [{connecting: true, ready: true}, true, /^((?!Connecting).)*$/s, []],
    [{verification: {initiated: false, disabled: false, timeout: 0}}, false,
      /Verify your e-mail address to use the phone\.<\/p><button type="button" class="button" data-action="resend-validation">Resend validation e-mail</, []],
    [{verification: {initiated: true, disabled: true, timeout: 27}}, false,
      /A validation e-mail is on its way.*data-action="resend-validation" disabled>Resend in 27 s</s, []],
    [{verification: {initiated: true, disabled: true, timeout: 27}}, true, /^((?!resend-validation).)*$/s, []],
  ];
  for (const [state, verified, pattern] of rows) {
    const markup = text(screenMarkup(host, {state, status: phoneStatus(state, verified), screenState: {}, items: [],
      numberText: ''}, t));
    assert.match(markup, pattern, JSON.stringify([state, verified]));
  }
});

test('a connected call says its direction and a missing sound, and offers the move to a meeting; a ring may be silent', () => {
  const state = {currentCall: true};
  const connected = {connected: true, started: true, duration: '00:03', direction: 'outgoing', audioEnabled: true, hasAudio: true};
  const rows = [
    [connected, /data-direction="outgoing">Outgoing call</, false],
    [{...connected, direction: 'incoming'}, /data-direction="incoming">Incoming call</, false],
    [{...connected, direction: '', hasAudio: false}, /data-audio="waiting"/, false],
    [{...connected, audioEnabled: false}, /data-audio="off" role="status">No microphone or speaker/, false],
    [{...connected, connected: false}, /data-stage="ringing"/, true],
  ];
  for (const [call, pattern, ringing] of rows) {
    const markup = text(callAreaMarkup(host, {state, call}, t));
    assert.match(markup, pattern, JSON.stringify(call));
    assert.equal(markup.includes('data-action="meet"'), !ringing, 'meet on a connected call only');
  }
  assert.match(text(callAreaMarkup(host, {state, call: connected, progress: true}, t)), /data-action="meet" disabled/);
  // The open keypad takes the room of the move (it comes back with the keypad closed).
  assert.ok(!text(callAreaMarkup(host, {state, call: connected, keypadOpen: true}, t)).includes('data-action="meet"'));
  assert.match(text(incomingMarkup(host, {first: 'Ann', silent: true}, t)), /class="incoming-silent" role="note">Rings silently</);
  assert.ok(!text(incomingMarkup(host, {first: 'Ann'}, t)).includes('incoming-silent'));
});

test('the dial pad offers the last call again, named by its first identifier; not a blocked one', () => {
  assert.equal(redialOf(null), null);
  assert.equal(redialOf({primaryIdentifier: 'Ann'}), null, 'a line without a number');
  const redial = redialOf({phoneNumber: '15550100', primaryIdentifier: '', phoneNumberFormatted: '+1 555-0100'});
  assert.deepEqual(redial, {number: '15550100', label: '+1 555-0100', blocked: false});
  assert.match(text(callAreaMarkup(host, {state: {}, redial}, t)), /data-action="redial">Redial <bdi>\+1 555-0100<\/bdi></);
  assert.match(text(callAreaMarkup(host, {state: {}, redial: {...redial, blocked: true}}, t)), /data-action="redial" disabled/);
  assert.ok(!text(callAreaMarkup(host, {state: {}}, t)).includes('redial'));
});

const CONTACTS = [
  {id: '501', display_name: 'Sam <Second>', blocked: false, type: 'phone', contact_phone_numbers: [
    {id: '9001', phone_number: '+14155550111', e164_phone_number: '+14155550111',
      international_format_phone_number: '+1 415-555-0111', primary: true},
    {id: '9002', phone_number: '4155550112', e164_phone_number: '+14155550112',
      international_format_phone_number: '+1 415-555-0112', primary: false}]},
  {id: '503', display_name: 'Blocked', blocked: true, contact_phone_numbers: []},
  {id: '504', display_name: 'No numbers', blocked: false},
];

test('the contacts tab lists every number of a contact, marks the primary and offers the others', () => {
  const entries = contactEntries(CONTACTS);
  assert.deepEqual(entries.map((c) => [c.id, c.numbers.map((n) => [n.e164, n.primary])]),
    [['501', [['+14155550111', true], ['+14155550112', false]]], ['504', []]]);
  const markup = text(listsMarkup(host, {screenState: {}, state: {contactsEnabled: true}, panel: 'contacts',
    contacts: entries, items: []}, t));
  assert.match(markup, /id="phone-tab-contacts"[^>]*aria-selected="true"/);
  assert.ok(markup.includes('Sam &#60;Second&#62;'));
  assert.match(markup, /data-number-id="9001" data-primary="">.*?Primary<\/span>.*?data-dial="\+14155550111"[^>]*>Call<\/button><\/span>/);
  assert.match(markup, /data-number-id="9002">.*?data-action="make-primary" data-e164="\+14155550112" aria-label="Make \+1 415-555-0112 the primary number of Sam &#60;Second&#62;">Make primary</);
  assert.equal((markup.match(/make-primary/g) || []).length, 1);
  assert.ok(!markup.includes('Clear all'), 'contacts are not cleared from here');
  assert.match(text(listsMarkup(host, {screenState: {}, state: {contactsEnabled: true}, panel: 'contacts', contacts: [],
    items: []}, t)), /No phone contacts/);
});

// The phone screen with a contacts book: the tab is opened, a number made
// primary through the book, a refusal said; a call is moved into a meeting
// and validation e-mails are asked for.
test('the phone screen sends the contacts tab\'s, the call\'s and the head\'s choices', async () => {
  const doc = fakeDocument();
  const screenHost = markupHost();
  const log = [];
  const contacts = structuredClone(CONTACTS);
  let refuse = false;
  const book = {
    get all() { return contacts; },
    setPrimaryPhoneNumberForContact: async (id, e164) => {
      log.push(`primary ${id} ${e164}`);
      if (refuse) return false;
      for (const n of contacts.find((c) => c.id === id).contact_phone_numbers) n.primary = n.e164_phone_number === e164;
      return true;
    },
  };
  const world = {state: {canStartCall: true, contactsEnabled: true, verification: {}}, call: null};
  const call = {
    isStarted: true, isConnected: true, duration: '00:01', isOutgoing: true, isIncoming: false,
    muteState: {muted: false, hasAudio: true, audioEnabled: true}, holdState: {}, recordingState: {},
    meet: async () => { log.push('meet'); },
  };
  const last = {resourceId: 'h1', phoneNumber: '15550100', primaryIdentifier: 'Far Party', callTo: async () => { log.push('redial'); }};
  const phone = {
    getState: async () => world.state,
    get currentCall() { return world.call; },
    screen: {getState: async () => ({}), getCounters: async () => ({}), currentResource: 'history', totalItems: async () => 0,
      itemAt: async () => null, get lastHistoryItem() { return world.call ? null : last; }, switchPanel: async () => {}},
    formatNumber: async (n) => n,
    isPhoneVerified: async () => false,
    sendValidationEmail: async (n) => { log.push(`validation ${n}`); },
    playDialPadKeySound: async () => {},
  };
  const view = createPhoneView({doc, host: screenHost, backend: {phone, contacts: {phone: book}}, translate: async (s) => s,
    timers: fakeTimers()});
  const target = doc.createElement('div');
  doc.body.append(target);
  const $ = (selector) => target.querySelector(selector);
  const click = async (selector) => {
    await doc.dispatch('click', {target: $(selector)});
    for (let i = 0; i < 30; ++i) await settle();
  };
  globalThis.CSS ??= {escape: (s) => s};
  await view.render(target);

  await click('[data-action="redial"]');
  await click('[data-action="resend-validation"]');
  await click('#phone-tab-contacts');
  assert.ok($('.phone-contacts'), 'the contacts tab is open');
  await click('[data-action="make-primary"]');
  assert.ok($('[data-number-id="9002"][data-primary]'), 'the chosen number is the primary one');
  refuse = true;
  await click('[data-action="make-primary"]');
  assert.equal($('.contacts-error').hidden, false);
  assert.equal($('.contacts-error').textContent, 'The primary number could not be changed.');
  // Back to the history: the phone screen's panel.
  await click('#phone-tab-history');
  assert.equal($('.phone-contacts'), null);

  world.state = {...world.state, currentCall: true};
  world.call = call;
  screenHost.emit('phone-change');
  for (let i = 0; i < 30; ++i) await settle();
  assert.equal($('.call-direction').dataset.direction, 'outgoing');
  await click('[data-action="meet"]');
  assert.deepEqual(log, ['redial', 'validation 1', 'primary 501 +14155550112', 'primary 501 +14155550111', 'meet']);
});
