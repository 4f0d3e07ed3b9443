import {test} from 'node:test';
import assert from 'node:assert/strict';

import {PANEL_TOP_ACTIONS, nextTab, panelTopAction, panelTopInput, panelTopMarkup, readPanelTop} from '../meeting/hoststrip.js';
import {ROLES, hostMarksMarkup, menuEntries, menuStep, readHostMarks, renameError, rowMenuAction, rowMenuButton,
  rowMenuMarkup} from '../meeting/attendeemenu.js';
import {readRooms, roomsAction, roomsMarkup, roomsSwitchInput, switchRoomsMarkup} from '../meeting/rooms.js';
import {fakeObject, markupHost} from './fakeBridge.mjs';

const host = markupHost();
const t = (s) => s;
const text = (m) => String(m);

function listState(overrides = {}) {
  return {
    conference_controls: {visible: true, muted: false, mute: 'off', qa: false, hold: false, lock: false, rooms: false},
    filter: {name: '', reaction: 0}, qa_controls_visible: false, invite_button_visible: true,
    reactions_filter_visible: false, panel: 'attendees', before_hide_panel: undefined, search_visible: false,
    active_speakers_switch_visible: false, lobby_progress_visible: false, qa_switch_visible: false,
    rooms_label_visible: false, attendees: {total: 3, showAll: true}, qa: {mode: 'qa_empty', queue_length: 0},
    ...overrides,
  };
}

test('the host strip and the panel tools show only what the list state offers', async () => {
  const attendee = await readPanelTop(fakeObject('list', {getState: () => listState({conference_controls: {visible: false}})}));
  const plain = text(panelTopMarkup(host, t, attendee));
  for (const id of ['host-strip', 'qa-controls', 'panel-tab-qa', 'attendee-search', 'reaction-filter', 'lobby-progress']) {
    assert.ok(!plain.includes(`id="${id}"`), id);
  }
  const log = [];
  const list = fakeObject('list', {
    getState: () => listState({
      conference_controls: {visible: true, muted: true, mute: 'lecture', qa: true, lock: true, rooms: true},
      qa_controls_visible: true, qa_switch_visible: true, qa: {mode: 'qa', queue_length: 2}, search_visible: true,
      active_speakers_switch_visible: true, reactions_filter_visible: true, lobby_progress_visible: true,
      filter: {name: 'an', reaction: 1}, attendees: {showAll: false}}),
    getReactionsStat: () => [0, 3, 1, 0, 0, 0, 0],
    getAdmitRejectBatch: () => ({progress: true, complete: 2, total: 5, admit: false}),
  }, log);
  const top = await readPanelTop(list, {sharing: {mode: 'watching-screen', ssPolicy: 'host', managed: false},
    audio: {qaState: 'none'}});
  const markup = text(panelTopMarkup(host, t, top));
  // The strip's switches tell their state.
  for (const [id, on] of [['host-lock', true], ['host-mute-all', false], ['host-lecture', true], ['host-qa', true]]) {
    assert.match(markup, new RegExp(`id="${id}" data-action="${id}" aria-pressed="${on}"`), id);
  }
  assert.match(markup, /2 waiting/);
  assert.match(markup, /id="panel-tab-qa"[^>]*aria-selected="false" tabindex="-1"/);
  assert.match(markup, /id="panel-tab-rooms"/);
  assert.match(markup, /value="an"/);
  assert.match(markup, /data-all="0" aria-pressed="true"/);
  assert.match(markup, /value="1" selected>Raised hands \(3\)/);
  assert.match(markup, /Denying 2 of 5…/);
  // Who may share: the team only for a managed account; taking presenting back while another presents.
  assert.match(markup, /id="share-policy-host" data-action="share-policy" data-policy="host" aria-pressed="true">Host<\/button><button[^>]*data-policy="all" aria-pressed="false">Everyone<\/button><\/div>/);
  assert.match(markup, /id="host-stop-presenter"/);
  const managed = await readPanelTop(list, {sharing: {mode: 'presenting-screen', ssPolicy: 'team', managed: true}});
  assert.match(text(panelTopMarkup(host, t, managed)), /data-policy="team" aria-pressed="true">Team/);
  assert.ok(!text(panelTopMarkup(host, t, managed)).includes('host-stop-presenter'));
});

test('an attendee sees its own question button while questions are taken', async () => {
  for (const [qaState, label] of [['none', null], ['enabled', 'Raise a question'], ['active', 'Withdraw your question']]) {
    const top = await readPanelTop(fakeObject('list', {getState: () => listState({conference_controls: {visible: false}})}),
      {audio: {qaState}});
    const markup = text(panelTopMarkup(host, t, top));
    if (label) assert.match(markup, new RegExp(`data-action="qa-ask">${label}`), qaState);
    else assert.ok(!markup.includes('qa-ask'), qaState);
  }
});

