import {test} from 'node:test';
import assert from 'node:assert/strict';

import {
  ROOMS_ACTIONS, bannerMarkup, configurationOf, formFromConfiguration, formInput, proposedRoomCount, readRooms, roomsAction,
  roomsMarkup,
  setupMarkup,
} from '../meeting/rooms.js';
import {fakeObject, markupHost} from './fakeBridge.mjs';

const host = markupHost();
const t = (s) => s;
const text = (m) => String(m);

test('the set-up form starts from the stored configuration and gives numbers as numbers', () => {
  const form = formFromConfiguration({has_timeout: false, timeout: 15, nrooms: 4, allow_switch: true,
    assign_participants: true, default_add_timeout: 2});
  assert.deepEqual(form, {nrooms: '4', has_timeout: false, timeout: '15', allow_switch: true,
    assign_participants: true, default_add_timeout: 2});
  const rows = [
    [{name: 'rooms-nrooms', value: '3'}, 'nrooms', '3'],
    [{name: 'rooms-has_timeout', type: 'checkbox', checked: true}, 'has_timeout', true],
    [{name: 'rooms-timeout', value: ' 20 '}, 'timeout', ' 20 '],
    [{name: 'rooms-assign_participants', type: 'checkbox', checked: false}, 'assign_participants', false],
  ];
  for (const [target, key, value] of rows) {
    assert.equal(formInput(form, target), true, key);
    assert.equal(form[key], value, key);
  }
  // Fields of other forms are not the rooms form's.
  assert.equal(formInput(form, {name: 'audio-option', value: 'x'}), false);
  assert.equal(formInput(form, {name: 'rooms-nope', value: 'x'}), false);
  assert.deepEqual(configurationOf(form), {has_timeout: 1, timeout: 20, nrooms: 3, allow_switch: 1,
    assign_participants: 0, default_add_timeout: 2});
  // Not a number: handed on as it is, for the rooms object to refuse beside the field.
  assert.equal(configurationOf({...form, nrooms: 'many'}).nrooms, 'many');
});

test('the rooms proposed: the stored number, no more than the participants to place, one at least', () => {
  // [stored, participants, proposed]
  for (const [stored, participants, proposed] of [
    ['4', 1, '1'], ['4', 0, '1'], ['4', 3, '3'], ['4', 9, '4'], ['2', 5, '2'], ['', 2, '2'], ['4', NaN, '4'],
  ]) {
    assert.equal(proposedRoomCount(stored, participants), proposed, `${stored} for ${participants}`);
  }
});

test('the set-up form: figures, the minutes only with a timer, errors beside their fields', () => {
  const form = formFromConfiguration({nrooms: 2, timeout: 15});
  const plain = text(setupMarkup(host, t, form, {participants: 7, perRoom: 4}));
  assert.match(plain, /id="rooms-figures">7 participants, about 4 per room</);
  assert.match(plain, /id="rooms-timeout"[^>]* disabled/);
  assert.doesNotMatch(plain, /field-error|aria-invalid/);
  assert.match(plain, /<label for="rooms-count">Number of rooms<\/label><input type="number" id="rooms-count"[^>]*min="1" max="9"/);

  const errors = {nrooms: 'Invalid number of rooms', timeout: 'Invalid time'};
  const wrong = text(setupMarkup(host, t, {...form, has_timeout: true}, null, errors));
  assert.doesNotMatch(wrong, /id="rooms-timeout"[^>]* disabled/);
  assert.match(wrong, /id="rooms-count"[^>]*aria-invalid="true" aria-describedby="rooms-count-error">.*?<span class="field-error" id="rooms-count-error" role="alert">Invalid number of rooms<\/span>/);
  assert.match(wrong, /aria-describedby="rooms-timeout-error">.*id="rooms-timeout-error" role="alert">Invalid time</);
});

const room = (id, extra = {}) => ({id, name: `Room ${id}`, count: 2, hasTimer: false, remain: '', mine: false, ...extra});

