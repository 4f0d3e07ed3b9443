// The two boxes of the breakout rooms: the room timer ("room_timer": set a
// closing timer, add time to it or remove it, for one room or, with room 0,
// for every open room) and the room's management ("manage_room": its name,
// who is in it and who can be brought in, with a search, and the moves).
// The box's object id is the room's number.
//
// No DOM at import: the makers are handed to the modal box, which gives
// them the element to draw into; the markup and the actions are plain
// functions over the rooms objects. Outside texts (room and attendee
// names) go through host.html, so they stay text.

import {actionButton, boxTexts, follow, report, setTitle} from './boxpage.js';
import {redraw} from './view.js';

export const ROOM_BOX_TEXTS = Object.freeze([
  'Room timer', 'Timer for all rooms', 'Time left %1%', 'The first room closes in %1%', 'No time limit',
  'Close the room after', 'Close the rooms after', 'Add', 'minutes', 'Set timer', 'Add time', 'Remove timer',
  'Cancel', 'Close', 'Manage %1%', 'Room name', 'Save name', 'Leave it empty for the default name.',
  'In this room', 'Other participants', 'Search by name', 'Move here', 'Move to the main room',
  'Nobody is in this room.', 'Everybody is in this room.', 'Nobody matches the search.', 'In %1%',
  'Participants in this room', 'Participants outside this room', 'Enter the minutes.',
]);

function format(text, ...args) {
  return args.reduce((s, a, i) => s.split(`%${i + 1}%`).join(String(a)), text);
}

// The minutes typed: a whole number, else 0 (which the rooms object refuses
// beside the field).
export function minutesOf(text) {
  return /^\s*\d+\s*$/.test(String(text ?? '')) ? Number(text) : 0;
}

// ---- the timer ---------------------------------------------------------------

// What the timer box shows of room number (0: every open room): its name,
// whether a timer runs and the time left (for room 0, the room that closes
// first), and the minutes the form starts from.
export async function readTimer(rooms, number) {
  if (!rooms) return null;
  const config = (await rooms.getDefaultOpenRoomsConfiguration()) || {};
  const start = {setMinutes: Number(config.timeout) || 15, addMinutes: Number(config.default_add_timeout) || 2,
    maxMinutes: Number(await rooms.maxRoomTime) || 360};
  if (number > 0) {
    const room = await rooms.getRoom(number);
    if (!room) return null;
    const [name, hasTimer, remain] = await Promise.all([room.name, room.hasTimer, room.remainTimeFormatted]);
    return {number, name: String(name ?? ''), hasTimer: Boolean(hasTimer), remain: String(remain ?? ''), ...start};
  }
  const first = await rooms.lowestTimeRemainRoom;
  return {number: 0, name: '', hasTimer: Boolean(first), remain: first ? String((await first.remainTimeFormatted) ?? '') : '',
    ...start};
}

// form: {minutes} as typed; error: beside the minutes.
export function timerMarkup(host, t, model, form, error = '') {
  const all = model.number === 0;
  const status = !model.hasTimer ? t('No time limit')
    : format(t(all ? 'The first room closes in %1%' : 'Time left %1%'), model.remain);
  const label = model.hasTimer ? t('Add') : t(all ? 'Close the rooms after' : 'Close the room after');
  const described = error ? host.html` aria-invalid="true" aria-describedby="room-timer-error"` : '';
  const primary = model.hasTimer ? 'timer-add' : 'timer-set';
  return host.html`${model.name ? host.html`<p class="box-subtitle" id="room-timer-room">${model.name}</p>` : ''}<p class="box-status${
    model.hasTimer ? ' running' : ''}" id="room-timer-status" role="status">${status}</p><div class="box-field"><label for="room-timer-minutes">${
    label}</label><div class="box-field-line"><input type="number" id="room-timer-minutes" name="minutes" min="1" max="${model.maxMinutes || 360}" step="1" value="${
    form.minutes}" data-autofocus${described}><span class="unit">${t('minutes')}</span></div>${
    error ? host.html`<span class="field-error" id="room-timer-error" role="alert">${error}</span>` : ''}</div><div class="modal-buttons">${
    model.hasTimer ? host.html`<button type="button" class="button danger" data-box-action="timer-remove">${t('Remove timer')}</button>` : ''}<button type="button" class="button" data-box-action="cancel">${
    t('Cancel')}</button><button type="button" class="button primary" id="room-timer-primary" data-box-action="${primary}">${
    t(model.hasTimer ? 'Add time' : 'Set timer')}</button></div>`;
}

