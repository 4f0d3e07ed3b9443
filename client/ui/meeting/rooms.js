// Breakout rooms in the meeting screen: the host's section of the side panel
// (the set-up form, the progress of the assignment, the open rooms with
// their time left, Join, Timer (its box sets, adds and removes), Manage and
// Close, then the timer of all rooms and Close all) and the banner
// of the room the local user is in.
//
// No DOM at import: the meeting view reads the model through readRooms,
// draws roomsMarkup into the panel and bannerMarkup above the stage, and
// hands the clicks to roomsAction. Outside texts (room names) go through
// host.html, so they stay text.

export const ROOMS_TEXTS = Object.freeze([
  'Breakout rooms', 'Rooms', 'Number of rooms', 'Close rooms after', 'minutes', 'Let participants switch rooms',
  'Assign participants at random', 'Open rooms', '%1% participants, about %2% per room',
  '1 participant, about %2% per room', 'Assigning participants…',
  '%1% of %2%', 'Cancel', 'Join', 'Close', 'Close all rooms', 'Time left %1%', 'Main Room',
  'You are in %1%', 'Back to the main room', '%1% in the room', 'Room timer', 'No time limit', 'Timer', 'Manage',
  'Set the timer of %1%', 'Manage %1%', 'Timer for all rooms', 'Add room', 'Let attendees switch rooms',
  'Switch rooms',
]);

function format(text, ...args) {
  return args.reduce((s, a, i) => s.split(`%${i + 1}%`).join(String(a)), text);
}

// The form's starting values from the stored configuration.
export function formFromConfiguration(config = {}) {
  return {
    nrooms: String(config.nrooms ?? 4),
    has_timeout: Boolean(config.has_timeout),
    timeout: String(config.timeout ?? 15),
    allow_switch: Boolean(config.allow_switch),
    assign_participants: config.assign_participants !== false,
    default_add_timeout: Number(config.default_add_timeout) || 2,
  };
}

// The number of rooms the form proposes while the host has not chosen one:
// the stored number, but no more rooms than participants to place in them,
// and one at least.
export function proposedRoomCount(stored, participants) {
  const n = Number(stored) > 0 ? Number(stored) : 4;
  const p = Number(participants);
  return String(Number.isInteger(p) && p >= 0 ? Math.max(1, Math.min(n, p)) : n);
}

// What openRooms is given: numbers as numbers, a field that is not one as
// itself (the rooms object reads it as 0 and says so beside the field).
export function configurationOf(form) {
  const number = (text) => (/^\s*\d+\s*$/.test(String(text)) ? Number(text) : String(text));
  return {
    has_timeout: form.has_timeout ? 1 : 0, timeout: number(form.timeout), nrooms: number(form.nrooms),
    allow_switch: form.allow_switch ? 1 : 0, assign_participants: form.assign_participants ? 1 : 0,
    default_add_timeout: form.default_add_timeout,
  };
}

async function readRoom(room) {
  if (!room) return null;
  const [id, name, count, hasTimer, remain, isMyRoom, isMainRoom] = await Promise.all([
    room.id, room.name, room.count, room.hasTimer, room.remainTimeFormatted, room.isMyRoom, room.isMainRoom]);
  return {id: Number(id) || 0, name: String(name ?? ''), count: Number(count) || 0, hasTimer: Boolean(hasTimer),
    remain: String(remain ?? ''), mine: Boolean(isMyRoom), main: isMainRoom === true};
}

// The rooms as the screen shows them; statFor: the room count whose figures
// the form shows (none: no figures read); hosting: the host's section is
// drawn (whether another room may be added, whether attendees may switch).
export async function readRooms(rooms, {statFor, hosting = false} = {}) {
  if (!rooms) return null;
  const [opening, opened, myRoom, canAddNew] = await Promise.all([rooms.opening, rooms.openedRooms, rooms.myRoom,
    rooms.canAddNew]);
  if (opened === undefined) return null;
  const numbers = Array.isArray(opened) ? opened.map(Number) : [];
  const list = await Promise.all(numbers.map(async (n) => readRoom(await rooms.getRoom(n))));
  const stat = statFor !== undefined ? await rooms.calcOpenRoomsStat(Number(statFor) || 0) : undefined;
  return {
    opening: opening && opening.progress ? {complete: Number(opening.complete) || 0, total: Number(opening.total) || 0}
      : null,
    rooms: list.filter(Boolean),
    mine: await readRoom(myRoom),
    canAddNew: canAddNew === true,
    allowSwitch: hosting && list.length > 0 ? Boolean((await rooms.getDefaultOpenRoomsConfiguration())?.allow_switch)
      : false,
    stat: stat ? {participants: Number(stat.participnats) || 0, perRoom: Number(stat.participants_per_room) || 0}
      : null,
  };
}

