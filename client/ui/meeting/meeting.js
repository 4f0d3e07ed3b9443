// The meeting screen as markup: a dark stage of attendee tiles (initials
// until video), a toolbar of labelled icon buttons (audio, participants with
// their count, leave), the side panel of attendees, the joining view and the
// lobby's audio choice as a card over the stage.
//
// No DOM at import: view.js gathers the model from the script objects, puts
// the markup in place and wires the keys. Every outside text (names) goes
// through host.html, so it stays text.

import {avatarPicture, heartBadge} from '../avatars.js';
import {cameraMarkup, dialInMarkup, dialOutMarkup, stalledMarkup} from './lobbypages.js';
import {lobbyExtrasMarkup} from './lobbyextras.js';

// The English message ids the screen shows; the view translates them once.
export const TEXTS = Object.freeze([
  'Meeting', 'Joining the meeting…', 'Mute', 'Unmute', 'Join audio', 'Connecting…', 'Participants', 'Leave',
  'Close the participants panel', '(you)', 'Muted', 'Mute %1%', 'Unmute %1%', 'Remove %1%', 'Remove', 'Host',
  'How do you want to join audio?', 'Computer audio', 'Use your microphone and speakers', 'Phone call',
  'Dial in from your phone', 'Join with computer audio', 'Join without audio', 'Continue', 'Back',
  'Dial in', 'Call this number, then enter the access code and your PIN.', 'Access code', 'PIN',
  'Waiting for the host to let you in…', 'Leave meeting', 'Meeting controls', 'Attendees', 'Nobody else is here yet.',
  'Leave the meeting?', 'You can join again with the meeting ID.', 'Cancel',
  'No microphone', 'No microphone found', 'No speaker found', 'No microphone or speaker found',
  'No microphone found. The others cannot hear you.', 'No speaker found. You cannot hear the others.',
  'No microphone or speaker found. You can neither talk nor listen.',
  'The connection to the meeting was lost. Reconnecting…',
  'The host will let you in after you choose how to join audio.',
  'Admit', 'Deny', 'Admit all', 'Deny all', 'Admit %1%', 'Deny %1%', 'Hang up', 'Hang up %1%', 'Show %1%', 'Hide %1%',
  'Calling…', 'Ringing…', 'Answered', 'Declined', 'No answer', 'Busy', 'Call failed', 'Call ended',
  'Record', 'Stop recording', 'Recording', 'Close',
]);