// Carries out a timer action; answers {error} to stay with the text beside
// the field, or {done: true} when the box has done its work.
export async function timerAction(rooms, number, action, minutesText) {
  const minutes = minutesOf(minutesText);
  const fieldError = (result) => (result && result.valid === false ? String(result.fields?.timeout || '') : '');
  if (action === 'timer-set' || action === 'timer-add') {
    if (!String(minutesText ?? '').trim()) return {error: 'Enter the minutes.', translate: true};
    const result = action === 'timer-set' ? await rooms.setRoomTimeout(number, minutes)
      : await rooms.addRoomTimeoutMinutes(number, minutes);
    const error = fieldError(result);
    return error ? {error} : {done: true};
  }
  if (action === 'timer-remove') {
    if (number > 0) await (await rooms.getRoom(number))?.removeTimer();
    else await rooms.removeTimer();
    return {done: true};
  }
  return {done: action === 'cancel'};
}

// The timer box. getRooms(): the meeting's rooms object.
export function roomTimerPage({getRooms}) {
  return ({box, doc, host, t, body, answer}) => {
    const number = Math.max(0, Math.min(9, Number(box.object_id) || 0));
    const texts = boxTexts(t, ROOM_BOX_TEXTS);
    const tr = texts.tr;
    let model = null;
    let form = null;
    let error = '';
    let stopped = false;
    let busy = false;

    async function render() {
      await texts.load();
      const rooms = await getRooms();
      const next = await readTimer(rooms, number);
      if (stopped) return;
      if (!next) {
        answer('cancel');
        return;
      }
      // A timer that starts or ends meanwhile changes what the field means.
      if (!form || !model || model.hasTimer !== next.hasTimer) {
        form = {minutes: String(next.hasTimer ? next.addMinutes : next.setMinutes)};
        error = '';
      }
      model = next;
      redraw(doc, body, timerMarkup(host, tr, model, form, error));
    }

    async function act(action) {
      if (busy) return;
      busy = true;
      try {
        const field = body.querySelector('#room-timer-minutes');
        if (field) form.minutes = field.value;
        const result = await timerAction(await getRooms(), number, action, form.minutes);
        if (stopped) return;
        if (result.done) {
          answer(action === 'cancel' ? 'cancel' : 'ok');
          return;
        }
        error = result.translate ? tr(result.error) : result.error || '';
        await render();
        body.querySelector('#room-timer-minutes')?.focus();
      } finally {
        busy = false;
      }
    }

    const refresh = () => { if (!stopped) render().catch(report); };
    const unfollow = follow(host, {'room-change': refresh, 'rooms-change': refresh});
    return {
      async render() {
        await render();
        setTitle(doc, tr(number === 0 ? 'Timer for all rooms' : 'Room timer'));
      },
      onClick(e) {
        const button = actionButton(e);
        if (button) act(button.dataset.boxAction).catch(report);
      },
      onKey(e) {
        if (e.key !== 'Enter' || e.target?.id !== 'room-timer-minutes') return false;
        e.preventDefault();
        act(model?.hasTimer ? 'timer-add' : 'timer-set').catch(report);
        return true;
      },
      stop() {
        stopped = true;
        unfollow();
      },
    };
  };
}

// ---- the room's management ---------------------------------------------------