function fieldError(host, id, message) {
  return message ? host.html`<span class="field-error" id="${id}" role="alert">${message}</span>` : '';
}

// The set-up form; errors: {nrooms, timeout} beside their fields.
export function setupMarkup(host, t, form, stat, errors = {}) {
  const figures = !stat ? '' : format(t(stat.participants === 1 ? '1 participant, about %2% per room'
    : '%1% participants, about %2% per room'), stat.participants, stat.perRoom);
  const described = (id, error) => (error ? host.html` aria-invalid="true" aria-describedby="${id}"` : '');
  return host.html`<div class="rooms-setup" id="rooms-setup" role="group" aria-labelledby="rooms-title"><div class="form-row"><label for="rooms-count">${
    t('Number of rooms')}</label><input type="number" id="rooms-count" name="rooms-nrooms" min="1" max="9" step="1" value="${
    form.nrooms}"${described('rooms-count-error', errors.nrooms)}>${fieldError(host, 'rooms-count-error', errors.nrooms)}</div><p class="rooms-figures" id="rooms-figures">${
    figures}</p><div class="form-row check"><input type="checkbox" id="rooms-has-timeout" name="rooms-has_timeout"${
    form.has_timeout ? host.html` checked` : ''}><label for="rooms-has-timeout">${t('Close rooms after')}</label><input type="number" id="rooms-timeout" name="rooms-timeout" min="1" max="360" step="1" value="${
    form.timeout}" aria-label="${t('minutes')}"${form.has_timeout ? '' : host.html` disabled`}${
    described('rooms-timeout-error', errors.timeout)}><span class="unit">${t('minutes')}</span>${
    fieldError(host, 'rooms-timeout-error', errors.timeout)}</div><div class="form-row check"><input type="checkbox" id="rooms-switch" name="rooms-allow_switch"${
    form.allow_switch ? host.html` checked` : ''}><label for="rooms-switch">${t('Let participants switch rooms')}</label></div><div class="form-row check"><input type="checkbox" id="rooms-assign" name="rooms-assign_participants"${
    form.assign_participants ? host.html` checked` : ''}><label for="rooms-assign">${
    t('Assign participants at random')}</label></div><div class="form-buttons"><button type="button" class="button primary" id="rooms-open" data-action="rooms-open">${
    t('Open rooms')}</button></div></div>`;
}

export function progressMarkup(host, t, opening) {
  return host.html`<div class="rooms-progress" role="status"><p>${t('Assigning participants…')}</p><progress id="rooms-progress" max="${
    opening.total}" value="${opening.complete}">${format(t('%1% of %2%'), opening.complete, opening.total)}</progress><span class="rooms-progress-count">${
    format(t('%1% of %2%'), opening.complete, opening.total)}</span><button type="button" class="button small" data-action="rooms-cancel">${
    t('Cancel')}</button></div>`;
}

function roomRowMarkup(host, t, room) {
  const time = room.hasTimer ? format(t('Time left %1%'), room.remain) : t('No time limit');
  return host.html`<li class="room-row${room.mine ? ' mine' : ''}" data-room="${room.id}"><span class="row-text"><span class="row-name" dir="auto" title="${
    room.name}">${room.name}</span><span class="row-role"><span class="room-count">${
    format(t('%1% in the room'), room.count)}</span> · <span class="room-time${room.hasTimer ? ' running' : ''}">${
    time}</span></span></span><span class="row-actions"><button type="button" class="button small" data-action="room-join" data-room="${
    room.id}"${room.mine ? host.html` disabled` : ''}>${t('Join')}</button><button type="button" class="button small" data-action="room-timer" data-room="${
    room.id}" aria-label="${format(t('Set the timer of %1%'), room.name)}">${t('Timer')}</button><button type="button" class="button small" data-action="room-manage" data-room="${
    room.id}" aria-label="${format(t('Manage %1%'), room.name)}">${t('Manage')}</button>${room.main ? '' : host.html`<button type="button" class="button small danger" data-action="room-close" data-room="${
    room.id}">${t('Close')}</button>`}</span></li>`;
}