// Inline icons (24 px box, stroked with the current colour). Each is a
// template of its own, so that its markup is the module's constant text.
const ICONS = Object.freeze({
  'mic': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M12 14a3 3 0 0 0 3-3V5a3 3 0 0 0-6 0v6a3 3 0 0 0 3 3z"/><path d="M19 11a7 7 0 0 1-14 0"/><path d="M12 18v3"/></svg>`,
  'mic-off': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M15 9.3V5a3 3 0 0 0-5.7-1.3"/><path d="M9 9v2a3 3 0 0 0 4.9 2.3"/><path d="M19 11a7 7 0 0 1-1.2 3.9"/><path d="M5 11a7 7 0 0 0 11 5.7"/><path d="M12 18v3"/><path d="M3 3l18 18"/></svg>`,
  'headset': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M4 14v-2a8 8 0 0 1 16 0v2"/><rect x="3" y="14" width="4" height="6" rx="1.5"/><rect x="17" y="14" width="4" height="6" rx="1.5"/></svg>`,
  'people': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><circle cx="9" cy="8" r="3.5"/><path d="M2.5 20a6.5 6.5 0 0 1 13 0"/><path d="M16 4.6a3.5 3.5 0 0 1 0 6.8"/><path d="M18 14.2a6.5 6.5 0 0 1 3.5 5.8"/></svg>`,
  'leave': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M3.5 13.5c4.7-4.7 12.3-4.7 17 0l-2.3 2.3-3-1.5v-2.2a9 9 0 0 0-6.4 0v2.2l-3 1.5z"/></svg>`,
  'chevron-down': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M6 9l6 6 6-6"/></svg>`,
  'chevron-right': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M9 6l6 6-6 6"/></svg>`,
  'chat': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M4 5h16v11H9l-5 4z"/><path d="M8 9h8"/><path d="M8 12h5"/></svg>`,
  'close': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M6 6l12 12"/><path d="M18 6L6 18"/></svg>`,
  'remove': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><circle cx="9" cy="8" r="3.5"/><path d="M2.5 20a6.5 6.5 0 0 1 13 0"/><path d="M16 11h6"/></svg>`,
  'computer': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><rect x="3" y="4" width="18" height="12" rx="2"/><path d="M8 20h8"/><path d="M12 16v4"/></svg>`,
  'record': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><circle cx="12" cy="12" r="8"/><circle cx="12" cy="12" r="3.5"/></svg>`,
  'pointer': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M5 3l13 7.5-5.6 1.4L16 19l-2.6 1.4-3.6-7.1L5 17.5z"/></svg>`,
  'pointer-off': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M5 3l13 7.5-5.6 1.4L16 19l-2.6 1.4-3.6-7.1L5 17.5z"/><path d="M3 3l18 18"/></svg>`,
  'presenter': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><rect x="3" y="4" width="18" height="12" rx="2"/><path d="M8 20h8"/><path d="M12 16v4"/><path d="M9 10l3-3 3 3"/></svg>`,
  'phone': (h) => h.html`<svg class="icon" viewBox="0 0 24 24" aria-hidden="true" focusable="false"><path d="M6.6 3h2.7l1.5 4.2-2 1.3a11 11 0 0 0 6.7 6.7l1.3-2 4.2 1.5v2.7a2 2 0 0 1-2.2 2A17 17 0 0 1 4.6 5.2 2 2 0 0 1 6.6 3z"/></svg>`,
});

export const ICON_NAMES = Object.freeze(Object.keys(ICONS));

export function icon(host, name) {
  return (ICONS[name] || ICONS.close)(host);
}

// Up to two letters of a name: the first letters of its first and last
// words; "?" for an empty name.
// A note the service adds to a name in brackets ("Dana Demo (no audio)") is
// not part of it.
export function initialsOf(name) {
  const bare = String(name ?? '').replace(/\([^)]*\)|\[[^\]]*\]/g, ' ');
  const words = bare.trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  const first = [...words[0]][0];
  const last = words.length > 1 ? [...words[words.length - 1]][0] : '';
  return (first + last).toUpperCase();
}

// A stable tint per person: one of the style sheet's eight ("tint-0" to
// "tint-7", all of one lightness), by the person's name without the marks
// a meeting adds to it ("(no audio)", "[guest]"), so that it stays from one
// meeting to the next, where the attendee's id is new each time; by the id
// for a nameless attendee.
export const TINT_COUNT = 8;
export function avatarTint(name, id = 0) {
  const bare = String(name ?? '').replace(/\([^)]*\)|\[[^\]]*\]/g, ' ').trim().replace(/\s+/g, ' ').toLowerCase();
  if (!bare) return Math.abs(Number.parseInt(id, 10) || 0) % TINT_COUNT;
  let hash = 0x811c9dc5;
  for (const c of bare) hash = Math.imul(hash ^ c.codePointAt(0), 0x01000193) >>> 0;
  return hash % TINT_COUNT;
}

// Which sound devices are missing, from the audio devices' state ("getState"
// of the audio devices object): a kind is missing when its list is empty
// (a list, when there are devices, starts with "Same as System"). Nothing
// counts as missing while that state is unknown.
export function missingDevices(devices) {
  if (!devices || typeof devices !== 'object') return {microphone: false, speaker: false};
  const none = (list) => !Array.isArray(list) || list.length === 0;
  return {microphone: none(devices.recordDevicesList), speaker: none(devices.playoutDevicesList)};
}

// What the screen says of missing devices: short, in the lobby's audio
// choice; with what it means, above the stage. Empty when nothing is missing.
export function missingDevicesText(missing, {long = false} = {}) {
  if (missing?.microphone && missing?.speaker) {
    return long ? 'No microphone or speaker found. You can neither talk nor listen.' : 'No microphone or speaker found';
  }
  if (missing?.microphone) return long ? 'No microphone found. The others cannot hear you.' : 'No microphone found';
  if (missing?.speaker) return long ? 'No speaker found. You cannot hear the others.' : 'No speaker found';
  return '';
}

// What the audio button offers for the audio state ("getState" of the audio
// object; undefined without meeting audio) and the missing devices: without
// a microphone there is nothing to mute, and the button says so.
export function audioButton(audio, missing = undefined) {
  if (audio?.audioCallInProgress) return {action: 'none', label: 'Connecting…', icon: 'headset', busy: true};
  if (!audio?.audioCallStarted) return {action: 'join-audio', label: 'Join audio', icon: 'headset'};
  if (missing?.microphone) return {action: 'none', label: 'No microphone', icon: 'mic-off', unavailable: true};
  if (audio.muted) {
    return {action: 'toggle-mute', label: 'Unmute', icon: 'mic-off', pressed: true, locked: Boolean(audio.mutedStrict)};
  }
  return {action: 'toggle-mute', label: 'Mute', icon: 'mic', pressed: false, busy: Boolean(audio.muteInProgress)};
}

// The lobby's card shows while the lobby is shown on one of its panels.
export function lobbyPanel(lobby) {
  if (!lobby?.shown) return null;
  const panel = lobby.panelId;
  return ['choose-audio-option', 'choose-video-options', 'dial-in', 'waiting', 'dial-out'].includes(panel)
    ? panel : 'choose-audio-option';
}

// The keys of the screen: Escape closes the open panel; with the lobby's
// card up, Escape and the rest belong to the card, and Enter on one of its
// audio options (onAudioOption: the key came from one) joins with it, as the
// card's primary button does.
export function keyAction(key, {panelOpen = false, lobby = null, confirming = false, onAudioOption = false} = {}) {
  if (key === 'Enter') return lobby === 'choose-audio-option' && onAudioOption && !confirming ? 'lobby-choose' : null;
  if (key !== 'Escape') return null;
  if (confirming) return 'leave-cancel';
  if (lobby === 'dial-in' || lobby === 'choose-video-options') return 'lobby-back';
  if (lobby) return null;
  return panelOpen ? 'close-panel' : null;
}

function format(text, ...args) {
  return String(text).replace(/%(\d+)%/g, (whole, n) => (args[n - 1] !== undefined ? String(args[n - 1]) : whole));
}

// The attendee's initials, and over them the attendee's picture (avatar: its
// path) once there is one.
function avatar(host, attendee, size) {
  return host.html`<span class="avatar-circle ${size} tint-${avatarTint(attendee.name, attendee.id)}" aria-hidden="true">${
    initialsOf(attendee.name)}${avatarPicture(host, attendee.avatar)}${heartBadge(host, attendee.heart)}</span>`;
}

// A tile's name: a note the meeting adds at its end in brackets ("(no
// audio)") stands beside the name, which alone is shortened when the tile
// is narrow, so the note always shows.
export function tileNameMarkup(host, name) {
  const text = String(name ?? '');
  const m = /^(.*\S)\s+(\([^()]*\))$/.exec(text);
  return m ? host.html`<span class="tile-name" dir="auto" title="${text}">${m[1]}</span><span class="tile-note">${m[2]}</span>`
    : host.html`<span class="tile-name" dir="auto" title="${text}">${text}</span>`;
}

// One tile of the stage.
export function tileMarkup(host, t, attendee) {
  const muted = attendee.muted
    ? host.html`<span class="tile-muted" role="img" aria-label="${t('Muted')}" title="${t('Muted')}">${
      icon(host, 'mic-off')}</span>`
    : '';
  const you = attendee.self ? host.html` <span class="you">${t('(you)')}</span>` : '';
  return host.html`<li class="tile" data-attendee="${attendee.id}">${avatar(host, attendee, 'large')}<span class="tile-label">${
    muted}${tileNameMarkup(host, attendee.name)}${you}</span></li>`;
}

export function stageMarkup(host, t, attendees) {
  const tiles = attendees.map((a) => tileMarkup(host, t, a));
  return host.html`<ul class="stage-grid" data-count="${Math.min(attendees.length, 9)}" aria-label="${
    t('Attendees')}">${tiles}</ul>`;
}

