// An attendee row's host actions and marks: the row's menu (Role, Rename,
// Lock view, Let ask or Remove the question, Move to a new room) and the
// marks beside the name (role, on hold, muted by the host, about to
// present, a question waiting or the floor, a name the host set, audio).
//
// No DOM at import: readHostMarks reads what the marks and the menu need
// of an attendee object; rowMenuButton and rowMenuMarkup draw the menu
// (open for one attendee at a time, as the view keeps it); rowMenuAction
// hands the choice to the attendee object.

export const ATTENDEE_MENU_TEXTS = Object.freeze([
  'More actions for %1%', 'Role', 'Participant', 'Co-host', 'Panelist', 'Rename…', 'Rename %1%', 'Save', 'Cancel',
  'Lock everyone\'s view on %1%', 'Unlock the view', 'Let %1% ask', 'Remove the question of %1%',
  'Move to a new room', 'Host', 'On hold', 'Muted by the host', 'About to present', 'Has a question',
  'Has the floor', 'Renamed by the host', 'Has audio', 'Enter a name.',
]);

// The attendee's roles by the extra role's code.
export const ROLES = Object.freeze([[2, 'Participant'], [129, 'Co-host'], [130, 'Panelist']]);

function format(text, ...args) {
  return args.reduce((s, a, i) => s.split(`%${i + 1}%`).join(String(a)), text);
}

// What the row's marks and menu read of an attendee object.
export async function readHostMarks(object) {
  if (!object) return {};
  const [hold, strict, proposed, request, talk, participant, hostRole, coHost, panelist, custom, speaker, locked,
    room] = await Promise.all([object.hasHold, object.hasStrictMute, object.proposed, object.hasQARequest,
    object.hasQATalk, object.isParticipantExtraRole, object.isHostExtraRole, object.isCoHostExtraRole,
    object.isPanelistExtraRole, object.hasCustomizedName, object.hasSpeakerControl, object.locked,
    object.conferenceRoom]);
  const role = hostRole ? 1 : coHost ? 129 : panelist ? 130 : participant ? 2 : 0;
  return {hold: hold === true, strictMute: strict === true, proposed: proposed === true, question: request === true,
    talking: talk === true, role, customName: custom === true, speaker: speaker === true, locked: locked === true,
    room: Number(room ?? -1)};
}

// The menu's entries the attendee's permissions give: [action, label, value].
export function menuEntries(attendee, {canAddRoom = false} = {}) {
  const p = attendee.permissions || {};
  const entries = [];
  if (p.set_extra_role) for (const [code, label] of ROLES) entries.push(['attendee-role', label, code]);
  if (p.set_custom_name) entries.push(['attendee-rename', 'Rename…']);
  if (p.lock) entries.push(['attendee-lock-view', attendee.locked ? 'Unlock the view' : 'Lock everyone\'s view on %1%']);
  if (p.pick_question) entries.push(['attendee-pick-question', 'Let %1% ask']);
  if (p.remove_question) entries.push(['attendee-remove-question', 'Remove the question of %1%']);
  if (p.set_subconference && canAddRoom) entries.push(['attendee-new-room', 'Move to a new room']);
  return entries;
}

// The marks beside the name.
export function hostMarksMarkup(host, t, attendee) {
  const marks = [];
  const role = attendee.role === 129 ? 'Co-host' : attendee.role === 130 ? 'Panelist' : '';
  if (role) marks.push(['role', role]);
  if (attendee.talking) marks.push(['talking', 'Has the floor']);
  else if (attendee.question) marks.push(['question', 'Has a question']);
  if (attendee.hold) marks.push(['hold', 'On hold']);
  if (attendee.strictMute) marks.push(['strict', 'Muted by the host']);
  if (attendee.proposed) marks.push(['proposed', 'About to present']);
  if (attendee.customName) marks.push(['custom', 'Renamed by the host']);
  if (attendee.roomLabel) marks.push(['room', attendee.roomLabel]);
  // Who can be heard: VoIP audio, not muted.
  const speaker = attendee.speaker ? host.html`<span class="row-mark speaker" data-mark="speaker" role="img" aria-label="${
    t('Has audio')}" title="${t('Has audio')}"><svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M4 9h4l5-4v14l-5-4H4z"/><path d="M16 9a4 4 0 0 1 0 6"/></svg></span>` : '';
  return host.html`${marks.map(([kind, text]) => host.html`<span class="row-mark ${kind}" data-mark="${kind}">${t(text)}</span>`)}${speaker}`;
}