// The host's section: the set-up form while no room is open, the progress
// while attendees are being assigned, else the open rooms.
export function roomsMarkup(host, t, model, form, errors = {}) {
  if (!model) return host.html``;
  const body = model.opening ? progressMarkup(host, t, model.opening)
    : model.rooms.length === 0 ? setupMarkup(host, t, form, model.stat, errors)
      : host.html`<ul class="room-list" id="room-list" aria-label="${t('Rooms')}">${
        model.rooms.map((r) => roomRowMarkup(host, t, r))}</ul><div class="form-row check"><input type="checkbox" id="rooms-allow-switch" name="rooms-allow-switch"${
        model.allowSwitch ? host.html` checked` : ''}><label for="rooms-allow-switch">${t('Let attendees switch rooms')}</label></div><div class="form-buttons"><button type="button" class="button small" id="rooms-add" data-action="rooms-add"${
        model.canAddNew ? '' : host.html` disabled`}>${t('Add room')}</button><button type="button" class="button small" data-action="rooms-timer-all">${
        t('Timer for all rooms')}</button><button type="button" class="button small danger" data-action="rooms-close-all">${
        t('Close all rooms')}</button></div>`;
  return host.html`<section class="rooms-section" aria-labelledby="rooms-title"><h3 class="rooms-title" id="rooms-title">${
    t('Breakout rooms')} <span class="panel-count">${model.rooms.length}</span></h3>${body}</section>`;
}

// The open rooms for an attendee who may switch rooms: Join on each but
// the own.
export function switchRoomsMarkup(host, t, model) {
  if (!model || model.rooms.length === 0) return host.html``;
  return host.html`<section class="rooms-section" aria-labelledby="rooms-switch-title"><h3 class="rooms-title" id="rooms-switch-title">${
    t('Switch rooms')}</h3><ul class="room-list" id="room-switch-list">${model.rooms.map((room) => host.html`<li class="room-row${
    room.mine ? ' mine' : ''}" data-room="${room.id}"><span class="row-text"><span class="row-name" dir="auto" title="${room.name}">${
    room.name}</span><span class="row-role">${format(t('%1% in the room'), room.count)}</span></span><span class="row-actions"><button type="button" class="button small" data-action="room-join" data-room="${
    room.id}" aria-label="${t('Join')} ${room.name}"${room.mine ? host.html` disabled` : ''}>${t('Join')}</button></span></li>`)}</ul></section>`;
}

// The banner of the local user's breakout room: its name, its time left,
// and the way back to the main room; empty in the main room.
export function bannerMarkup(host, t, mine) {
  if (!mine || mine.id <= 0) return host.html``;
  return host.html`<div class="room-banner" id="room-banner" role="status"><span class="room-banner-name">${
    format(t('You are in %1%'), mine.name)}</span>${mine.hasTimer
    ? host.html`<span class="room-banner-time">${format(t('Time left %1%'), mine.remain)}</span>` : ''}<button type="button" class="button small" data-action="room-back">${
    t('Back to the main room')}</button></div>`;
}

// Reads a changed field of the form into form; answers whether it was one.
export function formInput(form, target) {
  const name = String(target?.name || '');
  if (!name.startsWith('rooms-')) return false;
  const key = name.slice(6);
  if (!(key in form)) return false;
  form[key] = target.type === 'checkbox' ? Boolean(target.checked) : String(target.value);
  return true;
}

// Carries out a rooms action on the rooms object; answers the validation
// errors of an opening ({} when none), or undefined for other actions.
export async function roomsAction(rooms, action, element, form) {
  if (!rooms) return undefined;
  const room = async () => rooms.getRoom(Number(element?.dataset?.room) || 0);
  switch (action) {
    case 'rooms-open': {
      const result = await rooms.openRooms(configurationOf(form));
      return result && result.valid === false ? {...result.fields} : {};
    }
    case 'rooms-cancel': return void await rooms.cancelOpenRooms();
    case 'rooms-close-all': return void await rooms.closeAllRooms();
    case 'room-join': return void await (await room())?.joinMe();
    case 'room-close': return void await (await room())?.close();
    case 'room-back': return void await (await rooms.getRoom(0))?.joinMe();
    case 'room-timer': return void await (await room())?.showTimerDialog();
    case 'room-manage': return void await (await room())?.showManageRoomDialog();
    case 'rooms-timer-all': return void await rooms.manageTimer();
    case 'rooms-add': return void await rooms.addNewRoom();
    default: return undefined;
  }
}

export const ROOMS_ACTIONS = Object.freeze(['rooms-open', 'rooms-cancel', 'rooms-close-all', 'room-join',
  'room-close', 'room-back', 'room-timer', 'room-manage', 'rooms-timer-all', 'rooms-add']);

// Whether attendees may switch rooms, from the host's check box.
export async function roomsSwitchInput(rooms, target) {
  if (String(target?.name || '') !== 'rooms-allow-switch') return false;
  await rooms?.allowSwitchRooms(Boolean(target.checked));
  return true;
}
