// The meeting view as a whole: its drawing of the meeting's objects, the
// Leave question through clicks and keys, a burst of events drawn once, and
// what detach and stop leave behind.
import {test} from 'node:test';
import assert from 'node:assert/strict';

import {MEETING_EVENTS, STATISTICS_EVENTS, createMeetingView, redraw} from '../meeting/view.js';
import {fakeObject, markupHost, settle} from './fakeBridge.mjs';
import {fakeDocument} from './fakeDom.mjs';

// A meeting with the user and one other attendee in it; the log records
// the reads of the backend and the meeting's calls.
function meetingScene(state = {}, extra = {}) {
  const doc = fakeDocument();
  doc.documentElement = {dataset: {}};
  doc.querySelector = (selector) => doc.body.querySelector(selector);
  const host = markupHost();
  const log = [];
  const attendee = (id, name, isSelf) => fakeObject(`a${id}`, {objectId: String(id), primaryIdentifier: name,
    isSelf, muted: false, isHost: false, permissions: {}});
  const items = [{type: 0, id: 42}, {type: 0, id: 43}];
  const list = fakeObject('list', {
    getState: () => ({panel: false}),
    totalItems: () => items.length,
    itemAt: (i) => items[i],
    getConferenceAttendee: (id) => attendee(id, id === 42 ? 'Dana Demo' : 'Second Tester', id === 42),
  });
  const meeting = fakeObject('meeting', {
    getState: () => ({inMeeting: true, host: false, ...state}),
    attendeeList: list,
    attendeesCount: 2,
    ...extra,
    stop: () => { log.push('stop'); },
  });
  const backend = {getMeeting: async () => { log.push('getMeeting'); return meeting; }};
  const view = createMeetingView({doc, host, backend, translate: async (text) => text});
  const target = doc.createElement('div');
  doc.body.append(target);
  const key = (name) => doc.dispatch('keydown', {key: name, target: doc.body, preventDefault() {}, stopPropagation() {}});
  const click = (selector) => doc.dispatch('click', {target: target.querySelector(selector)});
  return {doc, host, log, view, target, key, click};
}

// Lets the renders the events started run to their end.
async function drawn() {
  for (let i = 0; i < 20; ++i) await settle();
}

test('a user who is asked before leaving: Cancel and Escape take the question back, Leave leaves', async () => {
  const {doc, log, view, target, key, click} = meetingScene();
  await view.render(target);
  const d = doc.documentElement.dataset;
  assert.equal(d.meetingState, 'in-meeting');
  assert.equal(d.meetingAttendees, '2');
  assert.equal(d.meetingPanel, 'closed');
  assert.equal(d.meetingLeave, '');
  assert.equal(target.querySelector('#meeting-overlay').hidden, true);

  await click('#tool-leave');
  await drawn();
  assert.equal(d.meetingLeave, 'asking');
  assert.equal(target.querySelector('#meeting-overlay').hidden, false);
  assert.equal(doc.activeElement.id, 'leave-cancel');
  assert.equal(target.querySelector('#meeting-stage').inert, true);

  await click('#leave-cancel');
  await drawn();
  assert.equal(d.meetingLeave, '');
  assert.equal(target.querySelector('#meeting-overlay').hidden, true);

  await click('#tool-leave');
  await drawn();
  await key('Escape');
  await drawn();
  assert.equal(d.meetingLeave, '');
  assert.ok(!log.includes('stop'));

  await click('#tool-leave');
  await drawn();
  await click('#leave-confirm');
  await drawn();
  assert.ok(log.includes('stop'));
  assert.equal(d.meetingLeave, '');
  view.stop();
});

// While the lobby's audio question is up, Leave asks too: the question
// stands in for the card, Cancel (or Escape) brings the card back with its
// focus, and Leave leaves from there.
test('Leave while the audio question is up: the question over the card, the card back after Cancel', async () => {
  const lobby = fakeObject('lobby', {getState: () => ({shown: true, panelId: 'choose-audio-option', audioOption: 'voip'})});
  const {doc, log, view, target, key, click} = meetingScene({}, {lobby});
  await view.render(target);
  const d = doc.documentElement.dataset;
  const overlay = target.querySelector('#meeting-overlay');
  assert.equal(d.meetingLobby, 'choose-audio-option');
  assert.equal(doc.activeElement.id, 'lobby-primary');

  for (const how of ['Cancel', 'Escape']) {
    await click('#tool-leave');
    await drawn();
    assert.equal(d.meetingLeave, 'asking', how);
    assert.equal(overlay.hidden, false, how);
    assert.equal(overlay.querySelector('#lobby-primary'), null, how);
    assert.notEqual(overlay.querySelector('#leave-confirm'), null, how);
    assert.equal(doc.activeElement.id, 'leave-cancel', how);
    assert.equal(target.querySelector('#tool-leave').inert, true, how);
    if (how === 'Cancel') await click('#leave-cancel');
    else await key('Escape');
    await drawn();
    assert.equal(d.meetingLeave, '', how);
    assert.notEqual(overlay.querySelector('#lobby-primary'), null, how);
    assert.equal(doc.activeElement.id, 'lobby-primary', how);
    assert.ok(!log.includes('stop'), how);
  }
  await click('#tool-leave');
  await drawn();
  await click('#leave-confirm');
  await drawn();
  assert.ok(log.includes('stop'));
  view.stop();
});