// The text of a row's presenter action, worded by its rooms context when it
// has one, else by its context; null without one.
export function presenterAction(action, self) {
  if (!action) return null;
  switch (action.context_rooms || action.context) {
    case 'switch_presenter': return self ? 'Share your screen' : 'Make %1% the presenter';
    case 'assign_presenter': return 'Make %1% the presenter of the room';
    case 'cancel': return 'Withdraw the presenter request to %1%';
    case 'stop_presenter': return self ? 'Stop presenting' : 'Stop the presenting of %1%';
    default: return null;
  }
}

// One row of the side panel: avatar, name (ellipsised), "(you)", the mute
// state and the actions the local user may take on the attendee; extras:
// {marks, menu, open}, the host's marks, the menu button and the menu open
// below the row (in the list's flow, so that the list scrolls to it).
export function rowMarkup(host, t, attendee, extras = {}) {
  const p = attendee.permissions || {};
  const actions = [];
  if (p.mute && !attendee.self) {
    const label = format(t(attendee.muted ? 'Unmute %1%' : 'Mute %1%'), attendee.name);
    actions.push(host.html`<button type="button" class="row-action" data-action="attendee-mute" data-attendee="${
      attendee.id}" aria-label="${label}" title="${label}">${icon(host, attendee.muted ? 'mic-off' : 'mic')}</button>`);
  }
  // Remote control of a shared screen: asking the presenter, granting it,
  // and ending it (also by the director itself).
  const control = [
    [p.request_control && !attendee.self, 'attendee-request-control', 'Request control of %1%\'s computer', 'pointer'],
    [p.allow_control && !attendee.self, 'attendee-allow-control', 'Let %1% control your computer', 'pointer'],
    [p.stop_control, 'attendee-stop-control', attendee.self ? 'Give control back' : 'Stop the control by %1%',
      'pointer-off'],
  ];
  for (const [allowed, action, text, name] of control) {
    if (!allowed) continue;
    const label = format(t(text), attendee.name);
    actions.push(host.html`<button type="button" class="row-action" data-action="${action}" data-attendee="${
      attendee.id}" aria-label="${label}" title="${label}">${icon(host, name)}</button>`);
  }
  // Presenting handed on: to this attendee (in a breakout room, as its
  // room's presenter), a proposal withdrawn, or the presenting stopped.
  const presenter = presenterAction(p.make_presenter, attendee.self);
  if (presenter) {
    const label = format(t(presenter), attendee.name);
    actions.push(host.html`<button type="button" class="row-action" data-action="attendee-make-presenter" data-attendee="${
      attendee.id}" aria-label="${label}" title="${label}">${icon(host, 'presenter')}</button>`);
  }
  if (p.drop && !attendee.self) {
    const label = format(t('Remove %1%'), attendee.name);
    actions.push(host.html`<button type="button" class="row-action danger" data-action="attendee-drop" data-attendee="${
      attendee.id}" aria-label="${label}" title="${label}">${icon(host, 'remove')}</button>`);
  }
  const you = attendee.self ? host.html`<span class="you">${t('(you)')}</span>` : '';
  const role = attendee.director ? host.html`<span class="row-role">${t('Has control')}</span>`
    : attendee.host && attendee.role !== 129 && attendee.role !== 130 ? host.html`<span class="row-role">${t('Host')}</span>` : '';
  const state = attendee.muted
    ? host.html`<span class="row-state muted" role="img" aria-label="${t('Muted')}" title="${t('Muted')}">${
      icon(host, 'mic-off')}</span>`
    : host.html`<span class="row-state" aria-hidden="true">${icon(host, 'mic')}</span>`;
  return host.html`<li class="attendee-row${extras.open ? ' menu-open' : ''}" data-attendee="${attendee.id}">${avatar(host, attendee, 'small')}<span class="row-text"><span class="row-name" dir="auto" title="${
    attendee.name}">${attendee.name}</span>${you}${role}${extras.marks || ''}</span><span class="row-actions">${actions}${
    extras.menu || ''}</span>${state}</li>${extras.open ? host.html`<li class="row-menu-holder">${extras.open}</li>` : ''}`;
}

