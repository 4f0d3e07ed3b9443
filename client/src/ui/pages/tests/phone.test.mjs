import {test} from 'node:test';
import assert from 'node:assert/strict';

import {sidebarMarkup} from '../body.js';
import {
  DIAL_KEYS, callAreaMarkup, callStage, clock, dialKeyOf, editNumber, incomingMarkup, lineKind, lineMarkup,
  listsMarkup, numberChars, screenMarkup, screenTexts, visiblePanels,
} from '../phone/phone.js';
import {DIAL_KEY_WAIT_MS, DIAL_SETTLE_MS} from '../phone/actions.js';
import {createPhoneView, readCall} from '../phone/view.js';
import {fakeTimers, markupHost, settle} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

const host = markupHost();
const t = (text, ...args) => text.replace(/%(\d+)%/g, (w, n) => String(args[n - 1]));
const text = (markup) => String(markup);

function tagOf(markup, pattern) {
  const m = String(markup).match(new RegExp(`<[a-z]+ [^>]*${pattern}[^>]*>`));
  return m ? m[0] : '';
}

test('the number takes digits, "+", "*" and "#" and Backspace, nothing else', () => {
  const rows = [
    ['', '1', '1'], ['12', '#', '12#'], ['', '+', '+'], ['5', '*', '5*'], ['123', 'Backspace', '12'],
    ['', 'Backspace', ''], ['1', 'a', null], ['1', 'Enter', null], ['1', '12', null], ['1', undefined, null],
  ];
  for (const [before, key, after] of rows) assert.equal(editNumber(before, key), after, `${before} + ${key}`);
  // A selection in the shown (formatted) text: its characters of the number
  // go, or the key's character takes their place.
  const selected = [
    ['15550100', 'Backspace', {shown: '1 555 0100', start: 0, end: 10}, ''],
    ['15550100', 'Delete', {shown: '1 555 0100', start: 0, end: 10}, ''],
    ['15550100', '7', {shown: '1 555 0100', start: 0, end: 10}, '7'],
    ['15550100', 'Backspace', {shown: '1 555 0100', start: 2, end: 5}, '10100'],
    ['15550100', '9', {shown: '1 555 0100', start: 1, end: 5}, '190100'],
    ['15550100', 'a', {shown: '1 555 0100', start: 0, end: 10}, null],
    // No selection: the keys act at the end as ever.
    ['15550100', 'Backspace', {shown: '1 555 0100', start: 10, end: 10}, '1555010'],
  ];
  for (const [before, key, selection, after] of selected) {
    assert.equal(editNumber(before, key, selection), after, `${before} + ${key} over ${JSON.stringify(selection)}`);
  }
  assert.equal(numberChars('+1 (212) 555-0143 ext. #9'), '+12125550143#9');
  assert.equal(dialKeyOf({key: '7'}), '7');
  assert.equal(dialKeyOf({key: '#'}), '#');
  assert.equal(dialKeyOf({key: '7', ctrlKey: true}), null, 'a shortcut is no dial key');
  assert.equal(dialKeyOf({key: 'x'}), null);
  assert.deepEqual(DIAL_KEYS.map((k) => k.key).join(''), '123456789*0#');
});