test('the section: the form with no room open, the progress while assigning, then the rooms', () => {
  const form = formFromConfiguration({});
  const setup = text(roomsMarkup(host, t, {rooms: [], opening: null, stat: null}, form));
  assert.match(setup, /id="rooms-setup"/);
  assert.match(setup, /Breakout rooms <span class="panel-count">0<\/span>/);

  const assigning = text(roomsMarkup(host, t, {rooms: [room(1)], opening: {complete: 10, total: 23}}, form));
  assert.match(assigning, /<progress id="rooms-progress" max="23" value="10">/);
  assert.match(assigning, /data-action="rooms-cancel"/);
  assert.doesNotMatch(assigning, /room-list|rooms-setup/);

  const open = text(roomsMarkup(host, t, {opening: null, rooms: [
    room(1, {name: '<b>Design</b>', hasTimer: true, remain: '00:59', mine: true}), room(2, {count: 0})]}, form));
  assert.match(open, /&#60;b&#62;Design&#60;\/b&#62;/);
  assert.doesNotMatch(open, /<b>Design/);
  assert.match(open, /data-room="1"><span class="row-text">.*Time left 00:59.*data-action="room-join" data-room="1" disabled>Join<\/button><button type="button" class="button small" data-action="room-timer" data-room="1" aria-label="Set the timer of &#60;b&#62;Design&#60;\/b&#62;">Timer<\/button><button type="button" class="button small" data-action="room-manage" data-room="1" aria-label="Manage &#60;b&#62;Design&#60;\/b&#62;">Manage<\/button>.*data-action="room-close" data-room="1">Close/);
  const second = open.slice(open.indexOf('data-room="2"'));
  assert.match(second, /No time limit/);
  assert.match(second.slice(0, second.indexOf('</li>')), /data-action="room-timer" data-room="2"/);
  assert.match(open, /data-action="rooms-timer-all">Timer for all rooms<\/button><button type="button" class="button small danger" data-action="rooms-close-all">Close all rooms</);
  assert.equal(text(roomsMarkup(host, t, null, form)), '');
});

test('the banner names the own breakout room and its time, and leads back', () => {
  assert.equal(text(bannerMarkup(host, t, null)), '');
  assert.equal(text(bannerMarkup(host, t, room(0, {name: 'Main Room', mine: true}))), '');
  const inside = text(bannerMarkup(host, t, room(3, {name: 'Room 3', hasTimer: true, remain: '14:32'})));
  assert.match(inside, /You are in Room 3<\/span><span class="room-banner-time">Time left 14:32<\/span>/);
  assert.match(inside, /data-action="room-back">Back to the main room</);
});

function fakeRooms(log, {opened = [2], progress = false} = {}) {
  const rooms = {};
  const roomObject = (n) => fakeObject(`room${n}`, {id: n, name: n ? `Room ${n}` : 'Main Room', count: n, hasTimer: n === 2,
    remainTimeFormatted: n === 2 ? '01:00' : '', isMyRoom: n === 0, joinMe: () => true, close: () => true,
    showTimerDialog: () => undefined,
    showManageRoomDialog: () => true}, log);
  Object.assign(rooms, {
    opening: {progress, complete: 0, total: 3}, openedRooms: opened, myRoom: roomObject(0),
    getRoom: (n) => roomObject(n), calcOpenRoomsStat: (n) => ({participnats: 5, participants_per_room: n ? 3 : 0}),
    openRooms: (c) => (c.nrooms === 0 || typeof c.nrooms !== 'number'
      ? {valid: false, fields: {nrooms: 'Invalid number of rooms'}} : {valid: true, fields: {}}),
    cancelOpenRooms: () => undefined, closeAllRooms: () => true, manageTimer: () => undefined,
  });
  return fakeObject('rooms', rooms, log);
}

test('the rooms are read with their figures, and the buttons reach the rooms', async () => {
  const log = [];
  const rooms = fakeRooms(log);
  const model = await readRooms(rooms, {statFor: '2'});
  assert.deepEqual(model.rooms, [{id: 2, name: 'Room 2', count: 2, hasTimer: true, remain: '01:00', mine: false,
    main: false}]);
  assert.deepEqual(model.stat, {participants: 5, perRoom: 3});
  assert.equal(model.opening, null);
  assert.equal(model.mine.id, 0);
  assert.equal((await readRooms(fakeRooms([], {progress: true}))).opening.total, 3);
  assert.equal(await readRooms(null), null);

  const form = formFromConfiguration({});
  assert.deepEqual(await roomsAction(rooms, 'rooms-open', null, {...form, nrooms: 'x'}),
      {nrooms: 'Invalid number of rooms'});
  assert.deepEqual(await roomsAction(rooms, 'rooms-open', null, form), {});
  log.length = 0;
  await roomsAction(rooms, 'room-join', {dataset: {room: '2'}}, form);
  await roomsAction(rooms, 'room-back', null, form);
  await roomsAction(rooms, 'room-timer', {dataset: {room: '2'}}, form);
  await roomsAction(rooms, 'room-manage', {dataset: {room: '2'}}, form);
  assert.deepEqual(log.filter((l) => !l.startsWith('rooms.')), ['room2.joinMe', 'room0.joinMe',
    'room2.showTimerDialog', 'room2.showManageRoomDialog']);
  log.length = 0;
  await roomsAction(rooms, 'rooms-timer-all', null, form);
  assert.deepEqual(log, ['rooms.manageTimer']);
  for (const action of ROOMS_ACTIONS) assert.ok(action.startsWith('room'), action);
  assert.equal(await roomsAction(rooms, 'nothing', null, form), undefined);
});

import {minutesLeft, timeLimitMarkup} from '../meeting/timelimit.js';

test('the time-limit notice: minutes left rounded up, due only while the meeting says so', () => {
  const rows = [
    [{endMeetingNotificationShown: true, totalTime: 3600}, 3000, 10],
    [{endMeetingNotificationShown: true, totalTime: 3600}, 3541, 1],
    [{endMeetingNotificationShown: true, totalTime: 3600}, 3600, 0],
    [{endMeetingNotificationShown: true, totalTime: 3600}, 3700, 0],
    [{endMeetingNotificationShown: false, totalTime: 3600}, 3000, null],
    [{endMeetingNotificationShown: true, totalTime: -1}, 10, null],
    [{endMeetingNotificationShown: true, totalTime: 3600}, -1, null],
  ];
  for (const [state, elapsed, minutes] of rows) assert.equal(minutesLeft(state, elapsed), minutes, JSON.stringify([state, elapsed]));
  assert.equal(text(timeLimitMarkup(host, t, null)), '');
  assert.match(text(timeLimitMarkup(host, t, 10)), /This meeting ends in 10 minutes\.<\/span><button type="button" class="button small" data-action="time-limit-dismiss" aria-label="Dismiss the notice">Dismiss</);
  assert.match(text(timeLimitMarkup(host, t, 1)), /ends in 1 minute\./);
  assert.match(text(timeLimitMarkup(host, t, 0)), /ends in less than a minute\./);
});