test('a burst of events joins the render that waits to start: one drawing, or one more after the running one', async () => {
  const {host, log, view, target} = meetingScene();
  await view.render(target);
  const burst = () => {
    for (const name of ['meeting-changed', 'attendees-count-change', 'conference-attendee-change']) host.emit(name);
  };
  const reads = () => log.filter((entry) => entry === 'getMeeting').length;
  log.length = 0;
  const waiting = view.render(target);
  burst();
  await waiting;
  await drawn();
  assert.equal(reads(), 1);

  log.length = 0;
  const running = view.render(target);
  while (reads() === 0) await settle();
  burst();
  await running;
  await drawn();
  assert.equal(reads(), 2);
  view.stop();
});

test('a render the detach overtook draws nothing; detach clears the marks, stop ends every watch', async () => {
  const {doc, host, log, view, target} = meetingScene();
  await view.render(target);
  assert.equal(doc.documentElement.dataset.meetingState, 'in-meeting');
  view.detach();
  assert.equal(doc.documentElement.dataset.meetingState, undefined);
  assert.equal(doc.documentElement.dataset.meetingAttendees, undefined);

  const other = doc.createElement('div');
  doc.body.append(other);
  const late = view.render(other);
  view.detach();
  await late;
  assert.equal(other.querySelector('main.meeting-screen'), null);

  // Drawn again after the detach, the screen is whole and answers clicks.
  await view.render(other);
  assert.notEqual(other.querySelector('main.meeting-screen'), null);
  assert.equal(doc.documentElement.dataset.meetingState, 'in-meeting');

  view.stop();
  for (const name of [...MEETING_EVENTS, ...STATISTICS_EVENTS]) assert.equal(host.count(name), 0, name);
  // No listener of the view's is left on the document.
  log.length = 0;
  await doc.dispatch('click', {target: other.querySelector('#tool-leave')});
  await doc.dispatch('keydown', {key: 'Escape', target: doc.body, preventDefault() {}, stopPropagation() {}});
  await drawn();
  assert.deepEqual(log, []);
});

// A choice in a menu closes the menu at once, whatever its work takes: the
// view menu's Active speaker while the video object is still changing the
// view. The screen's mark says the menu drawn.
test('a menu closes as its entry is chosen, before the work it asks for is done', async () => {
  let changed;
  const viewChanged = new Promise((resolve) => { changed = resolve; });
  const calls = [];
  const video = fakeObject('video', {
    getState: () => ({mode: 'gallery', sidebar_closed: false}),
    getSlotsLayout2: () => undefined,
    trackChangeView: (mode) => { calls.push(`track ${mode}`); },
    changeView: (options) => { calls.push(`change ${options.mode}`); return viewChanged; },
  });
  const {doc, view, target, click} = meetingScene({}, {video});
  await view.render(target);
  const d = doc.documentElement.dataset;
  await click('#tool-view');
  await drawn();
  assert.equal(d.meetingMenu, 'view');
  assert.ok(target.querySelector('#view-menu [data-mode="as"]'));

  await click('#view-menu [data-mode="as"]');
  await drawn();
  assert.deepEqual(calls, ['track as', 'change as']);
  assert.equal(target.querySelector('#view-menu'), null);
  assert.equal(d.meetingMenu, '');
  changed();
  await drawn();
  assert.equal(target.querySelector('#view-menu'), null);
  assert.equal(d.meetingMenu, '');
  view.stop();
});