test('the call area follows the call from dialling to the panel after it', () => {
  const rows = [
    [{}, null, 'dialer'],
    [{outgoingCall: true}, null, 'calling'],
    // Call pressed: the check before the call runs.
    [{progress: true}, null, 'calling'],
    // A ringing call being answered is no call being placed.
    [{progress: true, incomingCall: true}, null, 'dialer'],
    [{outgoingCall: true, currentCall: true}, {started: true, connected: false}, 'ringing'],
    [{currentCall: true}, {started: true, connected: true}, 'connected'],
    [{currentCall: true}, null, 'dialer'],
    [{lastCall: {duration: '00:07'}, postCallDialogEnabled: true}, null, 'postcall'],
    [{lastCall: {duration: '00:07'}, postCallDialogEnabled: false}, null, 'dialer'],
  ];
  for (const [state, call, stage] of rows) assert.equal(callStage(state, call), stage, JSON.stringify(state));

  const model = (state, call = null, extra = {}) => ({state, call, peerName: 'Bob <b>', peerNumber: '+1 555-0100', ...extra});
  const ringing = text(callAreaMarkup(host, model({currentCall: true}, {started: true, connected: false}), t));
  assert.match(ringing, /class="call-status" aria-live="polite">Ringing…</);
  assert.ok(ringing.includes('Bob &#60;b&#62;'), 'names are text');
  assert.ok(!ringing.includes('data-action="mute"'), 'no controls before the call is connected');

  const connected = text(callAreaMarkup(host, model({currentCall: true},
    {connected: true, duration: '00:42', mute: true, hold: false, holdProgress: true, recordingEnabled: false}), t));
  assert.match(connected, />00:42</);
  assert.match(tagOf(connected, 'data-action="mute"'), /aria-pressed="true"/);
  assert.match(tagOf(connected, 'data-action="hold"'), / disabled/, 'disabled while its request is in progress');
  assert.ok(!connected.includes('data-action="record"'), 'Record only when allowed');
  // The phone service away: the words, not a running time, also on hold.
  for (const call of [{connected: true, duration: '00:42'}, {connected: true, duration: '00:42', hold: true},
    {connected: false, duration: '00:42'}]) {
    const lost = text(callAreaMarkup(host, model({currentCall: true, ready: false}, call), t));
    assert.match(lost, /aria-live="polite">Connection to the phone service lost\. Reconnecting…</);
    assert.ok(!lost.includes('00:42') && lost.includes('data-connection="lost"'), JSON.stringify(call));
  }
  assert.ok(!connected.includes('data-connection'));
  // Between calls the dial pad says so while the phone reconnects.
  const away = text(callAreaMarkup(host, model({lost: true, ready: false}), t));
  assert.match(away, /class="phone-status" role="status">Connection to the phone service lost\. Reconnecting…</);
  assert.ok(!text(callAreaMarkup(host, model({ready: true}), t)).includes('phone-status'));
  const held = text(callAreaMarkup(host, model({currentCall: true}, {connected: true, duration: '00:43', hold: true}), t));
  assert.match(held, />On hold</);
  assert.match(held, />Resume</);

  const keypad = text(callAreaMarkup(host, model({currentCall: true}, {connected: true}, {keypadOpen: true, tones: '12#'}), t));
  assert.equal((keypad.match(/data-tone="/g) || []).length, 12);
  assert.match(keypad, /class="call-tones" aria-live="polite">12#</);

  // Before the phone knows the call: the number typed.
  const placing = text(callAreaMarkup(host, {state: {progress: true}, call: null, numberText: '(415) 555-0111'}, t));
  assert.match(placing, /class="call-name" dir="auto">\(415\) 555-0111</);
  assert.match(placing, />Calling…</);
  const failed = text(callAreaMarkup(host, model({outgoingCall: true}, null, {callError: 'The call could not be placed: busy'}), t));
  assert.match(failed, />Calling…</);
  assert.match(failed, /role="alert">The call could not be placed: busy</);

  const after = text(callAreaMarkup(host, {state: {lastCall: {}, postCallDialogEnabled: true},
    lastCall: {primaryName: '+1 555-0100', secondaryName: 'Bob', duration: '01:05', number: '15550100'}}, t));
  assert.match(after, /Duration 01:05/);
  assert.ok(!after.includes('call-reason'), 'a call either party ended gives no reason');
  const cut = text(callAreaMarkup(host, {state: {lastCall: {}, postCallDialogEnabled: true},
    lastCall: {primaryName: '+1 555-0100', duration: '00:42', number: '15550100', reason: 'lost'}}, t));
  assert.match(cut, /class="call-reason" role="alert">The call was cut off: the connection to the phone service was lost\.</);
  assert.ok(!/data-action="call-back" disabled/.test(after));
  const blocked = text(callAreaMarkup(host, {state: {lastCall: {}, postCallDialogEnabled: true},
    lastCall: {number: '15550100', blocked: true}}, t));
  assert.match(tagOf(blocked, 'data-action="call-back"'), / disabled/);
});

test('the dial pad offers a text message to the number only where SMS is on, once a number is typed', () => {
  const rows = [
    // model, button shown, enabled
    [{state: {}, numberText: '+1 212-555'}, false, false],
    [{state: {}, numberText: '+1 212-555', smsEnabled: true, canMessage: true}, true, true],
    [{state: {}, numberText: '', smsEnabled: true, canMessage: false}, true, false],
  ];
  for (const [model, shown, enabled] of rows) {
    const label = JSON.stringify(model);
    const markup = text(callAreaMarkup(host, model, t));
    const button = tagOf(markup, 'data-action="message"');
    assert.equal(Boolean(button), shown, label);
    if (shown) assert.equal(/ disabled/.test(button), !enabled, label);
  }
});

test('the dial pad: a labelled field tied to its error, twelve keys, Call only when a call may start', () => {
  const idle = text(callAreaMarkup(host, {state: {}, numberText: '+1 212-555', canCall: true}, t));
  assert.match(idle, /<label class="field-label" for="phone-number">Number<\/label>/);
  const field = tagOf(idle, 'id="phone-number"');
  assert.match(field, /aria-describedby="phone-number-error"/);
  assert.match(field, /value="\+1 212-555"/);
  assert.ok(!/aria-invalid/.test(field));
  assert.equal((idle.match(/class="dial-key"/g) || []).length, 12);
  assert.ok(!/aria-disabled/.test(tagOf(idle, 'data-action="call"')));

  const invalid = text(callAreaMarkup(host, {state: {}, numberText: '12', numberError: 'Enter a valid phone number.'}, t));
  assert.match(tagOf(invalid, 'id="phone-number"'), /aria-invalid="true"/);
  assert.match(invalid, /id="phone-number-error" class="field-error" role="alert">Enter a valid phone number\.</);
  // Unavailable but never disabled: a click that came before the number's
  // keys is not dropped.
  assert.match(tagOf(invalid, 'data-action="call"'), / aria-disabled="true"/);
  assert.ok(!/ disabled/.test(tagOf(invalid, 'data-action="call"')));
});

test('lists: tabs as the plan allows with their badges, lines with their marks and players', () => {
  assert.deepEqual(visiblePanels({}).map((p) => p.name), ['history']);
  assert.deepEqual(visiblePanels({voicemailsVisible: true, recordingsVisible: true}).map((p) => p.name),
    ['history', 'voicemail', 'recording']);

  const base = {resourceId: '9001', primaryIdentifier: '+1 555-0111', secondaryIdentifier: 'Ann', phoneNumber: '15550111',
    startTime: new Date(Date.UTC(2026, 11, 28, 9, 30)), totalCount: 2, direction: 1, status: 3, isNewUI: true};
  const history = text(listsMarkup(host, {screenState: {voicemailsVisible: true}, panel: 'history',
    counters: {history: 0, voicemail: 3}, items: [base, {...base, resourceId: '9003', direction: 2, status: 4,
      totalCount: 1, isNewUI: false}]}, t, 'en-GB'));
  assert.match(tagOf(history, 'id="phone-tab-history"'), /aria-selected="true"/);
  assert.match(tagOf(history, 'id="phone-tab-history"'), /tabindex="0"/);
  assert.match(tagOf(history, 'id="phone-tab-voicemail"'), /tabindex="-1"/);
  assert.match(history, /Voicemail<span class="badge" aria-label="3 new">3<\/span>/);
  assert.ok(!history.includes('id="phone-tab-recording"'));
  assert.match(history, /<li class="line line-missed" data-id="9001" data-new="">/);
  assert.match(history, /<span class="line-count">\(2\)<\/span>/);
  assert.match(history, /data-kind="missed">Missed</);
  assert.match(history, /data-kind="outgoing">Outgoing</);
  assert.match(history, /28 Dec 2026/);
  assert.ok(!history.includes('line-player'), 'calls are not played');
  // The kind by direction and the last status reached: a call declined
  // while it rang is neither missed nor a plain incoming call.
  const kinds = [
    [{direction: 1, status: 3}, 'missed', 'Missed'], [{direction: 1, status: 4}, 'incoming', 'Incoming'],
    [{direction: 1, status: 6}, 'declined', 'Declined'], [{direction: 2, status: 3}, 'outgoing', 'Outgoing'],
    [{direction: 2, status: 6}, 'outgoing', 'Outgoing'], [{direction: 0, status: 6}, 'incoming', 'Incoming'],
  ];
  for (const [codes, kind, label] of kinds) {
    assert.equal(lineKind(codes), kind, JSON.stringify(codes));
    const line = text(lineMarkup(host, 'history', {...base, ...codes, isNewUI: false}, t));
    assert.match(line, new RegExp(`data-kind="${kind}">${label}<`), JSON.stringify(codes));
    assert.equal(line.includes('line-missed'), kind === 'missed', JSON.stringify(codes));
  }

  const vm = {...base, resourceId: 'vm-1', totalCount: 1, duration: 10, currentTime: 2.5, playbackStatus: 'playing',
    transcriptStatus: 'ready', transcriptText: 'Call me <back>'};
  const playing = text(lineMarkup(host, 'voicemail', vm, t, 'en-GB'));
  assert.match(tagOf(playing, 'data-action="toggle-playback"'), /aria-pressed="true"/);
  assert.match(playing, />Pause</);
  assert.match(tagOf(playing, 'class="line-position"'), /max="10".*value="2.5"/);
  assert.match(playing, />0:02 \/ 0:10</);
  assert.ok(playing.includes('Call me &#60;back&#62;'));
  const states = [
    ['downloading', /role="status">Downloading…</], ['error', /role="alert">The file could not be loaded\.</],
  ];
  for (const [status, pattern] of states) {
    assert.match(text(lineMarkup(host, 'voicemail', {...vm, playbackStatus: status}, t)), pattern, status);
  }
  const transcripts = [['available', /data-action="transcript"/], ['loading', /Loading transcript…/],
    ['not_available', /No transcript/], [undefined, /^((?!line-transcript|data-action="transcript").)*$/s]];
  for (const [status, pattern] of transcripts) {
    assert.match(text(lineMarkup(host, 'voicemail', {...vm, transcriptStatus: status}, t)), pattern, String(status));
  }
  assert.ok(!text(lineMarkup(host, 'recording', vm, t)).includes('transcript'), 'recordings have none');
  const blockedLine = text(lineMarkup(host, 'history', {...base, blocked: true}, t));
  assert.match(tagOf(blockedLine, 'data-action="call-back"'), / disabled/);
  assert.match(blockedLine, />Blocked</);

  const empty = text(listsMarkup(host, {screenState: {voicemailsVisible: true, itemsDisabled: true}, panel: 'voicemail',
    items: []}, t));
  assert.match(empty, /Your plan does not include voicemail\./);
  assert.match(tagOf(empty, 'data-action="clear-all"'), / disabled/);
  // A panel the plan hides shows the history instead.
  assert.match(text(listsMarkup(host, {screenState: {}, panel: 'recording', items: []}, t)), /No calls yet/);
  assert.equal(clock(3725), '1:02:05');
  assert.equal(clock(-3), '0:00');
});

test('the incoming call offers the answers its type allows; a blocked call says why', () => {
  const rows = [
    [1, 1, false], [2, 2, false], [6, 2, true], [undefined, 1, false],
  ];
  for (const [acceptType, mode, inMyMeeting] of rows) {
    const markup = text(incomingMarkup(host, {first: 'Demo <x>', second: '+1 555', acceptType}, t));
    assert.match(markup, new RegExp(`data-action="answer" data-mode="${mode}">Answer<`), String(acceptType));
    assert.equal(markup.includes('data-mode="4"'), inMyMeeting, String(acceptType));
    assert.ok(markup.includes('Demo &#60;x&#62;'));
  }
  const blocked = text(incomingMarkup(host, {first: 'X', acceptType: 6, blocked: true}, t));
  assert.match(blocked, /role="alert">This caller is blocked\.</);
  assert.match(tagOf(blocked, 'data-action="answer"'), / disabled/);
  assert.ok(!blocked.includes('data-mode="4"'));
  assert.match(blocked, /data-action="decline"/);
});

test('the sidebar shows the new phone items on its Phone entry', () => {
  const none = text(sidebarMarkup(host, 'home', undefined, {phone: 0}));
  assert.ok(!none.includes('sidebar-badge'));
  const one = text(sidebarMarkup(host, 'home', undefined, {phone: 1}));
  assert.match(one, /data-screen="phone">Phone<span class="badge sidebar-badge" data-badge="phone">1<\/span><\/button>/);
  assert.equal(text(sidebarMarkup(host, 'home')), none, 'no badges given: none shown');
});

test('the screen puts the call area and the lists side by side; a call reading maps the state objects', async () => {
  const markup = text(screenMarkup(host, {state: {}, screenState: {}, items: [], numberText: ''}, t));
  assert.ok(markup.indexOf('phone-call-area') < markup.indexOf('phone-lists'));
  assert.equal(await readCall(null), null);
  const translated = await screenTexts(async (s) => (s === 'Duration %1%' ? 'Dauer %1%' : s));
  assert.equal(translated('Duration %1%', '01:05'), 'Dauer 01:05');
  assert.equal(translated('Not a screen text'), 'Not a screen text');
  const call = {isStarted: Promise.resolve(true), duration: Promise.resolve('00:05'),
    muteState: Promise.resolve({muted: true, progress: false}), holdState: Promise.resolve({hold: false, progress: true}),
    recordingState: Promise.resolve(undefined)};
  assert.deepEqual(await readCall(call), {started: true, connected: false, duration: '00:05', mute: true, muteProgress: false, hold: false,
    holdProgress: true, recording: false, recordingProgress: false, recordingEnabled: false, direction: '',
    audioEnabled: true, hasAudio: true});
  // The direction and the sound: from the call's flags and its mute state
  // (none yet: nothing known, nothing said).
  const facts = [
    [{isIncoming: true, isOutgoing: false}, {hasAudio: true, audioEnabled: true}, 'incoming', true, true],
    [{isIncoming: false, isOutgoing: true}, {hasAudio: false, audioEnabled: true}, 'outgoing', true, false],
    [{isIncoming: false, isOutgoing: false}, {hasAudio: true, audioEnabled: false}, '', false, true],
    [{isIncoming: Promise.reject(new Error('gone')), isOutgoing: true}, undefined, 'outgoing', true, true],
  ];
  for (const [flags, mute, direction, audioEnabled, hasAudio] of facts) {
    const reading = await readCall({...call, ...flags, muteState: Promise.resolve(mute)});
    assert.deepEqual([reading.direction, reading.audioEnabled, reading.hasAudio], [direction, audioEnabled, hasAudio],
      JSON.stringify({flags, mute}));
  }
  // A call that connected while the screen was not shown (its start event
  // gone by) reads as connected from the call itself.
  for (const [isConnected, connected] of [[Promise.resolve(true), true], [Promise.resolve(false), false],
    [Promise.reject(new Error('no session')), false]]) {
    assert.equal((await readCall({...call, isConnected})).connected, connected, String(connected));
  }
});

// A phone whose state, current call and history lines a test sets; the
// call's toggles and the phone's calls are logged.
function fakePhone() {
  const world = {state: {canStartCall: true}, call: null, lines: [], log: []};
  const call = {
    get isStarted() { return true; },
    get isConnected() { return world.call.connected; },
    get duration() { return world.call.duration; },
    get muteState() { return {muted: world.call.mute}; },
    get holdState() { return {hold: world.call.hold, progress: world.call.holdProgress}; },
    get recordingState() { return {enabled: world.call.recordingEnabled, on: false}; },
    toggleMute: async () => { world.log.push('mute'); },
    toggleHold: async () => { world.log.push('hold'); },
    toggleRecording: async () => { world.log.push('record'); },
    sendDTMFCommand: async (key) => { world.log.push(`tone ${key}`); },
  };
  const screen = {
    getState: async () => ({}),
    getCounters: async () => ({}),
    currentResource: 'history',
    totalItems: async () => world.lines.length,
    itemAt: async (i) => world.lines[i],
  };
  const phone = {
    getState: async () => world.state,
    get currentCall() { return world.call ? call : null; },
    screen,
    formatNumber: async (n) => n,
    playDialPadKeySound: async () => {},
    isPhoneVerified: async () => true,
    startCall: async (n) => { world.log.push(`call ${n}`); },
    dropCall: async () => { world.log.push('hangup'); },
    setPostCallPopupState: async () => {},
  };
  return {world, backend: {phone}};
}

// The phone screen on a fake document and phone, drawn into `target`.
function phoneScreen(timers = fakeTimers()) {
  const doc = fakeDocument();
  const screenHost = markupHost();
  const {world, backend} = fakePhone();
  const view = createPhoneView({doc, host: screenHost, backend, translate: async (s) => s, timers});
  const target = doc.createElement('div');
  doc.body.append(target);
  return {doc, screenHost, world, view, target, $: (selector) => target.querySelector(selector)};
}

test('call news change the phone screen in place: its buttons stay, a click begun on one lands, the focus stays', async () => {
  const {doc, screenHost, world, view, target, $} = phoneScreen();
  const news = async (name, change) => {
    change();
    screenHost.emit(name);
    for (let i = 0; i < 20; ++i) await settle();
  };
  const keyDown = (key, on) => doc.dispatch('keydown', {key, target: on, preventDefault() {}});

  world.lines = [{resourceId: 'h1', primaryIdentifier: 'Ann', phoneNumber: '15550111', direction: 2, status: 4,
    startTime: new Date(Date.UTC(2026, 11, 28, 9, 30))}];
  await view.render(target);
  // Typing in the dial pad's field while the phone's state comes and goes.
  const field = $('#phone-number');
  field.focus();
  for (const key of ['5', '5', '0']) await keyDown(key, field);
  await news('phone-change', () => { world.state = {canStartCall: false}; });
  assert.equal($('#phone-number'), field);
  assert.equal(field.value, '550');
  assert.equal(doc.activeElement, field, 'the typing goes on where it was');
  assert.equal($('[data-action="call"]').getAttribute('aria-disabled'), 'true');
  await news('phone-change', () => { world.state = {canStartCall: true}; });
  assert.equal($('[data-action="call"]').getAttribute('aria-disabled'), null);

  // The call: each step's news, then the call area's buttons and lines are
  // the same elements as before it, showing the change.
  await news('phone-call-start', () => {
    world.state = {currentCall: true};
    world.call = {connected: true, duration: '00:01', mute: false, hold: false, recordingEnabled: true};
  });
  const kept = () => Object.fromEntries(['[data-action="mute"]', '[data-action="hold"]', '[data-action="keypad"]',
    '[data-action="hangup"]', '.call-status', 'li[data-id="h1"] [data-action="call-back"]']
    .map((selector) => [selector, $(selector)]));
  const steps = [
    ['muted', 'phone-mute-change', () => { world.call.mute = true; },
      () => $('[data-action="mute"]').textContent === 'Unmute' &&
        $('[data-action="mute"]').getAttribute('aria-pressed') === 'true'],
    ['hold asked', 'phone-hold-change', () => { world.call.holdProgress = true; },
      () => $('[data-action="hold"]').disabled],
    ['held', 'phone-hold-change', () => { Object.assign(world.call, {hold: true, holdProgress: false}); },
      () => $('.call-status').textContent === 'On hold' && $('[data-action="hold"]').textContent === 'Resume' &&
        !$('[data-action="hold"]').disabled],
    ['resumed, the time runs on', 'phone-hold-change', () => { Object.assign(world.call, {hold: false, duration: '00:07'}); },
      () => $('.call-status').textContent === '00:07'],
    ['recording no longer allowed', 'phone-recording-change', () => { world.call.recordingEnabled = false; },
      () => $('[data-action="record"]') === null],
    ['a line of the history changed', 'phone-resource-item-change', () => { world.lines[0].blocked = true; },
      () => $('li[data-id="h1"] [data-action="call-back"]').disabled && $('li[data-id="h1"] .line-blocked') !== null],
  ];
  for (const [name, event, change, shown] of steps) {
    const before = kept();
    await news(event, change);
    assert.ok(shown(), `${name}: ${target.innerHTML}`);
    for (const [selector, element] of Object.entries(before)) assert.equal($(selector), element, `${name}: ${selector}`);
  }

  // A press on Mute, the call's news, the release: the click ends on the
  // button pressed, which is still there.
  const clickWithNewsBetween = async (selector, event, change) => {
    const pressed = $(selector);
    await news(event, change);
    if (pressed.isConnected) await doc.dispatch('click', {target: pressed});
  };
  world.log = [];
  await clickWithNewsBetween('[data-action="mute"]', 'phone-change', () => { world.call.duration = '00:08'; });
  await clickWithNewsBetween('[data-action="hold"]', 'phone-mute-change', () => { world.call.mute = false; });
  assert.deepEqual(world.log, ['mute', 'hold']);

  // The keypad opens between the controls and Hang up; the focused key
  // keeps the focus through the news.
  const hangup = $('[data-action="hangup"]');
  await doc.dispatch('click', {target: $('[data-action="keypad"]')});
  for (let i = 0; i < 20; ++i) await settle();
  assert.ok($('.call-keypad'));
  assert.equal($('[data-action="hangup"]'), hangup);
  const tone = $('[data-tone="5"]');
  tone.focus();
  await news('phone-hold-change', () => { world.call.hold = true; });
  assert.equal(doc.activeElement, tone);

  // The call ends: Hang up, focused, goes; the focus goes to the number.
  hangup.focus();
  await news('phone-change', () => { world.state = {canStartCall: true}; world.call = null; });
  assert.equal(hangup.isConnected, false);
  assert.equal(doc.activeElement, $('#phone-number'));
  assert.equal($('li[data-id="h1"]')?.textContent.includes('Ann'), true);
});

test('Enter held to place a call acts once: its repeats do not press Hang up, which the call puts under the focus', async () => {
  const {doc, screenHost, world, view, target, $} = phoneScreen();
  const settleAll = async () => { for (let i = 0; i < 20; ++i) await settle(); };
  // What the page did with each key: whether it kept the browser from acting
  // on it (a focused button's press on Enter).
  const key = async (type, key, on, extra = {}) => {
    let prevented = false;
    await doc.dispatch(type, {key, target: on, preventDefault() { prevented = true; }, ...extra});
    return prevented;
  };

  await view.render(target);
  const field = $('#phone-number');
  field.focus();
  for (const digit of ['1', '5', '5']) {
    await key('keydown', digit, field);
    await key('keyup', digit, field);
  }
  assert.equal(await key('keydown', 'Enter', field), true);
  await settleAll();
  assert.deepEqual(world.log, ['call 155']);
  world.state = {currentCall: true};
  world.call = {connected: true, duration: '00:00', mute: false, hold: false};
  screenHost.emit('phone-call-start');
  await settleAll();
  const hangup = $('[data-action="hangup"]');
  assert.equal(doc.activeElement, hangup, 'the call puts Hang up under the focus');

  // The held key's repeats, flagged or not, reach Hang up and do nothing.
  assert.equal(await key('keydown', 'Enter', hangup, {repeat: true}), true);
  assert.equal(await key('keydown', 'Enter', hangup), true);
  await key('keyup', 'Enter', hangup);
  await settleAll();
  assert.deepEqual(world.log, ['call 155']);
  // A new press after the release is the user's own: the browser presses Hang up.
  assert.equal(await key('keydown', 'Enter', hangup), false);
  await key('keyup', 'Enter', hangup);
});

test('the dial pad\'s field keeps only a number\'s characters from keys and pastes; the open keypad sends tones', async () => {
  const {doc, screenHost, world, view, target, $} = phoneScreen();
  const settleAll = async () => { for (let i = 0; i < 20; ++i) await settle(); };
  const key = async (name, on, extra = {}) => {
    let prevented = false;
    await doc.dispatch('keydown', {key: name, target: on, preventDefault() { prevented = true; }, ...extra});
    await doc.dispatch('keyup', {key: name, target: on, preventDefault() {}});
    return prevented;
  };
  await view.render(target);
  const field = $('#phone-number');
  field.focus();
  // [key, held back from the browser, the number after it]
  for (const [name, prevented, number, extra] of [
    ['1', true, '1'], ['x', true, '1'], ['+', true, '1+'], ['Backspace', true, '1'],
    ['a', false, '1', {ctrlKey: true}], ['Tab', false, '1'], ['#', true, '1#'],
  ]) {
    assert.equal(await key(name, field, extra), prevented, name);
    await settleAll();
    assert.equal(view.number, number, name);
  }
  await doc.dispatch('paste', {target: field, preventDefault() {},
    clipboardData: {getData: (type) => (type === 'text' ? ' (555) 01-x2' : '')}});
  await settleAll();
  assert.equal(view.number, '1#555012');
  assert.equal(field.value, '1#555012');

  // During the call the open keypad sends each key as a tone, typed or clicked.
  world.state = {currentCall: true};
  world.call = {connected: true, duration: '00:00', mute: false, hold: false};
  screenHost.emit('phone-call-start');
  await settleAll();
  await key('5', $('[data-action="hangup"]'));
  assert.deepEqual(world.log, [], 'no tones while the keypad is closed');
  await doc.dispatch('click', {target: $('[data-action="keypad"]')});
  await settleAll();
  assert.equal(await key('5', $('[data-action="hangup"]')), true);
  await doc.dispatch('click', {target: $('[data-tone="#"]')});
  await settleAll();
  assert.deepEqual(world.log, ['tone 5', 'tone #']);
  assert.equal($('.call-tones').textContent, '5#');
});

test('a number dialled at once is called whole: Enter after its keys, a click on Call once the keys typed before it came', async () => {
  // Timeouts run when the test says so.
  const timeouts = new Map();
  let next = 1;
  const timers = {...fakeTimers(), setTimeout(fn, ms) { timeouts.set(next, {fn, ms}); return next++; },
    clearTimeout(id) { timeouts.delete(id); }};
  const runTimeouts = async () => {
    const due = [...timeouts.values()];
    timeouts.clear();
    for (const {fn, ms} of due) { assert.equal(ms, DIAL_SETTLE_MS); fn(); }
    for (let i = 0; i < 20; ++i) await settle();
  };
  const {doc, world, view, target, $} = phoneScreen(timers);
  const settleAll = async () => { for (let i = 0; i < 20; ++i) await settle(); };
  const key = async (name, on) => {
    await doc.dispatch('keydown', {key: name, target: on, preventDefault() {}});
    await doc.dispatch('keyup', {key: name, target: on, preventDefault() {}});
  };
  await view.render(target);
  const field = $('#phone-number');
  field.focus();

  // Enter right after the last digit, its redraws still to come.
  for (const digit of '15550199') await key(digit, field);
  await key('Enter', field);
  await settleAll();
  assert.deepEqual(world.log, ['call 15550199']);

  // The state the screen last drew said no call could start; the phone's
  // own says one can now: Enter reads that.
  world.log = [];
  for (let i = 0; i < 8; ++i) await key('Backspace', field);
  world.state = {canStartCall: false};
  doc.dispatch('keydown', {key: 'x', target: field, preventDefault() {}});
  await key('7', field);
  world.state = {canStartCall: true};
  await key('Enter', field);
  await settleAll();
  assert.deepEqual(world.log, ['call 7']);

  // A click on Call that overtook the last keys: they reach the focused
  // Call button afterwards, and the call waits for them.
  world.log = [];
  await key('Backspace', field);
  for (const digit of '1555') await key(digit, field);
  const call = $('[data-action="call"]');
  assert.equal(call.disabled, false, 'Call is enabled by the first digit');
  call.focus();
  await doc.dispatch('click', {target: call, detail: 1});
  await settleAll();
  for (const digit of '0199') await key(digit, call);
  await settleAll();
  assert.deepEqual(world.log, [], 'no call before the keys have settled');
  await runTimeouts();  // a key came meanwhile: it waits once more
  assert.deepEqual(world.log, []);
  await doc.dispatch('click', {target: call, detail: 1});  // a second click adds no call
  await runTimeouts();
  assert.deepEqual(world.log, ['call 15550199']);
  assert.equal(view.number, '15550199');
});

test('a click on Call waits for as many keys as the window took before it', async () => {
  const timeouts = new Map();
  let next = 1;
  const timers = {...fakeTimers(), setTimeout(fn, ms) { timeouts.set(next, {fn, ms}); return next++; },
    clearTimeout(id) { timeouts.delete(id); }};
  const {doc, world, view, target, $, screenHost} = phoneScreen(timers);
  // The window's count of the keys it took before the last click.
  let before = 0;
  screenHost.keysBeforePress = async () => before;
  const settleAll = async () => { for (let i = 0; i < 20; ++i) await settle(); };
  const key = async (name, on) => {
    await doc.dispatch('keydown', {key: name, target: on, preventDefault() {}});
    await doc.dispatch('keyup', {key: name, target: on, preventDefault() {}});
  };
  const click = async (detail = 1) => {
    await doc.dispatch('click', {target: $('[data-action="call"]'), detail});
    await settleAll();
  };
  await view.render(target);
  const field = $('#phone-number');
  field.focus();
  const call = $('[data-action="call"]');
  // Eight digits typed, the click came after six of them: it waits for the
  // last two, which reach the focused Call button.
  const digits = '15550199';
  for (let i = 0; i < 6; ++i) await key(digits[i], field);
  call.focus();
  before = 8;
  await click();
  await key('9', call);
  await settleAll();
  assert.deepEqual(world.log, [], 'a key is still to come');
  await key('9', call);
  await settleAll();
  assert.deepEqual(world.log, ['call 15550199']);
  assert.equal(timeouts.size, 0, 'the bound is cleared');

  // Every key in before the click: it dials at once.
  world.log = [];
  field.focus();
  for (let i = 0; i < 8; ++i) await key('Backspace', field);
  for (const d of '123') await key(d, field);
  before = 19;
  await click();
  assert.deepEqual(world.log, ['call 123']);

  // A key the window took never reaches the page: the bound dials, and the
  // next click counts from there.
  world.log = [];
  before = 21;
  await key('4', field);
  await click();
  assert.deepEqual(world.log, []);
  const due = [...timeouts.values()];
  timeouts.clear();
  assert.deepEqual(due.map((t) => t.ms), [DIAL_KEY_WAIT_MS]);
  for (const {fn} of due) fn();
  await settleAll();
  // That key may still be on its way: the number is taken once no key came
  // for a while, and so is the next click's, counted even by that guess.
  const runDue = async (ms) => {
    const pending = [...timeouts.values()];
    timeouts.clear();
    assert.deepEqual(pending.map((t) => t.ms), [ms]);
    for (const {fn} of pending) fn();
    await settleAll();
  };
  assert.deepEqual(world.log, []);
  await runDue(DIAL_SETTLE_MS);
  assert.deepEqual(world.log, ['call 1234']);
  world.log = [];
  await key('5', field);
  before = 22;
  await click();
  assert.deepEqual(world.log, []);
  await runDue(DIAL_SETTLE_MS);
  assert.deepEqual(world.log, ['call 12345']);

  // A click of the keyboard (Enter or Space on Call) comes after the keys
  // before it, whatever the window's count says.
  world.log = [];
  before = 100;
  await click(0);
  assert.deepEqual(world.log, ['call 12345']);
  assert.equal(timeouts.size, 0);

  // The click overtook every digit: the field still empty, Call said it
  // was unavailable, yet it took the click, which dials once the digits
  // came (a disabled button would have been handed no click at all).
  world.log = [];
  for (let i = 0; i < 5; ++i) await key('Backspace', field);
  await settleAll();
  assert.equal(field.value, '');
  assert.equal($('[data-action="call"]').getAttribute('aria-disabled'), 'true');
  assert.ok(!$('[data-action="call"]').disabled);
  before = 30;
  await click();
  assert.deepEqual(world.log, []);
  for (const d of '777') await key(d, field);
  await settleAll();
  await runDue(DIAL_SETTLE_MS);
  assert.deepEqual(world.log, ['call 777']);
  assert.equal($('[data-action="call"]').getAttribute('aria-disabled'), null);
  // With nothing typed and no key on its way, the click dials nothing.
  world.log = [];
  for (let i = 0; i < 3; ++i) await key('Backspace', field);
  before = 33;
  await click();
  assert.deepEqual(world.log, []);
});

test('every key the window takes is one the click waits for: modifiers, keys the field keeps, repeats', async () => {
  const timeouts = new Map();
  let next = 1;
  const timers = {...fakeTimers(), setTimeout(fn, ms) { timeouts.set(next, {fn, ms}); return next++; },
    clearTimeout(id) { timeouts.delete(id); }};
  const {doc, world, view, target, $, screenHost} = phoneScreen(timers);
  let before = 0;
  screenHost.keysBeforePress = async () => before;
  const settleAll = async () => { for (let i = 0; i < 20; ++i) await settle(); };
  // A press as the window hands it on: its keydown (with the modifiers
  // held), then its release; a repeat has no release of its own.
  const press = async (on, key, {ctrlKey = false, shiftKey = false, repeat = false} = {}) => {
    await doc.dispatch('keydown', {key, ctrlKey, shiftKey, repeat, target: on, preventDefault() {}});
    // The field's own answers: Ctrl+A selects everything, another key ends
    // the selection.
    const length = String(on.value ?? '').length;
    [on.selectionStart, on.selectionEnd] = ctrlKey && key === 'a' ? [0, length] : [length, length];
    if (!repeat) await doc.dispatch('keyup', {key, target: on, preventDefault() {}});
  };
  await view.render(target);
  const field = $('#phone-number');
  field.focus();
  for (const d of '99') await press(field, d);
  // What a user types to replace the number: Ctrl+A (the field selects by
  // itself), BackSpace, then "+" with Shift and digits, one held down.
  const keys = [['Control'], ['a', {ctrlKey: true}], ['Backspace'], ['Shift'], ['+', {shiftKey: true}], ['1'],
    ['2'], ['4'], ['4', {repeat: true}], ['4', {repeat: true}]];
  // The window took them all before the click, yet the click overtook the
  // last three: it dials once they came, not at its bound.
  before = 2 + keys.length;
  for (const [key, mods] of keys.slice(0, -3)) await press(field, key, mods);
  await doc.dispatch('click', {target: $('[data-action="call"]'), detail: 1});
  await settleAll();
  assert.deepEqual(world.log, []);
  for (const [key, mods] of keys.slice(-3)) await press(field, key, mods);
  await settleAll();
  assert.deepEqual(world.log, ['call +12444']);
  assert.equal(timeouts.size, 0, 'no bound left');

  // All of them in before the click: it dials at once.
  world.log = [];
  for (const [key, mods] of keys) await press(field, key, mods);
  before += keys.length;
  await doc.dispatch('click', {target: $('[data-action="call"]'), detail: 1});
  await settleAll();
  assert.deepEqual(world.log, ['call +12444']);
  assert.equal(timeouts.size, 0);
});

test('a text-message chat the service refused is said by the number field, by its cause; other refusals are left alone', async () => {
  const rows = [
    ['blocked', {isSMS: true, reason: 'deny', cause: 'blocked'}, 'Text messages to this number are blocked.'],
    ['abroad', {isSMS: true, reason: 'deny', cause: 'international'}, 'Text messages to numbers abroad are not allowed.'],
    ['another cause', {isSMS: true, reason: 'deny', cause: 'quota'}, 'Text messages cannot be sent to this number.'],
    ['no look-up answer', {isSMS: true, reason: '', cause: ''}, 'Text messages cannot be sent to this number.'],
    ['not a text-message chat', {reason: 'deny'}, ''],
  ];
  for (const [what, value, said] of rows) {
    const {screenHost, view, target, $} = phoneScreen();
    await view.render(target);
    screenHost.emit('chat-add-fail', value);
    for (let i = 0; i < 20; ++i) await settle();
    assert.equal($('#phone-number-error').textContent, said, what);
    assert.equal($('#phone-number-error').hidden, !said, what);
    assert.equal($('#phone-number').getAttribute('aria-invalid'), said ? 'true' : null, what);
  }
});
