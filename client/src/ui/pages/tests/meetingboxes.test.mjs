import {test} from 'node:test';
import assert from 'node:assert/strict';

import {
  manageAction, manageControlsMarkup, manageListMarkup, minutesOf, readRoomAttendees, readTimer, timerAction,
  timerMarkup,
} from '../meeting/roomboxes.js';
import {inviteAction, inviteMarkup, readInvite} from '../meeting/invitebox.js';
import {inviteContactsMarkup, readInviteContacts} from '../meeting/invitecontacts.js';
import {bubblesMarkup, shownBubbles} from '../meeting/bubbles.js';
import {pageKeyAction, sameBox} from '../modalbox.js';
import {fakeObject, markupHost} from './fakeBridge.mjs';

const host = markupHost();
const t = (s) => s;
const text = (m) => String(m);
const valid = {valid: true, fields: {}};
const refused = {valid: false, fields: {timeout: 'Please enter valid timeout value'}};

// Rooms 1 (a timer, 00:45 left) and 2 (none); the rooms object answers the
// timer calls as the rooms controller does: 1 to 360 minutes.
function fakeRooms(log, {lowest = 1} = {}) {
  const room = (n) => fakeObject(`room${n}`, {id: n, name: `Room ${n}`, hasTimer: n === 1,
    remainTimeFormatted: n === 1 ? '00:45' : '', removeTimer: () => undefined, setName: () => undefined,
    moveAttendees: () => undefined}, log);
  const minutesRule = (m) => (m >= 1 && m <= 360 ? valid : refused);
  return fakeObject('rooms', {
    getDefaultOpenRoomsConfiguration: () => ({timeout: 15, default_add_timeout: 2}),
    getRoom: (n) => room(n), lowestTimeRemainRoom: lowest ? room(lowest) : undefined,
    setRoomTimeout: (n, m) => minutesRule(m), addRoomTimeoutMinutes: (n, m) => minutesRule(m),
    removeTimer: () => undefined,
  }, log);
}

test('the timer box reads one room, or the room of all that closes first, and starts from the stored minutes', async () => {
  const rows = [
    ['a room with a timer', 1, {}, {number: 1, name: 'Room 1', hasTimer: true, remain: '00:45'}],
    ['a room without one', 2, {}, {number: 2, name: 'Room 2', hasTimer: false, remain: ''}],
    ['all rooms, one with a timer', 0, {}, {number: 0, name: '', hasTimer: true, remain: '00:45'}],
    ['all rooms, none with a timer', 0, {lowest: 0}, {number: 0, name: '', hasTimer: false, remain: ''}],
  ];
  for (const [label, number, options, expected] of rows) {
    assert.deepEqual(await readTimer(fakeRooms([], options), number), {...expected, setMinutes: 15, addMinutes: 2, maxMinutes: 360}, label);
  }
  assert.equal(await readTimer(null, 1), null);
});