// The texts of a dial-out's state.
export const DIALOUT_STATE_TEXTS = Object.freeze({
  ringing: 'Ringing…', answer: 'Answered', rejected: 'Declined', no_answer: 'No answer', busy: 'Busy',
  failed: 'Call failed', expired: 'Call ended',
});

// A group header of the panel ("Meeting lobby", "In-meeting list"): its
// expand toggle with the count, and for the waiting list Admit all and
// Deny all.
export function headerMarkup(host, t, header) {
  if (header.room) {
    const text = format(t(header.expanded ? 'Hide %1%' : 'Show %1%'), header.name);
    return host.html`<li class="group-header room" data-room="${header.id}"><button type="button" class="group-toggle" data-action="room-toggle" data-room="${
      header.id}" aria-expanded="${String(Boolean(header.expanded))}" aria-label="${text}">${
      icon(host, header.expanded ? 'chevron-down' : 'chevron-right')}<span class="group-name">${header.name}</span><span class="group-count">${
      header.count}</span></button></li>`;
  }
  const label = format(t(header.expanded ? 'Hide %1%' : 'Show %1%'), header.name);
  const batch = header.waiting && header.count > 0
    ? host.html`<span class="group-actions"><button type="button" class="button small" data-action="lobby-deny-all">${
      t('Deny all')}</button><button type="button" class="button small primary" data-action="lobby-admit-all">${
      t('Admit all')}</button></span>` : '';
  return host.html`<li class="group-header${header.waiting ? ' waiting' : ''}" data-header="${header.id}"><button type="button" class="group-toggle" data-action="header-toggle" data-header="${
    header.id}" aria-expanded="${String(Boolean(header.expanded))}" aria-label="${label}">${
    icon(host, header.expanded ? 'chevron-down' : 'chevron-right')}<span class="group-name">${header.name}</span><span class="group-count">${
    header.count}</span></button>${batch}</li>`;
}