test('each control of the panel top calls the object it belongs to', async () => {
  const log = [];
  const record = (name) => (...args) => { log.push(`${name}(${args.map((a) => JSON.stringify(a)).join(',')})`); };
  const list = fakeObject('list', Object.fromEntries(['toggleLock', 'setMuteMode', 'toggleQA', 'qaTalkNext',
    'qaClearQueue', 'selectPanel', 'togglePanel', 'selectRoomsPanel', 'setFilter', 'cancelAdmitRejectBatch']
    .map((m) => [m, record(m)])));
  const sharing = fakeObject('sharing', {stopRemotePresenting: record('stopRemotePresenting'),
    setSSPolicy: record('setSSPolicy')});
  const audio = fakeObject('audio', {toggleMute: record('toggleMute')});
  const rooms = fakeObject('rooms', {openedRooms: [1, 2]});
  const top = (mute) => ({controls: {mute}});
  const rows = [
    ['host-lock', {}, top('off'), 'toggleLock()'],
    ['host-mute-all', {}, top('off'), 'setMuteMode("muted")'],
    ['host-mute-all', {}, top('muted'), 'setMuteMode("off")'],
    ['host-lecture', {}, top('muted'), 'setMuteMode("lecture")'],
    ['host-lecture', {}, top('lecture'), 'setMuteMode("off")'],
    ['host-qa', {}, top('off'), 'toggleQA() selectPanel("qa")'],
    ['host-qa', {}, {controls: {mute: 'qa', qa: true}}, 'toggleQA()'],
    ['qa-next', {}, top('qa'), 'qaTalkNext()'],
    ['qa-clear', {}, top('qa'), 'qaClearQueue()'],
    ['qa-ask', {}, top('qa'), 'toggleMute()'],
    ['panel-tab', {panel: 'attendees'}, top('off'), 'selectPanel("attendees")'],
    ['panel-tab', {panel: 'qa'}, top('off'), 'togglePanel("qa")'],
    ['panel-tab', {panel: 'rooms'}, top('off'), 'selectPanel("rooms") selectRoomsPanel("rooms")'],
    ['filter-all', {all: '0'}, top('off'), 'setFilter({"all":false})'],
    ['lobby-batch-cancel', {}, top('off'), 'cancelAdmitRejectBatch()'],
    ['host-stop-presenter', {}, top('off'), 'stopRemotePresenting()'],
    ['share-policy', {policy: 'host'}, top('off'), 'setSSPolicy("host")'],
  ];
  for (const [action, dataset, drawn, calls] of rows) {
    log.length = 0;
    assert.ok(PANEL_TOP_ACTIONS.includes(action), action);
    await panelTopAction({list, sharing, audio, rooms}, action, {dataset}, drawn);
    assert.equal(log.join(' '), calls, action);
  }
  for (const [target, calls] of [
    [{name: 'attendee-search', value: 'Ann'}, 'setFilter({"name":"Ann"})'],
    [{name: 'reaction-filter', value: '4'}, 'setFilter({"reaction":4})'],
  ]) {
    log.length = 0;
    assert.equal(await panelTopInput({list, sharing}, target), true);
    assert.equal(log.join(' '), calls);
  }
  assert.equal(await panelTopInput({list, sharing}, {name: 'chat-input'}), false);
  assert.deepEqual(['ArrowRight', 'ArrowLeft', 'Home', 'End', 'x'].map((k) => nextTab(['attendees', 'qa', 'rooms'], 'attendees', k)),
    ['qa', 'rooms', 'attendees', 'rooms', null]);
});

test('a row reads its roles and marks, and its menu offers what its permissions give', async () => {
  const object = fakeObject('a', {hasHold: true, hasStrictMute: true, proposed: false, hasQARequest: true,
    hasQATalk: false, isParticipantExtraRole: false, isHostExtraRole: false, isCoHostExtraRole: true,
    isPanelistExtraRole: false, hasCustomizedName: true, hasSpeakerControl: false, locked: false, conferenceRoom: 2});
  const marks = await readHostMarks(object);
  assert.deepEqual(marks, {hold: true, strictMute: true, proposed: false, question: true, talking: false, role: 129,
    customName: true, speaker: false, locked: false, room: 2});
  const shown = text(hostMarksMarkup(host, t, {...marks, roomLabel: '#2'}));
  assert.deepEqual([...shown.matchAll(/data-mark="(\w+)"/g)].map((m) => m[1]), ['role', 'question', 'hold', 'strict',
    'custom', 'room']);

  const ann = {id: '7', name: 'Ann', role: 2, locked: true, permissions: {set_extra_role: true, set_custom_name: true,
    lock: true, pick_question: true, remove_question: true, set_subconference: true}};
  assert.deepEqual(menuEntries(ann, {canAddRoom: true}).map((e) => e[0]), ['attendee-role', 'attendee-role',
    'attendee-role', 'attendee-rename', 'attendee-lock-view', 'attendee-pick-question', 'attendee-remove-question',
    'attendee-new-room']);
  const menu = text(rowMenuMarkup(host, t, ann));
  assert.match(menu, /data-role="2" aria-checked="true"/);
  assert.match(menu, /data-role="129" aria-checked="false"/);
  assert.match(menu, /Unlock the view/);
  assert.ok(!menu.includes('attendee-new-room'), 'a new room only while rooms are open');
  // No menu button for oneself or without a permission the menu shows.
  assert.equal(text(rowMenuButton(host, t, {...ann, self: true}, false)), '');
  assert.equal(text(rowMenuButton(host, t, {...ann, permissions: {mute: true, drop: true}}, false)), '');
  assert.match(text(rowMenuButton(host, t, ann, true)), /aria-haspopup="menu" aria-expanded="true"/);
  const renaming = text(rowMenuMarkup(host, t, ann, {renaming: {value: 'A<b>', error: 'Enter a name.'}}));
  assert.match(renaming, /value="A&#60;b&#62;" aria-label="Rename Ann" aria-invalid="true"/);
  assert.equal(renameError('  '), 'Enter a name.');
  assert.equal(renameError(' Bea '), '');
  assert.deepEqual(['ArrowDown', 'ArrowUp', 'Home', 'End', 'a'].map((k) => menuStep(0, 3, k)), [1, 2, 0, 2, null]);
  assert.deepEqual(ROLES.map((r) => r[0]), [2, 129, 130]);
});