test('a redraw keeps the focus on the same menu entry, told by what it chooses', () => {
  const doc = fakeDocument();
  const part = doc.createElement('div');
  doc.body.insertBefore(part, null);
  const menu = (checked, own = true) => `<div role="menu">${['none', 'blur', ...(own ? ['/vb/1.png'] : [])].map((effect) =>
    `<button type="button" data-action="select-background" data-effect="${effect}" aria-checked="${
      String(effect === checked)}">${effect}</button>`).join('')}${own
    ? '<button type="button" data-action="remove-background" data-effect="/vb/1.png">x</button>' : ''}<button type="button" data-action="select-camera" data-camera="a">A</button><button type="button" data-action="select-camera" data-camera="b">B</button></div>`;
  const rows = [
    // label, focused before (selector), drawn then, focused after (effect or camera)
    ['the entry chosen before stays focused', '[data-effect="blur"]', menu('blur'), 'blur'],
    ['the user\'s picture entry', '[data-action="select-background"][data-effect="/vb/1.png"]', menu('/vb/1.png'), '/vb/1.png'],
    ['the second camera', '[data-camera="b"]', menu('blur'), 'b'],
    // An entry gone: the first button takes the focus.
    ['the remove entry gone', '[data-action="remove-background"]', menu('blur', false), 'none'],
  ];
  for (const [label, before, next, after] of rows) {
    redraw(doc, part, menu('none'));
    part.querySelector(before).focus();
    assert.equal(redraw(doc, part, next), true, label);
    const focused = doc.activeElement;
    assert.equal(focused.dataset.effect ?? focused.dataset.camera, after, label);
  }
});

test('the side panel is named by what it shows: the participants or the chat', async () => {
  const chat = fakeObject('chat', {messageCount: 0, policy: {}, selectedAttendee: null, unreadMessagesCount: 0,
    messageAt: () => null, loadAttendees: () => [], resetUnreadMessages: () => true});
  for (const [state, shown, name] of [
    [{attendeeListShownViewer: true}, 'open', 'Participants'],
    [{attendeeChatShownViewer: true}, 'chat', 'Chat'],
    [{attendeeListShownViewer: true, attendeeChatShownViewer: true}, 'chat', 'Chat'],
  ]) {
    const {doc, view, target} = meetingScene(state, {attendeeChat: chat});
    await view.render(target);
    await drawn();
    assert.equal(doc.documentElement.dataset.meetingPanel, shown, name);
    assert.equal(target.querySelector('#meeting-panel').getAttribute('aria-label'), name);
    view.stop();
  }
});

// Reactions on the tiles, the toolbar by the meeting's state, and the
// panels' requests from the keyboard and the host.
test('the view puts reactions on the tiles, hides what the meeting turns off and answers the panels\' requests', async () => {
  const reactions = {42: 'raisehand', 43: ''};
  const calls = [];
  const doc = fakeDocument();
  doc.documentElement = {dataset: {}};
  doc.querySelector = (selector) => doc.body.querySelector(selector);
  const host = markupHost();
  const attendee = (id) => fakeObject(`a${id}`, {objectId: String(id), primaryIdentifier: `P${id}`, isSelf: id === 42,
    muted: false, isHost: false, permissions: {}, reaction: reactions[id] || undefined});
  const items = [{type: 0, id: 42}, {type: 0, id: 43}];
  const list = fakeObject('list', {getState: () => ({panel: false}), totalItems: () => items.length, itemAt: (i) => items[i],
    getConferenceAttendee: (id) => attendee(id)});
  let state = {inMeeting: true, chatEnabled: false, attendeeCountShown: false};
  const meeting = fakeObject('meeting', {
    getState: () => state, attendeeList: list, attendeesCount: 2,
    attendeeChat: fakeObject('chat', {getState: () => ({messages: []})}),
    reactWithEmoji: (text) => calls.push(['reactWithEmoji', text]),
    toggleAttendeeList: (v) => calls.push(['toggleAttendeeList', v]),
    toggleAttendeeChat: (v) => calls.push(['toggleAttendeeChat', v]),
    toggleAttendeeChatsOff: () => calls.push(['toggleAttendeeChatsOff']),
  });
  const view = createMeetingView({doc, host, backend: {getMeeting: async () => meeting}, translate: async (s) => s});
  const target = doc.createElement('div');
  doc.body.append(target);
  const click = (selector) => doc.dispatch('click', {target: target.querySelector(selector)});
  await view.render(target);
  await drawn();
  const badge = (id) => target.querySelector(`.tile[data-attendee="${id}"] .tile-reaction`)?.dataset.reaction ?? '';
  assert.equal(badge(42), 'raisehand');
  assert.equal(badge(43), '');
  assert.match(target.querySelector('#tool-reactions').className, /toggled/);
  assert.equal(target.querySelector('#tool-chat'), null, 'no chat button while the meeting\'s chat is off');
  assert.equal(target.querySelector('#tool-count'), null, 'no count while the meeting hides it');

  // The hand lowered from the menu: the same reaction again sends the empty text.
  await click('#tool-reactions');
  await drawn();
  await click('#reaction-raisehand');
  await drawn();
  assert.deepEqual(calls, [['reactWithEmoji', '']]);
  reactions[42] = '';
  reactions[43] = 'like';
  host.emit('conference-attendee-change', 43);
  await drawn();
  assert.deepEqual([badge(42), badge(43)], ['', 'like']);

  state = {...state, chatEnabled: true, attendeeCountShown: true};
  host.emit('meeting-changed');
  await drawn();
  assert.notEqual(target.querySelector('#tool-count'), null);

  calls.length = 0;
  host.emit('toggle-attendee-list-request');
  host.emit('toggle-attendee-chat-request');
  host.emit('set-attendee-chat-request', {disabled: true});
  host.emit('set-attendee-chat-request', {disabled: false});
  await drawn();
  assert.deepEqual(calls, [['toggleAttendeeList', undefined], ['toggleAttendeeChat', undefined], ['toggleAttendeeChatsOff']]);
  view.stop();
  assert.equal(host.count('toggle-attendee-list-request'), 0);
});