test('the timer box: set without a timer, add or remove with one, the error beside the minutes', () => {
  const form = {minutes: '15'};
  const none = text(timerMarkup(host, t, {number: 2, name: '<i>Room 2</i>', hasTimer: false, remain: ''}, form));
  assert.match(none, /<p class="box-subtitle" id="room-timer-room">&#60;i&#62;Room 2&#60;\/i&#62;<\/p>/);
  assert.match(none, /id="room-timer-status" role="status">No time limit</);
  assert.match(none, /<label for="room-timer-minutes">Close the room after<\/label>.*id="room-timer-minutes"[^>]*min="1" max="360"[^>]*value="15"/);
  assert.match(none, /data-box-action="cancel">Cancel<\/button><button type="button" class="button primary" id="room-timer-primary" data-box-action="timer-set">Set timer</);
  assert.doesNotMatch(none, /timer-remove|field-error|aria-invalid/);

  const running = text(timerMarkup(host, t, {number: 1, name: 'Room 1', hasTimer: true, remain: '00:45'}, {minutes: 'x'},
      'Please enter valid timeout value'));
  assert.match(running, /class="box-status running"[^>]*>Time left 00:45</);
  assert.match(running, /<label for="room-timer-minutes">Add<\/label>/);
  assert.match(running, /data-box-action="timer-remove">Remove timer<\/button>.*data-box-action="timer-add">Add time</);
  assert.match(running, /id="room-timer-minutes"[^>]*aria-invalid="true" aria-describedby="room-timer-error"><span class="unit">minutes<\/span><\/div><span class="field-error" id="room-timer-error" role="alert">Please enter valid timeout value</);

  const all = text(timerMarkup(host, t, {number: 0, name: '', hasTimer: true, remain: '00:45'}, form));
  assert.match(all, /The first room closes in 00:45/);
  assert.doesNotMatch(all, /box-subtitle/);
  assert.match(text(timerMarkup(host, t, {number: 0, name: '', hasTimer: false, remain: ''}, form)),
      /Close the rooms after/);
});

test('the timer box\'s actions reach the rooms, and a refusal or an empty field stays in the box', async () => {
  const rows = [
    // label, room, action, minutes typed, answer, calls
    ['set one room', 2, 'timer-set', '1', {done: true}, ['rooms.setRoomTimeout']],
    ['set all rooms', 0, 'timer-set', ' 20 ', {done: true}, ['rooms.setRoomTimeout']],
    ['a time too long', 2, 'timer-set', '361', {error: 'Please enter valid timeout value'}, ['rooms.setRoomTimeout']],
    ['not a number: refused by the rooms', 2, 'timer-set', '1.5', {error: 'Please enter valid timeout value'},
      ['rooms.setRoomTimeout']],
    ['nothing typed', 2, 'timer-set', '  ', {error: 'Enter the minutes.', translate: true}, []],
    ['add time', 1, 'timer-add', '5', {done: true}, ['rooms.addRoomTimeoutMinutes']],
    ['add nothing', 1, 'timer-add', '0', {error: 'Please enter valid timeout value'}, ['rooms.addRoomTimeoutMinutes']],
    ['remove one room\'s', 1, 'timer-remove', '', {done: true}, ['rooms.getRoom', 'room1.removeTimer']],
    ['remove every room\'s', 0, 'timer-remove', '', {done: true}, ['rooms.removeTimer']],
    ['cancel', 1, 'cancel', '', {done: true}, []],
  ];
  for (const [label, number, action, typed, answer, calls] of rows) {
    const log = [];
    assert.deepEqual(await timerAction(fakeRooms(log), number, action, typed), answer, label);
    assert.deepEqual(log, calls, label);
  }
  assert.deepEqual([minutesOf(' 7 '), minutesOf('7a'), minutesOf(''), minutesOf(undefined)], [7, 0, 0, 0]);
});

// A room attendee list of three rows: attendees 7 (in room 1) and 9 (in the
// main room, which the session numbers -1), and a row of another kind.
function fakeList(log, {broken = 0} = {}) {
  const items = [{type: 0, id: 7}, {type: 4, id: 2}, {type: 0, id: 9}];
  const attendees = {
    7: {primaryIdentifier: 'Second <Tester>', conferenceRoom: 1, moveToRoom: () => true},
    9: {primaryIdentifier: 'Third Tester', conferenceRoom: -1, moveToRoom: () => true},
  };
  return fakeObject('list', {
    totalItems: () => items.length, itemAt: (i) => items[i],
    getConferenceAttendee: (id) => {
      if (id === broken) throw new Error('gone');
      return attendees[id] ? fakeObject(`attendee${id}`, attendees[id], log) : undefined;
    },
    setFilter: () => undefined,
  }, log);
}

test('the room\'s management: the attendees read in order, their moves, the name saved trimmed', async () => {
  assert.deepEqual(await readRoomAttendees(fakeList([])),
      [{id: 7, name: 'Second <Tester>', room: 1}, {id: 9, name: 'Third Tester', room: 0}]);
  // A row that cannot be read is left out, not the list.
  assert.deepEqual(await readRoomAttendees(fakeList([], {broken: 7})), [{id: 9, name: 'Third Tester', room: 0}]);
  assert.deepEqual(await readRoomAttendees(null), []);

  const rows = [
    ['rename', {dataset: {}}, {name: '  Design  '}, ['room3.setName'], ['Design']],
    ['move-in', {dataset: {attendee: '9'}}, {}, ['room3.moveAttendees'], [[9]]],
    ['move-out', {dataset: {attendee: '7'}}, {}, ['attendee7.moveToRoom'], [0]],
  ];
  for (const [action, element, form, calls, args] of rows) {
    const log = [];
    const seen = [];
    const rooms = fakeObject('rooms', {getRoom: (n) => fakeObject(`room${n}`, {
      setName: (name) => { seen.push(name); }, moveAttendees: (ids) => { seen.push(ids); }}, log)}, log);
    const list = fakeList(log);
    const moved = [];
    const spy = fakeObject('list', {getConferenceAttendee: (id) => fakeObject(`attendee${id}`, {
      moveToRoom: (room) => { moved.push(room); }}, log)}, log);
    await manageAction({rooms, list: action === 'move-out' ? spy : list}, 3, action, element, form);
    assert.deepEqual(log.filter((l) => calls.includes(l)), calls, action);
    assert.deepEqual(action === 'move-out' ? moved : seen, args, action);
  }
});

test('the room\'s management: the list for each view, and what an empty one says', () => {
  const people = [{id: 7, name: 'Second <Tester>', room: 1}, {id: 9, name: 'Third Tester', room: 2}];
  const names = (n) => `Room ${n}`;
  const inside = text(manageListMarkup(host, t, people, {inRoom: true, search: ''}, names));
  assert.match(inside, /<ul class="box-list" id="manage-room-rows" aria-label="Participants in this room">/);
  assert.match(inside, /<span class="row-name" dir="auto" title="Second &#60;Tester&#62;">Second &#60;Tester&#62;<\/span><\/span><button type="button" class="button small" data-box-action="move-out" data-attendee="7">Move to the main room</);
  assert.doesNotMatch(inside, /row-detail/);
  const outside = text(manageListMarkup(host, t, people, {inRoom: false, search: ''}, names));
  assert.match(outside, /Third Tester<\/span><span class="row-detail">In Room 2<\/span><\/span><button type="button" class="button small" data-box-action="move-in" data-attendee="9">Move here</);

  const empty = [
    [{inRoom: true, search: ''}, 'Nobody is in this room.'],
    [{inRoom: false, search: ''}, 'Everybody is in this room.'],
    [{inRoom: true, search: ' x '}, 'Nobody matches the search.'],
    [{inRoom: false, search: 'x'}, 'Nobody matches the search.'],
  ];
  for (const [form, says] of empty) {
    assert.equal(text(manageListMarkup(host, t, [], form)),
        `<p class="box-empty" id="manage-room-empty" role="status">${says}</p>`, JSON.stringify(form));
  }

  const controls = text(manageControlsMarkup(host, t, {name: 'Room "1"', inRoom: false, search: 'Se'}));
  assert.match(controls, /<label for="manage-room-name">Room name<\/label>.*id="manage-room-name"[^>]*value="Room &#34;1&#34;"/);
  assert.match(controls, /data-box-action="view-in" aria-pressed="false">In this room<\/button><button type="button" class="segment selected" data-box-action="view-out" aria-pressed="true">Other participants</);
  assert.match(controls, /type="search"[^>]*value="Se"/);
});

function fakeMeetingInvite(log, {dialoutAvailable = true, call = {error: '', progress: false}, accepts = true} = {}) {
  const invite = fakeObject('invite', {
    getState: () => ({meeting_access_info: {online_meeting_id: 'https://meet.quorvane.test/hana.host',
      dial_in_number: '+1 212 555 0166', access_code: '669 3124', security_code: ''},
    dialout_available: dialoutAvailable}),
    copyToClipboard: () => undefined, inviteByEmail: () => undefined, copyNumberToClipboard: () => undefined,
    copyAccessCodeToClipboard: () => undefined,
  }, log);
  const numbers = [];
  const dialout = fakeObject('dialout', {
    getState: () => call, isValidNumber: (n) => /^\d{4,15}$/.test(n.replace(/[+() .-]/g, '')),
    dialout: (invited, number) => { numbers.push([invited, number]); return accepts; },
  }, log);
  return {invite, dialout, numbers};
}

test('the invitation box: the details as text, the phone invitation only where offered, its error beside the field', async () => {
  const {invite, dialout} = fakeMeetingInvite([]);
  const model = await readInvite(invite, dialout);
  assert.deepEqual(model, {link: 'https://meet.quorvane.test/hana.host', number: '+1 212 555 0166', accessCode: '669 3124',
    securityCode: '', dialout: true, calling: false, callError: ''});
  const html = text(inviteMarkup(host, t, model, {number: '555'}));
  assert.match(html, /id="invite-link" aria-labelledby="invite-link-label">https:\/\/meet\.quorvane\.test\/hana\.host<\/span><\/div>/);
  assert.match(html, /id="invite-number"[^>]*>\+1 212 555 0166<\/span><button type="button" class="button small" data-box-action="copy-number"/);
  assert.doesNotMatch(html, /invite-security-code/);
  assert.match(html, /<label for="invite-phone-number">Invite by phone number<\/label><div class="box-field-line"><span class="phone-field"><span class="phone-code">\+1<\/span><input type="tel" id="invite-phone-number"[^>]*value="555"><\/span><button type="button" class="button" id="invite-call" data-box-action="call">Call</);
  assert.doesNotMatch(html, /field-error/);

  const rows = [
    ['the form\'s own check', {error: 'Enter a phone number.'}, {}, 'Enter a phone number.'],
    ['the dial-out\'s refusal', {}, {callError: 'Dialout is in progress'}, 'Dialout is in progress'],
  ];
  for (const [label, form, extra, error] of rows) {
    const wrong = text(inviteMarkup(host, t, {...model, ...extra}, form));
    assert.match(wrong, /id="invite-phone-number"[^>]*aria-invalid="true" aria-describedby="invite-phone-number-error">/, label);
    assert.match(wrong, new RegExp(`<span class="field-error" id="invite-phone-number-error" role="alert">${
      error.replace('.', '\\.')}</span>`), label);
  }
  const calling = text(inviteMarkup(host, t, {...model, calling: true}, {number: '5550100'}));
  assert.match(calling, /value="5550100" disabled><\/span><button type="button" class="button" id="invite-call" data-box-action="call" disabled aria-busy="true">Calling…</);

  // Not offered (or no dial-out object): no field.
  const {invite: closed} = fakeMeetingInvite([], {dialoutAvailable: false});
  assert.doesNotMatch(text(inviteMarkup(host, t, await readInvite(closed, dialout))), /invite-phone/);
  assert.doesNotMatch(text(inviteMarkup(host, t, await readInvite(invite, null))), /invite-phone/);
  assert.equal(await readInvite(null, dialout), null);
});

test('the invitation box\'s actions: copies, mail, and the phone invitation with "+1" before the digits', async () => {
  const model = {number: '+1 212 555 0166'};
  const rows = [
    ['copy-invitation', '', {}, ['invite.copyToClipboard'], []],
    ['email', '', {}, ['invite.inviteByEmail'], []],
    ['copy-number', '', {note: 'Number copied'}, ['invite.copyNumberToClipboard'], []],
    ['copy-access-code', '', {note: 'Access code copied'}, ['invite.copyAccessCodeToClipboard'], []],
    ['call', '  ', {error: 'Enter a phone number.', refocus: true}, [], []],
    ['call', '12', {error: 'Phone number is not valid', refocus: true}, ['dialout.isValidNumber'], []],
    ['call', '(212) 555-0199', {}, ['dialout.isValidNumber', 'dialout.dialout'], [[true, '+1 (212) 555-0199']]],
    ['call', '+44 20 7946 0000', {}, ['dialout.isValidNumber', 'dialout.dialout'], [[true, '+44 20 7946 0000']]],
    ['close', '', {close: true}, [], []],
  ];
  for (const [action, typed, answer, calls, dialled] of rows) {
    const log = [];
    const {invite, dialout, numbers} = fakeMeetingInvite(log);
    assert.deepEqual(await inviteAction({invite, dialout}, action, model, typed), answer, `${action} ${typed}`);
    assert.deepEqual(log, calls, `${action} ${typed}`);
    assert.deepEqual(numbers, dialled, `${action} ${typed}`);
  }
  // A refused call keeps the field to be corrected; its text is the dial-out's.
  const {invite, dialout} = fakeMeetingInvite([], {accepts: false});
  assert.deepEqual(await inviteAction({invite, dialout}, 'call', model, '2125550199'), {refocus: true});
});

test('the bubbles: each shown one with its close button, the waiting list still pressable', () => {
  const rows = [
    ['none', {}, []],
    ['muted', {audioBubble: {muteShown: true, videoShown: true}}, ['bubble-mute']],
    ['the camera', {audioBubble: {muteShown: false, videoShown: true}}, ['bubble-video']],
    ['Q&A and the security code', {qaBubbleShown: true, securityCodeBubbleShown: true},
      ['bubble-qa', 'bubble-security-code']],
    ['an upload on its way', {uploadBubble: {uploadProgress: true, uploadSuccess: false}}, ['bubble-upload']],
    ['an upload arrived', {uploadBubble: {uploadProgress: false, uploadSuccess: true}}, ['bubble-upload']],
    ['no upload', {uploadBubble: {uploadProgress: false, uploadSuccess: false}}, []],
  ];
  for (const [label, state, ids] of rows) assert.deepEqual(shownBubbles(state).map((b) => b.id), ids, label);
  assert.deepEqual(shownBubbles(undefined), []);

  const html = text(bubblesMarkup(host, t, {audioBubble: {muteShown: true}, securityCodeBubbleShown: true,
    waitingListBubbleShown: true, waitingListBubbleMessage: '<b>Sam</b> is waiting in the Meeting lobby.'}));
  assert.match(html, /id="bubble-mute" role="status" data-bubble="audio"><span class="bubble-text">You are muted\.[^<]*<\/span><button type="button" class="bubble-close" data-action="bubble-close" data-bubble="audio" aria-label="Close"/);
  assert.match(html, /id="bubble-security-code" role="status" data-bubble="security-code">.*data-action="bubble-close" data-bubble="security-code"/);
  assert.match(html, /data-action="bubble-press" data-bubble="waiting-list">&#60;b&#62;Sam&#60;\/b&#62; is waiting/);
  assert.equal((html.match(/data-action="bubble-press"/g) || []).length, 1);
  // An upload under way says so and has no close; the one that arrived is
  // closed as the others.
  const uploading = text(bubblesMarkup(host, t, {uploadBubble: {uploadProgress: true, uploadSuccess: true}}));
  assert.match(uploading, /id="bubble-upload" role="status" data-bubble="upload-status" aria-busy="true">.*Uploading your file…/);
  assert.doesNotMatch(uploading, /bubble-close|has been uploaded/);
  const uploaded = text(bubblesMarkup(host, t, {uploadBubble: {uploadSuccess: true}}));
  assert.match(uploaded, /Your file has been uploaded\.<\/span><button type="button" class="bubble-close" data-action="bubble-close" data-bubble="upload-status"/);
});

test('the invitation box rings the contacts ticked into the meeting, by their user ids', async () => {
  const log = [];
  const contacts = fakeObject('contacts', {all: () => [
    {id: 12, name: 'Zoe Zed', type: 'user'}, {id: 7, name: '', email: 'al@example.test'}, {id: 1, name: 'Me', isSelf: true},
    {id: 9, name: 'Gone', isRemoved: true}, {id: 'p1', display_name: 'Phone', type: 'phone'}, null]}, log);
  const rows = await readInviteContacts(contacts);
  assert.deepEqual(rows, [{id: '7', name: 'al@example.test'}, {id: '12', name: 'Zoe Zed'}]);
  assert.deepEqual(await readInviteContacts(null), []);
  const none = text(inviteContactsMarkup(host, t, rows));
  assert.match(none, /id="invite-contacts" data-box-action="invite-contacts" disabled>/);
  const picked = text(inviteContactsMarkup(host, t, [...rows, {id: '3', name: '<i>x</i>'}], new Set(['12'])));
  assert.match(picked, /id="invite-contact-12" name="invite-contact" value="12" checked><span>Zoe Zed</);
  assert.match(picked, /<span>&#60;i&#62;x&#60;\/i&#62;<\/span>/);
  assert.doesNotMatch(picked, /data-box-action="invite-contacts" disabled/);
  assert.match(text(inviteContactsMarkup(host, t, [])), /No contacts to invite/);
  const invite = fakeObject('invite', {inviteToMeeting: (ids) => log.push(['invite', ids])}, log);
  log.length = 0;
  assert.deepEqual(await inviteAction({invite}, 'invite-contacts', {picked: new Set(['12', '7', 'x'])}), {note: 'Invitation sent',
    sent: true});
  assert.deepEqual(log.filter(Array.isArray), [['invite', ['12', '7']]]);
  assert.deepEqual(await inviteAction({invite}, 'invite-contacts', {picked: new Set()}), {});
  assert.equal(log.filter(Array.isArray).length, 1);
  // The box lists them beside the access details.
  assert.match(text(inviteMarkup(host, t, {link: 'l', contacts: rows})), /id="invite-contact-list"/);
});

test('a box with a page: another object is another box; Escape closes it and Tab stays inside', () => {
  const timer = {type: 'room_timer', commonBoxType: 'ok', message: '', object_id: 1};
  assert.equal(sameBox(timer, {...timer}), true);
  assert.equal(sameBox(timer, {...timer, object_id: 2}), false);
  assert.equal(sameBox({...timer, type: 'common'}, {...timer, type: 'common', object_id: 2}), true);
  const rows = [
    [{key: 'Escape'}, {count: 4, index: 1}, {answer: 'cancel'}],
    [{key: 'Tab'}, {count: 4, index: 3}, {focus: 0}],
    [{key: 'Tab', shiftKey: true}, {count: 4, index: 0}, {focus: 3}],
    [{key: 'Tab'}, {count: 4, index: -1}, {focus: 0}],
    [{key: 'Enter'}, {count: 4, index: 1}, null],
    [{key: 'Tab'}, {count: 0, index: -1}, null],
  ];
  for (const [event, focus, expected] of rows) {
    assert.deepEqual(pageKeyAction(event, focus), expected, JSON.stringify([event, focus]));
  }
});