// A waiting attendee's row: Deny and Admit for whoever may let them in (the
// row's permission, or the meeting's host: canAdmit).
function waitingActions(host, t, attendee, canAdmit) {
  if (!attendee.permissions?.lobby_admit_deny && !canAdmit) return '';
  const admit = format(t('Admit %1%'), attendee.name);
  const deny = format(t('Deny %1%'), attendee.name);
  return host.html`<button type="button" class="button small" data-action="attendee-deny" data-attendee="${
    attendee.id}" aria-label="${deny}">${t('Deny')}</button><button type="button" class="button small primary" data-action="attendee-admit" data-attendee="${
    attendee.id}" aria-label="${admit}">${t('Admit')}</button>`;
}

// The states of a call that is over: its row only waits to be cleared.
const DIALOUT_FINISHED = new Set(['rejected', 'no_answer', 'busy', 'failed', 'expired']);

// A call the host placed from the meeting: its name, its state, and Hang up
// while it rings or is answered, Remove once it is over.
export function dialoutRowMarkup(host, t, row) {
  const finished = DIALOUT_FINISHED.has(row.state);
  const label = format(t(finished ? 'Remove %1%' : 'Hang up %1%'), row.name);
  const state = DIALOUT_STATE_TEXTS[row.state];
  return host.html`<li class="attendee-row dialout" data-dialout="${row.kind}:${row.id}">${
    avatar(host, {id: row.id, name: row.name}, 'small')}<span class="row-text"><span class="row-name" dir="auto" title="${row.name}">${
    row.name}</span>${state ? host.html`<span class="row-role">${t(state)}</span>` : ''}</span><span class="row-actions"><button type="button" class="button small${
    finished ? '' : ' danger'}" data-action="dialout-drop" data-dialout="${
    row.kind}:${row.id}" aria-label="${label}">${t(finished ? 'Remove' : 'Hang up')}</button></span></li>`;
}

// The panel draws the rows in view and a few either side of them; the rows
// it leaves out keep their room as spacers, so the scroll bar and the rows
// in view stay where they are. Every attendee and dial-out row is this tall
// (.attendee-row in meeting.css); group headers are always drawn.
export const PANEL_ROW_HEIGHT = 48;
const PANEL_OVERSCAN = 10;

// The indexes [from, to) of the rows to draw for a list scrolled to top
// that shows height pixels of rows.
export function panelWindow(top, height) {
  return {from: Math.max(0, Math.floor(top / PANEL_ROW_HEIGHT) - PANEL_OVERSCAN),
    to: Math.ceil((Math.max(top, 0) + Math.max(height, 0)) / PANEL_ROW_HEIGHT) + PANEL_OVERSCAN};
}

// Whether the rows drawn for window (and its total of rows) still cover the
// list scrolled to top with half the margin either side: a scroll past that
// draws the panel again.
export function panelWindowCovers(window, top, height) {
  if (!window) return false;
  const margin = PANEL_OVERSCAN / 2;
  const first = Math.max(0, Math.floor(top / PANEL_ROW_HEIGHT) - margin);
  const last = Math.ceil((Math.max(top, 0) + Math.max(height, 0)) / PANEL_ROW_HEIGHT) + margin;
  return first >= window.from && (last <= window.to || window.to >= window.total);
}

// rows: the attendees, or the list's rows in order (group headers, dial-out
// rows and attendees, those waiting marked so; a row not read is marked
// placeholder); canAdmit: the local user hosts and may let those waiting
// in; headerTools: markup drawn in the header before its close button;
// window: {from, to, keep}, the rows to draw by index (all without it) and
// the id of an attendee whose row is drawn wherever it is (the focus is in
// it).
// top: markup above the list (the host's strip, the filters); rowExtras
// (attendee): the extras of its row (rowMarkup); lonely: the list says so
// when nobody else is there (not the queue of questions).
export function panelMarkup(host, t, rows, {canAdmit = false, headerTools = '', window = null, top = '',
  rowExtras = null, lonely = true} = {}) {
  const attendees = rows.filter((r) => !r.header && !r.dialout);
  const shown = (r, i) => !r.placeholder && (!window || r.header || (i >= window.from && i < window.to) ||
    (!r.dialout && window.keep !== undefined && r.id === window.keep));
  const markup = [];
  let skipped = 0;
  const spacer = () => {
    if (skipped) {
      markup.push(host.html`<li class="list-spacer" aria-hidden="true" style="height: ${
        skipped * PANEL_ROW_HEIGHT}px"></li>`);
    }
    skipped = 0;
  };
  rows.forEach((r, i) => {
    if (!shown(r, i)) {
      skipped += 1;
      return;
    }
    spacer();
    markup.push(r.header ? headerMarkup(host, t, r)
      : r.dialout ? dialoutRowMarkup(host, t, r)
        : r.waiting ? waitingRowMarkup(host, t, r, canAdmit) : rowMarkup(host, t, r, rowExtras ? rowExtras(r) : {}));
  });
  spacer();
  const empty = lonely && attendees.length <= 1
    ? host.html`<p class="panel-empty">${t('Nobody else is here yet.')}</p>` : '';
  return host.html`<div class="panel-header"><h2 class="panel-title" id="panel-title">${t('Participants')} <span class="panel-count" id="panel-count">${
    attendees.length}</span></h2><span class="panel-tools">${headerTools}<button type="button" class="panel-close" data-action="close-panel" aria-label="${
    t('Close the participants panel')}" title="${t('Close the participants panel')}">${
    icon(host, 'close')}</button></span></div>${top}<ul class="attendee-list" id="attendee-list" aria-labelledby="panel-title">${
    markup}</ul>${empty}`;
}