// The row's menu button, or nothing when the menu would be empty.
export function rowMenuButton(host, t, attendee, open, options = {}) {
  if (attendee.self || menuEntries(attendee, options).length === 0) return host.html``;
  const label = format(t('More actions for %1%'), attendee.name);
  return host.html`<button type="button" class="row-action row-menu-button" data-action="attendee-menu" data-attendee="${
    attendee.id}" aria-haspopup="menu" aria-expanded="${String(open)}" aria-label="${label}" title="${label}"><svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><circle cx="5" cy="12" r="1.5"/><circle cx="12" cy="12" r="1.5"/><circle cx="19" cy="12" r="1.5"/></svg></button>`;
}

// The open menu below its row; renaming: {value, error}, the name the
// Rename field was drawn with and its error, while the field is open.
export function rowMenuMarkup(host, t, attendee, {canAddRoom = false, renaming = null} = {}) {
  if (renaming) {
    const label = format(t('Rename %1%'), attendee.name);
    const error = renaming.error ? host.html`<span class="field-error" id="rename-error" role="alert">${t(renaming.error)}</span>` : '';
    return host.html`<form class="row-menu rename" id="row-menu" data-attendee="${attendee.id}" data-action="attendee-rename-form"><label class="visually-hidden" for="rename-input">${
      label}</label><input type="text" id="rename-input" name="rename-input" maxlength="64" dir="auto" value="${
      renaming.value}" aria-label="${label}"${renaming.error ? host.html` aria-invalid="true" aria-describedby="rename-error"` : ''}>${
      error}<button type="submit" class="button small primary" data-action="attendee-rename-save" data-attendee="${
      attendee.id}">${t('Save')}</button><button type="button" class="button small" data-action="attendee-rename-cancel" data-attendee="${
      attendee.id}">${t('Cancel')}</button></form>`;
  }
  const entries = menuEntries(attendee, {canAddRoom});
  const roles = entries.filter(([action]) => action === 'attendee-role');
  const others = entries.filter(([action]) => action !== 'attendee-role');
  const item = ([action, label]) => host.html`<button type="button" role="menuitem" class="menu-item" data-action="${
    action}" data-attendee="${attendee.id}" tabindex="-1">${format(t(label), attendee.name)}</button>`;
  const roleGroup = roles.length ? host.html`<div role="group" aria-label="${t('Role')}"><span class="menu-heading" aria-hidden="true">${
    t('Role')}</span>${roles.map(([action, label, code]) => host.html`<button type="button" role="menuitemradio" class="menu-item" data-action="${
    action}" data-attendee="${attendee.id}" data-role="${code}" aria-checked="${String(attendee.role === code)}" tabindex="-1">${
    t(label)}</button>`)}</div>` : '';
  return host.html`<div class="row-menu" id="row-menu" role="menu" data-attendee="${attendee.id}" aria-label="${
    format(t('More actions for %1%'), attendee.name)}">${roleGroup}${others.map(item)}</div>`;
}

// The entry the arrow keys move to in a menu of count entries.
export function menuStep(index, count, key) {
  if (count <= 0) return -1;
  switch (key) {
    case 'ArrowDown': return (index + 1) % count;
    case 'ArrowUp': return (index + count - 1) % count;
    case 'Home': return 0;
    case 'End': return count - 1;
    default: return null;
  }
}

// A name to set: trimmed, not empty; an error text otherwise.
export function renameError(value) {
  return String(value ?? '').trim() ? '' : 'Enter a name.';
}

export const ROW_MENU_ACTIONS = Object.freeze(['attendee-role', 'attendee-lock-view', 'attendee-pick-question',
  'attendee-remove-question', 'attendee-new-room']);

// Hands a menu choice to the attendee object; rooms: the rooms object.
export async function rowMenuAction(attendee, action, element, rooms = null) {
  if (!attendee) return;
  switch (action) {
    // The program asks before it changes a role.
    case 'attendee-role': return void await attendee.setExtraRole(Number(element?.dataset?.role) || 0);
    case 'attendee-lock-view': return void await attendee.toggleLock();
    case 'attendee-pick-question': return void await attendee.pickQuestion();
    case 'attendee-remove-question': return void await attendee.removeQuestion();
    case 'attendee-new-room': {
      const number = rooms ? await rooms.NEW_ROOM_NUMBER : undefined;
      if (number !== undefined) await attendee.moveToRoom(Number(number));
      return;
    }
    default: return undefined;
  }
}