test('a menu choice calls the attendee object', async () => {
  const log = [];
  const attendee = fakeObject('a', {setExtraRole: () => {}, toggleLock: () => {}, pickQuestion: () => {},
    removeQuestion: () => {}, moveToRoom: () => {}}, log);
  const rooms = fakeObject('rooms', {NEW_ROOM_NUMBER: 10});
  const calls = [];
  const recording = new Proxy(attendee, {get: (o, k) => (typeof o[k] === 'function'
    ? (...args) => { calls.push(`${String(k)}(${args.join(',')})`); return o[k](...args); } : o[k])});
  for (const [action, dataset] of [['attendee-role', {role: '129'}], ['attendee-lock-view', {}],
    ['attendee-pick-question', {}], ['attendee-remove-question', {}], ['attendee-new-room', {}]]) {
    await rowMenuAction(recording, action, {dataset}, rooms);
  }
  assert.deepEqual(calls, ['setExtraRole(129)', 'toggleLock()', 'pickQuestion()', 'removeQuestion()', 'moveToRoom(10)']);
});

test('open rooms: the host adds a room and lets attendees switch; an attendee who may switch joins another', async () => {
  const log = [];
  const room = (id, mine = false) => fakeObject(`room${id}`, {id, name: id ? `Room ${id}` : 'Main Room', count: 1,
    hasTimer: false, remainTimeFormatted: '', isMyRoom: mine, isMainRoom: id === 0, joinMe: () => log.push(`join${id}`)});
  const calls = [];
  const rooms = fakeObject('rooms', {opening: {progress: false}, openedRooms: [1, 2], myRoom: room(1, true),
    canAddNew: true, getRoom: (n) => room(n, n === 1), calcOpenRoomsStat: () => null,
    getDefaultOpenRoomsConfiguration: () => ({allow_switch: 1}), addNewRoom: () => calls.push('add'),
    allowSwitchRooms: (v) => calls.push(`switch ${v}`)});
  const model = await readRooms(rooms, {hosting: true});
  assert.equal(model.canAddNew, true);
  assert.equal(model.allowSwitch, true);
  const markup = text(roomsMarkup(host, t, model, {}));
  assert.match(markup, /id="rooms-allow-switch" name="rooms-allow-switch" checked/);
  assert.match(markup, /id="rooms-add" data-action="rooms-add">Add room/);
  assert.ok(!text(roomsMarkup(host, t, {...model, canAddNew: false}, {})).match(/data-action="rooms-add">/));
  await roomsAction(rooms, 'rooms-add');
  assert.equal(await roomsSwitchInput(rooms, {name: 'rooms-allow-switch', checked: false}), true);
  assert.equal(await roomsSwitchInput(rooms, {name: 'rooms-nrooms'}), false);
  assert.deepEqual(calls, ['add', 'switch false']);
  // The main room is never closed from its row.
  const main = await readRooms(fakeObject('rooms', {opening: {}, openedRooms: [0], myRoom: room(0), getRoom: room}));
  assert.ok(!text(roomsMarkup(host, t, main, {})).includes('room-close'));
  // The attendee's list: its own room's Join is disabled.
  const own = text(switchRoomsMarkup(host, t, model));
  assert.match(own, /data-room="1" aria-label="Join Room 1" disabled/);
  assert.match(own, /data-room="2" aria-label="Join Room 2">/);
  await roomsAction(rooms, 'room-join', {dataset: {room: '2'}});
  assert.deepEqual(log, ['join2']);
});

test('the rooms tab leaves out who may share and the filters', async () => {
  const list = fakeObject('list', {getState: () => listState({panel: 'rooms', search_visible: true,
    reactions_filter_visible: true}), getReactionsStat: () => [0, 0, 0, 0, 0, 0, 0]});
  const markup = text(panelTopMarkup(host, t, await readPanelTop(list, {sharing: {mode: 'none', ssPolicy: 'all'}})));
  assert.match(markup, /id="host-lock"/);
  assert.match(markup, /id="panel-tab-rooms"[^>]*aria-selected="true"/);
  for (const id of ['share-policy-all', 'attendee-search', 'reaction-filter']) assert.ok(!markup.includes(`id="${id}"`), id);
});