function waitingRowMarkup(host, t, attendee, canAdmit) {
  return host.html`<li class="attendee-row waiting" data-attendee="${attendee.id}">${avatar(host, attendee, 'small')}<span class="row-text"><span class="row-name" dir="auto" title="${
    attendee.name}">${attendee.name}</span></span><span class="row-actions lobby-actions">${waitingActions(host, t, attendee, canAdmit)}</span></li>`;
}

// The toolbar: the audio button, the participants button with the count,
// then, apart, leave. Every button keeps its width whatever its label, so
// nothing moves when a state changes.
// video: the markup of the video tools, after the audio button.
// The host's Record button and, for everybody, the mark while the meeting
// is recorded; nothing without a recording state. recording: {on, progress}.
// The host's mark stands with the button: at the smallest windows, where
// the host's toolbar has no room left for it, it is the button's dot.
export function recordingMarkup(host, t, recording, {canRecord = false} = {}) {
  if (!recording) return host.html``;
  const on = Boolean(recording.on);
  const mark = on ? host.html`<span class="recording-mark" id="recording-mark" role="status"><span class="recording-dot" aria-hidden="true"></span><span class="recording-text">${
    t('Recording')}</span></span>` : '';
  if (!canRecord) return host.html`${mark}`;
  return host.html`<span class="record-wrap"><button type="button" class="tool-button${on ? ' recording' : ''}" id="tool-record" data-action="toggle-recording" aria-pressed="${
    String(on)}"${recording.progress ? host.html` disabled` : ''}>${icon(host, 'record')}<span class="tool-label">${
    t(on ? 'Stop recording' : 'Record')}</span></button>${mark}</span>`;
}

// The waiting-list bubble over the toolbar: its text opens the participants
// panel, its close button hides it; nothing unless it is shown.
export function bubbleMarkup(host, t, bubble) {
  if (!bubble || !bubble.waitingListBubbleShown || !bubble.waitingListBubbleMessage) return host.html``;
  return host.html`<div class="meeting-bubble" id="bubble-waiting-list" role="status"><button type="button" class="bubble-text" data-action="bubble-press" data-bubble="waiting-list">${
    bubble.waitingListBubbleMessage}</button><button type="button" class="bubble-close" data-action="bubble-close" data-bubble="waiting-list" aria-label="${
    t('Close')}">${icon(host, 'close')}</button></div>`;
}

// What the toolbar's Participants button asks of the meeting, in order
// ([method, argument] pairs): the side panel shows the participants, or
// closes when it shows them already. The chat, while it holds the panel,
// gives it up to them at once.
export function participantsPress(state) {
  const s = state || {};
  if (s.attendeeChatShownViewer) return [['toggleAttendeeChat', false], ['toggleAttendeeList', true]];
  return [['toggleAttendeeList', !s.attendeeListShownViewer]];
}