// The list's attendees, in its order: {id, name, room} (room: the number of
// the room each is in). A row that cannot be read is left out.
export async function readRoomAttendees(list) {
  if (!list) return [];
  const total = Number(await list.totalItems()) || 0;
  const items = await Promise.all(Array.from({length: total}, (_, i) => list.itemAt(i)));
  const rows = await Promise.all(items.filter((item) => item && item.type === 0).map(async (item) => {
    try {
      const attendee = await list.getConferenceAttendee(item.id);
      if (!attendee) return null;
      const [name, room] = await Promise.all([attendee.primaryIdentifier, attendee.conferenceRoom]);
      // Outside the breakout rooms (the main room) the session may say -1.
      const number = Number(room) || 0;
      return {id: Number(item.id), name: String(name ?? ''), room: number >= 1 && number <= 9 ? number : 0};
    } catch {
      return null;
    }
  }));
  return rows.filter(Boolean);
}

// The controls above the list: the name, the two views, the search.
// form: {name, inRoom, search}.
export function manageControlsMarkup(host, t, form) {
  const view = (inRoom, label) => host.html`<button type="button" class="segment${form.inRoom === inRoom ? ' selected' : ''}" data-box-action="${
    inRoom ? 'view-in' : 'view-out'}" aria-pressed="${String(form.inRoom === inRoom)}">${label}</button>`;
  return host.html`<div class="box-field"><label for="manage-room-name">${t('Room name')}</label><div class="box-field-line"><input type="text" id="manage-room-name" name="room-name" maxlength="64" value="${
    form.name}" aria-describedby="manage-room-name-hint"><button type="button" class="button" data-box-action="rename">${
    t('Save name')}</button></div><span class="field-hint" id="manage-room-name-hint">${
    t('Leave it empty for the default name.')}</span></div><div class="segments" role="group">${
    view(true, t('In this room'))}${
    view(false, t('Other participants'))}</div><input type="search" class="box-search" id="manage-room-search" name="search" placeholder="${
    t('Search by name')}" aria-label="${t('Search by name')}" aria-controls="manage-room-list" value="${form.search}">`;
}

// The list: each attendee with the move that fits the view; roomName(n):
// the name of room n.
export function manageListMarkup(host, t, rows, form, roomName = (n) => String(n)) {
  const label = t(form.inRoom ? 'Participants in this room' : 'Participants outside this room');
  if (!rows.length) {
    const empty = form.search.trim() ? 'Nobody matches the search.'
      : form.inRoom ? 'Nobody is in this room.' : 'Everybody is in this room.';
    return host.html`<p class="box-empty" id="manage-room-empty" role="status">${t(empty)}</p>`;
  }
  return host.html`<ul class="box-list" id="manage-room-rows" aria-label="${label}">${rows.map((r) => host.html`<li class="box-row" data-attendee="${
    r.id}"><span class="row-text"><span class="row-name" dir="auto" title="${r.name}">${r.name}</span>${form.inRoom ? ''
    : host.html`<span class="row-detail">${format(t('In %1%'), roomName(r.room))}</span>`}</span><button type="button" class="button small" data-box-action="${
    form.inRoom ? 'move-out' : 'move-in'}" data-attendee="${r.id}">${t(form.inRoom ? 'Move to the main room' : 'Move here')}</button></li>`)}</ul>`;
}

// Carries out a management action for room number. form as above.
export async function manageAction({rooms, list}, number, action, element, form) {
  const room = rooms ? await rooms.getRoom(number) : null;
  switch (action) {
    case 'rename': return void await room?.setName(String(form.name ?? '').trim());
    case 'move-in': return void await room?.moveAttendees([Number(element?.dataset?.attendee) || 0]);
    case 'move-out': {
      const attendee = list ? await list.getConferenceAttendee(Number(element?.dataset?.attendee) || 0) : null;
      return void await attendee?.moveToRoom(0);
    }
    default: return undefined;
  }
}