export function toolbarMarkup(host, t, {audio, count = 0, panelOpen = false, leaving = false, missing, video = '',
  recording = '', audioTools = '', countShown = true} = {}) {
  const a = audioButton(audio, missing);
  const audioAttrs = host.html` data-action="${a.action}" aria-pressed="${a.action === 'toggle-mute' ? String(
    Boolean(a.pressed)) : 'false'}"${a.busy || a.locked || a.unavailable ? host.html` disabled` : ''}`;
  const audioClass = a.pressed ? ' active-off' : a.unavailable ? ' unavailable' : '';
  return host.html`<div class="toolbar-group"><span class="tool-wrap"><button type="button" class="tool-button${
    audioClass}" id="tool-audio"${audioAttrs}>${icon(host, a.icon)}<span class="tool-label">${
    t(a.label)}</span></button>${audioTools}</span>${video}<button type="button" class="tool-button${panelOpen ? ' toggled' : ''}" id="tool-participants" data-action="toggle-panel" aria-pressed="${
    String(panelOpen)}" aria-controls="meeting-panel">${icon(host, 'people')}<span class="tool-label">${
    t('Participants')}</span>${countShown ? host.html`<span class="tool-badge" id="tool-count">${count}</span>` : ''}</button>${recording}</div><button type="button" class="tool-button leave" id="tool-leave" data-action="leave"${
    leaving ? host.html` disabled` : ''}>${icon(host, 'leave')}<span class="tool-label">${t('Leave')}</span></button>`;
}

// The notice above the stage: a lost connection being restored, else what
// missing devices mean for the meeting's audio; empty markup when neither.
export const RECONNECTING_TEXT = 'The connection to the meeting was lost. Reconnecting…';
export function noticeMarkup(host, t, missing, {reconnecting = false} = {}) {
  if (reconnecting) {
    return host.html`<span class="spinner" aria-hidden="true"></span><span class="notice-text">${
      t(RECONNECTING_TEXT)}</span>`;
  }
  const text = missingDevicesText(missing, {long: true});
  if (!text) return host.html``;
  return host.html`${icon(host, 'mic-off')}<span class="notice-text">${t(text)}</span>`;
}

// What a host's lobby card says of the people waiting to be let in (the
// waiting-list bubble's state: the bubble itself is hidden under the card),
// with the button that lets them in: the card must not keep the host from
// admitting them.
function waitingMarkup(host, t, bubble) {
  if (!(bubble?.waitingCount > 0) || !bubble.waitingListBubbleMessage) return '';
  return host.html`<div class="lobby-waiting" id="lobby-waiting" role="status"><span class="lobby-waiting-text">${
    bubble.waitingListBubbleMessage}</span><button type="button" class="button small primary" id="lobby-admit" data-action="lobby-admit-all">${
    t('Admit all')}</button></div>`;
}

// The lobby's card for its panel; missing: the missing sound devices, said
// under the computer-audio option; card: what the camera and dial-in cards
// keep of their own ({previewOn, form, dialout}) and, for a host, the
// waiting-list bubble's state (waiting).
export function lobbyMarkup(host, t, lobby, missing = undefined, card = {}) {
  const panel = lobbyPanel(lobby);
  if (!panel) return host.html``;
  const busy = Boolean(lobby.voipInProgress || lobby.noAudioInProgress);
  const disabled = busy ? host.html` disabled` : '';
  let body;
  if (panel === 'waiting' && lobby.joinStalled) {
    // Let in, but the meeting's audio or video did not follow in time.
    const again = lobby.joinStalled === 'voip' ? 'lobby-join' : 'lobby-no-audio';
    body = host.html`<h2 class="lobby-title" id="lobby-title">${t('Joining is taking longer than expected.')}</h2>${
      stalledMarkup(host, t, lobby)}<div class="lobby-buttons"><button type="button" class="button" data-action="lobby-cancel">${
      t('Leave meeting')}</button><button type="button" class="button primary" id="lobby-primary" data-action="${again}">${
      t('Try again')}</button></div>`;
  } else if (panel === 'waiting') {
    body = host.html`<span class="spinner large" aria-hidden="true"></span><h2 class="lobby-title" id="lobby-title">${
      t('Waiting for the host to let you in…')}</h2><div class="lobby-buttons"><button type="button" class="button" data-action="lobby-cancel">${
      t('Leave meeting')}</button></div>`;
  } else if (panel === 'choose-video-options') {
    body = cameraMarkup(host, t, lobby, card);
  } else if (panel === 'dial-in') {
    body = dialInMarkup(host, t, lobby, card);
  } else if (panel === 'dial-out') {
    body = dialOutMarkup(host, t, lobby);
  } else {
    const option = lobby.audioOption === 'pstn' ? 'pstn' : 'voip';
    const choice = (value, iconName, title, detail, warning = false) => host.html`<label class="audio-option${
      option === value ? ' selected' : ''}"><input type="radio" name="audio-option" value="${value}"${
      option === value ? host.html` checked` : ''}${disabled}>${icon(host, iconName)}<span class="option-text"><span class="option-title">${
      title}</span><span class="option-detail${warning ? ' warning' : ''}">${detail}</span></span></label>`;
    const primary = option === 'pstn' ? t('Continue') : t('Join with computer audio');
    const missingText = missingDevicesText(missing);
    // The wait for the host comes after the choice; the card says so first.
    const waitNote = lobby.waitingRequired ? host.html`<p class="lobby-detail lobby-wait-note" id="lobby-wait-note">${
      t('The host will let you in after you choose how to join audio.')}</p>` : '';
    body = host.html`<h2 class="lobby-title" id="lobby-title">${t('How do you want to join audio?')}</h2>${waitNote}<div class="audio-options" role="radiogroup" aria-labelledby="lobby-title">${
      choice('voip', 'computer', t('Computer audio'),
        missingText ? t(missingText) : t('Use your microphone and speakers'), Boolean(missingText))}${
      choice('pstn', 'phone', t('Phone call'), t('Dial in from your phone'))}</div>${stalledMarkup(host, t, lobby)}<div class="lobby-buttons"><button type="button" class="button" data-action="lobby-no-audio"${
      disabled}>${t('Join without audio')}</button><button type="button" class="button primary" id="lobby-primary" data-action="lobby-choose"${
      disabled}${busy ? host.html` aria-busy="true"` : ''}><span class="spinner" aria-hidden="true"${
      busy ? '' : host.html` hidden`}></span><span>${primary}</span></button></div>`;
  }
  return host.html`<div class="lobby-card" role="dialog" aria-modal="true" aria-labelledby="lobby-title" data-panel="${
    panel}"${lobby.joinStalled ? host.html` data-stalled="${lobby.joinStalled}"` : ''}>${body}${
    lobbyExtrasMarkup(host, t, lobby, panel)}${waitingMarkup(host, t, card.waiting)}</div>`;
}