// The management box. getMeeting(): the meeting object.
export function manageRoomPage({getMeeting}) {
  return ({box, doc, host, t, body, answer}) => {
    const number = Math.max(0, Math.min(9, Number(box.object_id) || 0));
    const texts = boxTexts(t, ROOM_BOX_TEXTS);
    const tr = texts.tr;
    let form = null;
    let stopped = false;
    const objects = async () => {
      const meeting = await getMeeting();
      const [rooms, attendeeList] = meeting ? await Promise.all([meeting.rooms, meeting.attendeeList]) : [];
      return {rooms, list: attendeeList ? await attendeeList.getRoomAttendeeList() : null};
    };

    // The name of each room, for the rows outside this one.
    async function roomNames(rooms) {
      const names = new Map();
      await Promise.all(Array.from({length: 10}, async (_, n) => {
        const room = rooms ? await rooms.getRoom(n) : null;
        if (room) names.set(n, String((await room.name) ?? ''));
      }));
      return names;
    }

    async function drawList() {
      const {rooms, list} = await objects();
      const [rows, names] = await Promise.all([readRoomAttendees(list), roomNames(rooms)]);
      if (stopped) return;
      setTitle(doc, format(tr('Manage %1%'), names.get(number) || ''));
      const part = body.querySelector('#manage-room-list');
      if (part) redraw(doc, part, manageListMarkup(host, tr, rows, form, (n) => names.get(n) ?? String(n)));
    }

    // The controls are drawn when the view changes only: the name and the
    // search keep what is being typed.
    async function drawAll() {
      const {list} = await objects();
      if (stopped) return;
      await list?.setFilter({name: form.search, in_room: form.inRoom});
      body.innerHTML = host.html`<div class="manage-controls" id="manage-room-controls">${
        manageControlsMarkup(host, tr, form)}</div><div class="manage-list" id="manage-room-list" aria-live="polite"></div><div class="modal-buttons"><button type="button" class="button primary" data-box-action="close">${
        tr('Close')}</button></div>`;
      await drawList();
    }

    async function act(action, element) {
      if (action === 'close') return answer('ok');
      if (action === 'view-in' || action === 'view-out') {
        const inRoom = action === 'view-in';
        if (form.inRoom === inRoom) return undefined;
        form.inRoom = inRoom;
        await drawAll();
        body.querySelector(`[data-box-action="${action}"]`)?.focus();
        return undefined;
      }
      const name = body.querySelector('#manage-room-name');
      if (name) form.name = name.value;
      await manageAction(await objects(), number, action, element, form);
      return drawList();
    }

    const refresh = () => { if (!stopped && form) drawList().catch(report); };
    let searchRun = Promise.resolve();
    function onInput(e) {
      if (stopped || e.target?.id !== 'manage-room-search') return;
      form.search = e.target.value;
      // The list answers with "room-attendees-change" once filtered.
      searchRun = searchRun.then(async () => (await objects()).list?.setFilter({name: form.search, in_room: form.inRoom}))
        .catch(report);
    }
    const unfollow = follow(host, {'room-attendees-change': refresh, 'room-change': refresh, 'rooms-change': refresh});
    body.addEventListener('input', onInput);
    return {
      async render() {
        await texts.load();
        const {rooms} = await objects();
        const room = rooms ? await rooms.getRoom(number) : null;
        form = {name: room ? String((await room.name) ?? '') : '', inRoom: true, search: ''};
        await drawAll();
      },
      onClick(e) {
        const button = actionButton(e);
        if (button) act(button.dataset.boxAction, button).catch(report);
      },
      onKey(e) {
        if (e.key !== 'Enter') return false;
        if (e.target?.id === 'manage-room-name') {
          e.preventDefault();
          act('rename').catch(report);
          return true;
        }
        // Enter in the search field keeps the box open.
        if (e.target?.id === 'manage-room-search') {
          e.preventDefault();
          return true;
        }
        return false;
      },
      stop() {
        stopped = true;
        unfollow();
        body.removeEventListener('input', onInput);
      },
    };
  };
}