// Whether the page asks before leaving: only where the program will not
// (a participant who does not present; a host alone without audio or
// video). A presenting participant and a host with others in, or with
// sound, get the program's question instead, so one Leave asks once.
export function pageAsksLeave({host = false, presenting = false, othersPresent = false, withMedia = false} = {}) {
  if (!host) return !presenting;
  return !othersPresent && !withMedia;
}

// The question before leaving; Cancel has the focus first, so that Enter
// does not leave by accident.
export function leaveConfirmMarkup(host, t) {
  return host.html`<div class="lobby-card confirm-card" role="alertdialog" aria-modal="true" aria-labelledby="leave-title" aria-describedby="leave-detail"><h2 class="lobby-title" id="leave-title">${
    t('Leave the meeting?')}</h2><p class="lobby-detail" id="leave-detail">${
    t('You can join again with the meeting ID.')}</p><div class="lobby-buttons"><button type="button" class="button" id="leave-cancel" data-action="leave-cancel">${
    t('Cancel')}</button><button type="button" class="button danger" id="leave-confirm" data-action="leave-yes">${
    t('Leave')}</button></div></div>`;
}

export function joiningMarkup(host, t) {
  return host.html`<div class="joining" role="status"><span class="spinner large" aria-hidden="true"></span><p>${
    t('Joining the meeting…')}</p></div>`;
}

// Whether the stage says Calling…: a chat call this user placed, while it
// is set up and until somebody else is in it (the other side still rings).
// present: the attendees in the meeting, not those waiting.
export function callingShown(state, present = []) {
  return Boolean(state?.chatCall && state?.outgoingCall && (state.joining || state.inMeeting) &&
    !present.some((a) => !a.self));
}

export function callingMarkup(host, t) {
  return host.html`<div class="joining calling" role="status"><span class="spinner large" aria-hidden="true"></span><p>${
    t('Calling…')}</p></div>`;
}

// The whole screen: the notice line, the stage with its overlay, the side
// panel and the toolbar; their contents are filled in by the view.
export function screenMarkup(host, t) {
  return host.html`<main class="meeting-screen" aria-label="${t('Meeting')}"><div class="meeting-notice" id="meeting-notice" role="status" hidden></div><div class="room-banner-line" id="meeting-room-banner" hidden></div><div class="time-limit-line" id="meeting-time-limit" hidden></div><div class="meeting-body"><section class="stage" id="meeting-stage" aria-label="${
    t('Attendees')}"></section><aside class="meeting-panel" id="meeting-panel" aria-label="${
    t('Participants')}" hidden></aside><div class="stage-overlay" id="meeting-overlay" data-covers-video hidden></div><div class="meeting-bubbles" id="meeting-bubbles"></div></div><nav class="toolbar" id="meeting-toolbar" aria-label="${
    t('Meeting controls')}"></nav></main>`;
}
